/*
 * Draws edges, frames and arrows out of filled rectangles one pixel thick. The field edge and the
 * etched frame are two rings each; where lines overlap the later fill wins, so the order of the
 * calls decides the corners and crossings.
 */
#include "platform/controls/ControlLook.h"

namespace plat {

namespace {

void hline(HDC dc, int x0, int x1, int y, COLORREF c) { FillSolid(dc, RECT{x0, y, x1, y + 1}, c); }
void vline(HDC dc, int x, int y0, int y1, COLORREF c) { FillSolid(dc, RECT{x, y0, x + 1, y1}, c); }

// Top and left in one colour; bottom and right, with the corners they
// share with the top and left, in the other.
void ring(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    if (IsRectEmptyR(r)) return;
    hline(dc, r.left, r.right - 1, r.top, topLeft);
    vline(dc, r.left, r.top, r.bottom - 1, topLeft);
    hline(dc, r.left, r.right, r.bottom - 1, bottomRight);
    vline(dc, r.right - 1, r.top, r.bottom, bottomRight);
}

}  // namespace

void DrawFieldEdge(HDC dc, const RECT& r) {
    ring(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_3DHIGHLIGHT));
    ring(dc, InsetR(r, 1), GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
}

void DrawEtchedFrame(HDC dc, const RECT& r) {
    if (RectWidth(r) < 2 || RectHeight(r) < 2) return;
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_3DHIGHLIGHT);
    // One pixel short at the right and bottom, so that the ring shifted by one still ends inside
    // r.
    const RECT outer{r.left, r.top, r.right - 1, r.bottom - 1};
    const RECT inner = OffsetR(outer, 1, 1);
    ring(dc, inner, light, light);
    // Drawn last, so the shadow covers the light where the two rings cross.
    ring(dc, outer, shadow, shadow);
}

void DrawArrow(HDC dc, const RECT& r, int width, bool down, COLORREF color) {
    // Each row loses a pixel at both ends: width 5 gives rows of 5, 3 and 1, width 4 rows of 4 and
    // 2.
    const int rows = (width + 1) / 2;
    const int left = r.left + (RectWidth(r) - width) / 2;
    const int top = r.top + (RectHeight(r) - rows) / 2;
    for (int i = 0; i < rows; ++i) {
        const int y = down ? top + i : top + rows - 1 - i;
        hline(dc, left + i, left + width - i, y, color);
    }
}

}  // namespace plat
