/*
 * Sorts decoded frames into two paths: one that already matches the delivered size is kept and
 * converted on request, while any other is scaled before take() returns. The kept frame then
 * serves each conversion call. Fitting, XRGB and DIB output take turns on one lock, YUV output on
 * another.
 */
#include "platform/capture/ffmpeg/FramePicture.h"

#include "platform/capture/ffmpeg/FittedPicture.h"
#include "platform/ffmpeg/FrameToDib.h"

namespace plat {

std::unique_ptr<SourcePicture> FramePicture::take(AVFrame* frame, bool* haveFrame, int width, int height,
                                                  std::shared_ptr<Scalers> scalers) {
    if (!*haveFrame) return nullptr;
    const ffmpeg::Api& av = ffmpeg::Loaded();
    const FittedPicture::Placement whole{0, 0, width, height};
    // Equal dimensions are not enough: 720x576 with 16:15 pixels shows as 768x576, so it fits as
    // 720x540 at y = 18, not the whole picture.
    if (frame->width != width || frame->height != height ||
        !(FittedPicture::place(frame->width, frame->height, frame->sample_aspect_ratio, width, height) == whole)) {
        std::unique_ptr<FittedPicture> fitted;
        {
            std::lock_guard<std::mutex> g(scalers->lock);
            fitted = FittedPicture::make(*frame, width, height, &scalers->fit);
        }
        if (!fitted) return nullptr;
        av.av_frame_unref(frame);
        *haveFrame = false;
        return fitted;
    }
    ffmpeg::FramePtr owned(av.av_frame_alloc());
    if (!owned) return nullptr;
    // Moves the buffer references and resets the reader's frame for its next read; allocating
    // first means a failure loses nothing.
    av.av_frame_move_ref(owned.get(), frame);
    *haveFrame = false;
    // Shared ownership keeps the scalers and their locks alive should the picture outlast its
    // source.
    return std::unique_ptr<FramePicture>(new FramePicture(std::move(owned), width, height, std::move(scalers)));
}

FramePicture::FramePicture(ffmpeg::FramePtr frame, int width, int height, std::shared_ptr<Scalers> scalers)
    : m_frame(std::move(frame)), m_width(width), m_height(height), m_scalers(std::move(scalers)) {}

bool FramePicture::toXrgb(std::uint32_t* pixels, int pitch) const {
    const AVFrame& f = *m_frame;
    std::lock_guard<std::mutex> g(m_scalers->lock);
    return ffmpeg::FrameToXrgb(f, m_width, m_height, ffmpeg::LivePictureFlags(f, m_width, m_height), &m_scalers->xrgb,
                               pixels, pitch);
}

bool FramePicture::toDib24(std::uint8_t* out) const {
    const AVFrame& f = *m_frame;
    std::lock_guard<std::mutex> g(m_scalers->lock);
    return ffmpeg::FrameToDib(f, m_width, m_height, ffmpeg::LivePictureFlags(f, m_width, m_height), &m_scalers->dib,
                              out);
}

bool FramePicture::toYuv420(const Yuv420Planes& out) const {
    std::lock_guard<std::mutex> g(m_scalers->yuvLock);
    // Needs no size, since take() keeps only frames already of the delivered one.
    return ffmpeg::FrameToYuv420(*m_frame, &m_scalers->yuv, out);
}

}  // namespace plat
