// The state behind an HDC: the surface it draws on, where its (0,0) lands
// and what it may touch, plus the text attributes drawing reads.
//
// Callers give logical coordinates; the context keeps its origin and clip
// in the surface's own pixels, scale() of them to a logical pixel, so that
// everything drawn through it is scale() times larger.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"

namespace plat {

class DeviceContext {
public:
    // origin and clip in logical surface coordinates.
    DeviceContext(Surface* surface, POINT origin, RECT clip);

    Surface& surface() const { return *m_surface; }
    int scale() const { return m_scale; }
    // Where the context's (0,0) lands, in surface pixels.
    POINT origin() const { return m_origin; }
    // The clip in surface pixels, never larger than the surface even if
    // the surface shrank after the context was made.
    RECT clip() const { return IntersectR(m_clip, m_surface->bounds()); }
    // r in logical surface coordinates.
    void intersectClip(const RECT& r) { m_clip = IntersectR(m_clip, scaled(r)); }
    // A rectangle of the context's logical coordinates in surface pixels.
    RECT toSurface(const RECT& r) const { return OffsetR(scaled(r), m_origin.x, m_origin.y); }
    // A length of logical pixels in surface pixels, bounded so that sums of
    // such lengths stay inside int.
    int scaled(long long v) const;
    RECT scaled(const RECT& r) const { return RECT{scaled(r.left), scaled(r.top), scaled(r.right), scaled(r.bottom)}; }

    HFONT font;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;

private:
    Surface* m_surface;
    int m_scale;
    POINT m_origin;
    RECT m_clip;
};

// The live context behind a handle, or null for a null, stale or foreign one.
DeviceContext* LookupDC(HDC hdc);

}  // namespace plat
