// A block of 32-bit pixels (0x00RRGGBB, top row first; a picture drawn
// straight into it may leave the top byte set, which is never colour) that
// one top-level window draws into; every child window draws into its own
// rectangle of it. Its pixels are the screen's: at scale s one logical
// pixel of the window system is s x s of them. Everything here counts the
// surface's own pixels; device contexts do the scaling.
// The surface records which rectangles changed since the last present so a
// display backend can push only those to the screen.
//
// Thread: UI thread only. Ownership: the display backend that made it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/Rect.h"
#include "platform/base/WinTypes.h"

namespace plat {

// A 32-bit picture with straight alpha (0xAARRGGBB), top row first.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

class Surface {
public:
    Surface() = default;
    // A surface over memory someone else owns (a backend's native buffer).
    Surface(std::uint32_t* pixels, int width, int height, int pitchPixels)
        : m_pixels(pixels), m_width(width), m_height(height), m_pitch(pitchPixels) {}
    // A surface that owns its own zero-filled (black) pixels.
    static Surface owning(int width, int height, int scale = 1);

    Surface(Surface&&) noexcept;
    Surface& operator=(Surface&&) noexcept;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    std::uint32_t* pixels() { return m_pixels; }
    const std::uint32_t* pixels() const { return m_pixels; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int pitch() const { return m_pitch; }  // in pixels
    std::uint32_t* row(int y) { return m_pixels + static_cast<std::ptrdiff_t>(y) * m_pitch; }
    const std::uint32_t* row(int y) const { return m_pixels + static_cast<std::ptrdiff_t>(y) * m_pitch; }
    std::uint32_t pixel(int x, int y) const;  // 0x00RRGGBB; 0 outside the surface
    RECT bounds() const { return RECT{0, 0, m_width, m_height}; }
    // Surface pixels per logical pixel, each way (1 or more); the backend
    // that made the surface sets it.
    int scale() const { return m_scale; }
    void setScale(int scale) { m_scale = scale < 1 ? 1 : scale; }

    void fillRect(const RECT& r, std::uint32_t xrgb);  // clipped to bounds, marks dirty

    // Dirty-rectangle bookkeeping. Rectangles are clipped to bounds; heavily
    // overlapping ones are merged so the list stays short.
    void markDirty(const RECT& r);
    const std::vector<RECT>& dirty() const { return m_dirty; }
    void clearDirty() { m_dirty.clear(); }

    // Re-point a non-owning surface (the backend's buffer moved).
    void rebind(std::uint32_t* pixels, int width, int height, int pitchPixels);

private:
    std::vector<std::uint32_t> m_own;
    std::uint32_t* m_pixels = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
    int m_scale = 1;
    std::vector<RECT> m_dirty;
};

inline std::uint32_t ColorRefToXrgb(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

}  // namespace plat
