#include "platform/ffmpeg/FrameToDib.h"

#include "platform/base/GdiTypes.h"

namespace plat::ffmpeg {

bool FrameToDib(const AVFrame& frame, int width, int height, int flags, ScalerPtr* scaler, std::uint8_t* out) {
    const Api& av = Loaded();
    scaler->reset(av.sws_getCachedContext(scaler->release(), frame.width, frame.height,
                                          static_cast<AVPixelFormat>(frame.format), width, height, AV_PIX_FMT_BGR24,
                                          flags, nullptr, nullptr, nullptr));
    if (!*scaler) return false;
    const int stride = DibStride24(width);
    // Bottom-up: the first row written is the last one in the buffer, and
    // each next one the row before it.
    std::uint8_t* dst[4] = {out + static_cast<std::ptrdiff_t>(height - 1) * stride, nullptr, nullptr, nullptr};
    const int dstStride[4] = {-stride, 0, 0, 0};
    av.sws_scale(scaler->get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    return true;
}

}  // namespace plat::ffmpeg
