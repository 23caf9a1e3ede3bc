// One opened FFmpeg input as a FrameSource.
//
// Implements: V4L2 devices through FFmpeg's video4linux2 input (whatever the
// device sends is decoded with libavcodec when compressed, MJPEG for one, and
// converted with libswscale), sizes negotiated with the device; synthetic
// sources through FFmpeg's lavfi input, scaled by libswscale to any size up
// to their own. Does not: pace reads (synthetic sources deliver as fast as
// they are read; the caller paces by the times next() answers), deliver audio, or select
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

#include "platform/capture/FrameSource.h"

namespace plat {

class FfmpegSource final : public FrameSource {
public:
    // Opens and probes the source the setting names (Kind::None is refused).
    // Null with the reason in *error (no path in it; the caller names that).
    static std::unique_ptr<FfmpegSource> open(const DriverSetting& setting, std::string* error);
    ~FfmpegSource();
    FfmpegSource(const FfmpegSource&) = delete;
    FfmpegSource& operator=(const FfmpegSource&) = delete;

    bool synthetic() const override;
    int width() const override;
    int height() const override;

    // Deliver pictures of another size from now on. A device is reopened
    // asking for that size and refuses (and is reopened at its old size) when
    // it answers with another; a synthetic source scales down or keeps its
    // size and refuses to enlarge. false leaves the delivered size as it was.
    bool resize(int width, int height) override;

    // Blocks until the next picture has been decoded; *seconds is its time
    // from the first picture read since open/resume. End: the source has no
    // more; Error: reading failed, reason in *error; Stopped: the stop
    // predicate said so while a device had nothing to deliver.
    Read next(double* seconds, std::string* error) override;
    // Asked every few milliseconds while a device has no picture ready
    // (devices are read without blocking so a stalled camera cannot hold
    // the reader, or whoever waits for it, without bound).
    void setStopPredicate(std::function<bool()> stop) override;
    // Converts the picture next() decoded into out (resized to imageSize()).
    void convert(std::vector<std::uint8_t>& out) override;

    // Devices are closed while nobody reads (the camera is released) and
    // reopened at the same size; synthetic sources stay open. resume answers
    // false with the reason when the device cannot be reopened.
    void suspend() override;
    bool resume(std::string* error) override;

private:
    struct State;
    explicit FfmpegSource(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

}  // namespace plat
