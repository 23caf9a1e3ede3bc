// The one conversion from a decoded FFmpeg picture to the platform's picture
// layout: 24-bit BI_RGB, bottom-up (the picture's last row first), each row
// DibStride24 bytes. Used by the capture readers and the codec's decoder;
// the one to a window's 32-bit pixels, used to show a live picture; and the
// ones to the encoder's 4:2:0 planes, used to record it.
//
// Neither writes a byte outside the picture's rows. libswscale's vector
// loops store whole blocks of pixels, past the end of a row whose width is
// not a multiple of the block, and drop the last pixels instead when the
// row stride leaves no room for the block: so the picture is converted in
// place up to the last multiple of kBlockPixels, and the columns right of
// it apart, into rows of their own with room to spare, from which they are
// copied. A scaled picture cannot be split so; libswscale converts it with
// its plain C loops, which write each row's pixels and no more.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/Yuv420Planes.h"
#include "platform/ffmpeg/FfmpegTypes.h"

namespace plat::ffmpeg {

// What converting one source's pictures into one layout keeps from picture
// to picture: making a scaler costs more than a conversion.
struct Conversion {
    ScalerPtr whole;  // the picture, or its columns left of the edge
    ScalerPtr edge;   // the columns right of the last whole block
    std::vector<std::uint8_t> edgeRows;
};

// The widest block of pixels libswscale stores at once (with room to
// spare: its SSSE3 loops store 16).
constexpr int kBlockPixels = 64;

// Converts `frame` into the width x height picture at `out`, scaled with
// libswscale's `flags` when the sizes differ. The scalers are made, or
// reused while the frame's size and format and the target stay, in
// *conversion. Row padding bytes are not written. false when libswscale
// cannot convert the frame's format (nothing written then).
bool FrameToDib(const AVFrame& frame, int width, int height, int flags, Conversion* conversion, std::uint8_t* out);

// The same into 32-bit pixels 0xFFRRGGBB (blue, green, red, 255 in memory),
// the top row first, rows `pitch` pixels apart: a window's own pixels, drawn
// straight from the decoded picture. Nothing right of the picture's width
// is written.
bool FrameToXrgb(const AVFrame& frame, int width, int height, int flags, Conversion* conversion, std::uint32_t* pixels,
                 int pitch);

// The flags of the encoder's conversion into 4:2:0: libswscale's default
// for the ffmpeg tool, so that a recording and the tool's encoding of the
// same pictures compare.
constexpr int kEncoderScaleFlags = SWS_BICUBIC;

// Converts `frame` at its own size into 4:2:0 planes (Yuv420Planes' room),
// with the scaler made or kept in *scaler. false as FrameToDib.
bool FrameToYuv420(const AVFrame& frame, ScalerPtr* scaler, const Yuv420Planes& out);

// The same from a width x height picture in a packed `format` whose top
// row is at `top`, the next `stride` bytes on (negative for a bottom-up
// DIB). The scaler is the calling thread's own, kept while the size and
// format stay.
bool PackedToYuv420(const std::uint8_t* top, std::ptrdiff_t stride, AVPixelFormat format, int width, int height,
                    const Yuv420Planes& out);

// The flags for a live picture: bilinear when it is scaled; at its own size
// the chroma is taken as it comes, which lets libswscale use its direct
// converter (about 40 % less time a picture for the same colours within a
// step at chroma edges).
inline int LivePictureFlags(const AVFrame& frame, int width, int height) {
    return frame.width == width && frame.height == height ? SWS_POINT : SWS_BILINEAR;
}

}  // namespace plat::ffmpeg
