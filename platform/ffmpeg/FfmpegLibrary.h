// FFmpeg, loaded on first use. The program is not linked against any FFmpeg
// library: the headers give the types, macros and the functions' signatures,
// and the functions are called through the table below, which Load fills
// with dlopen and dlsym on the thread that first needs them (a capture
// reader, or a codec being opened), never before.
//
// Each library is loaded by the name its headers' major version gives
// (libavcodec.so.59 for FFmpeg 5.1), and refused when it reports an older
// minor version than the headers or lacks a function of the table; so a
// library of another ABI is caught at load, never as a wrong call later.
//
// Thread: Load and Loaded on any thread; the table is filled once per
// library, under a lock. Libraries once loaded stay loaded until the process
// ends (threads that outlive their owner may still be inside them).
#pragma once

#include <string>

#include "platform/ffmpeg/FfmpegFeatures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#if PELMORA_AVCODEC_NEEDS_REGISTER_ALL
#define PELMORA_AVCODEC_REGISTER(X) X(avcodec_register_all)
#else
#define PELMORA_AVCODEC_REGISTER(X)
#endif
#if PELMORA_AVFORMAT_NEEDS_REGISTER_ALL
#define PELMORA_AVFORMAT_REGISTER(X) X(av_register_all)
#else
#define PELMORA_AVFORMAT_REGISTER(X)
#endif
#if PELMORA_AVFILTER_NEEDS_REGISTER_ALL
#define PELMORA_AVFILTER_REGISTER(X) X(avfilter_register_all)
#else
#define PELMORA_AVFILTER_REGISTER(X)
#endif

// The functions resolved from each library. The first is the library's
// version call. The lists keep the layout they are written in.
// clang-format off
#define PELMORA_AVUTIL_SYMBOLS(X)                                                                            \
    X(avutil_version) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_frame_move_ref)           \
    X(av_frame_get_buffer) X(av_frame_make_writable) X(av_strerror) X(av_log_set_level) X(av_dict_set) X(av_dict_free)     \
    X(av_malloc) X(av_free) X(av_pix_fmt_desc_get)
#define PELMORA_SWSCALE_SYMBOLS(X) \
    X(swscale_version) X(sws_getContext) X(sws_getCachedContext) X(sws_scale) X(sws_freeContext)
#define PELMORA_AVCODEC_SYMBOLS(X)                                                                           \
    X(avcodec_version) X(avcodec_find_encoder) X(avcodec_find_decoder) X(avcodec_alloc_context3)            \
    X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_to_context) X(avcodec_get_name)           \
    X(avcodec_send_frame) X(avcodec_receive_frame) X(avcodec_send_packet) X(avcodec_receive_packet)         \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_new_packet) X(av_packet_rescale_ts)       \
    PELMORA_AVCODEC_REGISTER(X)
#define PELMORA_AVFORMAT_SYMBOLS(X)                                                                          \
    X(avformat_version) X(avformat_alloc_context) X(avformat_open_input) X(avformat_close_input)            \
    X(av_find_input_format) X(av_find_best_stream) X(av_read_frame) X(avformat_alloc_output_context2)       \
    X(avformat_free_context) X(avformat_new_stream) X(avformat_write_header) X(av_write_frame)              \
    X(av_write_trailer) X(avio_alloc_context) X(avio_context_free) X(avio_flush) PELMORA_AVFORMAT_REGISTER(X)
#define PELMORA_AVDEVICE_SYMBOLS(X) X(avdevice_version) X(avdevice_register_all)
#define PELMORA_AVFILTER_SYMBOLS(X)                                                                          \
    X(avfilter_version) X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free)              \
    X(avfilter_graph_parse2) X(avfilter_graph_create_filter) X(avfilter_graph_config) X(avfilter_link)      \
    X(avfilter_insert_filter) X(avfilter_inout_free) X(avfilter_pad_get_type) X(av_buffersink_get_frame)    \
    X(av_buffersink_get_time_base) X(av_buffersink_get_frame_rate) PELMORA_AVFILTER_REGISTER(X)
// clang-format on

namespace plat::ffmpeg {

// What a caller uses FFmpeg for; each use loads the libraries it needs.
enum class Use {
    Codec,        // libavutil, libswscale, libavcodec
    Device,       // those and libavformat, libavdevice (V4L2 input)
    FilterGraph,  // libavutil, libswscale, libavfilter
    Container,    // libavutil, libswscale, libavcodec, libavformat (writing files)
    Network,      // the same (network cameras: libavformat's protocols and demuxers)
};

// Pointers named and typed as the functions they stand for; those of a
// library not loaded yet are null.
struct Api {
#define PELMORA_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    PELMORA_AVUTIL_SYMBOLS(PELMORA_FFMPEG_POINTER)
    PELMORA_SWSCALE_SYMBOLS(PELMORA_FFMPEG_POINTER)
    PELMORA_AVCODEC_SYMBOLS(PELMORA_FFMPEG_POINTER)
    PELMORA_AVFORMAT_SYMBOLS(PELMORA_FFMPEG_POINTER)
    PELMORA_AVDEVICE_SYMBOLS(PELMORA_FFMPEG_POINTER)
    PELMORA_AVFILTER_SYMBOLS(PELMORA_FFMPEG_POINTER)
#undef PELMORA_FFMPEG_POINTER
};

// Loads what `use` needs, once per process, and answers the table with all
// its functions resolved. Null when a library cannot be had, with one
// sentence in *error naming the library file and what is wrong (not found,
// too old, lacking a function) and the Debian package that brings it, or,
// when the process ran out of descriptors or memory, what ran out. A
// library that failed is not tried again (the same answer comes back),
// but for such a shortage, which may pass.
const Api* Load(Use use, std::string* error);

// The table, for code that runs only after its Load succeeded (the cleanup
// types, for one).
const Api& Loaded();

// Whether any FFmpeg library has been loaded into the process, by Load or
// by anyone else.
bool AnyLoaded();

// Called at the start of every Load, on its thread (null: nobody). For
// tests that check who asks for FFmpeg, and when.
using LoadObserver = void (*)(Use use);
void SetLoadObserver(LoadObserver observer);

// FFmpeg's text for an error code.
std::string ErrorText(int code);

}  // namespace plat::ffmpeg
