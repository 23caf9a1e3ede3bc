// Implements NetworkSource on libavformat's network inputs, the decoded
// stream it shares with the V4L2 devices (DecodedStream.h) and the pictures
// handed on as they came or fitted (FramePicture.h). See NetworkSource.h
// for what it does not do.
#include "platform/capture/ffmpeg/NetworkSource.h"

#include <netdb.h>
#include <sys/socket.h>

#include "platform/capture/CameraUrl.h"
#include "platform/capture/ffmpeg/DecodedStream.h"
#include "platform/capture/ffmpeg/FramePicture.h"

namespace plat {

namespace {
using SteadyClock = std::chrono::steady_clock;

std::string seconds(std::chrono::seconds s) { return std::to_string(s.count()) + " s"; }
}  // namespace

struct NetworkSource::State {
    const ffmpeg::Api* av = nullptr;
    std::string url;
    CameraUrl parts;
    Stop stop;
    DecodedStream stream;
    std::shared_ptr<FramePicture::Scalers> pictureScalers = std::make_shared<FramePicture::Scalers>();
    int outWidth = 0;  // as delivered
    int outHeight = 0;
    int ownWidth = 0;  // as the connection's first picture came
    int ownHeight = 0;
    // The blocking call under way ends by this time; timedOut tells that it did.
    SteadyClock::time_point deadline = SteadyClock::time_point::max();
    bool timedOut = false;

    // FFmpeg's interrupt callback, on the reader, between its waits.
    static int interrupted(void* opaque) {
        State& st = *static_cast<State*>(opaque);
        if (st.stop && st.stop()) return 1;
        if (SteadyClock::now() < st.deadline) return 0;
        st.timedOut = true;
        return 1;
    }

    void arm(std::chrono::seconds limit) {
        deadline = SteadyClock::now() + limit;
        timedOut = false;
    }

    // libavformat says only "Input/output error" for a name it cannot
    // resolve: looked up first, the operator is told which.
    bool resolve(std::string* error) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(parts.host.c_str(), nullptr, &hints, &found);
        if (found) ::freeaddrinfo(found);
        if (rc == 0) return true;
        if (rc == EAI_AGAIN)
            *error = "the host name " + parts.host + " cannot be looked up now (" + ::gai_strerror(rc) + ")";
        else
            *error = "the host name " + parts.host + " does not resolve (" + ::gai_strerror(rc) + ")";
        return false;
    }

    // A new connection, up to its first picture, within kConnectLimit.
    bool connect(std::string* error) {
        stream.close();
        if (!resolve(error)) return false;
        AVFormatContext* ctx = av->avformat_alloc_context();
        if (!ctx) {
            *error = "out of memory";
            return false;
        }
        ctx->flags |= AVFMT_FLAG_NOBUFFER;
        ctx->interrupt_callback = AVIOInterruptCB{&interrupted, this};
        AVDictionary* options = nullptr;
        av->av_dict_set(&options, "probesize", "32", 0);
        av->av_dict_set(&options, "analyzeduration", "0", 0);
        if (parts.rtsp()) av->av_dict_set(&options, "rtsp_flags", "prefer_tcp", 0);
        arm(kConnectLimit);
        // On failure avformat_open_input frees the context itself.
        const int rc = av->avformat_open_input(&ctx, url.c_str(), nullptr, &options);
        av->av_dict_free(&options);
        if (rc < 0) {
            *error = timedOut ? "no answer within " + seconds(kConnectLimit) : ffmpeg::ErrorText(rc);
            return false;
        }
        if (!stream.attach(ffmpeg::InputPtr(ctx), true, error)) return false;
        double t = 0;
        const Read r = stream.next(stop, &t, error);
        if (r == Read::Frame && stream.frame()->width > 0 && stream.frame()->height > 0) {
            ownWidth = stream.frame()->width;
            ownHeight = stream.frame()->height;
            stream.restartClock();
            deadline = SteadyClock::time_point::max();
            return true;
        }
        if (r == Read::Frame)
            *error = "delivers pictures of no size";
        else if (r == Read::End)
            *error = "ended before its first picture";
        else if (r == Read::Stopped)
            *error = timedOut ? "connected, but no picture within " + seconds(kConnectLimit)
                              : "stopped before its first picture";
        stream.close();
        return false;
    }
};

NetworkSource::NetworkSource(std::unique_ptr<State> state) : m(std::move(state)) {}
NetworkSource::~NetworkSource() = default;

bool NetworkSource::load(std::string* error) { return ffmpeg::Load(ffmpeg::Use::Network, error) != nullptr; }

std::unique_ptr<NetworkSource> NetworkSource::open(const std::string& url, Stop stop, std::string* error) {
    auto st = std::make_unique<State>();
    if (!CameraUrl::parse(url, &st->parts, error)) return nullptr;
    st->av = ffmpeg::Load(ffmpeg::Use::Network, error);
    if (!st->av) return nullptr;
    st->url = url;
    st->stop = std::move(stop);
    if (!st->connect(error)) return nullptr;
    st->outWidth = st->stream.frame()->width;
    st->outHeight = st->stream.frame()->height;
    return std::unique_ptr<NetworkSource>(new NetworkSource(std::move(st)));
}

int NetworkSource::width() const { return m->outWidth; }
int NetworkSource::height() const { return m->outHeight; }
FrameSource::Size NetworkSource::ownSize() const { return {m->ownWidth, m->ownHeight}; }

bool NetworkSource::resize(int width, int height) {
    if (!takesSize(width, height)) return false;
    m->outWidth = width;
    m->outHeight = height;
    return true;
}

FrameSource::Read NetworkSource::next(double* seconds, std::string* error) {
    m->arm(kReadLimit);
    const Read r = m->stream.next(m->stop, seconds, error);
    m->deadline = SteadyClock::time_point::max();
    if (r == Read::Stopped && m->timedOut) {
        *error = "no picture for " + plat::seconds(kReadLimit);
        return Read::Error;
    }
    // A demuxer cut off inside a picture tells only of invalid data.
    if (r == Read::Error && m->stream.inputEnded()) *error = "the camera closed the connection";
    return r;
}

std::unique_ptr<SourcePicture> NetworkSource::takePicture() {
    return FramePicture::take(m->stream.frame(), m->stream.haveFrame(), m->outWidth, m->outHeight, m->pictureScalers);
}

void NetworkSource::suspend() { m->stream.close(); }

bool NetworkSource::resume(std::string* error) {
    m->stream.restartClock();
    if (m->stream.open()) return true;
    return m->connect(error);
}

}  // namespace plat
