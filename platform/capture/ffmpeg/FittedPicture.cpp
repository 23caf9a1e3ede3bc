/*
 * Scales a decoded frame into a box of another size with its aspect kept, and fills the rest with
 * black. place() works out the picture's rectangle, and make() converts the frame to just that
 * size. The bars are not stored: toXrgb() and toDib24() add them as they write, and toYuv420()
 * builds on toXrgb().
 */
#include "platform/capture/ffmpeg/FittedPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/GdiTypes.h"

namespace plat {

namespace {
constexpr std::uint32_t kBlack = 0xFF000000;
}

FittedPicture::Placement FittedPicture::place(int sourceWidth, int sourceHeight, AVRational pixelAspect, int width,
                                              int height) {
    // Without a usable size there is no aspect to keep, and dividing by it would fail, so the
    // whole box is returned.
    if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return {0, 0, width, height};
    const double pixel = pixelAspect.num > 0 && pixelAspect.den > 0 ? av_q2d(pixelAspect) : 1.0;
    // The shape as displayed, counting non-square pixels: 720x576 with 16:15 pixels gives 4:3.
    const double aspect = sourceWidth * pixel / sourceHeight;
    Placement p;
    // The side that runs out first sets the scale. 640x480 into 1280x720 takes the other branch:
    // height 720, width 960, 160 black columns on each side. The clamp keeps a very thin picture
    // at least one pixel wide or high.
    if (width <= height * aspect) {
        p.width = width;
        p.height = std::clamp(static_cast<int>(std::lround(width / aspect)), 1, height);
    } else {
        p.height = height;
        p.width = std::clamp(static_cast<int>(std::lround(height * aspect)), 1, width);
    }
    // An odd spare pixel goes to the right or bottom bar: 5 spare columns split into 2 and 3.
    p.x = (width - p.width) / 2;
    p.y = (height - p.height) / 2;
    return p;
}

FittedPicture::FittedPicture(int width, int height, const Placement& at) : m_width(width), m_height(height), m_at(at) {}

std::unique_ptr<FittedPicture> FittedPicture::make(const AVFrame& frame, int width, int height,
                                                   ffmpeg::Conversion* conversion) {
    const Placement at = place(frame.width, frame.height, frame.sample_aspect_ratio, width, height);
    std::unique_ptr<FittedPicture> p(new FittedPicture(width, height, at));
    p->m_pixels.resize(static_cast<std::size_t>(at.width) * at.height);
    // At unchanged size only the pixel format changes, so no interpolation is needed.
    const int flags = at.width == frame.width && at.height == frame.height ? SWS_POINT : SWS_BILINEAR;
    if (!ffmpeg::FrameToXrgb(frame, at.width, at.height, flags, conversion, p->m_pixels.data(), at.width))
        return nullptr;
    return p;
}

bool FittedPicture::toXrgb(std::uint32_t* pixels, int pitch) const {
    for (int y = 0; y < m_height; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        const int py = y - m_at.y;
        if (py < 0 || py >= m_at.height) {
            std::fill(row, row + m_width, kBlack);
            continue;
        }
        // Left bar, picture, right bar; a bar of no width writes nothing. Pixels between m_width
        // and pitch stay untouched.
        std::fill(row, row + m_at.x, kBlack);
        std::memcpy(row + m_at.x, m_pixels.data() + static_cast<std::size_t>(py) * m_at.width,
                    static_cast<std::size_t>(m_at.width) * 4);
        std::fill(row + m_at.x + m_at.width, row + m_width, kBlack);
    }
    return true;
}

bool FittedPicture::toDib24(std::uint8_t* out) const {
    const std::size_t stride = DibStride24(m_width);
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* row = out + static_cast<std::size_t>(m_height - 1 - y) * stride;
        const int py = y - m_at.y;
        if (py < 0 || py >= m_at.height) {
            std::memset(row, 0, static_cast<std::size_t>(m_width) * 3);
            continue;
        }
        std::memset(row, 0, static_cast<std::size_t>(m_at.x) * 3);
        const std::uint32_t* from = m_pixels.data() + static_cast<std::size_t>(py) * m_at.width;
        std::uint8_t* to = row + static_cast<std::size_t>(m_at.x) * 3;
        for (int x = 0; x < m_at.width; ++x, to += 3) {
            const std::uint32_t px = from[x];
            // The low byte is blue: 0xFF102030 is written as 30, 20, 10 in hex.
            to[0] = static_cast<std::uint8_t>(px);
            to[1] = static_cast<std::uint8_t>(px >> 8);
            to[2] = static_cast<std::uint8_t>(px >> 16);
        }
        // By now to points just past the picture, so this blackens the right bar and stops before
        // the row padding.
        std::memset(to, 0, static_cast<std::size_t>(m_width - m_at.x - m_at.width) * 3);
    }
    return true;
}

bool FittedPicture::toYuv420(const Yuv420Planes& out) const {
    // The bars are converted with the picture: a plane's chroma samples
    // straddle the picture's edge where it is not on an even pixel.
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height));
    toXrgb(whole.data(), m_width);
    // On a little-endian machine a pixel 0xAARRGGBB lies in memory as blue, green, red, alpha,
    // hence BGRA; the stride is in bytes, four per pixel.
    return ffmpeg::PackedToYuv420(reinterpret_cast<const std::uint8_t*>(whole.data()),
                                  static_cast<std::ptrdiff_t>(m_width) * 4, AV_PIX_FMT_BGRA, m_width, m_height, out);
}

}  // namespace plat
