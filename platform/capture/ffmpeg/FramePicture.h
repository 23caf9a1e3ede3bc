// A decoded FFmpeg picture handed on as it came (a SourcePicture): the frame
// is moved out of its source, not copied, and converted where it is used,
// with libswscale, scaled to the size the source delivers.
//
// Thread: as SourcePicture. The scalers of the pictures of one source are
// shared (making a scaler costs more than a conversion) and guarded by a
// lock of their own, so pictures may be converted on any thread.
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
    };

    // Takes what `frame` holds when *haveFrame says it holds a picture (it
    // is left empty and *haveFrame false), to be delivered at width x
    // height. Null, with both left as they were, when there is none or no
    // memory for its owner: the source converts the frame itself then.
    static std::unique_ptr<FramePicture> take(AVFrame* frame, bool* haveFrame, int width, int height,
                                              std::shared_ptr<Scalers> scalers);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    bool toXrgb(std::uint32_t* pixels, int pitch) const override;
    bool toDib24(std::uint8_t* out) const override;

private:
    FramePicture(ffmpeg::FramePtr frame, int width, int height, std::shared_ptr<Scalers> scalers);

    ffmpeg::FramePtr m_frame;
    int m_width;
    int m_height;
    std::shared_ptr<Scalers> m_scalers;
};

}  // namespace plat
