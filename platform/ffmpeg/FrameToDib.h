// The one conversion from a decoded FFmpeg picture to the platform's picture
// layout: 24-bit BI_RGB, bottom-up (the picture's last row first), each row
// DibStride24 bytes. Used by the capture readers and the codec's decoder;
// and the one to a window's 32-bit pixels, used to show a live picture.
#pragma once

#include <cstdint>

#include "platform/ffmpeg/FfmpegTypes.h"

namespace plat::ffmpeg {

// Converts `frame` into the width x height picture at `out`, scaled with
// libswscale's `flags` when the sizes differ. The scaler is made, or reused
// while the frame's size and format and the target stay, in *scaler. Row
// padding bytes are not written. false when libswscale cannot convert the
// frame's format (nothing written then).
bool FrameToDib(const AVFrame& frame, int width, int height, int flags, ScalerPtr* scaler, std::uint8_t* out);

// The same into 32-bit pixels 0xFFRRGGBB (blue, green, red, 255 in memory),
// the top row first, rows `pitch` pixels apart: a window's own pixels, drawn
// straight from the decoded picture.
bool FrameToXrgb(const AVFrame& frame, int width, int height, int flags, ScalerPtr* scaler, std::uint32_t* pixels,
                 int pitch);

// The flags for a live picture: bilinear when it is scaled; at its own size
// the chroma is taken as it comes, which lets libswscale use its direct
// converter (about 40 % less time a picture for the same colours within a
// step at chroma edges).
inline int LivePictureFlags(const AVFrame& frame, int width, int height) {
    return frame.width == width && frame.height == height ? SWS_POINT : SWS_BILINEAR;
}

}  // namespace plat::ffmpeg
