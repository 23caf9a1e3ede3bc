// The standard controls on the in-memory screen: push-button clicks by
// mouse, keyboard and message, survival of a click that ends the dialog,
// the 3-D look, and static text and icons.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/support/WindowTestSupport.h"
#include "platform/controls/PushButton.h"
#include "platform/controls/ControlInstances.h"
#include "platform/controls/Controls.h"
#include "platform/controls/StaticControl.h"

using testsupport::MemoryScreenTest;
using testsupport::overrides;
using testsupport::seen;

namespace {

// Surface pixels read as 0xRRGGBB: the red half of the icon further down is 0xFF0000.
constexpr std::uint32_t kFace = 0xD4D0C8;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kShadow = 0x808080;
// The focus rectangle inverts what lies under it, so a dot on the face colour reads as 0x2B2F37.
constexpr std::uint32_t kFocusDot = kFace ^ 0xFFFFFF;

// Fixture for the button and static tests. Controls are children of one top-level window, and
// their look is read back from that window's surface. Injected input and repaints take effect when
// drain() runs, so a test drains before it reads pixels or counts clicks; messages sent with
// SendMessageA act at once.
class Controls : public MemoryScreenTest {
protected:
    void SetUp() override {
        MemoryScreenTest::SetUp();
        // The control classes must be registered before a test creates a window of them; the base
        // SetUp comes first.
        plat::RegisterStandardControls();
        plat::RegisterStandardControls();  // a second call must do no harm
        parent = makeTopLevel(100, 100, 400, 300);
        ASSERT_TRUE(parent);
    }

    // The rectangle holds edges, while CreateWindowExA wants a size: {20, 20, 100, 44} becomes 80
    // by 24 at (20, 20). For a child window the menu argument carries the control's id, widened to
    // pointer size first.
    HWND makeControl(const char* cls, DWORD style, const char* text, RECT r, int id = 100) {
        return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)),
                               nullptr, nullptr);
    }
    // The place is fixed, so two buttons made here lie on top of each other. Tests that need both
    // visible make the second one with makeControl.
    HWND makeButton(DWORD style = BS_PUSHBUTTON, int id = 100) {
        return makeControl("Button", WS_TABSTOP | style, "&OK", kButtonRect, id);
    }

    int clicks(HWND button) const {
        int n = 0;
        // A click counts only when the parent got it with this button's id, the BN_CLICKED code
        // and the button's own handle.
        for (const auto& s : seen())
            if (s.hwnd == parent && s.msg == WM_COMMAND && s.wp == MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED) &&
                s.lp == reinterpret_cast<LPARAM>(button))
                ++n;
        return n;
    }
    int allCommands() const {
        // Counts WM_COMMAND whatever its sender, to catch stray notifications that clicks() would
        // pass over.
        return static_cast<int>(std::count_if(seen().begin(), seen().end(),
                                              [&](const auto& s) { return s.msg == WM_COMMAND; }));
    }

    POINT screenPoint(HWND hwnd, int x, int y) const {
        POINT p{x, y};
        ClientToScreen(hwnd, &p);
        return p;
    }

    // A pixel of a control, in its own client coordinates.
    std::uint32_t pixel(HWND ctl, int x, int y) {
        // A control has no surface of its own here; it is drawn on the parent's. The point goes
        // through screen coordinates into the parent's client area, so (0, 0) of a control at (20,
        // 20) reads the parent's pixel (20, 20).
        POINT p = screenPoint(ctl, x, y);
        ScreenToClient(parent, &p);
        return screen->surface(parent)->pixel(p.x, p.y);
    }

    // Bounding box of every pixel of the control that is not the face colour.
    RECT ink(HWND ctl) {
        RECT rc;
        GetClientRect(ctl, &rc);
        // The box starts inside out, so the first inked pixel sets all four sides. Right and
        // bottom lie one past the ink: a single pixel at (5, 3) gives {5, 3, 6, 4}. A control
        // without ink keeps -1 for both.
        RECT box{rc.right, rc.bottom, -1, -1};
        for (int y = 0; y < rc.bottom; ++y)
            for (int x = 0; x < rc.right; ++x)
                if (pixel(ctl, x, y) != kFace) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box;
    }
    // Row by row from the top, so two controls of equal size can be compared as whole pictures.
    std::vector<std::uint32_t> pixels(HWND ctl) {
        RECT rc;
        GetClientRect(ctl, &rc);
        std::vector<std::uint32_t> out;
        for (int y = 0; y < rc.bottom; ++y)
            for (int x = 0; x < rc.right; ++x) out.push_back(pixel(ctl, x, y));
        return out;
    }

    // 80 by 24 pixels, so the last column is 79 and the last row 23.
    static constexpr RECT kButtonRect{20, 20, 100, 44};
    // A test may destroy this window and put a new one in its place.
    HWND parent = nullptr;
};

// ---- push button: clicking ---------------------------------------------------------------

struct MouseCase {
    const char* name;
    std::vector<POINT> movesAfterDown;  // button client coordinates
    POINT releaseAt;
    int expectedClicks;
};

TEST_F(Controls, MouseClickNeedsPressAndReleaseInside) {
    // The button is 80 wide and its right edge is exclusive, so x = 80 is the first point outside
    // and gives no click. Leaving and coming back before the release still counts as one.
    const std::vector<MouseCase> cases = {
        {"down and up inside", {}, {40, 12}, 1},
        {"up outside", {{200, 12}}, {200, 12}, 0},
        {"out and back in", {{200, 12}, {10, 5}}, {10, 5}, 1},
        {"up just past the right edge", {{80, 12}}, {80, 12}, 0},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND b = makeButton();
        ASSERT_TRUE(b);
        seen().clear();
        screen->injectMouseMove(screenPoint(b, 40, 12));
        screen->injectButton(1, true);
        drain();
        EXPECT_EQ(GetCapture(), b) << "the press takes the capture";
        EXPECT_EQ(GetFocus(), b) << "the press takes the focus";
        // Bit 0x0004 of the button's state is set while it looks pressed.
        EXPECT_TRUE(SendMessageA(b, BM_GETSTATE, 0, 0) & 0x0004) << "pressed while held inside";
        for (POINT p : c.movesAfterDown) {
            screen->injectMouseMove(screenPoint(b, p.x, p.y));
            drain();
            // Being pressed follows the pointer in both directions: out at (200, 12) the bit
            // clears, back at (10, 5) it is set again. The button hears of moves outside itself
            // because it holds the capture.
            RECT rc;
            GetClientRect(b, &rc);
            EXPECT_EQ((SendMessageA(b, BM_GETSTATE, 0, 0) & 0x0004) != 0, plat::PtInR(rc, p))
                << "pressed look follows the pointer";
        }
        screen->injectMouseMove(screenPoint(b, c.releaseAt.x, c.releaseAt.y));
        screen->injectButton(1, false);
        drain();
        EXPECT_EQ(clicks(b), c.expectedClicks);
        // Equal to the button's own count, so a press or release sends no other command.
        EXPECT_EQ(allCommands(), c.expectedClicks);
        EXPECT_EQ(GetCapture(), nullptr) << "the release gives the capture back";
        EXPECT_FALSE(SendMessageA(b, BM_GETSTATE, 0, 0) & 0x0004);
        DestroyWindow(b);
    }
}

TEST_F(Controls, SpaceClicksOnReleaseAndBmClickClicks) {
    HWND b = makeButton();
    SetFocus(b);
    drain();
    seen().clear();
    // The key goes down and is delivered on its own, so that the state between press and release
    // can be looked at.
    screen->injectKey(VK_SPACE, true);
    drain();
    EXPECT_EQ(clicks(b), 0) << "no click before the key comes up";
    EXPECT_TRUE(SendMessageA(b, BM_GETSTATE, 0, 0) & 0x0004);
    screen->injectKey(VK_SPACE, false);
    drain();
    EXPECT_EQ(clicks(b), 1);
    EXPECT_FALSE(SendMessageA(b, BM_GETSTATE, 0, 0) & 0x0004);

    // Space pressed, focus moved away, Space released: nothing.
    HWND other = makeButton(BS_PUSHBUTTON, 101);
    seen().clear();
    screen->injectKey(VK_SPACE, true);
    drain();
    // The release now goes to the other button, which saw no press, and the first one has lost the
    // focus. Neither may click.
    SetFocus(other);
    screen->injectKey(VK_SPACE, false);
    drain();
    EXPECT_EQ(allCommands(), 0);

    seen().clear();
    // BM_CLICK works without the focus and without a drain: the parent has been told by the time
    // the call returns.
    SendMessageA(b, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks(b), 1);
    EnableWindow(b, FALSE);
    SendMessageA(b, BM_CLICK, 0, 0);
    // The record was not cleared, so the count stays at the one click made before disabling.
    EXPECT_EQ(clicks(b), 1) << "a disabled button does not click";
}

// The click's notification ends the dialog: the parent and the button are
// destroyed while the button is still inside its own handler.
TEST_F(Controls, ClickThatDestroysTheParentIsSurvived) {
    enum class How { Mouse, Space, Message };
    for (How how : {How::Mouse, How::Space, How::Message}) {
        SCOPED_TRACE(static_cast<int>(how));
        // The round before destroyed the parent, so it has to be made again before a button can be
        // put on it.
        if (!IsWindow(parent)) parent = makeTopLevel(100, 100, 400, 300);
        HWND b = makeButton();
        // Taken after the button was made, so the count includes it and must be one lower once it
        // is gone.
        const std::size_t liveBefore = plat::ControlInstances<plat::PushButton>::liveCount();
        int commands = 0;
        // Destroying the parent destroys its children, so the button's window ends while the
        // button is still sending this notification. The handler holds a local counter by
        // reference, so it is removed at the end of the round.
        overrides()[parent] = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
            if (msg != WM_COMMAND) return false;
            ++commands;
            DestroyWindow(h);
            *r = 0;
            return true;
        };
        switch (how) {
            case How::Mouse:
                screen->injectMouseMove(screenPoint(b, 30, 10));
                // Press and release are queued together and delivered by one drain, so the release
                // ends the window while the button holds the capture. The later check that nobody
                // has the capture covers this.
                screen->injectButton(1, true);
                screen->injectButton(1, false);
                drain();
                break;
            case How::Space:
                SetFocus(b);
                screen->injectKey(VK_SPACE, true);
                screen->injectKey(VK_SPACE, false);
                drain();
                break;
            case How::Message: SendMessageA(b, BM_CLICK, 0, 0); break;
        }
        EXPECT_EQ(commands, 1);
        EXPECT_FALSE(IsWindow(b));
        EXPECT_FALSE(IsWindow(parent));
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(plat::ControlInstances<plat::PushButton>::liveCount(), liveBefore - 1)
            << "the destroyed button's state is released";
        overrides().clear();
    }
}

TEST_F(Controls, DialogCodeFollowsTheButtonStyle) {
    HWND b = makeButton(BS_PUSHBUTTON);
    EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    SendMessageA(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    // Only the bits under BS_TYPEMASK may change. Replacing the whole style would lose WS_TABSTOP,
    // which the next line looks for.
    EXPECT_EQ(GetWindowLongPtrA(b, GWL_STYLE) & BS_TYPEMASK, static_cast<LONG_PTR>(BS_DEFPUSHBUTTON));
    EXPECT_TRUE(GetWindowLongPtrA(b, GWL_STYLE) & WS_TABSTOP) << "other style bits are kept";
    SendMessageA(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
}

// ---- push button: the look ----------------------------------------------------------------

TEST_F(Controls, DefaultButtonHasBlackOuterFrameAndSwitchesWithBmSetStyle) {
    HWND plain = makeButton(BS_PUSHBUTTON, 100);
    // Same size as the plain button, 80 by 24, so (79, 23) is the bottom right pixel of both.
    HWND def = makeControl("Button", WS_TABSTOP | BS_DEFPUSHBUTTON, "&OK", RECT{120, 20, 200, 44}, 101);
    drain();
    EXPECT_EQ(pixel(def, 0, 0), kBlack);
    EXPECT_EQ(pixel(def, 79, 23), kBlack);
    EXPECT_EQ(pixel(def, 1, 1), kWhite) << "the bevel sits inside the black frame";
    EXPECT_EQ(pixel(plain, 0, 0), kWhite);
    EXPECT_EQ(pixel(plain, 79, 23), 0x404040u);

    // The two styles are swapped, so both directions of the repaint are checked: the frame appears
    // on one button and goes from the other.
    SendMessageA(plain, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    SendMessageA(def, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    drain();
    EXPECT_EQ(pixel(plain, 0, 0), kBlack);
    EXPECT_EQ(pixel(def, 0, 0), kWhite);
}

TEST_F(Controls, FocusedButtonShowsDottedRectangleInsetFour) {
    HWND a = makeButton(BS_PUSHBUTTON, 100);
    HWND b = makeControl("Button", WS_TABSTOP, "&Go", RECT{120, 20, 200, 44}, 101);
    SetFocus(a);
    drain();
    // Steps over every second x from 4 to 74 along row 4, which makes 36 places. The rectangle is
    // inset by 4, so it ends before x = 76.
    auto dotsOnTopEdge = [&](HWND h) {
        int n = 0;
        for (int x = 4; x < 76; x += 2) n += pixel(h, x, 4) == kFocusDot;
        return n;
    };
    EXPECT_EQ(dotsOnTopEdge(a), 36);
    EXPECT_EQ(pixel(a, 5, 4), kFace) << "dotted, not solid";
    EXPECT_EQ(dotsOnTopEdge(b), 0);
    SetFocus(b);
    drain();
    EXPECT_EQ(dotsOnTopEdge(a), 0) << "losing the focus repaints";
    EXPECT_EQ(dotsOnTopEdge(b), 36);
}

TEST_F(Controls, PressedButtonLooksSunkenAndItsLabelMoves) {
    HWND b = makeButton();
    drain();
    // The inner bevel of a raised button has the face colour, which lets this pixel tell raised
    // from pressed, where it turns to the shadow colour.
    EXPECT_EQ(pixel(b, 1, 1), kFace) << "inner bevel of a raised button";
    screen->injectMouseMove(screenPoint(b, 40, 12));
    screen->injectButton(1, true);
    drain();
    EXPECT_EQ(pixel(b, 0, 0), kBlack);
    EXPECT_EQ(pixel(b, 1, 1), kShadow);
    // The label's ink, away from the frames, moves one pixel down-right.
    auto labelBox = [&]() {
        // 1000 lies beyond the button, so the first inked pixel sets left and top; right and
        // bottom are not filled in.
        RECT box{1000, 1000, -1, -1};
        for (int y = 6; y < 18; ++y)
            for (int x = 6; x < 74; ++x) {
                std::uint32_t p = pixel(b, x, y);
                // The press gives the button the focus, so dots in the inverted face colour are
                // left out here and only the label is measured.
                if (p != kFace && p != kFocusDot) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                }
            }
        return box;
    };
    const RECT pressed = labelBox();
    // The button keeps the focus after the release, so the two measurements differ only in the
    // pressed state.
    screen->injectButton(1, false);
    drain();
    const RECT released = labelBox();
    EXPECT_EQ(pressed.left, released.left + 1);
    EXPECT_EQ(pressed.top, released.top + 1);
}

TEST_F(Controls, DisabledButtonLabelIsGreyAndEtched) {
    HWND b = makeButton();
    EnableWindow(b, FALSE);
    drain();
    bool grey = false, black = false, etch = false;
    // The area starts 4 pixels in, clear of the bevels. Their white and grey edges would otherwise
    // pass for etched text.
    for (int y = 4; y < 20; ++y)
        for (int x = 4; x < 76; ++x) {
            std::uint32_t p = pixel(b, x, y);
            grey |= p == kShadow;
            black |= p == kBlack;
            etch |= p == kWhite;
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(etch);
    EXPECT_FALSE(black) << "no normal-coloured label ink";
}

// ---- static ---------------------------------------------------------------------------------

TEST_F(Controls, LeftStaticWrapsLongTextOntoTheNextLine) {
    TEXTMETRICA tm{};
    ASSERT_TRUE(plat::FontMetrics(plat::SystemFont(), &tm));
    HWND shortText = makeControl("Static", SS_LEFT, "alpha", RECT{10, 10, 110, 70});
    HWND longText = makeControl("Static", SS_LEFT, "alpha beta gamma delta epsilon", RECT{10, 80, 110, 140});
    drain();
    // ink() gives a bottom one past the last inked row, so a single line ends at the font's height
    // or above it, and a second line must go beyond it.
    EXPECT_LE(ink(shortText).bottom, tm.tmHeight);
    EXPECT_GT(ink(longText).bottom, tm.tmHeight) << "ink on a second line";
    EXPECT_LE(ink(longText).right, 100) << "no line runs past the control";
}

TEST_F(Controls, AlignmentStylesPlaceTheLineLeftCentredOrRight) {
    HWND left = makeControl("Static", SS_LEFT, "abc", RECT{10, 10, 210, 30});
    HWND centre = makeControl("Static", SS_CENTER, "abc", RECT{10, 40, 210, 60});
    HWND right = makeControl("Static", SS_RIGHT, "abc", RECT{10, 70, 210, 90});
    drain();
    RECT l = ink(left), c = ink(centre), r = ink(right);
    // ink() gives -1 for a control with nothing drawn; this stops the test before such values are
    // compared.
    ASSERT_GT(l.right, 0);
    // The same text must be equally wide in the three controls, which shows that none of them cuts
    // it.
    const int w = l.right - l.left;
    EXPECT_LT(l.left, 3);
    // The controls are 200 wide, so centred text has its middle near x = 100.
    EXPECT_NEAR((c.left + c.right) / 2, 100, 2);
    EXPECT_GT(r.right, 196);
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(c.right - c.left, w);
    EXPECT_EQ(c.top, l.top) << "centred text stays on the top line";
}

TEST_F(Controls, CentredStaticWrapsLikeLeftOne) {
    const char* text = "alpha beta gamma delta epsilon";
    HWND left = makeControl("Static", SS_LEFT, text, RECT{10, 10, 110, 70});
    HWND centre = makeControl("Static", SS_CENTER, text, RECT{120, 10, 220, 70});
    drain();
    // Both controls are 100 wide, so the same text has to break into as many lines.
    EXPECT_EQ(ink(left).bottom, ink(centre).bottom) << "same number of lines";
}

TEST_F(Controls, PrefixAmpersandUnderlinesAndNoPrefixShowsIt) {
    HWND prefixed = makeControl("Static", SS_LEFT, "A&B", RECT{10, 10, 110, 30});
    HWND literal = makeControl("Static", SS_LEFT | SS_NOPREFIX, "A&B", RECT{10, 40, 110, 60});
    HWND doubled = makeControl("Static", SS_LEFT, "A&&B", RECT{10, 70, 110, 90});
    HWND plain = makeControl("Static", SS_LEFT, "AB", RECT{10, 100, 110, 120});
    drain();
    EXPECT_EQ(pixels(literal), pixels(doubled)) << "\"&&\" shows one '&'";
    EXPECT_LT(ink(prefixed).right, ink(literal).right) << "the marker takes no room";
    // The prefixed label is the plain one plus one underline row below it.
    RECT rc;
    GetClientRect(plain, &rc);
    // The break leaves a row at its first differing pixel, so each row is listed once however long
    // the underline is.
    std::vector<int> differingRows;
    for (int y = 0; y < rc.bottom; ++y)
        for (int x = 0; x < rc.right; ++x)
            if (pixel(prefixed, x, y) != pixel(plain, x, y)) {
                differingRows.push_back(y);
                break;
            }
    ASSERT_EQ(differingRows.size(), 1u) << "exactly one underline row";
    // The bottom of the ink is exclusive, so bottom - 1 is the last row with letter ink and the
    // underline may lie there or lower.
    EXPECT_GE(differingRows[0], ink(plain).bottom - 1) << "the underline runs along the baseline";
}

TEST_F(Controls, TextChangeAndFontChangeRepaint) {
    HWND s = makeControl("Static", SS_LEFT, "i", RECT{10, 10, 210, 60});
    drain();
    const RECT before = ink(s);
    SetWindowTextA(s, "WWWW");
    drain();
    EXPECT_GT(ink(s).right, before.right);

    HFONT big = plat::CreateFontHandle("宋体", 28, 400, false);
    ASSERT_TRUE(big);
    // Measured with the new text already in place, so only the font differs between the two
    // heights.
    const RECT small = ink(s);
    SendMessageA(s, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(s, WM_GETFONT, 0, 0)), big);
    drain();
    EXPECT_GT(ink(s).bottom - ink(s).top, small.bottom - small.top);
    // The control is destroyed before the font it uses, and the test itself deletes the font it
    // created.
    DestroyWindow(s);
    DeleteFont(big);
}

TEST_F(Controls, StaticsDoNotTakeTheFocusOnAClick) {
    HWND b = makeButton();
    HWND s = makeControl("Static", SS_LEFT, "label", RECT{10, 60, 110, 80});
    SetFocus(b);
    // The dialog code marks the control as static; the click after it checks that the mouse leaves
    // the focus on the button too.
    EXPECT_EQ(SendMessageA(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    screen->injectMouseMove(screenPoint(s, 5, 5));
    screen->injectButton(1, true);
    screen->injectButton(1, false);
    drain();
    EXPECT_EQ(GetFocus(), b);
}

// A 16 x 16 32-bit icon, top half red and bottom half blue, as an .ico image.
std::vector<std::uint8_t> twoColourIcon() {
    std::vector<std::uint8_t> d;
    // Values go in low byte first, as the format wants: 1128, which is 0x468, becomes 68 04 00 00.
    auto u16 = [&](unsigned v) {
        d.push_back(static_cast<std::uint8_t>(v));
        d.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // The colour image takes 1024 bytes. The mask has one bit per pixel, and its rows are padded
    // to 4 bytes, so 16 rows take 64.
    const unsigned pixelBytes = 16 * 16 * 4, maskBytes = 16 * 4;
    u16(0), u16(1), u16(1);  // directory
    d.push_back(16), d.push_back(16), d.push_back(0), d.push_back(0);
    // The image is 40 + 1024 + 64 = 1128 bytes long and starts at 22, behind the 6-byte directory
    // and this 16-byte entry.
    u16(1), u16(32), u32(40 + pixelBytes + maskBytes), u32(22);  // entry
    // The header gives a height of 32 for an icon 16 high, because it counts the colour rows and
    // the mask rows together.
    u32(40), u32(16), u32(32), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int row = 0; row < 16; ++row) {  // bottom row first
        bool bottomHalf = row < 8;
        for (int x = 0; x < 16; ++x) {
            d.push_back(bottomHalf ? 255 : 0);  // B
            d.push_back(0);                     // G
            d.push_back(bottomHalf ? 0 : 255);  // R
            d.push_back(255);                   // A
        }
    }
    // Zero mask bits leave the picture opaque; the alpha bytes above say the same.
    d.insert(d.end(), maskBytes, 0);
    return d;
}

TEST_F(Controls, IconStaticDrawsItsIconAtNaturalSize) {
    const auto ico = twoColourIcon();
    std::string error;
    HICON icon = plat::CreateIconFromIcoData(ico.data(), ico.size(), 16, 16, &error);
    ASSERT_TRUE(icon) << error;
    HWND s = makeControl("Static", SS_ICON, "#128", RECT{10, 10, 50, 50});
    // The message returns the icon held before. Zero means there was none, so the "#128" text had
    // set none.
    EXPECT_EQ(SendMessageA(s, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0), 0);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(s, STM_GETICON, 0, 0)), icon);
    drain();
    RECT rc;
    GetClientRect(s, &rc);
    // The control was made 40 by 40 and shrinks to the icon's size.
    EXPECT_EQ(rc.right, 16);
    EXPECT_EQ(rc.bottom, 16);
    EXPECT_EQ(pixel(s, 0, 0), 0xFF0000u);
    // Row 7 is the last red one and row 8 the first blue one, so these corners catch an icon drawn
    // upside down or shifted.
    EXPECT_EQ(pixel(s, 15, 7), 0xFF0000u);
    EXPECT_EQ(pixel(s, 0, 8), 0x0000FFu);
    EXPECT_EQ(pixel(s, 15, 15), 0x0000FFu);
    // x = 26 is the first pixel right of the shrunken control, and it would lie inside the 40
    // pixels first asked for.
    EXPECT_EQ(screen->surface(parent)->pixel(10 + 16, 10), kFace) << "nothing beyond the icon";
    // The control goes first, since it still refers to the icon; the test then destroys the icon
    // it created.
    DestroyWindow(s);
    DestroyIcon(icon);
}

TEST_F(Controls, IconStaticWithoutIconDrawsNothing) {
    HWND s = makeControl("Static", SS_ICON, "#999", RECT{10, 10, 42, 42});
    drain();
    // Mark the control's pixels, then let it repaint itself alone.
    HDC dc = GetDC(s);
    plat::FillSolid(dc, RECT{0, 0, 32, 32}, RGB(0, 255, 0));
    ReleaseDC(s, dc);
    // TRUE asks for the background to be erased as well, so the green must outlast both the erase
    // and the paint.
    InvalidateRect(s, nullptr, TRUE);
    drain();
    EXPECT_EQ(pixel(s, 0, 0), 0x00FF00u);
    EXPECT_EQ(pixel(s, 31, 31), 0x00FF00u);
}

}  // namespace
