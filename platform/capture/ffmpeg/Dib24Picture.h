// A picture that is a 24-bit bottom-up DIB already (the simulated camera's,
// rows padded to 4 bytes), handed on as a SourcePicture: it is shown and
// its bytes read without FFmpeg; only its 4:2:0 conversion loads
// libswscale, on the thread that asks for it.
//
// Thread: as SourcePicture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/capture/SourcePicture.h"

namespace plat {

class Dib24Picture final : public SourcePicture {
public:
    // bits: DibImageBytes24(width, height) bytes, taken over.
    Dib24Picture(std::vector<std::uint8_t> bits, int width, int height);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    bool toXrgb(std::uint32_t* pixels, int pitch) const override;
    bool toDib24(std::uint8_t* out) const override;
    bool toYuv420(const Yuv420Planes& out) const override;

private:
    std::vector<std::uint8_t> m_bits;
    int m_width;
    int m_height;
};

}  // namespace plat
