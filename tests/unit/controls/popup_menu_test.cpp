// The system-menu popup on the in-memory screen: keyboard and mouse
// choices, cancelling, where it opens, how it looks, and that it always
// ends (quit, owner destroyed) and gives the capture back.
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/support/WindowTestSupport.h"
#include "platform/controls/Controls.h"
#include "platform/controls/PopupMenu.h"
#include "platform/signal/StopSignals.h"

using testsupport::MemoryScreenTest;
using testsupport::overrides;
using testsupport::seen;

namespace {

// Runs the system menu from start to finish by queueing input first and then calling the menu
// runner, which returns only once the menu has ended, with the chosen item's id or 0 for a cancel.
// The fixture gives each test an owner window, its system menu with two more entries, and a timer
// that posts a quit if a loop does not end. After a run the tests look at the result, at popup
// windows left over and at who holds the capture. Placement and drawing are checked on a PopupMenu
// object made directly, without the runner.
constexpr UINT_PTR kAbout = 0x0010;
constexpr std::uint32_t kMenuFace = 0xD4D0C8;
constexpr std::uint32_t kHighlight = 0x0A246A;

// A timer callback gets no user pointer, so the flag it shares with the fixture is a static. It
// outlives a test, which is why SetUp clears it.
bool& watchdogFired() {
    static bool fired = false;
    return fired;
}

// A broken menu loop would wait for input forever; the quit it posts ends
// any loop that honours WM_QUIT, and the test then fails instead of hanging.
void Watchdog(HWND, UINT, UINT_PTR, DWORD) {
    watchdogFired() = true;
    PostQuitMessage(99);
}

class PopupMenuTest : public MemoryScreenTest {
protected:
    void SetUp() override {
        MemoryScreenTest::SetUp();
        plat::InstallMenuRunner();
        // The second call makes every test here run on a runner installed twice, so repeated
        // installation has to leave a working one.
        plat::InstallMenuRunner();
        owner = makeTopLevel(100, 100, 400, 300);
        menu = GetSystemMenu(owner, FALSE);
        // A fatal failure here skips the test body but not TearDown, which then finds watchdog
        // still 0.
        ASSERT_TRUE(menu);
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, kAbout, "关于 Pelmora(&A)...");
        watchdogFired() = false;
        // Without a window SetTimer picks the id itself, so the returned value is the one to kill.
        // The 3 seconds cover a whole test with all its cases, not a single run.
        watchdog = SetTimer(nullptr, 0, 3000, &Watchdog);
    }
    void TearDown() override {
        KillTimer(nullptr, watchdog);
        EXPECT_FALSE(watchdogFired()) << "the menu did not end by itself";
        MemoryScreenTest::TearDown();
    }

    void key(UINT vk) {
        screen->injectKey(vk, true);
        screen->injectKey(vk, false);
    }
    // Calls the runner directly, with no system command before it. It blocks, so whatever the menu
    // is to react to must be queued or posted beforehand.
    UINT_PTR open(HWND w, HMENU m, POINT at = POINT{150, 150}) {
        return plat::WindowSystem::instance().menus().run(w, m, at);
    }
    // The handle must be one the menu table knows, because the result of the lookup is
    // dereferenced directly.
    const plat::Menu& menuOf(HMENU m) { return *plat::WindowSystem::instance().menus().find(m); }
    // Counts top-level windows of class "#32768", the class name Win32 gives to menu windows.
    int popups() const {
        int n = 0;
        for (HWND t : plat::WindowSystem::instance().tree().topLevels()) {
            const plat::Window* w = plat::WindowSystem::instance().tree().find(t);
            n += w && w->className == "#32768";
        }
        return n;
    }
    // The Escape injected after a case's own input must still be waiting:
    // the menu ended where the case says, not by eating later input.
    bool trailingEscapeReachedOwner() {
        // Cleared first, so that only what the drain dispatches counts. The drain also empties the
        // queue, and the next case starts without left-over keys.
        seen().clear();
        drain();
        return std::any_of(seen().begin(), seen().end(),
                           [&](const auto& s) { return s.hwnd == owner && s.msg == WM_KEYDOWN && s.wp == VK_ESCAPE; });
    }
    // Item rectangles are relative to the popup's client area, while mouse input is in screen
    // coordinates. An item from 0 to 20 in a client area starting at 153 has its centre at 153 +
    // 10 = 163.
    POINT centreOf(const plat::PopupMenuGeometry& g, std::size_t item) const {
        const RECT& r = g.items.at(item);
        return POINT{g.client.left + (r.left + r.right) / 2, g.client.top + (r.top + r.bottom) / 2};
    }

    HWND owner = nullptr;
    HMENU menu = nullptr;
    UINT_PTR watchdog = 0;
};

struct KeyCase {
    const char* name;
    std::vector<UINT> keys;
    UINT_PTR expected;
};

// Items: 移动(&M), separator, 关闭(&C)\tAlt+F4, separator, 关于 Pelmora(&A)...
TEST_F(PopupMenuTest, KeysMoveTheHighlightAndChoose) {
    // The highlight starts on item 0. Down goes 0, 2, 4 and then back to 0, as 1 and 3 are
    // separators; Up from 0 lands on 4. After a letter of no item, Enter still chooses item 0,
    // which shows that the highlight did not move.
    const std::vector<KeyCase> cases = {
        {"enter chooses the first item", {VK_RETURN}, SC_MOVE},
        {"down skips the separator", {VK_DOWN, VK_RETURN}, SC_CLOSE},
        {"down twice", {VK_DOWN, VK_DOWN, VK_RETURN}, kAbout},
        {"down wraps to the top", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, SC_MOVE},
        {"up wraps to the bottom", {VK_UP, VK_RETURN}, kAbout},
        {"end", {VK_END, VK_RETURN}, kAbout},
        {"access key A", {'A'}, kAbout},
        {"access key C", {'C'}, SC_CLOSE},
        {"a letter of no item", {'Z', VK_RETURN}, SC_MOVE},
        {"escape", {VK_ESCAPE}, 0},
        {"alt alone", {VK_MENU}, 0},
        {"down then escape", {VK_DOWN, VK_ESCAPE}, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the menu a previous holder to hand the capture back to.
        SetCapture(owner);
        for (UINT k : c.keys) key(k);
        // Also ends a menu that ignored the case's own keys: it then returns 0 instead of waiting
        // for the watchdog.
        key(VK_ESCAPE);
        EXPECT_EQ(open(owner, menu), c.expected);
        EXPECT_EQ(popups(), 0) << "the popup is gone";
        EXPECT_EQ(GetCapture(), owner) << "the capture is back with its holder";
        EXPECT_TRUE(trailingEscapeReachedOwner());
    }
}

TEST_F(PopupMenuTest, GrayedItemsAreSkippedAndAccessKeysIgnoreCase) {
    HWND other = makeTopLevel(500, 100, 300, 200);
    HMENU m = GetSystemMenu(other, FALSE);
    AppendMenuA(m, MF_STRING | MF_GRAYED, 0x20, "&Grayed");
    AppendMenuA(m, MF_STRING, 0x30, "&zeta");
    // Items: Move, separator, Close, Grayed (grayed), zeta.
    const std::vector<KeyCase> cases = {
        {"down skips the grayed item", {VK_DOWN, VK_DOWN, VK_RETURN}, 0x30},
        {"up from the top skips it too", {VK_UP, VK_UP, VK_RETURN}, SC_CLOSE},
        {"a grayed item's key does nothing", {'G', VK_RETURN}, SC_MOVE},
        {"lower-case key text", {'Z'}, 0x30},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (UINT k : c.keys) key(k);
        key(VK_ESCAPE);
        EXPECT_EQ(open(other, m), c.expected);
        // Removes the trailing Escape, which would otherwise cancel the next case's menu at once.
        drain();
    }
    EXPECT_EQ(popups(), 0);
}

TEST_F(PopupMenuTest, NoPreviousCaptureLeavesNone) {
    ASSERT_EQ(GetCapture(), nullptr);
    key(VK_RETURN);
    EXPECT_EQ(open(owner, menu), SC_MOVE);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PopupMenuTest, MouseChoosesHoversAndCancelsOutside) {
    const POINT at{150, 150};
    // The layout is computed before a popup exists, from the same menu and point the runner gets
    // below, so the centres match where the items will appear.
    const plat::PopupMenuGeometry g = plat::PopupMenuLayout(menuOf(menu), at);
    ASSERT_EQ(g.items.size(), 5u);
    struct MouseCase {
        const char* name;
        std::vector<POINT> moves;
        bool click;  // left press and release at the last move
        std::vector<UINT> keysAfter;
        UINT_PTR expected;
    };
    // A click on the separator must leave the menu open, and the Escape after it does the
    // cancelling. In the hover case the highlight follows the pointer to item 2 and then 4, and
    // Enter takes the last one.
    const std::vector<MouseCase> cases = {
        {"click on the second item", {centreOf(g, 2)}, true, {}, SC_CLOSE},
        {"click on the last item", {centreOf(g, 4)}, true, {}, kAbout},
        {"click on a separator chooses nothing", {centreOf(g, 1)}, true, {VK_ESCAPE}, 0},
        {"hover highlights", {centreOf(g, 2), centreOf(g, 4)}, false, {VK_RETURN}, kAbout},
        {"click outside cancels", {POINT{g.window.right + 40, g.window.bottom + 40}}, true, {}, 0},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetCapture(owner);
        for (POINT p : c.moves) screen->injectMouseMove(p);
        if (c.click) {
            screen->injectButton(1, true);
            screen->injectButton(1, false);
        }
        for (UINT k : c.keysAfter) key(k);
        key(VK_ESCAPE);
        EXPECT_EQ(open(owner, menu, at), c.expected);
        EXPECT_EQ(popups(), 0);
        EXPECT_EQ(GetCapture(), owner);
        EXPECT_TRUE(trailingEscapeReachedOwner());
        // Takes the pointer off the spot where the next popup opens, so that the last case's
        // position cannot highlight an item there.
        screen->injectMouseMove(POINT{5, 5});
        drain();
    }
}

TEST_F(PopupMenuTest, AltSpaceOpensTheSystemMenuAndTheChoiceBecomesASystemCommand) {
    screen->injectKey(VK_MENU, true);
    screen->injectKey(VK_SPACE, true);
    screen->injectKey(VK_SPACE, false);
    screen->injectKey(VK_MENU, false);  // the Alt of Alt+Space: not "Alt alone"
    // No call to open here: the drain dispatches Alt+Space to the owner, and the menu that opens
    // takes these keys. Two Downs lead from item 0 over Close to the last item.
    key(VK_DOWN);
    key(VK_DOWN);
    key(VK_RETURN);
    drain();
    bool about = false;
    // The id can be compared exactly because 0x0010 leaves the low four bits clear, which Win32
    // keeps for itself in this message's wParam.
    for (const auto& s : seen()) about |= s.hwnd == owner && s.msg == WM_SYSCOMMAND && s.wp == kAbout;
    EXPECT_TRUE(about);
    EXPECT_EQ(popups(), 0);
    EXPECT_TRUE(IsWindow(owner));
}

TEST_F(PopupMenuTest, QuitWhileOpenCancelsAndIsPostedAgain) {
    SetCapture(owner);
    PostQuitMessage(7);
    EXPECT_EQ(open(owner, menu), 0u);
    EXPECT_EQ(popups(), 0);
    EXPECT_EQ(GetCapture(), owner);
    MSG m{};
    // The menu's loop took the quit to end itself, so it must post it again or the loop outside
    // would never learn of it. The code 7 must survive, and it differs from the watchdog's 99.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(PopupMenuTest, OwnerDestroyedWhileOpenCancels) {
    constexpr UINT kDie = WM_USER + 5;
    overrides()[owner] = [](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (msg != kDie) return false;
        DestroyWindow(h);
        *r = 0;
        return true;
    };
    SetCapture(owner);
    // Posted, not sent: a sent message would destroy the owner before the menu opens. This way the
    // handler runs from the menu's own loop.
    PostMessageA(owner, kDie, 0, 0);
    EXPECT_EQ(open(owner, menu), 0u);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_EQ(popups(), 0);
    // The previous holder is gone, so there is no window to give the capture back to.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PopupMenuTest, AStopSignalWhileOpenCancelsAndGivesTheCaptureBack) {
    constexpr UINT kSignal = WM_USER + 6;
    plat::StopSignals::resetForTest();
    {
        // Caught by the platform's start-up; delivered while the menu's own
        // loop runs, as a kill would be.
        overrides()[owner] = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
            if (msg != kSignal) return false;
            // raise returns only after the handler has run. Without a handler installed, SIGTERM
            // would end the test process here.
            raise(SIGTERM);
            *r = 0;
            return true;
        };
        SetCapture(owner);
        PostMessageA(owner, kSignal, 0, 0);
        EXPECT_EQ(open(owner, menu), 0u);
        EXPECT_EQ(plat::StopSignals::received(), SIGTERM);
    }
    EXPECT_EQ(popups(), 0);
    EXPECT_EQ(GetCapture(), owner);
    EXPECT_TRUE(IsWindow(owner));
    plat::StopSignals::resetForTest();
}

TEST_F(PopupMenuTest, OpensAtThePointAndStaysInsideTheWorkArea) {
    screen->setWorkArea(RECT{0, 0, 1024, 728});
    const RECT wa{0, 0, 1024, 728};
    struct PlaceCase {
        POINT at;
        bool startsAtPoint;
    };
    // The point at x 1020 leaves 4 pixels to the right edge and the one at y 720 leaves 8 to the
    // bottom, so the popup has to move. For such points only staying inside is required, not a
    // certain position.
    const std::vector<PlaceCase> cases = {
        {{150, 150}, true}, {{1020, 100}, false}, {{100, 720}, false}, {{1023, 727}, false}, {{-50, -50}, false}};
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at.x << "," << c.at.y);
        plat::PopupMenu popup(owner, menuOf(menu), c.at);
        ASSERT_TRUE(IsWindow(popup.window()));
        RECT r;
        GetWindowRect(popup.window(), &r);
        EXPECT_EQ(r.left, popup.geometry().window.left);
        EXPECT_EQ(r.top, popup.geometry().window.top);
        EXPECT_GE(r.left, wa.left);
        EXPECT_GE(r.top, wa.top);
        EXPECT_LE(r.right, wa.right);
        EXPECT_LE(r.bottom, wa.bottom);
        if (c.startsAtPoint) {
            EXPECT_EQ(r.left, c.at.x);
            EXPECT_EQ(r.top, c.at.y);
        }
        EXPECT_NE(GetActiveWindow(), popup.window()) << "the popup does not take the activation";
    }
    EXPECT_EQ(popups(), 0) << "destroyed with its object";
}

TEST_F(PopupMenuTest, DrawsHighlightSeparatorShortcutAndGrayedItems) {
    AppendMenuA(menu, MF_STRING | MF_GRAYED, 0x20, "&Grayed");
    plat::PopupMenu popup(owner, menuOf(menu), POINT{150, 150});
    ASSERT_TRUE(IsWindow(popup.window()));
    EXPECT_EQ(popup.highlighted(), 0);
    const plat::Surface* s = screen->surface(popup.window());
    ASSERT_TRUE(s);
    const auto& items = popup.geometry().items;
    auto count = [&](const RECT& r, std::uint32_t colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += s->pixel(x, y) == colour;
        return n;
    };
    // Gives -1 when the colour does not occur, so a missing shortcut fails the check on its right
    // edge.
    auto rightmost = [&](const RECT& r, std::uint32_t colour) {
        int best = -1;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (s->pixel(x, y) == colour) best = std::max(best, x);
        return best;
    };
    // The highlighted first item: highlight colour with white text.
    EXPECT_EQ(s->pixel(items[0].left + 1, items[0].top + 1), kHighlight);
    EXPECT_GT(count(items[0], 0xFFFFFF), 0);
    EXPECT_EQ(count(items[0], 0x000000), 0);
    // An ordinary item: menu face, black text, its shortcut right-aligned.
    EXPECT_EQ(s->pixel(items[2].left + 1, items[2].top + 1), kMenuFace);
    EXPECT_GT(count(items[2], 0x000000), 0);
    EXPECT_GE(rightmost(items[2], 0x000000), items[2].right - 26);
    EXPECT_LT(rightmost(items[4], 0x000000), items[2].right - 26) << "no shortcut, no ink at the right";
    // A separator: an etched line, shadow over highlight.
    EXPECT_GT(count(items[1], 0x808080), (items[1].right - items[1].left) / 2);
    // Each colour must fill more than half the width: for an item 100 pixels wide, at least 51
    // pixels of each.
    EXPECT_GT(count(items[1], 0xFFFFFF), (items[1].right - items[1].left) / 2);
    // A grayed item: grey text, none black.
    EXPECT_GT(count(items[5], 0x808080), 0);
    EXPECT_EQ(count(items[5], 0x000000), 0);
}

TEST_F(PopupMenuTest, AccessKeyParsing) {
    struct Case {
        const char* text;
        int key;
    };
    // A doubled ampersand is a literal one and is passed over as a pair, so "Save && &Quit" gives
    // Q. Parsing stops at the tab, where the shortcut text begins, and a key is returned in upper
    // case.
    const std::vector<Case> cases = {
        {"移动(&M)", 'M'}, {"关闭(&C)\tAlt+F4", 'C'}, {"&about", 'A'}, {"Save && &Quit", 'Q'},
        {"no key", 0},     {"trailing &", 0},         {"a\t&B", 0},    {"&&", 0}};
    for (const Case& c : cases) EXPECT_EQ(plat::MenuAccessKey(c.text), c.key) << c.text;
}

}  // namespace
