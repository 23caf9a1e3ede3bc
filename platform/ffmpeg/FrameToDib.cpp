#include "platform/ffmpeg/FrameToDib.h"

#include <cstddef>
#include <cstring>

#include "platform/base/GdiTypes.h"

namespace plat::ffmpeg {

namespace {

// Columns left of the edge that are converted with it and not copied: a
// filter reaching across the cut (bicubic chroma) sees the real pixels.
constexpr int kEdgeMargin = 16;

// The scaler for srcWidth x srcHeight in `format` -> width x height in
// `target`, made or kept in *scaler.
bool Prepare(const Api& av, int srcWidth, int srcHeight, AVPixelFormat format, int width, int height,
             AVPixelFormat target, int flags, ScalerPtr* scaler) {
    scaler->reset(av.sws_getCachedContext(scaler->release(), srcWidth, srcHeight, format, width, height, target, flags,
                                          nullptr, nullptr, nullptr));
    return *scaler != nullptr;
}

// The frame's planes from column x on. false for the formats whose columns
// are not whole bytes apart (bit-packed, paletted, hardware frames) and for
// an x inside a chroma sample.
bool ColumnsFrom(const Api& av, const AVFrame& frame, int x, const std::uint8_t* planes[4]) {
    const AVPixFmtDescriptor* d = av.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (d == nullptr || d->nb_components == 0 ||
        (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) != 0 ||
        x % (1 << d->log2_chroma_w) != 0)
        return false;
    for (int p = 0; p < 4; ++p) planes[p] = frame.data[p];
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        const int shift = c == 1 || c == 2 ? d->log2_chroma_w : 0;
        planes[comp.plane] = frame.data[comp.plane] + static_cast<std::ptrdiff_t>(x >> shift) * comp.step;
    }
    return true;
}

void Scale(const Api& av, const ScalerPtr& scaler, const std::uint8_t* const planes[4], const int linesize[4],
           int srcHeight, std::uint8_t* top, std::ptrdiff_t stride) {
    std::uint8_t* dst[4] = {top, nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
    av.sws_scale(scaler.get(), planes, linesize, 0, srcHeight, dst, dstStride);
}

// Converts into width x height pixels of `bytes` bytes in `target` at out,
// rows `rowBytes` apart, the top row first or (bottomUp) last.
bool Convert(const AVFrame& frame, int width, int height, AVPixelFormat target, int bytes, int flags, Conversion* c,
             std::uint8_t* out, std::ptrdiff_t rowBytes, bool bottomUp) {
    if (width <= 0 || height <= 0) return false;
    std::uint8_t* const top = bottomUp ? out + (height - 1) * rowBytes : out;
    const std::ptrdiff_t stride = bottomUp ? -rowBytes : rowBytes;
    const Api& av = Loaded();
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const std::uint8_t* const* planes = frame.data;
    const int whole = width / kBlockPixels * kBlockPixels;
    const int margin = whole > 0 ? kEdgeMargin : 0;
    const std::uint8_t* edgePlanes[4] = {};
    const bool split = whole < width && frame.width == width && frame.height == height &&
                       ColumnsFrom(av, frame, whole - margin, edgePlanes);
    if (!split) {
        const int exact = whole == width ? 0 : SWS_ACCURATE_RND | SWS_BITEXACT;
        if (!Prepare(av, frame.width, frame.height, format, width, height, target, flags | exact, &c->whole))
            return false;
        Scale(av, c->whole, planes, frame.linesize, frame.height, top, stride);
        return true;
    }
    const int edge = width - whole;
    const int edgeWidth = edge + margin;
    // Both scalers first: a format refused leaves the picture untouched.
    if (whole > 0 && !Prepare(av, whole, height, format, whole, height, target, flags, &c->whole)) return false;
    if (!Prepare(av, edgeWidth, height, format, edgeWidth, height, target, flags, &c->edge)) return false;
    if (whole > 0) Scale(av, c->whole, planes, frame.linesize, height, top, stride);
    const std::size_t edgeStride = FFALIGN(static_cast<std::size_t>(edgeWidth + kBlockPixels) * bytes, 64);
    c->edgeRows.resize(edgeStride * static_cast<std::size_t>(height));
    Scale(av, c->edge, edgePlanes, frame.linesize, height, c->edgeRows.data(), static_cast<std::ptrdiff_t>(edgeStride));
    const std::size_t edgeBytes = static_cast<std::size_t>(edge) * bytes;
    for (int y = 0; y < height; ++y)
        std::memcpy(top + y * stride + static_cast<std::ptrdiff_t>(whole) * bytes,
                    c->edgeRows.data() + y * edgeStride + static_cast<std::size_t>(margin) * bytes, edgeBytes);
    return true;
}

}  // namespace

bool FrameToDib(const AVFrame& frame, int width, int height, int flags, Conversion* conversion, std::uint8_t* out) {
    return Convert(frame, width, height, AV_PIX_FMT_BGR24, 3, flags, conversion, out, DibStride24(width), true);
}

bool FrameToXrgb(const AVFrame& frame, int width, int height, int flags, Conversion* conversion, std::uint32_t* pixels,
                 int pitch) {
    // BGRA, not BGR0: libswscale makes a BGR0 scaler as a BGRA one and then
    // no longer recognises it, so a BGR0 target costs a new scaler (about
    // 35 us) on every picture. The top byte comes out 255 either way.
    return Convert(frame, width, height, AV_PIX_FMT_BGRA, 4, flags, conversion, reinterpret_cast<std::uint8_t*>(pixels),
                   static_cast<std::ptrdiff_t>(pitch) * 4, false);
}

namespace {

bool ScaleToYuv420(const Api& av, SwsContext* scaler, const std::uint8_t* const planes[4], const int linesize[4],
                   int height, const Yuv420Planes& out) {
    std::uint8_t* dst[4] = {out.data[0], out.data[1], out.data[2], nullptr};
    const int dstStride[4] = {out.pitch[0], out.pitch[1], out.pitch[2], 0};
    return av.sws_scale(scaler, planes, linesize, 0, height, dst, dstStride) == height;
}

}  // namespace

bool FrameToYuv420(const AVFrame& frame, ScalerPtr* scaler, const Yuv420Planes& out) {
    const Api& av = Loaded();
    if (frame.width <= 0 || frame.height <= 0 ||
        !Prepare(av, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                 AV_PIX_FMT_YUV420P, kEncoderScaleFlags, scaler))
        return false;
    return ScaleToYuv420(av, scaler->get(), frame.data, frame.linesize, frame.height, out);
}

bool PackedToYuv420(const std::uint8_t* top, std::ptrdiff_t stride, AVPixelFormat format, int width, int height,
                    const Yuv420Planes& out) {
    if (width <= 0 || height <= 0) return false;
    const Api& av = Loaded();
    thread_local ScalerPtr scaler;
    if (!Prepare(av, width, height, format, width, height, AV_PIX_FMT_YUV420P, kEncoderScaleFlags, &scaler))
        return false;
    const std::uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
    const int linesize[4] = {static_cast<int>(stride), 0, 0, 0};
    return ScaleToYuv420(av, scaler.get(), planes, linesize, height, out);
}

}  // namespace plat::ffmpeg
