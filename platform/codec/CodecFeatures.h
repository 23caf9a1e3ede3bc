// What the FFmpeg libraries we build against offer, as named switches, so
// version checks live here and nowhere else. Included by the codec's own
// implementation files only.
#pragma once

extern "C" {
#include <libavcodec/version.h>
#include <libavutil/version.h>
}

// The send/receive calls and reference-counted packets the codec is built on.
#if LIBAVCODEC_VERSION_INT < AV_VERSION_INT(58, 0, 0)
#error "Pelmora's codec needs libavcodec 58 (FFmpeg 4.0) or newer"
#endif

// Before 58.9.100 every codec had to be registered before it could be found.
#define PELMORA_AVCODEC_NEEDS_REGISTER_ALL (LIBAVCODEC_VERSION_INT < AV_VERSION_INT(58, 9, 100))
