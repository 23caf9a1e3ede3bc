#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/gdi/FontRegistry.h"
#include "platform/gdi/Gdi.h"
#include "tests/support/Canvas.h"
#include "platform/text/Utf8.h"
#include "tests/unit/support/StderrCapture.h"

namespace {

constexpr std::uint32_t kSentinel = 0x00336699;
const std::string kSong = "\xE5\xAE\x8B\xE4\xBD\x93";  // 宋体
const char* const kHui = "\xE5\x9B\x9E";               // 回

struct Canvas : testsupport::Canvas {
    Canvas(int w, int h, RECT clip = {0, 0, 100000, 100000})
        : testsupport::Canvas(w, h, kSentinel, POINT{0, 0}, clip) {}
};

// Ink: anything the text colour (black) darkened.
bool isInk(std::uint32_t p) { return p != kSentinel && p != 0xFFFFFF; }

int inkIn(const Canvas& c, const RECT& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += isInk(c.at(x, y));
    return n;
}

}  // namespace

TEST(GdiText, SongNinePointHasSixByTwelveBaseUnits) {
    for (const std::string& face : {kSong, std::string("SimSun"), std::string("NSimSun")}) {
        HFONT f = plat::CreateFontHandle(face, 12, 400, false);
        ASSERT_NE(f, nullptr) << face;
        const SIZE bu = plat::FontBaseUnits(f);
        EXPECT_EQ(bu.cx, 6) << face;
        EXPECT_EQ(bu.cy, 12) << face;
        EXPECT_NE(plat::FontFile(f).find("uming"), std::string::npos) << plat::FontFile(f);
        DeleteFont(f);
    }
    const SIZE sys = plat::FontBaseUnits(plat::SystemFont());
    EXPECT_EQ(sys.cx, 6);
    EXPECT_EQ(sys.cy, 12);
}

// The platform looks the system font up on a thread of its own while the
// display connects; a font call made meanwhile must wait for it rather than
// share the registry with it (ThreadSanitizer tells), and gets its font.
TEST(GdiText, FontCallsWaitForTheStartUpLookup) {
    plat::BeginFontLookup();
    plat::BeginFontLookup();  // once running, a second start changes nothing
    HFONT f = plat::CreateFontHandle(kSong, 12, 400, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(plat::FontFile(f), plat::FontFile(plat::SystemFont()));
    EXPECT_NE(plat::FontFile(f).find("uming"), std::string::npos) << plat::FontFile(f);
    DeleteFont(f);
    plat::EndFontLookup();
    plat::EndFontLookup();
}

TEST(GdiText, CellHeightIsTheRequestedEmForEverySize) {
    for (int px : {9, 12, 13, 16, 20, 27}) {
        for (const std::string& face : {kSong, std::string("DejaVu Sans")}) {
            HFONT f = plat::CreateFontHandle(face, px, 400, false);
            ASSERT_NE(f, nullptr);
            TEXTMETRICA tm{};
            ASSERT_TRUE(plat::FontMetrics(f, &tm));
            EXPECT_EQ(tm.tmHeight, px) << face << " " << px;
            EXPECT_EQ(tm.tmAscent + tm.tmDescent, px) << face << " " << px;
            EXPECT_GT(tm.tmAscent, tm.tmDescent);
            EXPECT_EQ(tm.tmInternalLeading, 0);
            EXPECT_GT(tm.tmAveCharWidth, 0);
            DeleteFont(f);
        }
    }
    TEXTMETRICA tm{};
    ASSERT_TRUE(plat::FontMetrics(plat::SystemFont(), &tm));
    EXPECT_EQ(tm.tmAscent, 10);  // 12 * 917 / (917 + 155), rounded
    EXPECT_EQ(tm.tmWeight, 400);
}

TEST(GdiText, OpaqueRunInksOnlyInsideItsCellBox) {
    Canvas c(120, 80);
    SIZE ext{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "Ag", -1, &ext));
    EXPECT_EQ(ext.cx, 12);
    EXPECT_EQ(ext.cy, 12);
    ASSERT_TRUE(TextOutA(c.dc, 30, 40, "Ag", -1));
    const RECT box{30, 40, 30 + ext.cx, 40 + ext.cy};
    int ink = 0, white = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const std::uint32_t p = c.at(x, y);
            if (plat::PtInR(box, POINT{x, y})) {
                EXPECT_NE(p, kSentinel) << "background not filled at " << x << "," << y;
                ink += isInk(p);
                white += p == 0xFFFFFF;
            } else {
                ASSERT_EQ(p, kSentinel) << "touched outside the cell box at " << x << "," << y;
            }
        }
    EXPECT_GT(ink, 10);
    EXPECT_GT(white, ink);
    // The descender of 'g' reaches below the baseline (y + tmAscent).
    EXPECT_GT(inkIn(c, RECT{36, 50, 42, 52}), 0);
}

TEST(GdiText, BitmapStrikeGlyphsFitTheCellUnclipped) {
    // The 12-pixel strike's bar spans its whole cell; placed on the strike's
    // own baseline every one of its rows lands inside the 12-row box.
    Canvas c(20, 30);
    ASSERT_TRUE(TextOutA(c.dc, 2, 5, "|", 1));
    int rows = 0;
    for (int y = 5; y < 17; ++y) rows += inkIn(c, RECT{2, y, 8, y + 1}) > 0;
    EXPECT_EQ(rows, 12);
}

TEST(GdiText, ShorterRunOverAWiderOneKeepsTheRemainder) {
    Canvas c(80, 40);
    ASSERT_TRUE(TextOutA(c.dc, 10, 10, "WW", 2));
    const int secondCellInk = inkIn(c, RECT{16, 10, 22, 22});
    ASSERT_GT(secondCellInk, 0);
    ASSERT_TRUE(TextOutA(c.dc, 10, 10, "i", 1));
    EXPECT_EQ(inkIn(c, RECT{16, 10, 22, 22}), secondCellInk);  // not erased

    Canvas alone(80, 40);
    TextOutA(alone.dc, 10, 10, "i", 1);
    for (int y = 10; y < 22; ++y)
        for (int x = 10; x < 16; ++x)
            EXPECT_EQ(c.at(x, y), alone.at(x, y)) << x << "," << y;  // first cell fully redrawn
}

TEST(GdiText, TransparentModeLeavesTheBackgroundAndColoursApply) {
    Canvas c(60, 30);
    EXPECT_EQ(SetBkMode(c.dc, TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetTextColor(c.dc, RGB(255, 0, 0)), RGB(0, 0, 0));
    ASSERT_TRUE(TextOutA(c.dc, 2, 2, "H", 1));
    int red = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const std::uint32_t p = c.at(x, y);
            EXPECT_NE(p, 0xFFFFFFu);
            red += p == 0xFF0000u;
        }
    EXPECT_GT(red, 5);
    EXPECT_EQ(SetBkMode(c.dc, 7), 0);  // unknown mode refused
    EXPECT_EQ(SetBkMode(c.dc, OPAQUE), TRANSPARENT);
}

TEST(GdiText, ClippedToTheContextClip) {
    Canvas c(60, 30, RECT{0, 0, 14, 30});
    ASSERT_TRUE(TextOutA(c.dc, 2, 2, "MMMM", -1));
    for (int y = 0; y < 30; ++y)
        for (int x = 14; x < 60; ++x) ASSERT_EQ(c.at(x, y), kSentinel) << x << "," << y;
    EXPECT_GT(inkIn(c, RECT{2, 2, 14, 14}), 0);
}

TEST(GdiText, CjkGlyphDrawsInkInAFullWidthCell) {
    Canvas c(40, 30);
    SIZE ext{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, kHui, -1, &ext));
    EXPECT_EQ(ext.cx, 12);
    ASSERT_TRUE(TextOutA(c.dc, 4, 4, kHui, -1));
    EXPECT_GT(inkIn(c, RECT{4, 4, 16, 16}), 30);  // a box inside a box
}

TEST(GdiText, LatinFaceFallsBackForCjk) {
    HFONT latin = plat::CreateFontHandle("DejaVu Sans", 12, 400, false);
    ASSERT_NE(latin, nullptr);
    Canvas c(40, 30);
    ASSERT_NE(SelectFont(c.dc, latin), nullptr);
    SIZE ext{};
    GetTextExtentPoint32A(c.dc, kHui, -1, &ext);
    EXPECT_EQ(ext.cx, 12);
    ASSERT_TRUE(TextOutA(c.dc, 4, 4, kHui, -1));
    // The Latin face has no such glyph: it must be the Song face's own, not
    // a replacement box.
    Canvas song(40, 30);
    TextOutA(song.dc, 4, 4, kHui, -1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(c.at(x, y), song.at(x, y)) << x << "," << y;
    EXPECT_GT(inkIn(c, RECT{4, 4, 16, 16}), 30);
    SelectFont(c.dc, plat::SystemFont());
    DeleteFont(latin);
}

TEST(GdiText, StrayHighBytesDrawAsLatin1) {
    Canvas c(60, 30);
    SIZE lone{}, utf8{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "\xE9", 1, &lone));  // a key echoed as one byte
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "\xC3\xA9", 2, &utf8));
    EXPECT_EQ(lone.cx, utf8.cx);
    ASSERT_TRUE(TextOutA(c.dc, 2, 2, "\xE9", 1));
    Canvas ref(60, 30);
    TextOutA(ref.dc, 2, 2, "\xC3\xA9", 2);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(c.at(x, y), ref.at(x, y));
    // Control-range bytes and broken sequences still draw a visible mark.
    for (const char* s : {"\x80", "\xE5\x9B", "\xFF\xFE", "\xED\xA0\x80"}) {
        Canvas k(60, 30);
        ASSERT_TRUE(TextOutA(k.dc, 2, 2, s, -1)) << s;
        EXPECT_GT(inkIn(k, RECT{0, 0, 60, 30}), 0) << s;
    }
}

TEST(GdiText, LenientDecoderCases) {
    struct Case {
        const char* bytes;
        std::u32string want;
    };
    const Case cases[] = {
        {"A", U"A"},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE5\x9B\x9E", U"\u56DE"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC0\xAF", U"\u00C0\u00AF"},                      // overlong slash
        {"\xED\xA0\x80", U"\u00ED\u00A0\u0080"},            // encoded surrogate
        {"\xF4\x90\x80\x80", U"\u00F4\u0090\u0080\u0080"},  // beyond U+10FFFF
        {"\xE5\x9B", U"\u00E5\u009B"},                      // cut short at the end
        {"\xE5"
         "A",
         U"\u00E5A"},                   // cut short by an ASCII byte
        {"\x80\xBF", U"\u0080\u00BF"},  // lone continuation bytes
    };
    for (const Case& k : cases)
        EXPECT_EQ(plat::DecodeLenientUtf8(k.bytes, std::char_traits<char>::length(k.bytes)), k.want) << k.bytes;
}

TEST(GdiText, BoldInksMoreThanRegular) {
    HFONT bold = plat::CreateFontHandle(kSong, 12, 700, false);
    ASSERT_NE(bold, nullptr);
    Canvas regular(60, 30), heavy(60, 30);
    SelectFont(heavy.dc, bold);
    TextOutA(regular.dc, 2, 2, "Hi", -1);
    TextOutA(heavy.dc, 2, 2, "Hi", -1);
    EXPECT_GT(inkIn(heavy, RECT{0, 0, 60, 30}), inkIn(regular, RECT{0, 0, 60, 30}));
    TEXTMETRICA tm{};
    GetTextMetricsA(heavy.dc, &tm);
    EXPECT_EQ(tm.tmWeight, 700);
    SelectFont(heavy.dc, plat::SystemFont());
    DeleteFont(bold);
}

TEST(GdiText, BadArgumentsAndStaleHandles) {
    Canvas c(20, 20);
    SIZE s{};
    EXPECT_FALSE(TextOutA(c.dc, 0, 0, nullptr, 3));
    EXPECT_FALSE(TextOutA(c.dc, 0, 0, "x", -5));
    EXPECT_TRUE(TextOutA(c.dc, 0, 0, "", 0));
    EXPECT_FALSE(GetTextExtentPoint32A(c.dc, "x", 1, nullptr));
    HDC stale = plat::CreateSurfaceDC(&c.surface, POINT{0, 0}, c.surface.bounds());
    plat::DeleteSurfaceDC(stale);
    EXPECT_FALSE(TextOutA(stale, 0, 0, "x", 1));
    EXPECT_FALSE(GetTextExtentPoint32A(stale, "x", 1, &s));
    EXPECT_EQ(SetTextColor(stale, 0), 0xFFFFFFFFu);
    EXPECT_EQ(SelectFont(stale, plat::SystemFont()), nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(c.at(x, y), kSentinel);
    // The system font is not the caller's to delete; a deleted font is gone.
    EXPECT_FALSE(DeleteFont(plat::SystemFont()));
    HFONT f = plat::CreateFontHandle(kSong, 14, 400, false);
    EXPECT_TRUE(DeleteFont(f));
    EXPECT_FALSE(DeleteFont(f));
    EXPECT_EQ(SelectFont(c.dc, f), nullptr);
}

TEST(GdiText, LabelUnderlinesTheAccessKey) {
    // Compare the row just below the baseline with and without the prefix.
    Canvas marked(80, 30), plain(80, 30), literal(80, 30);
    const RECT r{0, 0, 80, 30};
    plat::DrawLabel(marked.dc, r, "&Open", false, false, false);
    plat::DrawLabel(plain.dc, r, "Open", false, false, false);
    plat::DrawLabel(literal.dc, r, "&Open", false, true, false);
    TEXTMETRICA tm{};
    GetTextMetricsA(marked.dc, &tm);
    const int uy = tm.tmAscent + 1;
    for (int x = 0; x < 6; ++x) EXPECT_TRUE(isInk(marked.at(x, uy))) << x;  // under 'O'
    EXPECT_EQ(inkIn(marked, RECT{6, uy, 24, uy + 1}), inkIn(plain, RECT{6, uy, 24, uy + 1}));
    EXPECT_LT(inkIn(plain, RECT{0, uy, 6, uy + 1}), 6);
    // With the prefix off the '&' is drawn and pushes the word right.
    EXPECT_GT(inkIn(literal, RECT{24, 0, 30, 12}), 0);
    EXPECT_EQ(inkIn(plain, RECT{24, 0, 30, 12}), 0);
    // "&&" is one literal ampersand and underlines nothing.
    Canvas amp(80, 30);
    plat::DrawLabel(amp.dc, r, "a&&b", false, false, false);
    Canvas ampRef(80, 30);
    plat::DrawLabel(ampRef.dc, r, "a&b", false, true, false);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(amp.at(x, y), ampRef.at(x, y));
}

TEST(GdiText, LabelWrapsAtSpacesAndBetweenCjkAndCentres) {
    Canvas c(100, 60);
    // Room for four half-width characters a line.
    plat::DrawLabel(c.dc, RECT{0, 0, 24, 60}, "abc def", true, false, false);
    EXPECT_GT(inkIn(c, RECT{0, 0, 24, 12}), 0);
    EXPECT_GT(inkIn(c, RECT{0, 12, 24, 24}), 0);  // "def" on the second line
    EXPECT_EQ(inkIn(c, RECT{0, 24, 100, 60}), 0);
    EXPECT_EQ(inkIn(c, RECT{24, 0, 100, 60}), 0);  // clipped to the rectangle

    Canvas cjk(100, 60);
    const std::string three = std::string(kHui) + kHui + kHui;
    plat::DrawLabel(cjk.dc, RECT{0, 0, 26, 60}, three, true, false, false);
    EXPECT_GT(inkIn(cjk, RECT{0, 0, 26, 12}), 0);
    EXPECT_GT(inkIn(cjk, RECT{0, 12, 26, 24}), 0);  // the third on its own line
    EXPECT_EQ(inkIn(cjk, RECT{12, 12, 26, 24}), 0);

    Canvas centred(100, 60);
    SetBkMode(centred.dc, TRANSPARENT);
    plat::DrawLabel(centred.dc, RECT{10, 10, 70, 50}, "OK", false, false, true);
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            if (isInk(centred.at(x, y))) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_LE(minX, maxX);
    EXPECT_NEAR((minX + maxX) / 2.0, 40, 2.0);
    EXPECT_NEAR((minY + maxY) / 2.0, 30, 2.5);
}

// A machine with no font at all: fontconfig's current configuration is
// swapped for an empty one for the length of the test.
class NoFontsInstalled : public ::testing::Test {
protected:
    void SetUp() override {
        // The system font opened while fonts were there, as at start-up.
        ASSERT_NE(plat::SystemFont(), nullptr);
        m_saved = FcConfigGetCurrent();
        FcConfigReference(m_saved);
        m_empty = FcConfigCreate();
        ASSERT_TRUE(FcConfigSetCurrent(m_empty));
        // What an earlier configuration failed to find is looked for anew.
        plat::FontRegistry::instance().forgetMisses();
    }
    void TearDown() override {
        FcConfigSetCurrent(m_saved);
        FcConfigDestroy(m_saved);
        FcConfigDestroy(m_empty);
    }

private:
    FcConfig* m_saved = nullptr;
    FcConfig* m_empty = nullptr;
};

TEST_F(NoFontsInstalled, TheFailedLookupIsSaidOnceAndDrawingFallsBackToTheSystemFont) {
    testsupport::CaptureStderr();
    int made = 0;
    for (int round = 0; round < 10; ++round)
        for (int px : {11, 13, 17}) made += plat::CreateFontHandle("Pelmora Absent Face", px, 400, false) != nullptr;
    const std::string said = testsupport::CapturedStderr();
    EXPECT_EQ(made, 0);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("no font installed matches"), std::string::npos) << said;

    // Text still draws, in the system font.
    Canvas c(60, 20);
    SetBkMode(c.dc, TRANSPARENT);
    TextOutA(c.dc, 0, 0, "Hi", 2);
    EXPECT_GT(inkIn(c, RECT{0, 0, 60, 20}), 0);
}
