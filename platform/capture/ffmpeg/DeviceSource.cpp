// Implements DeviceSource on libavformat/libavdevice (input), the decoded
// stream it shares with the network cameras (DecodedStream.h) and the
// pictures handed on as they came or fitted (FramePicture.h). See
// DeviceSource.h for what it does not do.
#include "platform/capture/ffmpeg/DeviceSource.h"

#include <cerrno>

#include "platform/capture/ffmpeg/DecodedStream.h"
#include "platform/capture/ffmpeg/FramePicture.h"

namespace plat {

namespace {

// FFmpeg's interrupt callback: the opaque is the stop predicate.
int interrupted(void* opaque) {
    // The opaque is the address of State::stop, stored by openInput. An empty predicate means
    // carry on; a nonzero answer makes libavformat abandon the call it is in.
    const FrameSource::Stop& stop = *static_cast<const FrameSource::Stop*>(opaque);
    return stop && stop() ? 1 : 0;
}

}  // namespace

struct DeviceSource::State {
    const ffmpeg::Api* av = nullptr;
    std::string path;
    Stop stop;
    DecodedStream stream;
    // The pictures' own, used where they are converted.
    std::shared_ptr<FramePicture::Scalers> pictureScalers = std::make_shared<FramePicture::Scalers>();
    int width = 0;  // as decoded
    int height = 0;
    int outWidth = 0;  // as delivered
    int outHeight = 0;
    int askWidth = 0;  // the size asked of the device; 0 for its default
    int askHeight = 0;

    bool openInput(std::string* error) {
        stream.close();
        auto format = av->av_find_input_format("video4linux2");
        if (!format) {
            *error = "this FFmpeg has no video4linux2 input";
            return false;
        }
        AVFormatContext* ctx = av->avformat_alloc_context();
        if (!ctx) {
            *error = "out of memory";
            return false;
        }
        ctx->flags |= AVFMT_FLAG_NONBLOCK;
        ctx->interrupt_callback = AVIOInterruptCB{&interrupted, &stop};
        AVDictionary* options = nullptr;
        if (askWidth > 0) {
            const std::string size = std::to_string(askWidth) + "x" + std::to_string(askHeight);
            av->av_dict_set(&options, "video_size", size.c_str(), 0);
        }
        // On failure avformat_open_input frees the context itself.
        const int rc = av->avformat_open_input(&ctx, path.c_str(), format, &options);
        av->av_dict_free(&options);
        if (rc < 0) {
            // V4L2 asks the device what it is with an ioctl; any other
            // character device answers that it knows none.
            *error = rc == AVERROR(ENOTTY) ? "is a character device, not a video device" : ffmpeg::ErrorText(rc);
            return false;
        }
        return stream.attach(ffmpeg::InputPtr(ctx), false, error);
    }

    // Reads one picture so a device that opens but delivers nothing usable
    // is refused, and its true decoded size is known.
    bool probe(std::string* error) {
        double t = 0;
        switch (stream.next(stop, &t, error)) {
            case Read::Frame:
                width = stream.frame()->width;
                height = stream.frame()->height;
                if (width <= 0 || height <= 0) {
                    *error = "delivers pictures of no size";
                    return false;
                }
                stream.restartClock();
                return true;
            case Read::End: *error = "ended before its first picture"; return false;
            case Read::Error: return false;
            case Read::Stopped: *error = "stopped before its first picture"; return false;
        }
        return false;
    }
};

DeviceSource::DeviceSource(std::unique_ptr<State> state) : m(std::move(state)) {}
DeviceSource::~DeviceSource() = default;

bool DeviceSource::load(std::string* error) { return ffmpeg::Load(ffmpeg::Use::Device, error) != nullptr; }

std::unique_ptr<DeviceSource> DeviceSource::open(const std::string& path, Stop stop, std::string* error) {
    const ffmpeg::Api* av = ffmpeg::Load(ffmpeg::Use::Device, error);
    if (!av) return nullptr;
    auto st = std::make_unique<State>();
    st->av = av;
    st->path = path;
    st->stop = std::move(stop);
    if (!st->openInput(error) || !st->probe(error)) return nullptr;
    st->askWidth = st->outWidth = st->width;
    st->askHeight = st->outHeight = st->height;
    return std::unique_ptr<DeviceSource>(new DeviceSource(std::move(st)));
}

int DeviceSource::width() const { return m->outWidth; }
int DeviceSource::height() const { return m->outHeight; }
FrameSource::Size DeviceSource::ownSize() const { return {m->width, m->height}; }

bool DeviceSource::resize(int width, int height) {
    if (!takesSize(width, height)) return false;
    if (width == m->outWidth && height == m->outHeight) return true;
    if (width == m->width && height == m->height) {
        // The mode it is open in gives that size already.
        m->outWidth = width;
        m->outHeight = height;
        return true;
    }
    const bool wasOpen = m->stream.open();
    const int oldW = m->askWidth, oldH = m->askHeight;
    std::string error;
    m->askWidth = width;
    m->askHeight = height;
    const bool exact = m->openInput(&error) && m->probe(&error) && m->width == width && m->height == height;
    if (!exact) {
        // The device keeps the mode it had; its pictures are fitted.
        m->askWidth = oldW;
        m->askHeight = oldH;
        if (m->openInput(&error)) m->probe(&error);
    }
    m->outWidth = width;
    m->outHeight = height;
    if (!wasOpen) m->stream.close();
    return true;
}

FrameSource::Read DeviceSource::next(double* seconds, std::string* error) {
    return m->stream.next(m->stop, seconds, error);
}

std::unique_ptr<SourcePicture> DeviceSource::takePicture() {
    return FramePicture::take(m->stream.frame(), m->stream.haveFrame(), m->outWidth, m->outHeight, m->pictureScalers);
}

void DeviceSource::suspend() { m->stream.close(); }

bool DeviceSource::resume(std::string* error) {
    m->stream.restartClock();
    if (m->stream.open()) return true;
    return m->openInput(error);
}

}  // namespace plat
