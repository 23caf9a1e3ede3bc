// The state behind an HDC: the surface it draws on, where its (0,0) lands
// and what it may touch, plus the text attributes drawing reads.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"

namespace plat {

class DeviceContext {
public:
    DeviceContext(Surface* surface, POINT origin, RECT clip);

    Surface& surface() const { return *m_surface; }
    POINT origin() const { return m_origin; }
    // The clip in surface coordinates, never larger than the surface even if
    // the surface shrank after the context was made.
    RECT clip() const { return IntersectR(m_clip, m_surface->bounds()); }
    void intersectClip(const RECT& r) { m_clip = IntersectR(m_clip, r); }
    RECT toSurface(const RECT& r) const { return OffsetR(r, m_origin.x, m_origin.y); }

    HFONT font;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;

private:
    Surface* m_surface;
    POINT m_origin;
    RECT m_clip;
};

// The live context behind a handle, or null for a null, stale or foreign one.
DeviceContext* LookupDC(HDC hdc);

}  // namespace plat
