/*
 * Serves a stored 24-bit bottom-up DIB in the forms its consumers ask for. Each conversion first
 * checks that the size is positive and the buffer long enough, and otherwise returns false with
 * nothing written. The stored bits are only read, so conversions do not disturb one another.
 */
#include "platform/capture/ffmpeg/Dib24Picture.h"

#include <cstring>
#include <utility>

#include "platform/base/GdiTypes.h"
#include "platform/ffmpeg/FrameToDib.h"

namespace plat {

Dib24Picture::Dib24Picture(std::vector<std::uint8_t> bits, int width, int height)
    : m_bits(std::move(bits)), m_width(width), m_height(height) {}

bool Dib24Picture::toXrgb(std::uint32_t* pixels, int pitch) const {
    if (m_width <= 0 || m_height <= 0 || m_bits.size() < DibImageBytes24(m_width, m_height)) return false;
    const std::size_t stride = static_cast<std::size_t>(DibStride24(m_width));
    for (int y = 0; y < m_height; ++y) {
        // Rows are flipped: of 480 rows, output row 0 comes from stored row 479. Starting afresh
        // from the stride also skips the row padding.
        const std::uint8_t* from = m_bits.data() + static_cast<std::size_t>(m_height - 1 - y) * stride;
        std::uint32_t* to = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < m_width; ++x, from += 3)
            to[x] = 0xFF000000u | static_cast<std::uint32_t>(from[2]) << 16 | static_cast<std::uint32_t>(from[1]) << 8 |
                    from[0];
    }
    return true;
}

bool Dib24Picture::toDib24(std::uint8_t* out) const {
    const std::size_t bytes = DibImageBytes24(m_width, m_height);
    if (m_width <= 0 || m_height <= 0 || m_bits.size() < bytes) return false;
    std::memcpy(out, m_bits.data(), bytes);
    return true;
}

// The negative stride lets the converter walk from the top row back through the buffer, so no
// flipped copy is needed.
bool Dib24Picture::toYuv420(const Yuv420Planes& out) const {
    if (m_width <= 0 || m_height <= 0 || m_bits.size() < DibImageBytes24(m_width, m_height)) return false;
    const std::ptrdiff_t stride = DibStride24(m_width);
    // Bottom-up: the top row is the last stored.
    return ffmpeg::PackedToYuv420(m_bits.data() + stride * (m_height - 1), -stride, AV_PIX_FMT_BGR24, m_width, m_height,
                                  out);
}

}  // namespace plat
