#include "platform/ffmpeg/FrameToDib.h"

#include "platform/base/GdiTypes.h"

namespace plat::ffmpeg {

namespace {

// The scaler for frame -> width x height in `target`, made or kept in *scaler.
bool Prepare(const Api& av, const AVFrame& frame, int width, int height, AVPixelFormat target, int flags,
             ScalerPtr* scaler) {
    scaler->reset(av.sws_getCachedContext(scaler->release(), frame.width, frame.height,
                                          static_cast<AVPixelFormat>(frame.format), width, height, target, flags,
                                          nullptr, nullptr, nullptr));
    return *scaler != nullptr;
}

}  // namespace

bool FrameToDib(const AVFrame& frame, int width, int height, int flags, ScalerPtr* scaler, std::uint8_t* out) {
    const Api& av = Loaded();
    if (!Prepare(av, frame, width, height, AV_PIX_FMT_BGR24, flags, scaler)) return false;
    const int stride = DibStride24(width);
    // Bottom-up: the first row written is the last one in the buffer, and
    // each next one the row before it.
    std::uint8_t* dst[4] = {out + static_cast<std::ptrdiff_t>(height - 1) * stride, nullptr, nullptr, nullptr};
    const int dstStride[4] = {-stride, 0, 0, 0};
    av.sws_scale(scaler->get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    return true;
}

bool FrameToXrgb(const AVFrame& frame, int width, int height, int flags, ScalerPtr* scaler, std::uint32_t* pixels,
                 int pitch) {
    const Api& av = Loaded();
    // BGRA, not BGR0: libswscale makes a BGR0 scaler as a BGRA one and then
    // no longer recognises it, so a BGR0 target costs a new scaler (about
    // 35 us) on every picture. The top byte comes out 255 either way.
    if (!Prepare(av, frame, width, height, AV_PIX_FMT_BGRA, flags, scaler)) return false;
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int dstStride[4] = {pitch * 4, 0, 0, 0};
    av.sws_scale(scaler->get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    return true;
}

}  // namespace plat::ffmpeg
