// Implements DeviceSource on libavformat/libavdevice (input), libavcodec
// (decoding compressed device formats) and the one conversion to the
// delivered picture (platform/ffmpeg/FrameToDib.h). See DeviceSource.h for
// what it does not do.
#include "platform/capture/ffmpeg/DeviceSource.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/capture/ffmpeg/FramePicture.h"
#include "platform/capture/ffmpeg/PictureClock.h"
#include "platform/ffmpeg/FrameToDib.h"

namespace plat {

namespace {

using ffmpeg::CodecContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::InputPtr;
using ffmpeg::PacketPtr;
using SteadyClock = std::chrono::steady_clock;


// FFmpeg's interrupt callback: the opaque is the stop predicate.
int interrupted(void* opaque) {
    const FrameSource::Stop& stop = *static_cast<const FrameSource::Stop*>(opaque);
    return stop && stop() ? 1 : 0;
}

}  // namespace

struct DeviceSource::State {
    const ffmpeg::Api* av = nullptr;
    std::string path;
    Stop stop;
    InputPtr input;
    CodecContextPtr decoder;
    PacketPtr packet;
    FramePtr frame;
    // The pictures' own, used where they are converted.
    std::shared_ptr<FramePicture::Scalers> pictureScalers = std::make_shared<FramePicture::Scalers>();
    ffmpeg::Conversion conversion;
    int stream = -1;
    AVRational timeBase{1, 1};
    double rate = 0;
    bool draining = false;
    bool haveFrame = false;
    PictureClock clock;
    int width = 0;  // as decoded, which is as delivered
    int height = 0;
    int askWidth = 0;  // the size asked of the device; 0 for its default
    int askHeight = 0;

    void closeInput() {
        decoder.reset();
        input.reset();
        stream = -1;
        haveFrame = false;
        draining = false;
    }

    bool openInput(std::string* error) {
        closeInput();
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
        int rc = av->avformat_open_input(&ctx, path.c_str(), format, &options);
        av->av_dict_free(&options);
        if (rc < 0) {
            // V4L2 asks the device what it is with an ioctl; any other
            // character device answers that it knows none.
            *error = rc == AVERROR(ENOTTY) ? "is a character device, not a video device" : ffmpeg::ErrorText(rc);
            return false;
        }
        input.reset(ctx);
        stream = av->av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) {
            *error = "delivers no video";
            closeInput();
            return false;
        }
        AVStream* st = ctx->streams[stream];
        const AVCodec* codec = av->avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            *error = std::string("sends a format this FFmpeg cannot decode (") +
                     av->avcodec_get_name(st->codecpar->codec_id) + ")";
            closeInput();
            return false;
        }
        decoder.reset(av->avcodec_alloc_context3(codec));
        if (!decoder || av->avcodec_parameters_to_context(decoder.get(), st->codecpar) < 0) {
            *error = "cannot set up its decoder";
            closeInput();
            return false;
        }
        decoder->thread_count = 1;
        rc = av->avcodec_open2(decoder.get(), codec, nullptr);
        if (rc < 0) {
            *error = "cannot open its decoder: " + ffmpeg::ErrorText(rc);
            closeInput();
            return false;
        }
        timeBase = st->time_base;
        AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        rate = (fr.num > 0 && fr.den > 0 && av_q2d(fr) <= 1000) ? av_q2d(fr) : 0;
        clock.restart(rate);
        return true;
    }

    // Reads one picture so a device that opens but delivers nothing usable
    // is refused, and its true decoded size is known.
    bool probe(std::string* error) {
        double t = 0;
        switch (next(&t, error)) {
            case Read::Frame:
                width = frame->width;
                height = frame->height;
                if (width <= 0 || height <= 0) {
                    *error = "delivers pictures of no size";
                    return false;
                }
                clock.restart(rate);
                return true;
            case Read::End:
                *error = "ended before its first picture";
                return false;
            case Read::Error:
                return false;
            case Read::Stopped:
                *error = "stopped before its first picture";
                return false;
        }
        return false;
    }

    Read next(double* seconds, std::string* error) {
        if (!input) {
            *error = "not open";
            return Read::Error;
        }
        haveFrame = false;
        av->av_frame_unref(frame.get());
        // A device with nothing to deliver is asked again after a short
        // sleep, longer once it has had nothing for a while.
        const SteadyClock::time_point waitStart = SteadyClock::now();
        for (;;) {
            int rc = av->avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == 0) {
                haveFrame = true;
                const std::int64_t pts = frame->best_effort_timestamp;
                *seconds = clock.place(
                    pts == AV_NOPTS_VALUE ? std::nullopt
                                          : std::optional<double>(static_cast<double>(pts) * av_q2d(timeBase)),
                    SteadyClock::now());
                return Read::Frame;
            }
            if (rc == AVERROR_EOF) return Read::End;
            if (rc != AVERROR(EAGAIN)) {
                *error = "cannot decode: " + ffmpeg::ErrorText(rc);
                return Read::Error;
            }
            if (draining) return Read::End;
            rc = av->av_read_frame(input.get(), packet.get());
            if (rc == AVERROR(EAGAIN)) {
                if (stop && stop()) return Read::Stopped;
                const bool longWait = SteadyClock::now() - waitStart > std::chrono::milliseconds(100);
                std::this_thread::sleep_for(std::chrono::milliseconds(longWait ? 10 : 2));
                continue;
            }
            if (rc == AVERROR_EXIT) return Read::Stopped;
            if (rc == AVERROR_EOF) {
                draining = true;
                av->avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (rc < 0) {
                *error = ffmpeg::ErrorText(rc);
                return Read::Error;
            }
            if (packet->stream_index == stream) {
                rc = av->avcodec_send_packet(decoder.get(), packet.get());
                // A damaged packet from a camera costs one picture, not the stream.
                (void)rc;
            }
            av->av_packet_unref(packet.get());
        }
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
    st->packet.reset(av->av_packet_alloc());
    st->frame.reset(av->av_frame_alloc());
    if (!st->packet || !st->frame) {
        *error = "out of memory";
        return nullptr;
    }
    if (!st->openInput(error) || !st->probe(error)) return nullptr;
    st->askWidth = st->width;
    st->askHeight = st->height;
    return std::unique_ptr<DeviceSource>(new DeviceSource(std::move(st)));
}

int DeviceSource::width() const { return m->width; }
int DeviceSource::height() const { return m->height; }

bool DeviceSource::resize(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (width == m->width && height == m->height) return true;
    const bool wasOpen = m->input != nullptr;
    const int oldW = m->askWidth, oldH = m->askHeight;
    std::string error;
    m->askWidth = width;
    m->askHeight = height;
    const bool ok = m->openInput(&error) && m->probe(&error) && m->width == width && m->height == height;
    if (!ok) {
        m->askWidth = oldW;
        m->askHeight = oldH;
        if (m->openInput(&error)) m->probe(&error);
    }
    m->width = m->askWidth;
    m->height = m->askHeight;
    if (!wasOpen) m->closeInput();
    return ok;
}

FrameSource::Read DeviceSource::next(double* seconds, std::string* error) { return m->next(seconds, error); }

void DeviceSource::convert(std::vector<std::uint8_t>& out) {
    out.resize(imageSize());
    if (!m->haveFrame) return;
    const AVFrame& f = *m->frame;
    ffmpeg::FrameToDib(f, m->width, m->height, ffmpeg::LivePictureFlags(f, m->width, m->height), &m->conversion,
                       out.data());
}

std::unique_ptr<SourcePicture> DeviceSource::takePicture() {
    return FramePicture::take(m->frame.get(), &m->haveFrame, m->width, m->height, m->pictureScalers);
}

void DeviceSource::suspend() { m->closeInput(); }

bool DeviceSource::resume(std::string* error) {
    m->clock.restart(m->rate);
    if (m->input) return true;
    return m->openInput(error);
}

}  // namespace plat
