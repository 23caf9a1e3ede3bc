// Implements GraphSource on libavfilter: the graph as written, a buffersink
// on its first video output, null sinks on the others, a realtime filter
// after each source filter, and the pictures handed on as they came or
// fitted (FramePicture.h). See GraphSource.h for what it does not do.
#include "platform/capture/ffmpeg/GraphSource.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/capture/ffmpeg/FramePicture.h"
#include "platform/capture/ffmpeg/PictureClock.h"
#include "platform/ffmpeg/FrameToDib.h"

namespace plat {

namespace {

using ffmpeg::FramePtr;
using ffmpeg::GraphPtr;
using ffmpeg::InOutPtr;

}  // namespace

struct GraphSource::State {
    const ffmpeg::Api* av = nullptr;
    Stop stop;
    GraphPtr graph;
    AVFilterContext* sink = nullptr;  // owned by the graph
    FramePtr frame;
    // The pictures' own, used where they are converted.
    std::shared_ptr<FramePicture::Scalers> pictureScalers = std::make_shared<FramePicture::Scalers>();
    AVRational timeBase{1, 1};
    double rate = 0;
    bool haveFrame = false;
    PictureClock clock;
    int sourceWidth = 0;  // as the graph makes them
    int sourceHeight = 0;
    int outWidth = 0;  // as delivered
    int outHeight = 0;
    // The pacing filter's schedule as far as it is known: a picture of
    // timestamp t (in seconds) is handed on from offset + t.
    std::chrono::steady_clock::time_point offset{};
    double lastPtsSeconds = 0;
    bool scheduled = false;
    bool keepsRate = true;

    // A filter of the graph, made and initialised; null with *error set.
    AVFilterContext* make(const char* kind, const std::string& name, std::string* error, const char* args = nullptr) {
        const AVFilter* f = av->avfilter_get_by_name(kind);
        AVFilterContext* ctx = nullptr;
        const int rc = f ? av->avfilter_graph_create_filter(&ctx, f, name.c_str(), args, nullptr, graph.get())
                         : AVERROR_FILTER_NOT_FOUND;
        if (rc < 0) {
            *error = std::string("this FFmpeg cannot make a ") + kind + " filter: " + ffmpeg::ErrorText(rc);
            return nullptr;
        }
        return ctx;
    }

    bool build(const std::string& text, std::string* error) {
        graph.reset(av->avfilter_graph_alloc());
        if (!graph) {
            *error = "out of memory";
            return false;
        }
        // One thread: a live picture's filters are small, and a pool of a
        // thread per core costs memory for nothing.
        graph->nb_threads = 1;
        AVFilterInOut* inputs = nullptr;
        AVFilterInOut* outputs = nullptr;
        int rc = av->avfilter_graph_parse2(graph.get(), text.c_str(), &inputs, &outputs);
        InOutPtr inputsOwner(inputs), outputsOwner(outputs);
        if (rc < 0) {
            *error = "cannot build the filter graph: " + ffmpeg::ErrorText(rc);
            return false;
        }
        if (inputs) {
            *error = "the filter graph has an input left unconnected (a graph of its own sources is needed)";
            return false;
        }
        const unsigned parsed = graph->nb_filters;
        int n = 0;
        for (AVFilterInOut* o = outputs; o; o = o->next, ++n) {
            const AVMediaType type = av->avfilter_pad_get_type(o->filter_ctx->output_pads, o->pad_idx);
            const bool first = type == AVMEDIA_TYPE_VIDEO && !sink;
            const char* kind = first ? "buffersink" : type == AVMEDIA_TYPE_AUDIO ? "anullsink" : "nullsink";
            AVFilterContext* end = make(kind, "pelmora_out" + std::to_string(n), error);
            if (!end) return false;
            rc = av->avfilter_link(o->filter_ctx, static_cast<unsigned>(o->pad_idx), end, 0);
            if (rc < 0) {
                *error = "cannot connect the filter graph's output: " + ffmpeg::ErrorText(rc);
                return false;
            }
            if (first) sink = end;
        }
        if (!sink) {
            *error = "delivers no video";
            return false;
        }
        // Each source as fast as its timestamps say, not as fast as it is
        // read: a filter that drops pictures then waits instead of spinning.
        // A source whose stamps jump starts a new schedule at once, as the
        // picture clock does, rather than being waited for.
        const std::string limit = "limit=" + std::to_string(PictureClock::kJumpSeconds);
        for (unsigned i = 0; i < parsed; ++i) {
            AVFilterContext* source = graph->filters[i];
            if (source->nb_inputs != 0) continue;
            for (unsigned pad = 0; pad < source->nb_outputs; ++pad) {
                AVFilterLink* link = source->outputs[pad];
                if (!link) continue;
                const bool audio = link->type == AVMEDIA_TYPE_AUDIO;
                AVFilterContext* pace = make(audio ? "arealtime" : "realtime",
                                             "pelmora_pace" + std::to_string(i) + "_" + std::to_string(pad), error,
                                             limit.c_str());
                if (!pace) return false;
                rc = av->avfilter_insert_filter(link, pace, 0, 0);
                if (rc < 0) {
                    *error = "cannot pace the filter graph: " + ffmpeg::ErrorText(rc);
                    return false;
                }
            }
        }
        rc = av->avfilter_graph_config(graph.get(), nullptr);
        if (rc < 0) {
            *error = "cannot set up the filter graph: " + ffmpeg::ErrorText(rc);
            return false;
        }
        timeBase = av->av_buffersink_get_time_base(sink);
        const AVRational fr = av->av_buffersink_get_frame_rate(sink);
        rate = (fr.num > 0 && fr.den > 0 && av_q2d(fr) <= 1000) ? av_q2d(fr) : 0;
        return true;
    }

    // Waits, before asking the graph, until the next picture is due if it
    // comes one frame after the last. The pacing filter would otherwise
    // wait holding a new picture from the moment the last was handed on, so
    // the frame pool would keep two pictures for good even for a consumer
    // that lets each one go once it has drawn it.
    // A picture that comes later than that is still held back by the
    // filter; a graph whose pictures come sooner than its rate says is left
    // to the filter alone.
    bool waitForNext() {
        using Clock = std::chrono::steady_clock;
        if (!scheduled) return true;
        const auto due =
            offset +
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lastPtsSeconds + 1.0 / rate));
        // In slices, so that a stop is seen while a slow graph waits.
        for (;;) {
            const auto now = Clock::now();
            if (now >= due) return true;
            if (stop && stop()) return false;
            std::this_thread::sleep_until(std::min(due, now + std::chrono::milliseconds(50)));
        }
    }

    // Learns the pacing filter's schedule from the picture just read, at
    // time t of the picture clock (none for a picture without a stamp,
    // which the filter does not hold back). The filter hands a picture on
    // no sooner than its own start plus the picture's time, so the earliest
    // (hand-over time - t) seen is the closest estimate of that start from
    // after it: a wait that ends by it never ends before the filter's would.
    void noteDelivered(std::optional<double> t) {
        using Clock = std::chrono::steady_clock;
        if (!t || rate <= 0 || !keepsRate) {
            scheduled = false;
            return;
        }
        const auto at = Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*t));
        if (scheduled) {
            const double step = *t - lastPtsSeconds;
            if (step > 0 && step < 0.5 / rate) {
                keepsRate = false;
                scheduled = false;
                return;
            }
            // A picture no later than the last, or a reader far behind: the
            // filter starts a new schedule, and so does this. (The clock has
            // re-based any jump already.)
            if (step <= 0 || at - offset > std::chrono::seconds(1)) offset = at;
        }
        if (!scheduled || at < offset) offset = at;
        scheduled = true;
        lastPtsSeconds = *t;
    }

    Read next(double* seconds, std::string* error) {
        haveFrame = false;
        av->av_frame_unref(frame.get());
        if (!waitForNext()) return Read::Stopped;
        for (;;) {
            const int rc = av->av_buffersink_get_frame(sink, frame.get());
            if (rc == 0) break;
            if (rc == AVERROR_EOF) return Read::End;
            if (rc != AVERROR(EAGAIN)) {
                *error = ffmpeg::ErrorText(rc);
                return Read::Error;
            }
            // Not answered by a sink that may ask its graph; kept from
            // spinning all the same.
            if (stop && stop()) return Read::Stopped;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        haveFrame = true;
        const std::optional<double> stamp = StampSeconds(frame->pts, timeBase);
        *seconds = clock.place(stamp, std::chrono::steady_clock::now());
        noteDelivered(stamp ? std::optional<double>(*seconds) : std::nullopt);
        return Read::Frame;
    }
};

GraphSource::GraphSource(std::unique_ptr<State> state) : m(std::move(state)) {}
GraphSource::~GraphSource() = default;

bool GraphSource::load(std::string* error) { return ffmpeg::Load(ffmpeg::Use::FilterGraph, error) != nullptr; }

std::unique_ptr<GraphSource> GraphSource::open(const std::string& graph, Stop stop, std::string* error) {
    const ffmpeg::Api* av = ffmpeg::Load(ffmpeg::Use::FilterGraph, error);
    if (!av) return nullptr;
    auto st = std::make_unique<State>();
    st->av = av;
    st->stop = std::move(stop);
    st->frame.reset(av->av_frame_alloc());
    if (!st->frame) {
        *error = "out of memory";
        return nullptr;
    }
    if (!st->build(graph, error)) return nullptr;
    // The first picture: a graph that builds but delivers nothing usable is
    // refused here, and its size is known.
    double t = 0;
    switch (st->next(&t, error)) {
        case Read::Frame: break;
        case Read::End: *error = "ended before its first picture"; return nullptr;
        case Read::Error: *error = "cannot read the filter graph: " + *error; return nullptr;
        case Read::Stopped: *error = "stopped before its first picture"; return nullptr;
    }
    st->sourceWidth = st->outWidth = st->frame->width;
    st->sourceHeight = st->outHeight = st->frame->height;
    if (st->sourceWidth <= 0 || st->sourceHeight <= 0) {
        *error = "delivers pictures of no size";
        return nullptr;
    }
    st->clock.restart(st->rate);
    return std::unique_ptr<GraphSource>(new GraphSource(std::move(st)));
}

int GraphSource::width() const { return m->outWidth; }
int GraphSource::height() const { return m->outHeight; }
FrameSource::Size GraphSource::ownSize() const { return {m->sourceWidth, m->sourceHeight}; }
bool GraphSource::resize(int width, int height) {
    if (!takesSize(width, height)) return false;
    m->outWidth = width;
    m->outHeight = height;
    return true;
}

FrameSource::Read GraphSource::next(double* seconds, std::string* error) { return m->next(seconds, error); }

// The picture keeps the size in force now; a later resize does not alter it.
std::unique_ptr<SourcePicture> GraphSource::takePicture() {
    return FramePicture::take(m->frame.get(), &m->haveFrame, m->outWidth, m->outHeight, m->pictureScalers);
}

bool GraphSource::resume(std::string*) {
    m->scheduled = false;
    m->clock.restart(m->rate);
    return true;
}

}  // namespace plat
