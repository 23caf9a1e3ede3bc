// A decoded FFmpeg picture scaled, when it is made, into a picture of
// another size with its aspect kept: centred, black bars left and right or
// above and below (letterboxed). Made on the reader, so the consumer only
// copies it: the scaling never costs the UI thread.
//
// Thread: made on any thread; then as SourcePicture. It holds nothing of
// the frame it was made from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/capture/SourcePicture.h"
#include "platform/ffmpeg/FrameToDib.h"

namespace plat {

class FittedPicture final : public SourcePicture {
public:
    // Where the source's picture goes inside the delivered one.
    struct Placement {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Placement& o) const {
            return x == o.x && y == o.y && width == o.width && height == o.height;
        }
    };
    // A picture of sourceWidth x sourceHeight pixels of aspect `pixelAspect`
    // (none, or one not given, counts as square) fitted into width x height:
    // as large as fits, its shape kept to the nearest pixel, centred.
    static Placement place(int sourceWidth, int sourceHeight, AVRational pixelAspect, int width, int height);

    // The frame scaled into place(...) of width x height, with the scaler
    // kept in *conversion. Null when libswscale cannot convert it.
    static std::unique_ptr<FittedPicture> make(const AVFrame& frame, int width, int height,
                                               ffmpeg::Conversion* conversion);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    bool toXrgb(std::uint32_t* pixels, int pitch) const override;
    bool toDib24(std::uint8_t* out) const override;
    bool toYuv420(const Yuv420Planes& out) const override;
    const Placement& placement() const { return m_at; }

private:
    FittedPicture(int width, int height, const Placement& at);

    int m_width;
    int m_height;
    Placement m_at;
    std::vector<std::uint32_t> m_pixels;  // m_at.width x m_at.height, the top row first
};

}  // namespace plat
