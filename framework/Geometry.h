// The framework's point, size and rectangle: the window system's records with
// arithmetic. A rectangle is half-open: it holds x in [left, right) and y in
// [top, bottom); it is empty when it has no width or no height.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/base/Rect.h"
#include "platform/base/WinTypes.h"

class CSize;
class CPoint;

class CSize : public SIZE {
public:
    constexpr CSize() noexcept : SIZE{0, 0} {}
    constexpr CSize(int cx_, int cy_) noexcept : SIZE{cx_, cy_} {}
    constexpr CSize(const SIZE& s) noexcept : SIZE(s) {}          // NOLINT: the idiom relies on it
    constexpr CSize(const POINT& p) noexcept : SIZE{p.x, p.y} {}  // NOLINT

    constexpr bool operator==(const SIZE& o) const noexcept { return cx == o.cx && cy == o.cy; }
    constexpr bool operator!=(const SIZE& o) const noexcept { return !(*this == o); }
    constexpr CSize& operator+=(const SIZE& o) noexcept {
        cx += o.cx;
        cy += o.cy;
        return *this;
    }
    constexpr CSize& operator-=(const SIZE& o) noexcept {
        cx -= o.cx;
        cy -= o.cy;
        return *this;
    }
    constexpr CSize operator+(const SIZE& o) const noexcept { return CSize(cx + o.cx, cy + o.cy); }
    constexpr CSize operator-(const SIZE& o) const noexcept { return CSize(cx - o.cx, cy - o.cy); }
    constexpr CSize operator-() const noexcept { return CSize(-cx, -cy); }
};

class CPoint : public POINT {
public:
    constexpr CPoint() noexcept : POINT{0, 0} {}
    constexpr CPoint(int x_, int y_) noexcept : POINT{x_, y_} {}
    constexpr CPoint(const POINT& p) noexcept : POINT(p) {}          // NOLINT: the idiom relies on it
    constexpr CPoint(const SIZE& s) noexcept : POINT{s.cx, s.cy} {}  // NOLINT
    // A point packed in a message parameter: signed low word x, high word y.
    explicit constexpr CPoint(LPARAM packed) noexcept : POINT{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)} {}

    constexpr void Offset(int dx, int dy) noexcept {
        x += dx;
        y += dy;
    }
    constexpr void Offset(const POINT& p) noexcept { Offset(p.x, p.y); }
    constexpr void Offset(const SIZE& s) noexcept { Offset(s.cx, s.cy); }
    constexpr void SetPoint(int x_, int y_) noexcept {
        x = x_;
        y = y_;
    }

    constexpr bool operator==(const POINT& o) const noexcept { return x == o.x && y == o.y; }
    constexpr bool operator!=(const POINT& o) const noexcept { return !(*this == o); }
    constexpr CPoint& operator+=(const SIZE& s) noexcept {
        Offset(s);
        return *this;
    }
    constexpr CPoint& operator-=(const SIZE& s) noexcept {
        Offset(-s.cx, -s.cy);
        return *this;
    }
    constexpr CPoint& operator+=(const POINT& p) noexcept {
        Offset(p);
        return *this;
    }
    constexpr CPoint& operator-=(const POINT& p) noexcept {
        Offset(-p.x, -p.y);
        return *this;
    }
    constexpr CPoint operator+(const SIZE& s) const noexcept { return CPoint(x + s.cx, y + s.cy); }
    constexpr CPoint operator-(const SIZE& s) const noexcept { return CPoint(x - s.cx, y - s.cy); }
    constexpr CPoint operator+(const POINT& p) const noexcept { return CPoint(x + p.x, y + p.y); }
    // The distance between two points is a size.
    constexpr CSize operator-(const POINT& p) const noexcept { return CSize(x - p.x, y - p.y); }
    constexpr CPoint operator-() const noexcept { return CPoint(-x, -y); }
};

class CRect : public RECT {
public:
    constexpr CRect() noexcept : RECT{0, 0, 0, 0} {}
    constexpr CRect(int l, int t, int r, int b) noexcept : RECT{l, t, r, b} {}
    constexpr CRect(const RECT& r) noexcept : RECT(r) {}  // NOLINT: the idiom relies on it
    // A null pointer gives the empty rectangle at the origin.
    explicit constexpr CRect(LPCRECT r) noexcept : RECT(r != nullptr ? *r : RECT{0, 0, 0, 0}) {}
    // The far edges are exclusive. Top left (10, 20) with size (30, 40) gives right 40 and bottom
    // 60, so the last column inside is 39.
    constexpr CRect(const POINT& topLeft, const SIZE& size) noexcept
        : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    constexpr CRect(const POINT& topLeft, const POINT& bottomRight) noexcept
        : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    operator LPRECT() noexcept { return this; }         // NOLINT: the idiom relies on it
    operator LPCRECT() const noexcept { return this; }  // NOLINT

    constexpr int Width() const noexcept { return Span(left, right); }
    constexpr int Height() const noexcept { return Span(top, bottom); }
    constexpr CSize Size() const noexcept { return CSize(Width(), Height()); }
    constexpr CPoint TopLeft() const noexcept { return CPoint(left, top); }
    constexpr CPoint BottomRight() const noexcept { return CPoint(right, bottom); }
    constexpr CPoint CenterPoint() const noexcept {
        return CPoint(static_cast<int>((std::int64_t{left} + right) / 2),
                      static_cast<int>((std::int64_t{top} + bottom) / 2));
    }

    // Empty: no area (a reversed rectangle counts as empty). Null: all zero.
    constexpr BOOL IsRectEmpty() const noexcept { return plat::IsRectEmptyR(*this); }
    // Stricter than empty: (5, 5, 5, 5) is empty but not null.
    constexpr BOOL IsRectNull() const noexcept { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    constexpr BOOL PtInRect(const POINT& p) const noexcept { return plat::PtInR(*this, p); }

    constexpr void SetRect(int l, int t, int r, int b) noexcept {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    constexpr void SetRectEmpty() noexcept { SetRect(0, 0, 0, 0); }
    constexpr void CopyRect(LPCRECT src) noexcept {
        if (src != nullptr) *static_cast<RECT*>(this) = *src;
    }
    constexpr void OffsetRect(int dx, int dy) noexcept {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    constexpr void OffsetRect(const POINT& p) noexcept { OffsetRect(p.x, p.y); }
    constexpr void OffsetRect(const SIZE& s) noexcept { OffsetRect(s.cx, s.cy); }
    constexpr void InflateRect(int dx, int dy) noexcept {
        left -= dx;
        top -= dy;
        right += dx;
        bottom += dy;
    }
    constexpr void DeflateRect(int dx, int dy) noexcept { InflateRect(-dx, -dy); }
    constexpr void NormalizeRect() noexcept {
        if (left > right) {
            LONG t = left;
            left = right;
            right = t;
        }
        if (top > bottom) {
            LONG t = top;
            top = bottom;
            bottom = t;
        }
    }
    // Both set *this; an empty result becomes the null rectangle and answers FALSE.
    constexpr BOOL IntersectRect(LPCRECT a, LPCRECT b) noexcept {
        if (a == nullptr || b == nullptr) {
            SetRectEmpty();
            return FALSE;
        }
        *this = plat::IntersectR(*a, *b);
        return !IsRectEmpty();
    }
    // An empty input does not widen the union.
    constexpr BOOL UnionRect(LPCRECT a, LPCRECT b) noexcept {
        *this = plat::UnionR(CRect(a), CRect(b));
        return !IsRectEmpty();
    }

    constexpr bool operator==(const RECT& o) const noexcept {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    constexpr bool operator!=(const RECT& o) const noexcept { return !(*this == o); }
    constexpr CRect& operator+=(const POINT& p) noexcept {
        OffsetRect(p);
        return *this;
    }
    constexpr CRect& operator-=(const POINT& p) noexcept {
        OffsetRect(-p.x, -p.y);
        return *this;
    }
    constexpr CRect& operator+=(const SIZE& s) noexcept {
        OffsetRect(s);
        return *this;
    }
    constexpr CRect& operator-=(const SIZE& s) noexcept {
        OffsetRect(-s.cx, -s.cy);
        return *this;
    }
    constexpr CRect& operator&=(const RECT& o) noexcept {
        CRect a(*this);
        IntersectRect(&a, &o);
        return *this;
    }
    constexpr CRect& operator|=(const RECT& o) noexcept {
        CRect a(*this);
        UnionRect(&a, &o);
        return *this;
    }
    constexpr CRect operator+(const POINT& p) const noexcept {
        CRect r(*this);
        r += p;
        return r;
    }
    constexpr CRect operator-(const POINT& p) const noexcept {
        CRect r(*this);
        r -= p;
        return r;
    }
    constexpr CRect operator+(const SIZE& s) const noexcept {
        CRect r(*this);
        r += s;
        return r;
    }
    constexpr CRect operator-(const SIZE& s) const noexcept {
        CRect r(*this);
        r -= s;
        return r;
    }
    constexpr CRect operator&(const RECT& o) const noexcept {
        CRect r(*this);
        r &= o;
        return r;
    }
    constexpr CRect operator|(const RECT& o) const noexcept {
        CRect r(*this);
        r |= o;
        return r;
    }

private:
    // Computed wide so that extreme coordinates cannot overflow.
    static constexpr int Span(LONG from, LONG to) noexcept {
        return static_cast<int>(static_cast<std::int64_t>(to) - from);
    }
};
