// A decoded FFmpeg picture handed on as it came (a SourcePicture): the frame
// is moved out of its source, not copied, and converted where it is used,
// with libswscale. A picture that is not of the size the source delivers
// is scaled to fit it (FittedPicture) at once instead, where it is taken.
//
// Thread: as SourcePicture. The scalers of the pictures of one source are
// shared (making a scaler costs more than a conversion) and guarded by
// locks of their own, so pictures may be converted on any thread: the
// encoder's by a lock apart, so a recorder's conversion never holds up the
// window's.
#pragma once

#include <memory>
#include <mutex>

#include "platform/capture/SourcePicture.h"
#include "platform/ffmpeg/FrameToDib.h"

namespace plat {

class FramePicture final : public SourcePicture {
public:
    // The scalers one source's pictures share, made on first use.
    struct Scalers {
        std::mutex lock;
        ffmpeg::Conversion xrgb;
        ffmpeg::Conversion dib;
        ffmpeg::Conversion fit;
        std::mutex yuvLock;
        ffmpeg::ScalerPtr yuv;
    };

    // Takes what `frame` holds when *haveFrame says it holds a picture (it
    // is left empty and *haveFrame false), to be delivered at width x
    // height: as it came when it has that size and square pixels, else
    // fitted into it now (FittedPicture). Null, with both left as they
    // were, when there is none, no memory for it or a format libswscale
    // cannot convert.
    static std::unique_ptr<SourcePicture> take(AVFrame* frame, bool* haveFrame, int width, int height,
                                               std::shared_ptr<Scalers> scalers);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    bool toXrgb(std::uint32_t* pixels, int pitch) const override;
    bool toDib24(std::uint8_t* out) const override;
    bool toYuv420(const Yuv420Planes& out) const override;

private:
    FramePicture(ffmpeg::FramePtr frame, int width, int height, std::shared_ptr<Scalers> scalers);

    ffmpeg::FramePtr m_frame;
    int m_width;
    int m_height;
    std::shared_ptr<Scalers> m_scalers;
};

}  // namespace plat
