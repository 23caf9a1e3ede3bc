// The header of an uncompressed 24-bit picture of w x h: bottom-up for a
// positive h, top-down for a negative one; biSizeImage 0, as BI_RGB allows.
#pragma once

#include "platform/base/GdiTypes.h"

namespace testsupport {

inline BITMAPINFOHEADER Dib24Header(LONG w, LONG h) {
    BITMAPINFOHEADER b{};
    b.biSize = sizeof(BITMAPINFOHEADER);
    b.biWidth = w;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = 24;
    b.biCompression = BI_RGB;
    return b;
}

}  // namespace testsupport
