// What a capture driver reads: one opened source that delivers pictures as
// 24-bit bottom-up RGB (the DIB layout: blue, green, red; each row padded to
// 4 bytes; the last picture row first). ffmpeg/DeviceSource reads V4L2
// devices, ffmpeg/GraphSource FFmpeg filter graphs, ffmpeg/NetworkSource
// network cameras, sim/SimSceneSource renders the simulated camera. The
// FFmpeg sources deliver any size asked for: a picture of another size is
// scaled to fit it with its aspect kept (letterboxed), on the reader.
//
// Thread: check() on any thread, quickly. open() and everything of a source
// on one thread at a time, the one that opened it (a driver's reader):
// opening, reading and closing may block there. Ownership: the caller owns
// the source; the source owns whatever it opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/GdiTypes.h"
#include "platform/capture/DriverSetting.h"
#include "platform/capture/SourcePicture.h"

namespace plat {

class FrameSource {
public:
    // Asked while a source waits (FFmpeg's interrupt callback, a device
    // with nothing to deliver): true makes the wait give up.
    using Stop = std::function<bool()>;

    // The longest side of a picture a source that scales delivers, and
    // whether it takes a size.
    static constexpr int kLargestSide = 8192;
    static bool takesSize(int width, int height) {
        return width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide;
    }

    // What can be told without opening anything, nor loading any library:
    // the setting names a source (a graph, a state file), a device path
    // names a character device, a URL is well formed and of a scheme
    // FFmpeg reads cameras by. Kind::None is refused with no reason.
    // false with the reason in *error (no path in it; the caller names it).
    static bool check(const DriverSetting& setting, std::string* error);
    // Loads the libraries the source needs (FFmpeg for a device or a graph,
    // none for the simulated camera); may take a while on a cold disk, but
    // waits on nothing outside. false with the reason in *error.
    static bool load(const DriverSetting& setting, std::string* error);
    // Opens and probes (reads the first picture of) the source the setting
    // names, loading what load() would first; may block, asking `stop` while
    // it waits. Null with the reason in *error.
    static std::unique_ptr<FrameSource> open(const DriverSetting& setting, Stop stop, std::string* error);
    virtual ~FrameSource() = default;

    // True for sources that deliver as fast as they are read; the caller
    // paces them by the times next() answers.
    virtual bool synthetic() const = 0;
    // The delivered picture: width and height in pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
    int stride() const { return DibStride24(width()); }
    std::size_t imageSize() const { return DibImageBytes24(width(), height()); }
    // A source that scales takes any size from 1 x 1 up to this one at once
    // (resize cannot fail within it); one that must be asked (a device) has
    // 0 x 0 here.
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size& o) const { return width == o.width && height == o.height; }
        bool operator!=(const Size& o) const { return !(*this == o); }
    };
    virtual Size scalesUpTo() const = 0;
    // The size of the pictures as the source makes them (a device's in the
    // mode it is open in), before any fitting.
    virtual Size ownSize() const = 0;
    // What a source whose pictures are `own` delivers when asked for `ask`
    // by a consumer that enlarges a picture by whole steps up to
    // `wholeSteps` (a window on a screen at that scale): its own size where
    // such a step makes it `ask` exactly (the consumer enlarges it, sharp
    // and at no cost to the reader), else `ask`.
    static Size deliveredSize(Size own, Size ask, int wholeSteps);

    // Deliver pictures of another size from now on. false leaves the
    // delivered size as it was.
    virtual bool resize(int width, int height) = 0;

    enum class Read { Frame, End, Error, Stopped };
    // Blocks until the next picture is ready; *seconds is its time from the
    // first picture read since open/resume. End: the source has no more;
    // Error: reading failed, reason in *error; Stopped: the stop predicate
    // said so while the source had nothing to deliver.
    virtual Read next(double* seconds, std::string* error) = 0;
    // Converts the picture next() answered into out (resized to imageSize());
    // by default through takePicture().
    virtual void convert(std::vector<std::uint8_t>& out);
    // Hands on the picture next() answered unconverted, for its consumer to
    // convert once into what it needs (after which convert() has nothing
    // to convert until the next picture). Null from a source whose pictures
    // are made in the delivered layout anyway: convert() then.
    virtual std::unique_ptr<SourcePicture> takePicture() { return nullptr; }

    // Called while nobody reads: a device is closed (the camera released)
    // and reopened at the same size by resume, which answers false with the
    // reason when it cannot be. Sources that hold nothing stay as they are.
    virtual void suspend() = 0;
    virtual bool resume(std::string* error) = 0;
    // A source whose end or failed read is a connection lost, not the end of
    // the camera: its reader suspends it and resumes it again (a new
    // connection) until it delivers.
    virtual bool reconnects() const { return false; }
};

}  // namespace plat
