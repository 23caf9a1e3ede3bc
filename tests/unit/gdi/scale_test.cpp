// Drawing on a surface at the screen's scale: everything s times larger and
// sharp. Solid shapes and pictures come out as the scale-1 drawing with each
// pixel s x s; text is the font at s times its height, not the small text
// enlarged; pictures drawn straight into a context count device pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/Canvas.h"
#include "tests/support/Dib24Header.h"

namespace {

constexpr std::uint32_t kSentinel = 0x00336699;
const std::string kSong = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体

using testsupport::Canvas;

// A 24-bit bottom-up DIB of w x h whose pixel (x, y from the top) is colour(x, y).
struct Dib {
    BITMAPINFO info{};
    std::vector<std::uint8_t> bits;
    Dib(int w, int h, const std::function<std::uint32_t(int, int)>& colour) {
        info.bmiHeader = testsupport::Dib24Header(w, h);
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
    {"a fill",
     [](HDC dc) {
         plat::FillSolid(dc, RECT{3, 2, 17, 9}, RGB(10, 20, 30));
     }},
    {"a fill past the clip",
     [](HDC dc) {
         plat::FillSolid(dc, RECT{-50, -50, 500, 500}, RGB(200, 0, 0));
     }},
    {"a raised frame",
     [](HDC dc) {
         plat::DrawRaisedFrame(dc, RECT{2, 2, 20, 12}, false);
     }},
    {"a default button's frame",
     [](HDC dc) {
         plat::DrawRaisedFrame(dc, RECT{1, 1, 24, 14}, true);
     }},
    {"a sunken frame",
     [](HDC dc) {
         plat::DrawSunkenFrame(dc, RECT{4, 3, 15, 13});
     }},
    {"a focus rectangle",
     [](HDC dc) {
         plat::DrawFocusRectDotted(dc, RECT{2, 1, 21, 14});
     }},
    {"a picture 1:1",
     [](HDC dc) {
         StretchDIBits(dc, 2, 3, 5, 3, 0, 0, 5, 3, Checker().bits.data(), &Checker().info, DIB_RGB_COLORS, SRCCOPY);
     }},
    {"a picture doubled",
     [](HDC dc) {
         StretchDIBits(dc, 1, 1, 10, 6, 0, 0, 5, 3, Checker().bits.data(), &Checker().info, DIB_RGB_COLORS, SRCCOPY);
     }},
    {"part of a picture",
     [](HDC dc) {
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

// Text is measured on white.
constexpr std::uint32_t kPaper = 0xFFFFFF;

// Where a canvas of paper has ink (more than half black).
struct Ink {
    RECT box{0, 0, 0, 0};
    double stem = 0;  // median width of the horizontal runs of ink, coverage summed
    int lines = 0;    // groups of rows with ink
};

Ink InkOf(const Canvas& c) {
    Ink ink;
    const auto dark = [&](int x, int y) {
        const std::uint32_t p = c.at(x, y);
        const int l = ((p >> 16) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000;
        return (255 - l) / 255.0;
    };
    std::vector<double> runs;
    bool inLine = false;
    bool any = false;
    for (int y = 0; y < c.surface.height(); ++y) {
        double run = 0;
        bool rowInk = false;
        for (int x = 0; x <= c.surface.width(); ++x) {
            const double v = x < c.surface.width() ? dark(x, y) : 0;
            if (v > 0.5) {
                rowInk = true;
                if (!any) ink.box = RECT{x, y, x + 1, y + 1};
                any = true;
                ink.box = plat::UnionR(ink.box, RECT{x, y, x + 1, y + 1});
            }
            if (v > 0.1) {
                run += v;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        if (rowInk && !inLine) ++ink.lines;
        inLine = rowInk;
    }
    std::sort(runs.begin(), runs.end());
    if (!runs.empty()) ink.stem = runs[runs.size() / 2];
    return ink;
}

// Text at scale 2 is drawn with the font rasterised at twice its height,
// where the logical point lands: twice as tall, strokes twice as wide, and
// sharp, not the 12-pixel glyphs enlarged. Its metrics stay logical; its
// extent holds the text as drawn.
TEST(GdiScale, TextIsTwiceAsTallAndAsBoldAtScaleTwoAndSharp) {
    HFONT twelve = plat::CreateFontHandle(kSong, 12, 400, false);
    HFONT twentyFour = plat::CreateFontHandle(kSong, 24, 400, false);
    ASSERT_NE(twelve, nullptr);
    ASSERT_NE(twentyFour, nullptr);
    for (const char* text : {"\xE5\x9B\x9E\xE8\xBD\xA6\xE8\xBF\x9B\xE8\xA1\x8C", "Pelmora /dev/null 2400"}) {
        SCOPED_TRACE(text);
        Canvas one(300, 40, kPaper, POINT{5, 3}, RECT{0, 0, 300, 40});
        Canvas two(600, 80, kPaper, POINT{5, 3}, RECT{0, 0, 300, 40}, 2);
        for (HDC dc : {one.dc, two.dc}) {
            SelectFont(dc, twelve);
            SetBkMode(dc, TRANSPARENT);
            ASSERT_TRUE(TextOutA(dc, 10, 5, text, -1));
        }
        const Ink a = InkOf(one), b = InkOf(two);
        ASSERT_GT(plat::RectHeight(a.box), 6);
        EXPECT_NEAR(plat::RectHeight(b.box), 2 * plat::RectHeight(a.box), 2);
        EXPECT_NEAR(plat::RectWidth(b.box), 2 * plat::RectWidth(a.box), 3);
        EXPECT_NEAR(b.box.top, 2 * a.box.top, 2) << "drawn where the logical point lands";
        EXPECT_NEAR(b.box.left, 2 * a.box.left, 2);
        EXPECT_NEAR(b.stem, 2 * a.stem, 0.4) << "strokes " << a.stem << " wide at scale 1";
        // Sharp: many 2 x 2 blocks of the text are not one colour.
        int mixed = 0;
        for (int y = 0; y + 1 < 80; y += 2)
            for (int x = 0; x + 1 < 600; x += 2) {
                const std::uint32_t p = two.at(x, y);
                mixed += two.at(x + 1, y) != p || two.at(x, y + 1) != p || two.at(x + 1, y + 1) != p;
            }
        EXPECT_GT(mixed, 20) << "the text looks enlarged from a small bitmap";
    }

    Canvas scaled(400, 80, kPaper, POINT{0, 0}, RECT{0, 0, 200, 40}, 2);
    Canvas large(400, 80, kPaper, POINT{0, 0}, RECT{0, 0, 400, 80});
    SelectFont(scaled.dc, twelve);
    SelectFont(large.dc, twentyFour);
    const char* text = "Pelmora Ag \xE5\x9B\x9E";
    SIZE logical{}, drawn{};
    ASSERT_TRUE(GetTextExtentPoint32A(scaled.dc, text, -1, &logical));
    ASSERT_TRUE(GetTextExtentPoint32A(large.dc, text, -1, &drawn));
    EXPECT_EQ(logical.cx, (drawn.cx + 1) / 2);
    EXPECT_EQ(logical.cy, 12);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(scaled.dc, &tm));
    EXPECT_EQ(tm.tmHeight, 12) << "metrics are the logical font's: the dialog lays out by them";
    EXPECT_EQ(plat::FontBaseUnits(twelve).cx, 6);
    // The 24-pixel font asked for itself is the face's own at that size.
    Canvas own(400, 80, kPaper, POINT{0, 0}, RECT{0, 0, 400, 80});
    SelectFont(own.dc, twentyFour);
    SetBkMode(own.dc, TRANSPARENT);
    TextOutA(own.dc, 0, 0, "\xE4\xB8\xA8", -1);
    EXPECT_LT(InkOf(own).stem, 1.6);
    DeleteFont(twelve);
    DeleteFont(twentyFour);
}

// A label at scale 2 is laid out in the surface's pixels with the larger
// font: centred text stays centred, a wrapped label breaks where the
// 24-pixel text must, and an access key's underline is two pixels thick.
TEST(GdiScale, LabelsAreLaidOutWithTheLargerFontAndUnderlinedScaleThick) {
    HFONT twelve = plat::CreateFontHandle(kSong, 12, 400, false);
    HFONT twentyFour = plat::CreateFontHandle(kSong, 24, 400, false);
    ASSERT_NE(twelve, nullptr);
    ASSERT_NE(twentyFour, nullptr);
    {
        Canvas c(240, 120, kPaper, POINT{0, 0}, RECT{0, 0, 120, 60}, 2);
        SelectFont(c.dc, twelve);
        plat::DrawLabel(c.dc, RECT{3, 2, 103, 52}, "OK", false, false, true);
        const Ink ink = InkOf(c);
        EXPECT_NEAR((ink.box.left + ink.box.right) / 2.0, 106, 2);
        EXPECT_NEAR((ink.box.top + ink.box.bottom) / 2.0, 54, 3);
    }
    {
        const char* text = "Pelmora steers a camera mount over a serial line";
        Canvas scaled(240, 240, kPaper, POINT{0, 0}, RECT{0, 0, 120, 120}, 2);
        Canvas large(240, 240, kPaper, POINT{0, 0}, RECT{0, 0, 240, 240});
        SelectFont(scaled.dc, twelve);
        SelectFont(large.dc, twentyFour);
        plat::DrawLabel(scaled.dc, RECT{0, 0, 100, 120}, text, true, false, false);
        plat::DrawLabel(large.dc, RECT{0, 0, 200, 240}, text, true, false, false);
        EXPECT_GT(InkOf(scaled).lines, 2);
        EXPECT_EQ(InkOf(scaled).lines, InkOf(large).lines);
    }
    // An access key: the text with an underline two rows thick, as wide as
    // the glyph, under it.
    Canvas keyed(240, 120, kPaper, POINT{0, 0}, RECT{0, 0, 120, 60}, 2);
    Canvas plain(240, 120, kPaper, POINT{0, 0}, RECT{0, 0, 120, 60}, 2);
    SelectFont(keyed.dc, twelve);
    SelectFont(plain.dc, twelve);
    plat::DrawLabel(keyed.dc, RECT{0, 0, 100, 50}, "&About", false, false, false);
    plat::DrawLabel(plain.dc, RECT{0, 0, 100, 50}, "About", false, false, false);
    SIZE a{};
    ASSERT_TRUE(GetTextExtentPoint32A(plain.dc, "A", 1, &a));
    std::vector<int> rows;
    for (int y = 0; y < 120; ++y) {
        int differ = 0;
        for (int x = 0; x < 240; ++x) differ += keyed.at(x, y) != plain.at(x, y);
        if (differ) {
            rows.push_back(y);
            EXPECT_LE(differ, 2 * a.cx) << "row " << y;
        }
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
