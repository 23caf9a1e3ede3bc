// One picture as its source delivered it, handed from a capture reader to
// its consumers unconverted and shared, so each converts it once, on its
// own thread, into what it needs: 32-bit pixels to show it, the 24-bit
// bottom-up DIB for whoever reads its bytes, 4:2:0 planes to encode it.
//
// Thread: made on the reader; then read-only, converted on any thread (the
// window's and a recorder's at once). It holds nothing of its source's
// reader: it outlives its source.
#pragma once

#include <cstdint>

#include "platform/base/Yuv420Planes.h"

namespace plat {

class SourcePicture {
public:
    virtual ~SourcePicture() = default;
    // The size it converts to (the size delivered).
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Into width() x height() pixels 0x??RRGGBB (the top byte is not
    // colour and may be anything), the top row first, rows `pitch` pixels
    // apart. false when the picture cannot be converted (nothing written).
    virtual bool toXrgb(std::uint32_t* pixels, int pitch) const = 0;
    // Into the 24-bit bottom-up DIB at out (DibImageBytes24 bytes; row
    // padding not written). false as above.
    virtual bool toDib24(std::uint8_t* out) const = 0;
    // Into limited-range BT.601 4:2:0 planes, the H.263 encoder's input.
    // Loads libswscale on the calling thread when it needs it. false as above.
    virtual bool toYuv420(const Yuv420Planes& out) const = 0;
};

}  // namespace plat
