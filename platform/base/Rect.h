// Rectangle and point arithmetic every service shares. A rectangle is
// half-open: it holds x in [left, right) and y in [top, bottom), and is empty
// when it has no width or no height. Empty results are normalised to
// (0, 0, 0, 0) so that comparing two empty rectangles is meaningful.
#pragma once

#include <algorithm>

#include "platform/base/WinTypes.h"

namespace plat {

// Width and height, never negative.
constexpr int RectWidth(const RECT& r) { return r.right > r.left ? r.right - r.left : 0; }
constexpr int RectHeight(const RECT& r) { return r.bottom > r.top ? r.bottom - r.top : 0; }

constexpr bool IsRectEmptyR(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

constexpr bool EqualR(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

constexpr RECT IntersectR(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (IsRectEmptyR(r)) return RECT{0, 0, 0, 0};
    return r;
}

// The smallest rectangle holding both; an empty side does not count.
constexpr RECT UnionR(const RECT& a, const RECT& b) {
    if (IsRectEmptyR(a)) return IsRectEmptyR(b) ? RECT{0, 0, 0, 0} : b;
    if (IsRectEmptyR(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

constexpr RECT OffsetR(const RECT& r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Moves every edge d pixels inwards (outwards for a negative d).
constexpr RECT InsetR(const RECT& r, int d) { return RECT{r.left + d, r.top + d, r.right - d, r.bottom - d}; }

constexpr bool PtInR(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

constexpr bool ContainsR(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace plat
