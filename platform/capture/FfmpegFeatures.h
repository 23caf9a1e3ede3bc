// FFmpeg library version checks, turned into named features. Included only
// by the capture service's implementation files, after the FFmpeg headers.
#pragma once

extern "C" {
#include <libavformat/version.h>
}

// avformat_open_input and av_find_input_format take and give const input
// formats from libavformat 59 (FFmpeg 5.0) on.
#if LIBAVFORMAT_VERSION_MAJOR >= 59
#define PELMORA_AV_CONST_INPUT_FORMAT 1
#else
#define PELMORA_AV_CONST_INPUT_FORMAT 0
#endif

// Before libavformat 58 (FFmpeg 4.0) formats and codecs were registered by
// hand; devices always are (avdevice_register_all).
#if LIBAVFORMAT_VERSION_MAJOR < 58
#define PELMORA_AV_NEEDS_REGISTER_ALL 1
#else
#define PELMORA_AV_NEEDS_REGISTER_ALL 0
#endif
