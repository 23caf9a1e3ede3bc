// FFmpeg library version checks, turned into named features. Included only
// by the capture service's implementation files, after the FFmpeg headers.
#pragma once

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

// avformat_open_input and av_find_input_format take and give const input
// formats from libavformat 59 (FFmpeg 5.0) on.
#if LIBAVFORMAT_VERSION_MAJOR >= 59
#define PELMORA_AV_CONST_INPUT_FORMAT 1
#else
#define PELMORA_AV_CONST_INPUT_FORMAT 0
#endif

// Devices need an explicit avdevice_register_all(); demuxers and codecs are
// registered by the libraries themselves from FFmpeg 4.0 on.
#if LIBAVFORMAT_VERSION_MAJOR < 58
#define PELMORA_AV_NEEDS_REGISTER_ALL 1
#else
#define PELMORA_AV_NEEDS_REGISTER_ALL 0
#endif

// A decoded frame says whether it is a key frame in flags from libavutil
// 58.7 (FFmpeg 6.1) on, in key_frame before.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
#define PELMORA_AV_FRAME_KEY_FLAG 1
#else
#define PELMORA_AV_FRAME_KEY_FLAG 0
#endif
