// An icon decoded from one image of a .ico file: straight-alpha pixels,
// with the file's larger images kept beside it for drawing at a scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Surface.h"

namespace plat {

class Icon {
public:
    // Decodes the image of the .ico data that fits (width, height) best:
    // the exact size, else the smallest larger one, else the largest; more
    // colours win at equal size. A size <= 0 asks for the standard 32 x 32.
    // Null with the reason in *error when the data are malformed; nothing
    // is read outside [data, data + size).
    static std::unique_ptr<Icon> fromIcoData(const std::uint8_t* data, std::size_t size, int width, int height,
                                             std::string* error);

    int width() const { return m_pixels.width; }
    int height() const { return m_pixels.height; }
    const IconPixels& pixels() const { return m_pixels; }

    // Blends the icon scaled to (w, h) surface pixels with its top-left at
    // (x, y) on the surface, inside clip; fully transparent pixels are left
    // untouched. Drawn from the image that fits (w, h) best, as the choice
    // of fromIcoData goes, among the chosen one and the larger ones.
    void draw(Surface& surface, const RECT& clip, int x, int y, int w, int h) const;

private:
    const IconPixels& source(int w, int h) const;

    IconPixels m_pixels;
    std::vector<IconPixels> m_larger;
};

}  // namespace plat
