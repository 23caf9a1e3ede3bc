// One opened FFmpeg input that delivers pictures as 24-bit bottom-up RGB
// (the DIB layout: blue, green, red; each row padded to 4 bytes; the last
// picture row first).
//
// Implements: V4L2 devices through FFmpeg's video4linux2 input (whatever the
// device sends is decoded with libavcodec when compressed, MJPEG for one, and
// converted with libswscale), sizes negotiated with the device; synthetic
// sources through FFmpeg's lavfi input, scaled by libswscale to any size up
// to their own. Does not: pace reads (synthetic sources deliver as fast as
// they are read; the caller paces by frameSeconds), deliver audio, or select
// among several video streams (the first one is used).
//
// Thread: one thread at a time; the caller serialises. Ownership: owns every
// FFmpeg object it opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/DriverSetting.h"

namespace plat {

class FfmpegSource {
public:
    // Opens and probes the source the setting names (Kind::None is refused).
    // Null with the reason in *error (no path in it; the caller names that).
    static std::unique_ptr<FfmpegSource> open(const DriverSetting& setting, std::string* error);
    ~FfmpegSource();
    FfmpegSource(const FfmpegSource&) = delete;
    FfmpegSource& operator=(const FfmpegSource&) = delete;

    bool synthetic() const;
    // The delivered picture: width and height in pixels, bytes per row
    // (padded to 4) and the whole picture's size.
    int width() const;
    int height() const;
    int stride() const;
    std::size_t imageSize() const;

    // Deliver pictures of another size from now on. A device is reopened
    // asking for that size and refuses (and is reopened at its old size) when
    // it answers with another; a synthetic source scales down or keeps its
    // size and refuses to enlarge. false leaves the delivered size as it was.
    bool resize(int width, int height);

    enum class Read { Frame, End, Error, Stopped };
    // Blocks until the next picture has been decoded; *seconds is its time
    // from the first picture read since open/resume. End: the source has no
    // more; Error: reading failed, reason in *error; Stopped: the stop
    // predicate said so while a device had nothing to deliver.
    Read next(double* seconds, std::string* error);
    // Asked every few milliseconds while a device has no picture ready
    // (devices are read without blocking so a stalled camera cannot hold
    // the reader, or whoever waits for it, without bound).
    void setStopPredicate(std::function<bool()> stop);
    // Converts the picture next() decoded into out (resized to imageSize()).
    void convert(std::vector<std::uint8_t>& out);

    // Devices are closed while nobody reads (the camera is released) and
    // reopened at the same size; synthetic sources stay open. resume answers
    // false with the reason when the device cannot be reopened.
    void suspend();
    bool resume(std::string* error);

private:
    struct State;
    explicit FfmpegSource(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

}  // namespace plat
