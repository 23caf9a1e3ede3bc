// Solid fills, classic 3-D bevels and focus rectangles for the controls,
// and the colour scheme they are drawn in.
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"

namespace {

// Fills r (context coordinates) within the context's clip.
void fill(plat::DeviceContext& dc, const RECT& r, COLORREF color) {
    const RECT c = plat::IntersectR(dc.toSurface(r), dc.clip());
    if (!plat::IsRectEmptyR(c)) dc.surface().fillRect(c, plat::ColorRefToXrgb(color));
}

void frame(plat::DeviceContext& dc, const RECT& r, COLORREF color) {
    fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, color);
    fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, color);
    fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, color);
    fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, color);
}

// One bevel ring: top and left in one colour, bottom and right (including
// the two corners they share with the top-left edges) in another.
void bevel(plat::DeviceContext& dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    if (plat::IsRectEmptyR(r)) return;
    fill(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
    fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
    fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}


}  // namespace

DWORD GetSysColor(int index) {
    switch (index) {
        case COLOR_BTNFACE:  // also COLOR_3DFACE
        case COLOR_3DLIGHT:
        case COLOR_MENU: return RGB(212, 208, 200);
        case COLOR_BTNSHADOW:
        case COLOR_GRAYTEXT: return RGB(128, 128, 128);
        case COLOR_3DHIGHLIGHT:
        case COLOR_WINDOW:
        case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
        case COLOR_3DDKSHADOW: return RGB(64, 64, 64);
        case COLOR_BTNTEXT:
        case COLOR_WINDOWTEXT:
        case COLOR_MENUTEXT: return RGB(0, 0, 0);
        case COLOR_HIGHLIGHT: return RGB(10, 36, 106);
        default: return 0;
    }
}

namespace plat {

void FillSolid(HDC hdc, const RECT& r, COLORREF color) {
    if (DeviceContext* dc = LookupDC(hdc)) fill(*dc, r, color);
}

void DrawRaisedFrame(HDC hdc, const RECT& r, bool thickDefault) {
    DeviceContext* dc = LookupDC(hdc);
    if (!dc) return;
    RECT ring = r;
    if (thickDefault) {
        frame(*dc, ring, GetSysColor(COLOR_WINDOWTEXT));
        ring = InsetR(ring, 1);
    }
    bevel(*dc, ring, GetSysColor(COLOR_3DHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    bevel(*dc, InsetR(ring, 1), GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

// A pressed push button: a black outline around a flat shadow-coloured ring.
void DrawSunkenFrame(HDC hdc, const RECT& r) {
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || IsRectEmptyR(r)) return;
    frame(*dc, r, GetSysColor(COLOR_WINDOWTEXT));
    const RECT in = InsetR(r, 1);
    if (!IsRectEmptyR(in)) frame(*dc, in, GetSysColor(COLOR_BTNSHADOW));
}

// Every other pixel of the outline inverted, so drawing it twice removes it.
// A dot is one logical pixel: scale x scale surface pixels.
void DrawFocusRectDotted(HDC hdc, const RECT& r) {
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || IsRectEmptyR(r)) return;
    const RECT clip = dc->clip();
    Surface& surf = dc->surface();
    auto dot = [&](int x, int y) {
        if (((x - r.left) + (y - r.top)) % 2 != 0) return;
        const RECT block = IntersectR(dc->toSurface(RECT{x, y, x + 1, y + 1}), clip);
        for (int py = block.top; py < block.bottom; ++py)
            for (int px = block.left; px < block.right; ++px) surf.row(py)[px] ^= 0x00FFFFFFu;
    };
    for (int x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        dot(r.left, y);
        if (r.right - 1 > r.left) dot(r.right - 1, y);
    }
    surf.markDirty(IntersectR(dc->toSurface(r), clip));
}

}  // namespace plat
