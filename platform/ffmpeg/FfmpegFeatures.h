// What the FFmpeg headers we build against offer, as named switches, and the
// library files they belong to. Version checks live here and nowhere else.
// Included by platform/ffmpeg/ and through it by the capture and codec
// services' FFmpeg files.
//
// Written against FFmpeg 5.1 (Debian 12: libavutil 57, libavcodec 59,
// libavformat 59, libavdevice 59, libavfilter 8, libswscale 6); the switches
// keep FFmpeg 4.x building.
#pragma once

extern "C" {
#include <libavcodec/version.h>
#include <libavdevice/version.h>
#include <libavfilter/version.h>
#include <libavformat/version.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
}

// The send/receive calls and reference-counted packets the codec and the
// device reader are built on.
#if LIBAVCODEC_VERSION_INT < AV_VERSION_INT(58, 0, 0)
#error "Pelmora needs libavcodec 58 (FFmpeg 4.0) or newer"
#endif

// The file each library is loaded from: its major version is in the name,
// so the program asks for the very ABI its headers describe.
#define PELMORA_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)
#define PELMORA_AVUTIL_SONAME PELMORA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR)
#define PELMORA_SWSCALE_SONAME PELMORA_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR)
#define PELMORA_AVCODEC_SONAME PELMORA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR)
#define PELMORA_AVFORMAT_SONAME PELMORA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)
#define PELMORA_AVDEVICE_SONAME PELMORA_SONAME("avdevice", LIBAVDEVICE_VERSION_MAJOR)
#define PELMORA_AVFILTER_SONAME PELMORA_SONAME("avfilter", LIBAVFILTER_VERSION_MAJOR)

// avformat_open_input and av_find_input_format take and give const input
// formats from libavformat 59 (FFmpeg 5.0) on.
#define PELMORA_AV_CONST_INPUT_FORMAT (LIBAVFORMAT_VERSION_MAJOR >= 59)

// Before these versions every format, codec and filter had to be registered
// before it could be found; devices always are (avdevice_register_all).
#define PELMORA_AVFORMAT_NEEDS_REGISTER_ALL (LIBAVFORMAT_VERSION_MAJOR < 58)
#define PELMORA_AVCODEC_NEEDS_REGISTER_ALL (LIBAVCODEC_VERSION_INT < AV_VERSION_INT(58, 9, 100))
#define PELMORA_AVFILTER_NEEDS_REGISTER_ALL (LIBAVFILTER_VERSION_INT < AV_VERSION_INT(7, 14, 100))

// The write callback of a custom I/O context takes const bytes from
// libavformat 61 (FFmpeg 7.0) on.
#define PELMORA_AVIO_WRITE_CONST (LIBAVFORMAT_VERSION_MAJOR >= 61)
