/*
 * Exercises the rectangle helpers, the pixel surface with its dirty list, and the drawing contexts
 * that reach a surface through a handle. Rectangles are half-open: left and top are inside, right
 * and bottom just outside. Fills and marks are cut to the surface bounds, and what remains shows
 * up in the dirty list. A context puts an origin and a clip between the caller's rectangle and the
 * surface, and has to be created before drawing and deleted afterwards.
 */
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"

namespace {

bool covered(const std::vector<RECT>& list, int x, int y) {
    for (const RECT& r : list)
        if (plat::PtInR(r, POINT{x, y})) return true;
    return false;
}

// Overlaps count once per rectangle, so the sum can exceed the area really covered. The width is
// widened first so that the product is formed in 64 bits.
std::int64_t totalArea(const std::vector<RECT>& list) {
    std::int64_t a = 0;
    for (const RECT& r : list) a += static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
    return a;
}

}  // namespace

TEST(GdiRect, HelpersAtTheEdges) {
    const RECT a{0, 0, 10, 10};
    EXPECT_TRUE(plat::IsRectEmptyR(plat::IntersectR(a, RECT{10, 0, 20, 10})));  // touching edges share nothing
    const RECT i = plat::IntersectR(a, RECT{5, -5, 15, 5});
    EXPECT_EQ(i.left, 5);
    EXPECT_EQ(i.top, 0);
    EXPECT_EQ(i.right, 10);
    EXPECT_EQ(i.bottom, 5);
    const RECT u = plat::UnionR(RECT{3, 3, 3, 9}, a);  // an empty rectangle adds nothing
    EXPECT_EQ(u.left, 0);
    EXPECT_EQ(u.right, 10);
    EXPECT_TRUE(plat::PtInR(a, POINT{0, 0}));
    EXPECT_FALSE(plat::PtInR(a, POINT{10, 5}));
    EXPECT_FALSE(plat::PtInR(a, POINT{5, 10}));
    const RECT o = plat::OffsetR(a, -3, 4);
    EXPECT_EQ(o.left, -3);
    EXPECT_EQ(o.bottom, 14);
}

TEST(GdiSurface, OwningSurfaceIsBlackAndPixelOutsideIsZero) {
    plat::Surface s = plat::Surface::owning(4, 3);
    ASSERT_EQ(s.width(), 4);
    ASSERT_EQ(s.pitch(), 4);
    s.row(2)[3] = 0x123456;
    EXPECT_EQ(s.pixel(3, 2), 0x123456u);
    EXPECT_EQ(s.pixel(0, 0), 0u);
    EXPECT_EQ(s.pixel(4, 0), 0u);
    EXPECT_EQ(s.pixel(-1, 0), 0u);
    plat::Surface moved = std::move(s);
    EXPECT_EQ(moved.pixel(3, 2), 0x123456u);
    EXPECT_EQ(s.pixels(), nullptr);
}

TEST(GdiSurface, FillIsClippedAndMarkedDirtyWithinBounds) {
    plat::Surface s = plat::Surface::owning(8, 8);
    // Cut to the 8 x 8 surface this leaves columns 0..2 and rows 6..7, which is also the one dirty
    // rectangle expected below.
    s.fillRect(RECT{-4, 6, 3, 20}, 0xABCDEF);
    EXPECT_EQ(s.pixel(0, 7), 0xABCDEFu);
    EXPECT_EQ(s.pixel(2, 6), 0xABCDEFu);
    EXPECT_EQ(s.pixel(3, 6), 0u);
    EXPECT_EQ(s.pixel(0, 5), 0u);
    ASSERT_EQ(s.dirty().size(), 1u);
    const RECT d = s.dirty()[0];
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.top, 6);
    EXPECT_EQ(d.right, 3);
    EXPECT_EQ(d.bottom, 8);
}

TEST(GdiSurface, DirtyRectsMergeWhenOverlappingAndStayApartOtherwise) {
    plat::Surface s = plat::Surface::owning(200, 200);
    s.markDirty(RECT{0, 0, 50, 50});
    // The joint box is 55 x 55 = 3025 pixels, while the two together already cover 2975, so
    // merging adds only 50.
    s.markDirty(RECT{5, 5, 55, 55});  // nearly the same area
    EXPECT_EQ(s.dirty().size(), 1u);
    s.markDirty(RECT{150, 150, 160, 160});  // far away: merging would present a huge empty area
    EXPECT_EQ(s.dirty().size(), 2u);
    s.markDirty(RECT{10, 10, 20, 20});  // inside an existing one
    EXPECT_EQ(s.dirty().size(), 2u);
    s.markDirty(RECT{300, 300, 400, 400});  // entirely outside
    EXPECT_EQ(s.dirty().size(), 2u);
    s.clearDirty();
    EXPECT_TRUE(s.dirty().empty());
}

TEST(GdiSurface, ManyScatteredDirtyRectsStayFewAndCoverEverything) {
    plat::Surface s = plat::Surface::owning(640, 480);
    std::vector<RECT> marked;
    // The steps scatter the marks, yet x + 7 stays at or below 626 and y + 5 at or below 464. None
    // is cut by the edges, so every marked pixel must be found in the list.
    for (int i = 0; i < 100; ++i) {
        const int x = (i * 97) % 620, y = (i * 53) % 460;
        marked.push_back(RECT{x, y, x + 7, y + 5});
        s.markDirty(marked.back());
    }
    EXPECT_LE(s.dirty().size(), 16u);
    for (const RECT& r : marked)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) ASSERT_TRUE(covered(s.dirty(), x, y)) << x << "," << y;
    EXPECT_LE(totalArea(s.dirty()), 640 * 480 * 2);
}

TEST(GdiSurface, RebindKeepsOnlyDirtyRectsInsideTheNewBounds) {
    // The surface draws straight into these buffers, so they are declared first and outlive it.
    std::vector<std::uint32_t> a(100 * 100), b(20 * 10);
    plat::Surface s(a.data(), 100, 100, 100);
    s.markDirty(RECT{50, 50, 60, 60});
    s.markDirty(RECT{0, 0, 30, 5});
    // On 20 x 10 the first mark falls wholly outside and is dropped; the second is cut from 30
    // columns to 20.
    s.rebind(b.data(), 20, 10, 20);
    ASSERT_EQ(s.dirty().size(), 1u);
    EXPECT_EQ(s.dirty()[0].right, 20);
    s.fillRect(RECT{0, 0, 100, 100}, 7);
    // Index 199 is row 9, column 19, the last pixel of the new buffer.
    EXPECT_EQ(b[199], 7u);
}

TEST(GdiContext, StaleHandlesFailAndAreNotReused) {
    plat::Surface s = plat::Surface::owning(10, 10);
    HDC first = plat::CreateSurfaceDC(&s, POINT{0, 0}, s.bounds());
    ASSERT_TRUE(plat::IsDC(first));
    plat::DeleteSurfaceDC(first);
    EXPECT_FALSE(plat::IsDC(first));
    HDC second = plat::CreateSurfaceDC(&s, POINT{0, 0}, s.bounds());
    EXPECT_NE(first, second);
    // The second context is live on the same surface, so a stale handle that resolved to it would
    // paint here.
    plat::FillSolid(first, RECT{0, 0, 10, 10}, RGB(255, 0, 0));
    EXPECT_EQ(s.pixel(5, 5), 0u);
    EXPECT_FALSE(plat::IsDC(reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x1234))));
    EXPECT_EQ(plat::CreateSurfaceDC(nullptr, POINT{0, 0}, RECT{0, 0, 1, 1}), nullptr);
    plat::DeleteSurfaceDC(second);
}

TEST(GdiContext, OriginShiftsAndClipNarrows) {
    plat::Surface s = plat::Surface::owning(20, 20);
    HDC dc = plat::CreateSurfaceDC(&s, POINT{5, 5}, RECT{5, 5, 15, 15});
    // This clip is in surface coordinates, unlike the fill's rectangle: it narrows 5..15 to
    // columns 5..11 and leaves rows 5..14, with no shift by the origin.
    plat::IntersectDCClip(dc, RECT{0, 0, 12, 20});
    // RGB() keeps red in the low byte, whereas surface pixels are 0x00RRGGBB, so the fill must
    // swap the two.
    plat::FillSolid(dc, RECT{-100, -100, 100, 100}, RGB(0, 0, 255));
    EXPECT_EQ(s.pixel(5, 5), 0x0000FFu);
    EXPECT_EQ(s.pixel(11, 14), 0x0000FFu);
    EXPECT_EQ(s.pixel(12, 10), 0u);
    EXPECT_EQ(s.pixel(4, 10), 0u);
    EXPECT_EQ(s.pixel(10, 15), 0u);
    plat::FillSolid(dc, RECT{0, 0, 1, 1}, RGB(255, 0, 0));  // context (0,0) is surface (5,5)
    EXPECT_EQ(s.pixel(5, 5), 0xFF0000u);
    EXPECT_EQ(s.pixel(6, 6), 0x0000FFu);
    plat::DeleteSurfaceDC(dc);
}
