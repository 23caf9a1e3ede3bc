/*
 * Checks the system colours and the raised, sunken and focus frames by looking at single pixels.
 * The drawing tests start from a Canvas filled with kSentinel, draw through its dc and read the
 * surface back; a pixel that still holds the sentinel was not painted. Bevel colours are looked up
 * through xrgb, so the colour scheme test is what ties them to fixed values. Rectangles leave out
 * their right and bottom edges: {1, 1, 11, 11} covers pixels 1 to 10.
 */
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "tests/support/Canvas.h"

namespace {

// Must differ from the frame colours expected below, or a painted pixel would pass for an
// untouched one.
constexpr std::uint32_t kSentinel = 0x00010203;

struct Canvas : testsupport::Canvas {
    // The default clip is far larger than the canvases here, so it limits nothing unless a test
    // passes a smaller one.
    Canvas(int w, int h, RECT clip = {0, 0, 100000, 100000})
        : testsupport::Canvas(w, h, kSentinel, POINT{0, 0}, clip) {}
};

// A COLORREF keeps red in its low byte while the surface keeps blue there, so the two cannot be
// compared without this conversion.
std::uint32_t xrgb(int index) { return plat::ColorRefToXrgb(GetSysColor(index)); }

}  // namespace

TEST(GdiControls, ClassicColourScheme) {
    struct Case {
        int index;
        COLORREF want;
    } cases[] = {
        {COLOR_3DFACE, RGB(212, 208, 200)},
        {COLOR_BTNFACE, RGB(212, 208, 200)},
        {COLOR_BTNSHADOW, RGB(128, 128, 128)},
        {COLOR_3DHIGHLIGHT, RGB(255, 255, 255)},
        {COLOR_3DDKSHADOW, RGB(64, 64, 64)},
        {COLOR_3DLIGHT, RGB(212, 208, 200)},
        {COLOR_BTNTEXT, RGB(0, 0, 0)},
        {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
        {COLOR_MENUTEXT, RGB(0, 0, 0)},
        {COLOR_WINDOW, RGB(255, 255, 255)},
        {COLOR_GRAYTEXT, RGB(128, 128, 128)},
        {COLOR_HIGHLIGHT, RGB(10, 36, 106)},
        {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
        {COLOR_MENU, RGB(212, 208, 200)},
        {999, 0},
        {-1, 0},
    };
    // Indexes outside the table, 999 and -1, give 0, the same value as black.
    for (const Case& k : cases) EXPECT_EQ(GetSysColor(k.index), k.want) << k.index;
    // 10, 36 and 106 are 0A, 24 and 6A in hex; as a COLORREF the same colour is 0x6A240A.
    EXPECT_EQ(plat::ColorRefToXrgb(RGB(10, 36, 106)), 0x0A246Au);
}

TEST(GdiControls, RaisedFrameIsTheTwoRingPushButtonBevel) {
    Canvas c(12, 12);
    // The outer ring lies on pixels 1 and 10, the inner ring on 2 and 9, and the face starts at 3.
    plat::DrawRaisedFrame(c.dc, RECT{1, 1, 11, 11}, false);
    const std::uint32_t hi = xrgb(COLOR_3DHIGHLIGHT), dk = xrgb(COLOR_3DDKSHADOW), lt = xrgb(COLOR_3DLIGHT),
                        sh = xrgb(COLOR_BTNSHADOW);
    EXPECT_EQ(c.surface.pixel(1, 1), hi);
    EXPECT_EQ(c.surface.pixel(9, 1), hi);
    EXPECT_EQ(c.surface.pixel(10, 1), dk);  // top-right corner belongs to the dark edge
    EXPECT_EQ(c.surface.pixel(1, 10), dk);
    EXPECT_EQ(c.surface.pixel(10, 10), dk);
    EXPECT_EQ(c.surface.pixel(2, 2), lt);
    EXPECT_EQ(c.surface.pixel(2, 8), lt);
    EXPECT_EQ(c.surface.pixel(9, 9), sh);
    // As on the outer ring, the top-right corner goes to the darker edge.
    EXPECT_EQ(c.surface.pixel(9, 2), sh);
    EXPECT_EQ(c.surface.pixel(5, 5), kSentinel);  // the face is the caller's
    EXPECT_EQ(c.surface.pixel(0, 0), kSentinel);
    EXPECT_EQ(c.surface.pixel(11, 11), kSentinel);

    Canvas d(12, 12);
    // With true, a black outline takes the outer ring and the bevel moves in by one pixel:
    // highlight at 2, dark edge at 9, light at 3, shadow at 8.
    plat::DrawRaisedFrame(d.dc, RECT{1, 1, 11, 11}, true);
    EXPECT_EQ(d.surface.pixel(1, 1), 0u);
    EXPECT_EQ(d.surface.pixel(10, 5), 0u);
    EXPECT_EQ(d.surface.pixel(2, 2), hi);
    EXPECT_EQ(d.surface.pixel(9, 9), dk);
    EXPECT_EQ(d.surface.pixel(3, 3), lt);
    EXPECT_EQ(d.surface.pixel(8, 8), sh);
    EXPECT_EQ(d.surface.pixel(5, 5), kSentinel);
}

TEST(GdiControls, SunkenFrameIsOutlinedAndFlat) {
    Canvas c(10, 10);
    plat::DrawSunkenFrame(c.dc, RECT{0, 0, 10, 10});
    EXPECT_EQ(c.surface.pixel(0, 0), 0u);
    EXPECT_EQ(c.surface.pixel(9, 9), 0u);
    // Opposite corners have the same shadow colour, unlike the raised frame with its light and
    // dark sides.
    EXPECT_EQ(c.surface.pixel(1, 1), xrgb(COLOR_BTNSHADOW));
    EXPECT_EQ(c.surface.pixel(8, 8), xrgb(COLOR_BTNSHADOW));
    EXPECT_EQ(c.surface.pixel(4, 4), kSentinel);
}

TEST(GdiControls, FocusRectangleIsDottedAndUndoesItself) {
    Canvas c(12, 8);
    const RECT r{1, 1, 11, 7};
    plat::DrawFocusRectDotted(c.dc, r);
    int changed = 0;
    for (int x = 1; x < 11; ++x) {
        // Dots fall on even offsets from the left edge, x = 1, 3, 5, 7 and 9, which gives the
        // count of 5 below.
        const bool on = (x - 1) % 2 == 0;
        EXPECT_EQ(c.surface.pixel(x, 1) != kSentinel, on) << x;
        changed += c.surface.pixel(x, 1) != kSentinel;
    }
    EXPECT_EQ(changed, 5);
    EXPECT_EQ(c.surface.pixel(5, 4), kSentinel);
    EXPECT_EQ(c.surface.pixel(0, 0), kSentinel);
    // Drawing the same rectangle again must restore the canvas, so the dots have to toggle pixels;
    // painting a fixed colour would fail here.
    plat::DrawFocusRectDotted(c.dc, r);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(c.surface.pixel(x, y), kSentinel) << x << "," << y;
}

TEST(GdiControls, FramesRespectTheClip) {
    // The clip ends before column 6, so the frame's right part, up to column 10, must leave no
    // trace.
    Canvas c(12, 12, RECT{0, 0, 6, 12});
    plat::DrawRaisedFrame(c.dc, RECT{1, 1, 11, 11}, true);
    plat::DrawFocusRectDotted(c.dc, RECT{1, 1, 11, 11});
    for (int y = 0; y < 12; ++y)
        for (int x = 6; x < 12; ++x) ASSERT_EQ(c.surface.pixel(x, y), kSentinel) << x << "," << y;
    EXPECT_EQ(c.surface.pixel(2, 1), 0u);  // outline, between two focus dots
}
