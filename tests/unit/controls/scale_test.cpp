// The edit field, the combo box and the group box drawn on a screen at
// scale 2 and at scale 1: their frames, fills and marks are the scale-1
// drawing with every pixel 2 x 2; their text is the font at twice its
// height, where the logical text lands.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/support/WindowTestSupport.h"
#include "platform/PlatformTesting.h"
#include "platform/controls/Controls.h"

namespace {

struct Shot {
    int scale = 1;
    RECT logical{};                 // the control's rectangle in its parent
    std::vector<std::uint32_t> px;  // its device pixels, row by row
    std::uint32_t at(int x, int y) const {
        const int w = plat::RectWidth(logical) * scale;
        return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    }
};

using Make = std::function<HWND(HWND parent)>;

class ControlsAtScale : public testsupport::MemoryScreenTest {
protected:
    // The control `make` makes, drawn on a fresh screen at `scale`.
    Shot shoot(int scale, const Make& make) {
        plat::Stop();
        std::string error;
        auto backend = std::make_unique<plat::MemoryBackend>(SIZE{1024, 768}, scale);
        plat::MemoryBackend* mem = backend.get();
        EXPECT_TRUE(plat::StartOn(std::move(backend), &error)) << error;
        plat::RegisterStandardControls();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ScaleParent";
        wc.hbrBackground = COLOR_3DFACE + 1;
        RegisterClassA(&wc);
        HWND parent = CreateWindowExA(0, "ScaleParent", "", WS_POPUP | WS_VISIBLE, 50, 50, 400, 200, nullptr, nullptr,
                                      nullptr, nullptr);
        HWND ctl = make(parent);
        drain();
        Shot s;
        s.scale = scale;
        GetWindowRect(ctl, &s.logical);
        POINT o{0, 0};
        ClientToScreen(parent, &o);
        s.logical = plat::OffsetR(s.logical, -o.x, -o.y);
        const plat::Surface* surface = mem->surface(parent);
        for (int y = s.logical.top * scale; y < s.logical.bottom * scale; ++y)
            for (int x = s.logical.left * scale; x < s.logical.right * scale; ++x) s.px.push_back(surface->pixel(x, y));
        return s;
    }

    // The device pixels of the scale-2 shot that are not their scale-1
    // pixel, outside `band` (logical, the control's own coordinates).
    static int differOutside(const Shot& one, const Shot& two, const RECT& band) {
        int n = 0;
        const int w = plat::RectWidth(one.logical), h = plat::RectHeight(one.logical);
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x)
                if (!plat::PtInR(band, POINT{x / 2, y / 2})) n += two.at(x, y) != one.at(x / 2, y / 2);
        return n;
    }
    // How many rows the dark ink inside `band` spans, first to last.
    static int inkHeight(const Shot& s, const RECT& band) {
        auto dark = [](std::uint32_t p) {
            return ((p >> 16) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000 < 100;
        };
        int first = -1, last = -1;
        for (int y = band.top * s.scale; y < band.bottom * s.scale; ++y)
            for (int x = band.left * s.scale; x < band.right * s.scale; ++x)
                if (dark(s.at(x, y))) {
                    if (first < 0) first = y;
                    last = y;
                }
        return first < 0 ? 0 : last - first + 1;
    }
};

HWND child(HWND parent, const char* cls, DWORD style, const char* text, RECT r) {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(100), nullptr, nullptr);
}

struct Case {
    const char* what;
    Make make;
    RECT textBand;  // where the text is, in the control's coordinates; empty for none
};

TEST_F(ControlsAtScale, FramesAreDoubledPixelForPixelAndTextIsDrawnTwiceAsLarge) {
    const Case cases[] = {
        {"an empty field",
         [](HWND p) {
             return child(p, "Edit", ES_AUTOHSCROLL, "", RECT{10, 10, 110, 34});
         },
         {}},
        {"an empty read-only field",
         [](HWND p) {
             return child(p, "Edit", ES_READONLY, "", RECT{10, 10, 110, 34});
         },
         {}},
        {"a field with text",
         [](HWND p) {
             return child(p, "Edit", ES_AUTOHSCROLL, "Pelmora \xE4\xB8\xB2\xE5\x8F\xA3", RECT{10, 10, 110, 34});
         },
         RECT{3, 3, 97, 21}},
        {"several lines with more below",
         [](HWND p) {
             return child(p, "Edit", ES_MULTILINE | ES_READONLY,
                          "open 2400 bit/s and more words than the field has lines for", RECT{10, 10, 110, 40});
         },
         RECT{3, 3, 90, 27}},
        {"a combo box with nothing selected",
         [](HWND p) {
             return child(p, "ComboBox", CBS_DROPDOWNLIST, "", RECT{10, 10, 130, 100});
         },
         {}},
        {"a combo box showing an item",
         [](HWND p) {
             HWND c = child(p, "ComboBox", CBS_DROPDOWNLIST, "", RECT{10, 10, 130, 100});
             SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("/dev/ttyUSB0 FTDI"));
             SendMessageA(c, CB_SETCURSEL, 0, 0);
             return c;
         },
         RECT{3, 3, 101, 17}},
        {"a group box without a caption",
         [](HWND p) {
             return child(p, "Button", BS_GROUPBOX, "", RECT{10, 10, 150, 80});
         },
         {}},
        {"a group box with a caption",
         [](HWND p) {
             return child(p, "Button", BS_GROUPBOX, "&State", RECT{10, 10, 150, 80});
         },
         RECT{6, 0, 60, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Shot one = shoot(1, c.make);
        const Shot two = shoot(2, c.make);
        ASSERT_EQ(plat::RectWidth(one.logical), plat::RectWidth(two.logical)) << "the same logical size";
        ASSERT_EQ(plat::RectHeight(one.logical), plat::RectHeight(two.logical));
        ASSERT_EQ(two.px.size(), 4 * one.px.size());
        EXPECT_EQ(differOutside(one, two, c.textBand), 0);
        if (plat::IsRectEmptyR(c.textBand)) continue;
        const int small = inkHeight(one, c.textBand), large = inkHeight(two, c.textBand);
        ASSERT_GT(small, 4);
        EXPECT_NEAR(large, 2 * small, 3) << "the text is the font at twice its height";
        // Sharp: text at scale 2 is no 2 x 2 enlargement of the small text.
        int mixed = 0;
        for (int y = c.textBand.top * 2; y < c.textBand.bottom * 2; y += 2)
            for (int x = c.textBand.left * 2; x < c.textBand.right * 2; x += 2)
                mixed += two.at(x, y) != two.at(x + 1, y) || two.at(x, y) != two.at(x, y + 1);
        EXPECT_GT(mixed, 10);
    }
}

}  // namespace
