#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/Canvas.h"
#include "tests/support/Dib24Header.h"

namespace {

constexpr std::uint32_t kSentinel = 0x00123456;

// A 3 x 2 picture, every pixel distinct; rows are 9 bytes of pixels plus 3
// of padding. Top row A B C, bottom row D E F (0x00RRGGBB).
const std::uint32_t kTop[3] = {0xFF0000, 0x00FF00, 0x0000FF};
const std::uint32_t kBottom[3] = {0xFFFF00, 0x00FFFF, 0xFF00FF};

void putPixel(std::vector<std::uint8_t>& buf, std::size_t at, std::uint32_t xrgb) {
    buf[at] = xrgb & 0xFF;
    buf[at + 1] = (xrgb >> 8) & 0xFF;
    buf[at + 2] = (xrgb >> 16) & 0xFF;
}

struct Dib {
    BITMAPINFO info{};
    std::vector<std::uint8_t> bits;
};

// Pixels given top row first; stored bottom-up (positive height) or
// top-down (negative height), with 0xEE in the padding to catch misreads.
Dib makeDib(int w, int h, const std::vector<std::uint32_t>& topFirst, bool bottomUp) {
    Dib d;
    const int stride = plat::DibStride24(w);
    d.bits.assign(static_cast<std::size_t>(stride) * h, 0xEE);
    for (int y = 0; y < h; ++y) {
        const int stored = bottomUp ? h - 1 - y : y;
        for (int x = 0; x < w; ++x)
            putPixel(d.bits, static_cast<std::size_t>(stored) * stride + x * 3,
                     topFirst[static_cast<std::size_t>(y) * w + x]);
    }
    d.info.bmiHeader = testsupport::Dib24Header(w, bottomUp ? h : -h);
    return d;
}

// The fixture's row y (0 = top), as a plain pointer: GCC 12 with the
// sanitizers miscompiles a conditional between two arrays.
const std::uint32_t* fixtureRow(int y) { return y == 0 ? &kTop[0] : &kBottom[0]; }

Dib fixture(bool bottomUp) {
    return makeDib(3, 2, {kTop[0], kTop[1], kTop[2], kBottom[0], kBottom[1], kBottom[2]}, bottomUp);
}

struct Canvas : testsupport::Canvas {
    Canvas(int w, int h, POINT origin = {0, 0}, RECT clip = {-100000, -100000, 100000, 100000})
        : testsupport::Canvas(w, h, kSentinel, origin, clip) {}
};

int blit(Canvas& c, const Dib& d, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs) {
    return StretchDIBits(c.dc, xd, yd, wd, hd, xs, ys, ws, hs, d.bits.data(), &d.info, DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace

class GdiStretchRowOrder : public ::testing::TestWithParam<bool> {};

TEST_P(GdiStretchRowOrder, OneToOneKeepsThePictureUprightAndTouchesNothingElse) {
    const Dib d = fixture(GetParam());
    Canvas c(6, 5);
    EXPECT_EQ(blit(c, d, 1, 2, 3, 2, 0, 0, 3, 2), 2);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            std::uint32_t want = kSentinel;
            if (y == 2 && x >= 1 && x < 4) want = kTop[x - 1];
            if (y == 3 && x >= 1 && x < 4) want = kBottom[x - 1];
            EXPECT_EQ(c.surface.pixel(x, y), want) << x << "," << y;
        }
    ASSERT_EQ(c.surface.dirty().size(), 1u);
    EXPECT_EQ(c.surface.dirty()[0].left, 1);
    EXPECT_EQ(c.surface.dirty()[0].top, 2);
    EXPECT_EQ(c.surface.dirty()[0].right, 4);
    EXPECT_EQ(c.surface.dirty()[0].bottom, 4);
}

TEST_P(GdiStretchRowOrder, DoubleSizeRepeatsEveryPixelTwiceEachWay) {
    const Dib d = fixture(GetParam());
    Canvas c(6, 4);
    EXPECT_EQ(blit(c, d, 0, 0, 6, 4, 0, 0, 3, 2), 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(c.surface.pixel(x, y), fixtureRow(y / 2)[x / 2]) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(BothRowOrders, GdiStretchRowOrder, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "BottomUp" : "TopDown"; });

TEST(GdiStretch, SourceRowsCountFromThePicturesOrigin) {
    // Bottom-up pictures have their origin at the bottom-left: row 1 is the top row.
    {
        const Dib d = fixture(true);
        Canvas c(4, 2);
        blit(c, d, 0, 0, 2, 1, 1, 1, 2, 1);
        EXPECT_EQ(c.surface.pixel(0, 0), kTop[1]);
        EXPECT_EQ(c.surface.pixel(1, 0), kTop[2]);
        EXPECT_EQ(c.surface.pixel(2, 0), kSentinel);
        EXPECT_EQ(c.surface.pixel(0, 1), kSentinel);
    }
    // Top-down pictures have it at the top-left: row 1 is the bottom row.
    {
        const Dib d = fixture(false);
        Canvas c(4, 2);
        blit(c, d, 0, 0, 2, 1, 1, 1, 2, 1);
        EXPECT_EQ(c.surface.pixel(0, 0), kBottom[1]);
        EXPECT_EQ(c.surface.pixel(1, 0), kBottom[2]);
    }
}

TEST(GdiStretch, SourceOutsideThePictureDrawsNothingThere) {
    const Dib d = fixture(true);
    Canvas c(6, 4);
    // One column left of the picture and one row above it.
    EXPECT_EQ(blit(c, d, 0, 0, 4, 3, -1, 0, 4, 3), 3);
    EXPECT_EQ(c.surface.pixel(0, 0), kSentinel);
    EXPECT_EQ(c.surface.pixel(1, 0), kSentinel);  // row above the picture
    EXPECT_EQ(c.surface.pixel(0, 1), kSentinel);
    EXPECT_EQ(c.surface.pixel(1, 1), kTop[0]);
    EXPECT_EQ(c.surface.pixel(3, 2), kBottom[2]);
    EXPECT_EQ(c.surface.pixel(4, 2), kSentinel);
}

TEST(GdiStretch, ClippedToTheContextClipAndOrigin) {
    const Dib d = fixture(true);
    // Context (0,0) at surface (2,1); clip keeps surface columns 3..5, rows 2..3.
    Canvas c(10, 8, POINT{2, 1}, RECT{3, 2, 6, 4});
    blit(c, d, 0, 0, 6, 4, 0, 0, 3, 2);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            std::uint32_t want = kSentinel;
            if (x >= 3 && x < 6 && y >= 2 && y < 4) {
                const int dx = x - 2, dy = y - 1;
                want = fixtureRow(dy / 2)[dx / 2];
            }
            EXPECT_EQ(c.surface.pixel(x, y), want) << x << "," << y;
        }
}

TEST(GdiStretch, ClippedToTheSurfaceEdges) {
    const Dib d = fixture(true);
    Canvas c(4, 3);
    blit(c, d, -1, -1, 6, 4, 0, 0, 3, 2);
    EXPECT_EQ(c.surface.pixel(0, 0), kTop[0]);     // dest (1,1)
    EXPECT_EQ(c.surface.pixel(1, 0), kTop[1]);     // dest (2,1)
    EXPECT_EQ(c.surface.pixel(3, 2), kBottom[2]);  // dest (4,3)
    Canvas right(4, 3);
    blit(right, d, 2, 1, 6, 4, 0, 0, 3, 2);
    EXPECT_EQ(right.surface.pixel(3, 2), kTop[0]);
    EXPECT_EQ(right.surface.pixel(1, 1), kSentinel);
}

TEST(GdiStretch, RowsOfAnyWidthConvertExactly) {
    // Widths below, at and past the converter's groups of pixels, with a
    // tail after whole groups; the last row ends where the buffer ends, so
    // a converter reading past a row is caught by the sanitizers.
    std::mt19937 rng(7);
    for (int w : {13, 16, 37, 643}) {
        SCOPED_TRACE(w);
        std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * 5);
        for (auto& p : px) p = rng() & 0xFFFFFF;
        const Dib d = makeDib(w, 5, px, true);
        Canvas c(w, 5);
        blit(c, d, 0, 0, w, 5, 0, 0, w, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(c.surface.pixel(x, y), px[y * w + x]) << x << "," << y;
        Canvas part(w, 5);  // a sub-rectangle starting mid-row
        blit(part, d, 0, 0, w - 4, 5, 3, 0, w - 4, 5);
        for (int x = 0; x < w - 4; ++x) ASSERT_EQ(part.surface.pixel(x, 4), px[4 * w + x + 3]) << x;
        EXPECT_EQ(part.surface.pixel(w - 4, 4), kSentinel);
    }
}

TEST(GdiStretch, ShrinkPicksOnePixelPerDestinationPixel) {
    std::vector<std::uint32_t> px(4 * 2);
    for (int i = 0; i < 8; ++i) px[i] = 0x010101u * (i + 1);
    const Dib d = makeDib(4, 2, px, true);
    Canvas c(2, 1);
    blit(c, d, 0, 0, 2, 1, 0, 0, 4, 2);
    const std::uint32_t a = c.surface.pixel(0, 0), b = c.surface.pixel(1, 0);
    EXPECT_NE(std::find(px.begin(), px.end(), a), px.end());
    EXPECT_NE(std::find(px.begin(), px.end(), b), px.end());
    EXPECT_NE(a, b);
}

TEST(GdiStretch, RefusedFormatsDrawNothingAndAnswerZero) {
    struct Case {
        const char* name;
        void (*mutate)(BITMAPINFO&, int& wd, int& hd, int& ws, int& hs, UINT& usage, bool& nullBits, bool& nullInfo);
    };
    const Case cases[] = {
        {"8 bit", [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biBitCount = 8; }},
        {"16 bit", [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biBitCount = 16; }},
        {"32 bit", [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biBitCount = 32; }},
        {"RLE8",
         [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biCompression = BI_RLE8; }},
        {"bitfields",
         [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biCompression = BI_BITFIELDS; }},
        {"short header", [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biSize = 12; }},
        {"zero picture width",
         [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biWidth = 0; }},
        {"negative picture width",
         [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biWidth = -3; }},
        {"zero picture height",
         [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biHeight = 0; }},
        {"image size smaller than the rows",
         [](BITMAPINFO& i, int&, int&, int&, int&, UINT&, bool&, bool&) { i.bmiHeader.biSizeImage = 20; }},
        {"null bits", [](BITMAPINFO&, int&, int&, int&, int&, UINT&, bool& nb, bool&) { nb = true; }},
        {"null info", [](BITMAPINFO&, int&, int&, int&, int&, UINT&, bool&, bool& ni) { ni = true; }},
        {"zero dest width", [](BITMAPINFO&, int& wd, int&, int&, int&, UINT&, bool&, bool&) { wd = 0; }},
        {"negative dest height", [](BITMAPINFO&, int&, int& hd, int&, int&, UINT&, bool&, bool&) { hd = -2; }},
        {"zero source width", [](BITMAPINFO&, int&, int&, int& ws, int&, UINT&, bool&, bool&) { ws = 0; }},
        {"negative source height", [](BITMAPINFO&, int&, int&, int&, int& hs, UINT&, bool&, bool&) { hs = -2; }},
        {"palette colours", [](BITMAPINFO&, int&, int&, int&, int&, UINT& u, bool&, bool&) { u = DIB_PAL_COLORS; }},
    };
    for (const Case& k : cases) {
        Dib d = fixture(true);
        int wd = 3, hd = 2, ws = 3, hs = 2;
        UINT usage = DIB_RGB_COLORS;
        bool nullBits = false, nullInfo = false;
        k.mutate(d.info, wd, hd, ws, hs, usage, nullBits, nullInfo);
        Canvas c(5, 4);
        const auto before = c.snapshot();
        EXPECT_EQ(StretchDIBits(c.dc, 0, 0, wd, hd, 0, 0, ws, hs, nullBits ? nullptr : d.bits.data(),
                                nullInfo ? nullptr : &d.info, usage, SRCCOPY),
                  0)
            << k.name;
        EXPECT_EQ(c.snapshot(), before) << k.name;
        EXPECT_TRUE(c.surface.dirty().empty()) << k.name;
    }
    // Only plain copies are drawn; a raster operation that would combine
    // with the destination is refused rather than silently copied.
    const Dib d = fixture(true);
    Canvas c(5, 4);
    const auto before = c.snapshot();
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 3, 2, 0, 0, 3, 2, d.bits.data(), &d.info, DIB_RGB_COLORS, 0x00EE0086), 0);
    EXPECT_EQ(c.snapshot(), before);
}

TEST(GdiStretch, StaleOrNeverMadeContextFails) {
    const Dib d = fixture(true);
    Canvas c(4, 4);
    HDC stale = plat::CreateSurfaceDC(&c.surface, POINT{0, 0}, c.surface.bounds());
    plat::DeleteSurfaceDC(stale);
    const auto before = c.snapshot();
    EXPECT_EQ(StretchDIBits(stale, 0, 0, 3, 2, 0, 0, 3, 2, d.bits.data(), &d.info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(StretchDIBits(reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0xDEAD)), 0, 0, 3, 2, 0, 0, 3, 2,
                            d.bits.data(), &d.info, DIB_RGB_COLORS, SRCCOPY),
              0);
    EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 3, 2, 0, 0, 3, 2, d.bits.data(), &d.info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(c.snapshot(), before);
}

TEST(GdiStretch, FullFrameOntoExactlySizedBufferStaysInside) {
    // A VGA frame in a buffer of exactly the size its header implies: the
    // sanitizer build catches any read past it, scaled or not.
    const int w = 640, h = 480;
    const Dib d = makeDib(w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0x204060), true);
    ASSERT_EQ(d.bits.size(), static_cast<std::size_t>(w) * 3 * h);
    Canvas c(1280, 960);
    EXPECT_EQ(blit(c, d, 0, 0, 1280, 960, 0, 0, w, h), h);
    EXPECT_EQ(c.surface.pixel(1279, 959), 0x204060u);
    EXPECT_EQ(blit(c, d, 0, 0, w, h, 0, 0, w, h), h);
    EXPECT_EQ(blit(c, d, 0, 0, 1000, 333, 600, 400, 100, 100), 100);
}

// A picture drawn straight into the context's pixels and read back as a DIB
// comes back byte for byte, whatever the width (the vector loop, its tail,
// rows that do and do not start on 16 bytes) and wherever it stands; the
// top byte of a pixel, which is not colour, never reaches the bytes, and the
// padding at each row's end is left as it was.
TEST(GdiDirectPixels, LentPixelsReadBackAsTheSameDib) {
    std::mt19937 rng(7);
    for (int w : {1, 3, 15, 16, 17, 33, 64, 101, 640}) {
        SCOPED_TRACE(w);
        const int h = 5;
        Canvas c(w + 9, h + 4, POINT{2, 1});
        const RECT r{3, 2, 3 + w, 2 + h};  // context coordinates
        int pitch = 0;
        std::uint32_t* px = plat::LendPixels(c.dc, r, &pitch);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(pitch, w + 9);
        std::vector<std::uint32_t> want;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = rng();
                px[y * pitch + x] = p;  // top byte set on purpose
                want.push_back(p & 0xFFFFFF);
            }
        EXPECT_EQ(c.at(5, 3), want[0]);  // origin (2, 1) + (3, 2)
        ASSERT_FALSE(c.surface.dirty().empty());
        EXPECT_TRUE(plat::EqualR(c.surface.dirty().front(), RECT{5, 3, 5 + w, 3 + h}));

        const Dib expected = makeDib(w, h, want, true);
        std::vector<std::uint8_t> back(expected.bits.size(), 0xEE);
        ASSERT_TRUE(plat::ReadDib24(c.dc, r, back.data()));
        EXPECT_EQ(back, expected.bits);
    }
}

// Pixels are lent only where the context may draw on all of them: a clip or
// an edge that cuts the rectangle refuses it, marking nothing; reading back
// needs the rectangle on the surface.
TEST(GdiDirectPixels, RefusedWherePartOfTheRectangleIsOutOfReach) {
    Canvas clipped(20, 20, POINT{0, 0}, RECT{0, 0, 10, 20});
    int pitch = 0;
    EXPECT_EQ(plat::LendPixels(clipped.dc, RECT{5, 0, 15, 4}, &pitch), nullptr);
    EXPECT_NE(plat::LendPixels(clipped.dc, RECT{0, 0, 10, 4}, &pitch), nullptr);
    Canvas small(8, 8, POINT{4, 4});
    EXPECT_EQ(plat::LendPixels(small.dc, RECT{0, 0, 8, 8}, &pitch), nullptr);
    EXPECT_EQ(plat::LendPixels(small.dc, RECT{0, 0, 0, 4}, &pitch), nullptr);
    EXPECT_TRUE(small.surface.dirty().empty());
    std::vector<std::uint8_t> out(plat::DibImageBytes24(8, 8), 0xEE);
    EXPECT_FALSE(plat::ReadDib24(small.dc, RECT{0, 0, 8, 8}, out.data()));
    EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xEE));
    EXPECT_TRUE(plat::ReadDib24(small.dc, RECT{0, 0, 4, 4}, out.data()));
}
