// A V4L2 camera as a FrameSource, through FFmpeg's video4linux2 input.
//
// Implements: whatever the device sends decoded with libavcodec when it is
// compressed (MJPEG for one) and converted with libswscale; sizes asked of
// the device (it is reopened asking for them), and a picture of another
// size, where the device cannot give the one asked, scaled to fit it with
// its aspect kept (letterboxed) on the reader. Reads never block: the
// device is opened non-blocking, and while it has nothing the reader sleeps
// a little between tries, asking the stop predicate; FFmpeg's interrupt
// callback asks it too. Does not: deliver audio, or select among several
// video streams (the first one is used).
//
// Thread: one thread at a time, the one that opened it (FrameSource.h).
// FFmpeg (libavformat, libavdevice, libavcodec) is loaded by load() or open().
#pragma once

#include <memory>
#include <string>

#include "platform/capture/FrameSource.h"

namespace plat {

class DeviceSource final : public FrameSource {
public:
    // Opens the device at path and reads its first picture. Null with the
    // reason in *error.
    // Loads the FFmpeg libraries it needs (FrameSource::load).
    static bool load(std::string* error);
    static std::unique_ptr<DeviceSource> open(const std::string& path, Stop stop, std::string* error);
    ~DeviceSource() override;
    DeviceSource(const DeviceSource&) = delete;
    DeviceSource& operator=(const DeviceSource&) = delete;

    bool synthetic() const override { return false; }
    int width() const override;
    int height() const override;
    Size scalesUpTo() const override { return {}; }
    Size ownSize() const override;
    // The device is reopened asking for that size (unless the mode it is
    // open in gives that size already); when it answers with
    // another it is reopened in its old mode, and its pictures are fitted
    // into the size asked. false only for a size beyond kLargestSide.
    bool resize(int width, int height) override;
    Read next(double* seconds, std::string* error) override;
    std::unique_ptr<SourcePicture> takePicture() override;
    // The device is closed while nobody reads (the camera is released) and
    // reopened at the same size.
    void suspend() override;
    bool resume(std::string* error) override;

private:
    struct State;
    explicit DeviceSource(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

}  // namespace plat
