// A surface of its own with a device context on it, for tests that draw
// through the gdi calls and read the pixels back. Every pixel starts as the
// background colour and the surface reports nothing dirty, so whatever a
// test finds changed, the call under test changed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace testsupport {

struct Canvas {
    plat::Surface surface;
    HDC dc;

    // A w x h surface (its own pixels) at `scale`, filled with background;
    // the context draws with its origin at `origin` and clipped to `clip`
    // (logical surface coordinates).
    Canvas(int w, int h, std::uint32_t background, POINT origin, RECT clip, int scale = 1)
        : surface(plat::Surface::owning(w, h, scale)) {
        surface.fillRect(surface.bounds(), background);
        surface.clearDirty();
        dc = plat::CreateSurfaceDC(&surface, origin, clip);
    }
    ~Canvas() { plat::DeleteSurfaceDC(dc); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    std::uint32_t at(int x, int y) const { return surface.pixel(x, y); }
    // Every pixel, row by row.
    std::vector<std::uint32_t> snapshot() const {
        std::vector<std::uint32_t> v;
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x) v.push_back(surface.pixel(x, y));
        return v;
    }
};

}  // namespace testsupport
