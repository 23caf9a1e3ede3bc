// A network camera as a FrameSource: rtsp://, rtsps://, http:// or
// https:// (CameraUrl.h), through libavformat's protocols and demuxers,
// MJPEG, H.264 or whatever else its decoders read.
//
// Implements, for the shortest way from camera to screen: no buffering of
// the input (no stream analysis before the first picture, small probe
// sizes), low-delay decoding on one thread, RTSP over TCP where the camera
// offers it (UDP where it does not: over TCP a picture never waits for a
// fallback, and through a firewall or NAT no RTP over UDP comes at all);
// the stream's own timestamps on the picture clock; pictures fitted into
// the size asked (letterboxed, on the reader). Every blocking call has a
// deadline through FFmpeg's interrupt callback, which asks the stop
// predicate too: a connection gives its first picture within
// kConnectLimit, a stream its next within kReadLimit, or the call ends. The
// host is looked up first (a name that does not resolve is told as such);
// the lookup itself is bounded only by the reader's watchdog. A stream that
// ends or fails is a lost connection (reconnects()): its reader connects
// again. Does not: deliver audio, check a TLS certificate (FFmpeg's
// default: cameras mostly carry self-signed ones), or choose among several
// video streams (the first one is used).
//
// Thread: one thread at a time, the one that opened it (FrameSource.h).
// FFmpeg (libavformat, libavcodec, libswscale) is loaded by load() or open().
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/capture/FrameSource.h"

namespace plat {

class NetworkSource final : public FrameSource {
public:
    static constexpr std::chrono::seconds kConnectLimit{4};
    static constexpr std::chrono::seconds kReadLimit{10};

    static bool load(std::string* error);
    // Connects to the camera at url and reads its first picture. Null with
    // the reason in *error (never the URL: it may hold a password).
    static std::unique_ptr<NetworkSource> open(const std::string& url, Stop stop, std::string* error);
    ~NetworkSource() override;
    NetworkSource(const NetworkSource&) = delete;
    NetworkSource& operator=(const NetworkSource&) = delete;

    bool synthetic() const override { return false; }
    int width() const override;
    int height() const override;
    Size scalesUpTo() const override { return {kLargestSide, kLargestSide}; }
    Size ownSize() const override;
    // Any size up to kLargestSide; the camera's pictures are fitted into it.
    bool resize(int width, int height) override;
    // Error "no picture for 10 s" when the stream stays silent that long.
    Read next(double* seconds, std::string* error) override;
    std::unique_ptr<SourcePicture> takePicture() override;
    // The connection is closed while nobody reads (a camera does not queue
    // pictures for a reader that rests) and made anew by resume.
    void suspend() override;
    bool resume(std::string* error) override;
    bool reconnects() const override { return true; }

private:
    struct State;
    explicit NetworkSource(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

}  // namespace plat
