// Drawing on a surface at the screen's scale: everything s times larger and
// sharp. Solid shapes and pictures come out as the scale-1 drawing with each
// pixel s x s; text is the font at s times its height, not the small text
// enlarged; pictures drawn straight into a context count device pixels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/Canvas.h"

namespace {

constexpr std::uint32_t kSentinel = 0x00336699;
const std::string kSong = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体

using testsupport::Canvas;

// A 24-bit bottom-up DIB of w x h whose pixel (x, y from the top) is colour(x, y).
struct Dib {
    BITMAPINFO info{};
    std::vector<std::uint8_t> bits;
    Dib(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        const int stride = plat::DibStride24(w);
        bits.assign(static_cast<std::size_t>(stride) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t c = colour(x, y);
                std::uint8_t* p = bits.data() + static_cast<std::size_t>(h - 1 - y) * stride + x * 3;
                p[0] = c & 0xFF;
                p[1] = (c >> 8) & 0xFF;
                p[2] = (c >> 16) & 0xFF;
            }
    }
};

const Dib& Checker() {
    static const Dib d(5, 3, [](int x, int y) { return ((x + y) % 2 ? 0xFF0000u : 0x00FF00u) + x * 16 + y; });
    return d;
}

struct ShapeCase {
    const char* what;
    std::function<void(HDC)> draw;  // in logical pixels
};

const ShapeCase kShapes[] = {
    {"a fill", [](HDC dc) { plat::FillSolid(dc, RECT{3, 2, 17, 9}, RGB(10, 20, 30)); }},
    {"a fill past the clip", [](HDC dc) { plat::FillSolid(dc, RECT{-50, -50, 500, 500}, RGB(200, 0, 0)); }},
    {"a raised frame", [](HDC dc) { plat::DrawRaisedFrame(dc, RECT{2, 2, 20, 12}, false); }},
    {"a default button's frame", [](HDC dc) { plat::DrawRaisedFrame(dc, RECT{1, 1, 24, 14}, true); }},
    {"a sunken frame", [](HDC dc) { plat::DrawSunkenFrame(dc, RECT{4, 3, 15, 13}); }},
    {"a focus rectangle", [](HDC dc) { plat::DrawFocusRectDotted(dc, RECT{2, 1, 21, 14}); }},
    {"a picture 1:1", [](HDC dc) {
         StretchDIBits(dc, 2, 3, 5, 3, 0, 0, 5, 3, Checker().bits.data(), &Checker().info, DIB_RGB_COLORS, SRCCOPY);
     }},
    {"a picture doubled", [](HDC dc) {
         StretchDIBits(dc, 1, 1, 10, 6, 0, 0, 5, 3, Checker().bits.data(), &Checker().info, DIB_RGB_COLORS, SRCCOPY);
     }},
    {"part of a picture", [](HDC dc) {
         StretchDIBits(dc, 4, 2, 3, 2, 1, 1, 3, 2, Checker().bits.data(), &Checker().info, DIB_RGB_COLORS, SRCCOPY);
     }},
};

TEST(GdiScale, ShapesAndPicturesAreTheScaleOneDrawingWithEveryPixelScaleTimesEachWay) {
    constexpr int kW = 30, kH = 20;
    for (const ShapeCase& c : kShapes) {
        for (int s : {2, 3}) {
            SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(s));
            const RECT clip{1, 1, 26, 16};  // logical, as the window system gives it
            Canvas one(kW, kH, kSentinel, POINT{1, 2}, clip);
            Canvas big(kW * s, kH * s, kSentinel, POINT{1, 2}, clip, s);
            c.draw(one.dc);
            c.draw(big.dc);
            int changed = 0, wrong = 0;
            for (int y = 0; y < kH * s; ++y)
                for (int x = 0; x < kW * s; ++x) {
                    wrong += big.at(x, y) != one.at(x / s, y / s);
                    changed += big.at(x, y) != kSentinel;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(changed, 0);
            // What changed is on the screen's list.
            for (const RECT& d : one.surface.dirty()) {
                const RECT want{d.left * s, d.top * s, d.right * s, d.bottom * s};
                bool listed = false;
                for (const RECT& b : big.surface.dirty()) listed = listed || plat::ContainsR(b, want);
                EXPECT_TRUE(listed) << "dirty " << d.left << "," << d.top << " - " << d.right << "," << d.bottom;
            }
        }
    }
}

// Text at scale 2 is the text of the font at twice the size, drawn where the
// logical point lands: the glyphs rasterised at 24 pixels, not the 12-pixel
// ones enlarged. Its metrics stay logical; its extent holds the text as drawn.
TEST(GdiScale, TextIsTheFontAtScaleTimesItsHeightNotTheSmallTextEnlarged) {
    HFONT twelve = plat::CreateFontHandle(kSong, 12, 400, false);
    HFONT twentyFour = plat::CreateFontHandle(kSong, 24, 400, false);
    ASSERT_NE(twelve, nullptr);
    ASSERT_NE(twentyFour, nullptr);
    const char* text = "Pelmora &Ag \xE5\x9B\x9E";
    for (int mode : {OPAQUE, TRANSPARENT}) {
        SCOPED_TRACE(mode == OPAQUE ? "opaque" : "transparent");
        Canvas scaled(400, 80, kSentinel, POINT{5, 3}, RECT{0, 0, 200, 40}, 2);
        Canvas large(400, 80, kSentinel, POINT{10, 6}, RECT{0, 0, 400, 80});
        SelectFont(scaled.dc, twelve);
        SelectFont(large.dc, twentyFour);
        for (HDC dc : {scaled.dc, large.dc}) SetBkMode(dc, mode);
        ASSERT_TRUE(TextOutA(scaled.dc, 10, 5, text, -1));
        ASSERT_TRUE(TextOutA(large.dc, 20, 10, text, -1));
        EXPECT_EQ(scaled.snapshot(), large.snapshot());
        // Sharp: somewhere a 2 x 2 block of the text is not one colour.
        bool mixed = false;
        for (int y = 0; y + 1 < 80 && !mixed; y += 2)
            for (int x = 0; x + 1 < 400 && !mixed; x += 2) {
                const std::uint32_t p = scaled.at(x, y);
                mixed = scaled.at(x + 1, y) != p || scaled.at(x, y + 1) != p || scaled.at(x + 1, y + 1) != p;
            }
        EXPECT_TRUE(mixed) << "the text looks enlarged from a small bitmap";
    }

    Canvas scaled(400, 80, kSentinel, POINT{0, 0}, RECT{0, 0, 200, 40}, 2);
    Canvas large(400, 80, kSentinel, POINT{0, 0}, RECT{0, 0, 400, 80});
    SelectFont(scaled.dc, twelve);
    SelectFont(large.dc, twentyFour);
    SIZE logical{}, drawn{};
    ASSERT_TRUE(GetTextExtentPoint32A(scaled.dc, text, -1, &logical));
    ASSERT_TRUE(GetTextExtentPoint32A(large.dc, text, -1, &drawn));
    EXPECT_EQ(logical.cx, (drawn.cx + 1) / 2);
    EXPECT_EQ(logical.cy, 12);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(scaled.dc, &tm));
    EXPECT_EQ(tm.tmHeight, 12) << "metrics are the logical font's: the dialog lays out by them";
    EXPECT_EQ(plat::FontBaseUnits(twelve).cx, 6);
    DeleteFont(twelve);
    DeleteFont(twentyFour);
}

// A label at scale 2 is laid out in the surface's pixels with the larger
// font: an access key's underline is two pixels thick, centred text stays
// centred, and a wrapped label breaks where the 24-pixel text must.
TEST(GdiScale, LabelsAreLaidOutWithTheLargerFontAndUnderlinedScaleThick) {
    HFONT twelve = plat::CreateFontHandle(kSong, 12, 400, false);
    HFONT twentyFour = plat::CreateFontHandle(kSong, 24, 400, false);
    ASSERT_NE(twelve, nullptr);
    ASSERT_NE(twentyFour, nullptr);
    struct LabelCase {
        const char* what;
        const char* text;
        bool wrap, centre;
    } cases[] = {
        {"centred", "OK", false, true},
        {"wrapped", "Pelmora steers a camera mount over a serial line", true, false},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas scaled(240, 120, kSentinel, POINT{2, 2}, RECT{0, 0, 120, 60}, 2);
        Canvas large(240, 120, kSentinel, POINT{4, 4}, RECT{0, 0, 240, 120});
        SelectFont(scaled.dc, twelve);
        SelectFont(large.dc, twentyFour);
        plat::DrawLabel(scaled.dc, RECT{3, 2, 103, 52}, c.text, c.wrap, false, c.centre);
        plat::DrawLabel(large.dc, RECT{6, 4, 206, 104}, c.text, c.wrap, false, c.centre);
        EXPECT_EQ(scaled.snapshot(), large.snapshot());
    }
    // An access key: the 24-pixel text with an underline two rows thick,
    // as wide as the glyph, under it.
    Canvas keyed(240, 120, kSentinel, POINT{0, 0}, RECT{0, 0, 120, 60}, 2);
    Canvas plain(240, 120, kSentinel, POINT{0, 0}, RECT{0, 0, 240, 120});
    SelectFont(keyed.dc, twelve);
    SelectFont(plain.dc, twentyFour);
    plat::DrawLabel(keyed.dc, RECT{0, 0, 100, 50}, "&About", false, false, false);
    plat::DrawLabel(plain.dc, RECT{0, 0, 200, 100}, "About", false, false, false);
    SIZE a{};
    ASSERT_TRUE(GetTextExtentPoint32A(plain.dc, "A", 1, &a));
    std::vector<int> rows;
    for (int y = 0; y < 120; ++y) {
        int differ = 0;
        for (int x = 0; x < 240; ++x) differ += keyed.at(x, y) != plain.at(x, y);
        if (differ) rows.push_back(y);
        if (differ) EXPECT_LE(differ, a.cx) << "row " << y;
    }
    ASSERT_EQ(rows.size(), 2u) << "the underline is two pixels thick";
    EXPECT_EQ(rows[1], rows[0] + 1);
    EXPECT_GT(rows[0], 12);
    EXPECT_LT(rows[1], 24);
    DeleteFont(twelve);
    DeleteFont(twentyFour);
}

// Pictures drawn straight into a context count device pixels from its
// origin, whatever the scale: a 1280 x 960 camera shows all its pixels in a
// 640 x 480 logical window at scale 2.
TEST(GdiScale, PicturesDrawnStraightIntoAContextCountDevicePixels) {
    Canvas c(64, 48, kSentinel, POINT{3, 4}, RECT{3, 4, 23, 20}, 2);  // device (6,8) - (46,40)
    int pitch = 0;
    std::uint32_t* px = plat::LendPixels(c.dc, RECT{0, 0, 40, 32}, &pitch);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px, c.surface.row(8) + 6);
    EXPECT_EQ(pitch, 64);
    px[0] = 0x123456;
    px[39 + 31 * pitch] = 0x654321;
    EXPECT_EQ(c.at(6, 8), 0x123456u);
    EXPECT_EQ(c.at(45, 39), 0x654321u);
    EXPECT_EQ(plat::LendPixels(c.dc, RECT{0, 0, 41, 32}, &pitch), nullptr) << "one device pixel past the clip";
    std::vector<std::uint8_t> back(plat::DibImageBytes24(40, 32));
    ASSERT_TRUE(plat::ReadDib24(c.dc, RECT{0, 0, 40, 32}, back.data()));
    EXPECT_EQ(back[39 * 3], 0x21);  // bottom-up: the last row first, blue first
    EXPECT_EQ(back[(plat::DibStride24(40) * 31)], 0x56);
    EXPECT_EQ(plat::ContextScale(c.dc), 2);
    EXPECT_EQ(plat::ContextScale(nullptr), 0);

    // One to one, and zoomed: each pixel zoom x zoom device pixels.
    Canvas d(64, 48, kSentinel, POINT{1, 1}, RECT{0, 0, 32, 24}, 2);
    const Dib& pic = Checker();
    EXPECT_EQ(plat::DrawDibDevicePixels(d.dc, 1, 0, 1, pic.bits.data(), &pic.info), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t* p = pic.bits.data() + (2 - y) * plat::DibStride24(5) + x * 3;
            EXPECT_EQ(d.at(3 + x, 2 + y), (std::uint32_t{p[2]} << 16) | (p[1] << 8) | p[0]) << x << "," << y;
        }
    EXPECT_EQ(d.at(2, 2), kSentinel);
    Canvas z(64, 48, kSentinel, POINT{0, 0}, RECT{0, 0, 32, 24}, 2);
    EXPECT_EQ(plat::DrawDibDevicePixels(z.dc, 0, 0, 3, pic.bits.data(), &pic.info), 3);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 15; ++x) EXPECT_EQ(z.at(x, y), d.at(3 + x / 3, 2 + y / 3)) << x << "," << y;
    EXPECT_EQ(z.at(15, 0), kSentinel);
    EXPECT_EQ(plat::DrawDibDevicePixels(z.dc, 0, 0, 0, pic.bits.data(), &pic.info), 0);
}

}  // namespace
