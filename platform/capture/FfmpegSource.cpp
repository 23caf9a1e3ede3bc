// Implements FfmpegSource on libavformat/libavdevice (input), libavcodec
// (decoding compressed device formats) and libswscale (conversion to the
// delivered 24-bit bottom-up picture). See FfmpegSource.h for what it does
// not do.
#include "platform/capture/FfmpegSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <mutex>

#include "platform/capture/FfmpegFeatures.h"

namespace plat {

namespace {

#if PELMORA_AV_CONST_INPUT_FORMAT
using InputFormat = const AVInputFormat;
#else
using InputFormat = AVInputFormat;
#endif

// call_once lets several threads open their first source at once: one runs the setup and the
// others wait until it is complete. The log level set here is process-wide, not per source.
void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
#if PELMORA_AV_NEEDS_REGISTER_ALL
        av_register_all();
        avcodec_register_all();
#endif
        avdevice_register_all();
        // Failures reach the operator as one line of ours naming the
        // driver; FFmpeg's own chatter would bury it.
        av_log_set_level(AV_LOG_QUIET);
    });
}

std::string avError(int code) {
    // The return value can be ignored because av_strerror fills the buffer with a generic text
    // even for codes it does not know.
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

std::string withGroupHint(int code) {
    std::string s = avError(code);
    if (code == AVERROR(EACCES)) s += " (is the user in the video group?)";
    return s;
}

// What stat() already tells about a device path, before FFmpeg tries it:
// clearer reasons than the ioctl errors V4L2 gives for the wrong kind of file.
bool checkDevicePath(const std::string& path, std::string* error) {
    // stat() follows symbolic links, so a link that leads to a device node is judged by the node
    // it points to.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "is a directory, not a video device";
        return false;
    }
    // Passing this test proves only a character device. Whether it speaks V4L2 shows later in
    // openInput(), when opening fails with ENOTTY.
    if (!S_ISCHR(st.st_mode)) {
        *error = S_ISREG(st.st_mode) ? "is a regular file, not a video device" : "not a video device";
        return false;
    }
    return true;
}

// Rounds a row of 3-byte pixels up to a multiple of 4: width 5 gives 15 + 3 = 18, masked to 16,
// while width 4 gives 12 and stays 12.
int paddedStride(int width) { return (width * 3 + 3) & ~3; }

}  // namespace

// Everything behind one source. packet and frame are allocated once by open() and outlive
// reopening; input, decoder and stream are replaced by each openInput(). A null input means
// closed, which next(), resize() and resume() test.
struct FfmpegSource::State {
    DriverSetting setting;
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    // Pictures per second, or 0 when unknown; next() needs it only for pictures that carry no
    // timestamp.
    double rate = 0;
    // Set once the input has ended and the decoder was told to hand out what it still holds.
    bool draining = false;
    // True while frame holds a picture convert() may read.
    bool haveFrame = false;
    // Zero point of the times next() answers; AV_NOPTS_VALUE until a picture with a timestamp
    // arrives.
    std::int64_t firstPts = AV_NOPTS_VALUE;
    std::int64_t framesRead = 0;
    int sourceWidth = 0;  // as decoded
    int sourceHeight = 0;
    int outWidth = 0;  // as delivered
    int outHeight = 0;
    int deviceWidth = 0;  // the size asked of a device; 0 for its default
    int deviceHeight = 0;
    std::function<bool()> stop;
    bool probing = false;
    std::chrono::steady_clock::time_point probeDeadline{};

    // The free functions accept null, so this also cleans up a State whose opening failed halfway.
    ~State() {
        closeInput();
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scaler);
    }

    // May be called when nothing is open. Sizes, setting and scaler are kept, so a later
    // openInput() can restore the same source.
    void closeInput() {
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
        stream = -1;
        haveFrame = false;
        draining = false;
    }

    // Whatever was open is closed first, so a device is released before it is asked for another
    // size. Every failure leaves input null, so callers need no cleanup of their own.
    bool openInput(std::string* error) {
        closeInput();
        bool device = setting.kind == DriverSetting::Kind::Device;
        if (device && !checkDevicePath(setting.source, error)) return false;
        InputFormat* format = av_find_input_format(device ? "video4linux2" : "lavfi");
        if (!format) {
            *error = std::string("this FFmpeg has no ") + (device ? "video4linux2" : "lavfi") + " input";
            return false;
        }
        AVDictionary* options = nullptr;
        // The size goes to the driver as text such as "640x480". Without the option the device
        // keeps its own default, which is how open() learns that size.
        if (device && deviceWidth > 0) {
            std::string size = std::to_string(deviceWidth) + "x" + std::to_string(deviceHeight);
            av_dict_set(&options, "video_size", size.c_str(), 0);
        }
        // The context is allocated here rather than by avformat_open_input because its flags must
        // be set before the device is opened.
        input = avformat_alloc_context();
        if (!input) {
            av_dict_free(&options);
            *error = "out of memory";
            return false;
        }
        // Makes av_read_frame answer EAGAIN instead of waiting for the camera, which is what lets
        // next() check the stop predicate or the probe deadline.
        if (device) input->flags |= AVFMT_FLAG_NONBLOCK;
        int rc = avformat_open_input(&input, setting.source.c_str(), format, &options);
        // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
        // on success and failure alike.
        av_dict_free(&options);
        if (rc < 0) {
            // V4L2 asks the device what it is with an ioctl; any other
            // character device answers that it knows none.
            *error = device && rc == AVERROR(ENOTTY) ? "is a character device, not a video device" : withGroupHint(rc);
            // avformat_open_input has already freed the context when it fails, so there is nothing
            // to close.
            input = nullptr;
            return false;
        }
        stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) {
            *error = "delivers no video";
            closeInput();
            return false;
        }
        AVStream* st = input->streams[stream];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            *error = std::string("sends a format this FFmpeg cannot decode (") +
                     avcodec_get_name(st->codecpar->codec_id) + ")";
            closeInput();
            return false;
        }
        decoder = avcodec_alloc_context3(codec);
        if (!decoder || avcodec_parameters_to_context(decoder, st->codecpar) < 0) {
            *error = "cannot set up its decoder";
            closeInput();
            return false;
        }
        // Frame threading would hold pictures back, about one for each extra thread, and delay a
        // live camera.
        decoder->thread_count = 1;
        rc = avcodec_open2(decoder, codec, nullptr);
        if (rc < 0) {
            *error = "cannot open its decoder: " + avError(rc);
            closeInput();
            return false;
        }
        timeBase = st->time_base;
        AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        // Filter graphs state no frame rate but count in frames: their time
        // base is one frame.
        if (fr.num <= 0 || fr.den <= 0) fr = av_inv_q(timeBase);
        // A rate above 1000 is taken as unknown: a time base of 1/1000000 inverts to 1000000,
        // which is a clock tick and not a picture rate.
        rate = (fr.num > 0 && fr.den > 0 && av_q2d(fr) <= 1000) ? av_q2d(fr) : 0;
        firstPts = AV_NOPTS_VALUE;
        framesRead = 0;
        return true;
    }

    // Reads one picture so a source that opens but delivers nothing usable
    // is refused at connection, and its true decoded size is known.
    bool probe(std::string* error) {
        double t = 0;
        probing = true;
        // next() compares against this deadline only when the input answers EAGAIN.
        probeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        Read r = next(&t, error);
        probing = false;
        switch (r) {
            case Read::Frame:
                sourceWidth = frame->width;
                sourceHeight = frame->height;
                if (sourceWidth <= 0 || sourceHeight <= 0) {
                    *error = "delivers pictures of no size";
                    return false;
                }
                // The probed picture must not start the clock, so times count from the first
                // picture the caller reads.
                firstPts = AV_NOPTS_VALUE;
                framesRead = 0;
                return true;
            case Read::End:
                *error = "ended before its first picture";
                return false;
            case Read::Error:
                return false;
            case Read::Stopped:
                *error = "delivered no picture within 5 s";
                return false;
        }
        return false;
    }

    // Asks the decoder first and reads a packet only when it wants more input, since one packet
    // may yield no picture or several.
    Read next(double* seconds, std::string* error) {
        if (!input) {
            *error = "not open";
            return Read::Error;
        }
        // Cleared before reading, so after End, Error or Stopped convert() finds no picture.
        haveFrame = false;
        av_frame_unref(frame);
        for (;;) {
            int rc = avcodec_receive_frame(decoder, frame);
            if (rc == 0) {
                haveFrame = true;
                std::int64_t pts = frame->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE) {
                    *seconds = rate > 0 ? static_cast<double>(framesRead) / rate : 0;
                } else {
                    // With a time base of 1/1000, a first timestamp of 5000 and a current one of
                    // 5040, the answer is 40 / 1000 = 0.04 s.
                    if (firstPts == AV_NOPTS_VALUE) firstPts = pts;
                    *seconds = static_cast<double>(pts - firstPts) * av_q2d(timeBase);
                }
                // Counts pictures with timestamps too, so the fallback stays in step: at 25 per
                // second, the picture after 50 others is at 2 s.
                ++framesRead;
                return Read::Frame;
            }
            if (rc == AVERROR_EOF) return Read::End;
            if (rc != AVERROR(EAGAIN)) {
                *error = "cannot decode: " + avError(rc);
                return Read::Error;
            }
            // The decoder wants input, but none is left to give it.
            if (draining) return Read::End;
            rc = av_read_frame(input, packet);
            if (rc == AVERROR(EAGAIN)) {
                // While probing, the deadline replaces the stop predicate. With no predicate set,
                // the wait goes on until the device delivers or fails.
                if (probing ? std::chrono::steady_clock::now() > probeDeadline : (stop && stop()))
                    return Read::Stopped;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (rc == AVERROR_EOF) {
                draining = true;
                // A null packet starts the flush; the loop then collects the remaining pictures
                // until the decoder reports its end.
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (rc < 0) {
                *error = withGroupHint(rc);
                return Read::Error;
            }
            if (packet->stream_index == stream) {
                rc = avcodec_send_packet(decoder, packet);
                // A damaged packet from a camera costs one picture, not the stream.
                (void)rc;
            }
            // The packet is reused for every read, so its data must be released first, also when
            // it belonged to another stream.
            av_packet_unref(packet);
        }
    }

    // out gets its full size even when there is no picture; bytes it already held then stay and
    // added ones are zero.
    void convert(std::vector<std::uint8_t>& out) {
        int stride = paddedStride(outWidth);
        out.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(outHeight));
        if (!haveFrame) return;
        // Reuses the scaler while sizes and formats stay the same and rebuilds it when they
        // change, so a source may change its picture size midway.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      outWidth, outHeight, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                      nullptr);
        if (!scaler) return;
        // Bottom-up: the first row written is the last one in the buffer.
        std::uint8_t* dst[4] = {out.data() + static_cast<std::ptrdiff_t>(outHeight - 1) * stride, nullptr, nullptr,
                                nullptr};
        // The negative stride walks upwards through the buffer: for 640 x 480 the stride is 1920,
        // the first row goes to offset 479 * 1920 = 919680 and the last to 0.
        int dstStride[4] = {-stride, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    }
};

FfmpegSource::FfmpegSource(std::unique_ptr<State> state) : m(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
FfmpegSource::~FfmpegSource() = default;

std::unique_ptr<FfmpegSource> FfmpegSource::open(const DriverSetting& setting, std::string* error) {
    if (setting.kind == DriverSetting::Kind::None) {
        *error = "no driver configured";
        return nullptr;
    }
    if (setting.kind == DriverSetting::Kind::Simulated) {
        *error = "the simulated camera is no FFmpeg input";
        return nullptr;
    }
    // FFmpeg refuses an empty graph only with "Invalid argument".
    if (setting.kind == DriverSetting::Kind::Synthetic && setting.source.empty()) {
        *error = "no filter graph named (lavfi:<graph>)";
        return nullptr;
    }
    initOnce();
    auto st = std::make_unique<State>();
    st->setting = setting;
    st->packet = av_packet_alloc();
    st->frame = av_frame_alloc();
    if (!st->packet || !st->frame) {
        *error = "out of memory";
        return nullptr;
    }
    // On failure the local State is dropped, and its destructor releases whatever had been opened.
    if (!st->openInput(error) || !st->probe(error)) return nullptr;
    st->outWidth = st->sourceWidth;
    st->outHeight = st->sourceHeight;
    if (setting.kind == DriverSetting::Kind::Device) {
        // Pins the size the device chose by default, so reopening after suspend() asks for the
        // same one.
        st->deviceWidth = st->sourceWidth;
        st->deviceHeight = st->sourceHeight;
    }
    return std::unique_ptr<FfmpegSource>(new FfmpegSource(std::move(st)));
}

bool FfmpegSource::synthetic() const { return m->setting.kind == DriverSetting::Kind::Synthetic; }
int FfmpegSource::width() const { return m->outWidth; }
int FfmpegSource::height() const { return m->outHeight; }

bool FfmpegSource::resize(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (synthetic()) {
        // The limit is the size found by probing, not the current delivered size, so a reduced
        // picture can grow back. Only convert() needs the new size; the graph keeps running.
        if (width > m->sourceWidth || height > m->sourceHeight) return false;
        m->outWidth = width;
        m->outHeight = height;
        return true;
    }
    bool wasOpen = m->input != nullptr;
    int oldW = m->deviceWidth, oldH = m->deviceHeight;
    std::string error;
    m->deviceWidth = width;
    m->deviceHeight = height;
    // A driver may settle for a nearby size instead of failing, so the probed picture decides:
    // asking for 800 x 600 and getting 640 x 480 counts as refused.
    bool ok = m->openInput(&error) && m->probe(&error) && m->sourceWidth == width && m->sourceHeight == height;
    if (!ok) {
        m->deviceWidth = oldW;
        m->deviceHeight = oldH;
        // The outcome is not reported. If the reopening itself fails, input stays null and next()
        // answers "not open" until resume() succeeds.
        if (m->openInput(&error)) m->probe(&error);
    }
    // By now these hold either the accepted size or the restored old one, so both outcomes end
    // here.
    m->outWidth = m->deviceWidth;
    m->outHeight = m->deviceHeight;
    // Resizing a suspended device opens it only to test the size, then releases the camera again.
    if (!wasOpen) m->closeInput();
    return ok;
}

FfmpegSource::Read FfmpegSource::next(double* seconds, std::string* error) { return m->next(seconds, error); }

void FfmpegSource::setStopPredicate(std::function<bool()> stop) { m->stop = std::move(stop); }

void FfmpegSource::convert(std::vector<std::uint8_t>& out) { m->convert(out); }

void FfmpegSource::suspend() {
    // A graph opened anew would start from its beginning, so it is kept.
    if (!synthetic()) m->closeInput();
}

bool FfmpegSource::resume(std::string* error) {
    // Restarts the clock for a source that stayed open; openInput() does the same for one that is
    // reopened. Nothing is probed here, so a silent device shows only in next().
    m->firstPts = AV_NOPTS_VALUE;
    m->framesRead = 0;
    if (m->input) return true;
    return m->openInput(error);
}

}  // namespace plat
