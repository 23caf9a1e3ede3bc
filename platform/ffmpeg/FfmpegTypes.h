// Owners of FFmpeg's objects: one unique_ptr with a deleter for each kind,
// freeing through the loaded table. An owner is made only after the Load that
// brought its library; it may be destroyed on any thread that did.
#pragma once

#include <memory>

#include "platform/ffmpeg/FfmpegLibrary.h"

namespace plat::ffmpeg {

struct FrameFree {
    void operator()(AVFrame* p) const { Loaded().av_frame_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { Loaded().av_packet_free(&p); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* p) const { Loaded().avcodec_free_context(&p); }
};
struct InputClose {
    void operator()(AVFormatContext* p) const { Loaded().avformat_close_input(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* p) const { Loaded().sws_freeContext(p); }
};
struct GraphFree {
    void operator()(AVFilterGraph* p) const { Loaded().avfilter_graph_free(&p); }
};
struct InOutFree {
    void operator()(AVFilterInOut* p) const { Loaded().avfilter_inout_free(&p); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFree>;

}  // namespace plat::ffmpeg
