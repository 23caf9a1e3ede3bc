#include <gtest/gtest.h>

#include <climits>

#include "framework/Geometry.h"

TEST(CRect, WidthHeightAndPlacement) {
    CRect r(10, 20, 650, 500);
    EXPECT_EQ(r.Width(), 640);
    EXPECT_EQ(r.Height(), 480);
    EXPECT_EQ(r.Size(), CSize(640, 480));
    EXPECT_EQ(r.TopLeft(), CPoint(10, 20));
    EXPECT_EQ(r.BottomRight(), CPoint(650, 500));
    EXPECT_EQ(r.CenterPoint(), CPoint(330, 260));

    RECT plain = {0, 0, 32, 32};
    CRect fromPlain(plain);
    LPCRECT p = fromPlain;  // passes where the window system wants a record
    EXPECT_EQ(p->right, 32);

    // Extreme coordinates do not overflow in the arithmetic.
    CRect wide(INT_MIN / 2, 0, INT_MAX / 2, 1);
    EXPECT_EQ(wide.Width(), INT_MAX / 2 - INT_MIN / 2);
}

TEST(CRect, ContainmentIsHalfOpen) {
    const CRect r(0, 0, 640, 480);
    const struct {
        POINT p;
        bool in;
    } cases[] = {{{0, 0}, true}, {{639, 479}, true}, {{640, 0}, false}, {{0, 480}, false}, {{-1, 5}, false}};
    for (const auto& c : cases) EXPECT_EQ(r.PtInRect(c.p) != 0, c.in) << c.p.x << "," << c.p.y;
}

TEST(CRect, IntersectUnionAndNormalize) {
    CRect a(0, 0, 100, 100), b(50, 50, 150, 150), far(200, 200, 300, 300);
    EXPECT_EQ(a & b, CRect(50, 50, 100, 100));
    EXPECT_EQ(a | b, CRect(0, 0, 150, 150));
    CRect none;
    EXPECT_FALSE(none.IntersectRect(&a, &far));
    EXPECT_TRUE(none.IsRectNull());
    EXPECT_FALSE(none.IntersectRect(&a, nullptr));
    CRect u;
    EXPECT_TRUE(u.UnionRect(&a, &none));  // an empty input does not widen
    EXPECT_EQ(u, a);

    CRect rev(100, 100, 0, 0);
    EXPECT_TRUE(rev.IsRectEmpty());
    rev.NormalizeRect();
    EXPECT_EQ(rev, CRect(0, 0, 100, 100));
}

TEST(CRect, OffsetsAndInflation) {
    CRect r(0, 0, 10, 10);
    r += CPoint(5, 6);
    EXPECT_EQ(r, CRect(5, 6, 15, 16));
    r -= CSize(5, 6);
    EXPECT_EQ(r, CRect(0, 0, 10, 10));
    r.InflateRect(2, 3);
    EXPECT_EQ(r, CRect(-2, -3, 12, 13));
    r.DeflateRect(2, 3);
    EXPECT_EQ(r, CRect(0, 0, 10, 10));
}

TEST(CPoint, ArithmeticAndPackedParameter) {
    CPoint a(383, 200);
    CPoint b(490, 200);
    CSize d = b - a;
    EXPECT_EQ(d, CSize(107, 0));
    EXPECT_EQ(a + d, b);
    EXPECT_EQ(-a, CPoint(-383, -200));
    CPoint packed(MAKELPARAM(-5, 300));
    EXPECT_EQ(packed, CPoint(-5, 300));
}
