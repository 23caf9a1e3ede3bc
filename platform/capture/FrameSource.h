// What a capture driver reads: one opened source that delivers pictures as
// 24-bit bottom-up RGB (the DIB layout: blue, green, red; each row padded to
// 4 bytes; the last picture row first). FfmpegSource reads devices and
// filter graphs; SimSceneSource renders the simulated camera's scene.
//
// Thread: one thread at a time; the caller serialises. Ownership: the
// caller owns the source; the source owns whatever it opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/DriverSetting.h"

namespace plat {

class FrameSource {
public:
    // Opens and probes the source the setting names (Kind::None is refused).
    // Null with the reason in *error (no path in it; the caller names that).
    static std::unique_ptr<FrameSource> open(const DriverSetting& setting, std::string* error);
    virtual ~FrameSource() = default;

    // True for sources that deliver as fast as they are read; the caller
    // paces them by the times next() answers.
    virtual bool synthetic() const = 0;
    // The delivered picture: width and height in pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
    int stride() const { return (width() * 3 + 3) & ~3; }
    std::size_t imageSize() const { return static_cast<std::size_t>(stride()) * static_cast<std::size_t>(height()); }

    // Deliver pictures of another size from now on. false leaves the
    // delivered size as it was.
    virtual bool resize(int width, int height) = 0;

    enum class Read { Frame, End, Error, Stopped };
    // Blocks until the next picture is ready; *seconds is its time from the
    // first picture read since open/resume. End: the source has no more;
    // Error: reading failed, reason in *error; Stopped: the stop predicate
    // said so while the source had nothing to deliver.
    virtual Read next(double* seconds, std::string* error) = 0;
    // Asked every few milliseconds while a source that waits has no picture.
    virtual void setStopPredicate(std::function<bool()> stop) = 0;
    // Converts the picture next() answered into out (resized to imageSize()).
    virtual void convert(std::vector<std::uint8_t>& out) = 0;

    // Called while nobody reads: a device is closed (the camera released)
    // and reopened at the same size by resume, which answers false with the
    // reason when it cannot be. Sources that hold nothing stay as they are.
    virtual void suspend() = 0;
    virtual bool resume(std::string* error) = 0;
};

}  // namespace plat
