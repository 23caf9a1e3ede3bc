// The window system's core on the in-memory screen: handles, the queue's
// order, paint and timers, pointer routing, confinement and the cursor.
#include <algorithm>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/unit/support/ThreadSupport.h"
#include "tests/unit/support/WindowTestSupport.h"

using testsupport::MemoryScreenTest;
using testsupport::seen;
using testsupport::overrides;

namespace {

constexpr UINT WM_APP_PING = WM_USER + 77;

class WindowCore : public MemoryScreenTest {};

TEST_F(WindowCore, DestroyedHandleStaysInvalidAndIsNotReused) {
    HWND a = makeTopLevel(10, 10, 200, 100);
    HWND child = makeChild(a, 5, 5, 20, 20);
    ASSERT_TRUE(IsWindow(a));
    ASSERT_TRUE(IsWindow(child));
    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(child)) << "children go with their parent";
    // Calls on the dead handle fail without effect.
    RECT r{1, 2, 3, 4};
    // The rectangle is filled beforehand, so the 1 still in `left` shows that the failed call
    // wrote nothing there.
    EXPECT_FALSE(GetWindowRect(a, &r));
    EXPECT_EQ(r.left, 1);
    EXPECT_FALSE(PostMessageA(a, WM_APP_PING, 0, 0));
    EXPECT_EQ(SendMessageA(a, WM_APP_PING, 0, 0), 0);
    EXPECT_EQ(SetTimer(a, 2, 10, nullptr), 0u);
    EXPECT_EQ(GetDC(a), nullptr);
    EXPECT_FALSE(DestroyWindow(a));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234)));
    // Making and destroying many windows gives a freed handle value every chance to come round
    // again. If one did, a handle kept too long would quietly reach a stranger's window.
    for (int i = 0; i < 50; ++i) {
        HWND b = makeTopLevel(0, 0, 10, 10);
        EXPECT_NE(b, a);
        EXPECT_NE(b, child);
        DestroyWindow(b);
    }
}

TEST_F(WindowCore, ChildrenAreDestroyedBeforeTheirParentFinishes) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    HWND c = makeChild(a, 0, 0, 10, 10);
    seen().clear();
    DestroyWindow(a);
    std::vector<std::pair<HWND, UINT>> order;
    for (auto& s : seen())
        if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) order.push_back({s.hwnd, s.msg});
    // The parent hears WM_DESTROY while its child still exists, and WM_NCDESTROY after the child
    // is finished. A window can therefore still use its children in WM_DESTROY, and knows them
    // gone by its last message.
    std::vector<std::pair<HWND, UINT>> expected = {
        {a, WM_DESTROY}, {c, WM_DESTROY}, {c, WM_NCDESTROY}, {a, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
}

TEST_F(WindowCore, RectanglesAndMappingIncludeTheFrame) {
    HWND a = makeTopLevel(100, 50, 300, 200);
    RECT wr, cr;
    GetWindowRect(a, &wr);
    GetClientRect(a, &cr);
    EXPECT_EQ(wr.left, 100);
    EXPECT_EQ(wr.top, 50);
    EXPECT_EQ(wr.right, 400);
    EXPECT_EQ(wr.bottom, 250);
    // The frame takes 3 on the left, right and bottom and 22 at the top, so the client area is 300
    // - 6 = 294 wide and 200 - 25 = 175 high.
    EXPECT_EQ(cr.right, 300 - 6);
    EXPECT_EQ(cr.bottom, 200 - 25);
    POINT p{0, 0};
    ClientToScreen(a, &p);
    EXPECT_EQ(p.x, 103);
    EXPECT_EQ(p.y, 72);
    // A child is placed from its parent's client origin, not from the window corner: 103 + 10 =
    // 113 and 72 + 20 = 92. It has no frame of its own, so its client origin is that same point,
    // as the mapping back to (0, 0) shows.
    HWND c = makeChild(a, 10, 20, 30, 40);
    GetWindowRect(c, &wr);
    EXPECT_EQ(wr.left, 113);
    EXPECT_EQ(wr.top, 92);
    POINT q{113, 92};
    ScreenToClient(c, &q);
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 0);
}

// A window manager that frames a window anew (another theme, a frame it
// only tells once the window is shown) leaves the client area where it is:
// the window rectangle grows around it, and moves over the new caption
// arrive with negative client y.
TEST_F(WindowCore, ChangedFrameExtentsKeepTheClientAreaAndMoveTheWindowRectangle) {
    HWND a = makeTopLevel(100, 50, 300, 200);  // frame 3, 22, 3, 3: client origin (103, 72), 294 x 175
    drain();
    // The extents are given as left, top, right, bottom. With {5, 30, 6, 7} the client area stays
    // at (103, 72) and the window rectangle becomes 98, 42 to 403, 254.
    struct Case {
        const char* what;
        plat::FrameExtents frame;
    } const cases[] = {
        {"thicker, with a taller caption", {5, 30, 6, 7}},
        {"no frame at all", {0, 0, 0, 0}},
        {"back to the first", {3, 22, 3, 3}},
    };
    // The cases run on one window, each starting from the frame the one before left. An error in
    // keeping the client area still would add up and show by the last row, which has the first
    // frame again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::InputEvent ev;
        ev.type = plat::InputType::FrameChanged;
        ev.window = a;
        ev.frame = c.frame;
        screen->injectEvent(ev);
        drain();
        POINT origin{0, 0};
        ClientToScreen(a, &origin);
        EXPECT_EQ(origin.x, 103);
        EXPECT_EQ(origin.y, 72);
        RECT cr{}, wr{};
        GetClientRect(a, &cr);
        EXPECT_EQ(cr.right, 294);
        EXPECT_EQ(cr.bottom, 175);
        GetWindowRect(a, &wr);
        EXPECT_EQ(wr.left, 103 - c.frame.left);
        EXPECT_EQ(wr.top, 72 - c.frame.top);
        EXPECT_EQ(wr.right, 103 + 294 + c.frame.right);
        EXPECT_EQ(wr.bottom, 72 + 175 + c.frame.bottom);
    }
    // Under the capture a move on the caption bar is above the client area.
    plat::InputEvent ev;
    ev.type = plat::InputType::FrameChanged;
    ev.window = a;
    ev.frame = plat::FrameExtents{1, 20, 1, 1};
    screen->injectEvent(ev);
    drain();
    // With a frame 20 high at the top, the window starts at y 52, so y 60 is on the caption. The
    // capture brings that move to the window as an ordinary WM_MOUSEMOVE with client y 60 - 72 =
    // -12.
    SetCapture(a);
    seen().clear();
    screen->injectMouseMove(POINT{200, 60});
    drain();
    bool moved = false;
    for (auto& s : seen())
        if (s.msg == WM_MOUSEMOVE) {
            moved = true;
            EXPECT_EQ(GET_Y_LPARAM(s.lp), 60 - 72);
        }
    EXPECT_TRUE(moved);
    ReleaseCapture();
}

TEST_F(WindowCore, NegativeSizeIsRefused) {
    // Creation fails with a null handle for a negative width as well as for a negative height, for
    // a top-level window and for a child. A class that was never registered is refused the same
    // way.
    EXPECT_EQ(makeTopLevel(0, 0, -5, 10), nullptr);
    HWND a = makeTopLevel(0, 0, 100, 100);
    EXPECT_EQ(makeChild(a, 0, 0, 10, -1), nullptr);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowCore, SentMessagesRunAtOnceAndPostedOnesInOrder) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    seen().clear();
    PostMessageA(a, WM_APP_PING, 1, 0);
    PostMessageA(a, WM_APP_PING, 2, 0);
    // Sent last but handled first: the two pings posted before it stay in the queue until the
    // drain, which then takes them in the order they were posted.
    SendMessageA(a, WM_APP_PING, 3, 0);
    ASSERT_EQ(seen().size(), 1u) << "a sent message is handled before the call returns";
    EXPECT_EQ(seen()[0].wp, 3u);
    drain();
    std::vector<WPARAM> pings;
    for (auto& s : seen())
        if (s.msg == WM_APP_PING) pings.push_back(s.wp);
    EXPECT_EQ(pings, (std::vector<WPARAM>{3, 1, 2}));
}

TEST_F(WindowCore, PaintAndTimerComeOnlyWhenNothingElseWaits) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    // The four are set up in nearly the reverse of the order they must come out in, timer and
    // paint first, then the post and the key. Arrival alone cannot give the expected order.
    SetTimer(a, 2, 1, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the timer is due
    InvalidateRect(a, nullptr, TRUE);
    PostMessageA(a, WM_APP_PING, 0, 0);
    screen->injectKey('A', true);
    MSG m;
    std::vector<UINT> order;
    // The loop stops at four messages because the timer goes on ticking and GetMessageA would
    // never run out. Dispatching matters too: the handling of WM_PAINT makes the window valid, and
    // an invalid one would be offered for painting again ahead of the timer.
    while (order.size() < 4 && GetMessageA(&m, nullptr, 0, 0)) {
        order.push_back(m.message);
        DispatchMessageA(&m);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_APP_PING, WM_KEYDOWN, WM_PAINT, WM_TIMER}));
}

TEST_F(WindowCore, OnePaintForManyInvalidations) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    seen().clear();
    // The two rectangles do not touch, so one paint has to answer for separate damage and not
    // merely for the same spot marked twice.
    RECT r1{0, 0, 10, 10}, r2{50, 50, 60, 60};
    InvalidateRect(a, &r1, FALSE);
    InvalidateRect(a, &r2, FALSE);
    drain();
    auto msgs = messagesFor(a);
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_PAINT), 1);
}

TEST_F(WindowCore, ParentPaintsBeforeChildAndInvalidatesIt) {
    HWND a = makeTopLevel(0, 0, 200, 200);
    HWND c = makeChild(a, 10, 10, 50, 50);
    drain();
    seen().clear();
    // Just the parent is invalidated here. The child, already painted by the drain above, is
    // painted again because it lies in the parent's damaged area, and it comes second so that the
    // parent cannot draw over it.
    InvalidateRect(a, nullptr, TRUE);
    drain();
    std::vector<HWND> painted;
    for (auto& s : seen())
        if (s.msg == WM_PAINT) painted.push_back(s.hwnd);
    EXPECT_EQ(painted, (std::vector<HWND>{a, c}));
}

TEST_F(WindowCore, StartingARunningTimerReplacesIt) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    SetTimer(a, 2, 10, nullptr);
    SetTimer(a, 2, 10, nullptr);
    SetTimer(a, 2, 10, nullptr);
    // A timer is known by its window and its id together: three starts with id 2 leave one timer,
    // and id 3 adds a second. Killing it works once and reports failure the next time.
    EXPECT_EQ(plat::WindowSystem::instance().timers().count(), 1u);
    SetTimer(a, 3, 10, nullptr);
    EXPECT_EQ(plat::WindowSystem::instance().timers().count(), 2u);
    EXPECT_TRUE(KillTimer(a, 3));
    EXPECT_FALSE(KillTimer(a, 3));
    // Restarting pushes the next tick one period after the restart: the
    // first start's tick (due at 200 ms) never comes. Wide margins keep a
    // slow machine from deciding the outcome.
    MSG m;
    SetTimer(a, 2, 200, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    SetTimer(a, 2, 200, nullptr);
    auto restarted = plat::Clock::now();
    // The times, counted from the first start: restarted at 150 ms, looked at from about 250 ms,
    // due at 350 ms. The first start's tick at 200 ms would be waiting by now, while the restarted
    // timer still has about 100 ms to go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bool early = false;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == WM_TIMER) early = true;
    EXPECT_FALSE(early) << "the replaced timer still ticked";
    while (GetMessageA(&m, nullptr, 0, 0) && m.message != WM_TIMER) {
    }
    EXPECT_GE(plat::Clock::now() - restarted, std::chrono::milliseconds(200));
    DestroyWindow(a);
    EXPECT_EQ(plat::WindowSystem::instance().timers().count(), 0u) << "timers die with their window";
}

TEST_F(WindowCore, TimerTicksRepeatWithTheirId) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    // The timer is started once and must tick three times without being started again. Each tick
    // carries the id 2 in wParam, which is how a window with several timers tells them apart.
    SetTimer(a, 2, 5, nullptr);
    MSG m;
    int ticks = 0;
    while (ticks < 3 && GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message == WM_TIMER) {
            EXPECT_EQ(m.hwnd, a);
            EXPECT_EQ(m.wParam, 2u);
            ++ticks;
        }
        DispatchMessageA(&m);
    }
    EXPECT_EQ(ticks, 3);
}

TEST_F(WindowCore, PointerMovesGoToTheWindowUnderThePointer) {
    HWND a = makeTopLevel(100, 100, 400, 300);  // client at (103,122)
    HWND c = makeChild(a, 0, 0, 200, 100);
    drain();
    seen().clear();
    // The child sits at its parent's client origin, so both measure from (103, 122) and this point
    // is (47, 28) in the child. The child ends at x 303 and y 222, which leaves (350, 300) to the
    // parent.
    screen->injectMouseMove(POINT{150, 150});  // over the child
    screen->injectMouseMove(POINT{350, 300});  // over the dialog itself
    screen->injectMouseMove(POINT{700, 700});  // outside: nobody
    drain();
    std::vector<testsupport::Seen> moves;
    for (auto& s : seen())
        if (s.msg == WM_MOUSEMOVE) moves.push_back(s);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].hwnd, c);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lp), 150 - 103);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lp), 150 - 122);
    EXPECT_EQ(moves[1].hwnd, a);
}

// A screen position and the client coordinates expected for it, which are negative to the left of
// or above the client area.
struct CaptureCase {
    const char* where;
    POINT screen;
    int clientX;
    int clientY;
};

TEST_F(WindowCore, CaptureRoutesEveryMoveInSignedClientCoordinates) {
    HWND a = makeTopLevel(100, 100, 400, 300);  // client origin (103,122)
    makeChild(a, 0, 0, 200, 100);
    drain();
    // The child stays in place under the first position, so a move going to a shows that the
    // capture overrules the window under the pointer.
    SetCapture(a);
    EXPECT_EQ(GetCapture(), a);
    const CaptureCase cases[] = {
        {"over the child", {150, 150}, 47, 28},
        {"over the caption", {200, 105}, 97, -17},
        {"over the left frame", {101, 200}, -2, 78},
        {"far outside", {20, 10}, -83, -112},
    };
    // Each position is measured from (103, 122) wherever it lies: the caption point (200, 105)
    // gives (97, -17), and the far one (20, 10) gives (-83, -112). Read as unsigned 16-bit values
    // these would be large positive numbers, so handlers have to use the signed macros.
    for (const auto& k : cases) {
        seen().clear();
        screen->injectMouseMove(k.screen);
        drain();
        std::vector<testsupport::Seen> moves;
        for (auto& s : seen())
            if (s.msg == WM_MOUSEMOVE) moves.push_back(s);
        ASSERT_EQ(moves.size(), 1u) << k.where;
        EXPECT_EQ(moves[0].hwnd, a) << k.where;
        EXPECT_EQ(GET_X_LPARAM(moves[0].lp), k.clientX) << k.where;
        EXPECT_EQ(GET_Y_LPARAM(moves[0].lp), k.clientY) << k.where;
    }
    EXPECT_EQ(screen->pointerCapture(), a) << "the screen routes the real pointer to the window";
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowCore, ButtonAndModifierFlagsTravelWithTheMove) {
    HWND a = makeTopLevel(0, 0, 400, 300);
    drain();
    screen->injectMouseMove(POINT{50, 50});
    // The button and the key go down between the two moves, and the last move is the one looked
    // at. Its wParam must hold both flags and nothing else.
    screen->injectButton(1, true);
    screen->injectKey(VK_SHIFT, true);
    screen->injectMouseMove(POINT{60, 60});
    drain();
    testsupport::Seen last{};
    for (auto& s : seen())
        if (s.msg == WM_MOUSEMOVE && s.hwnd == a) last = s;
    EXPECT_EQ(last.wp, static_cast<WPARAM>(MK_LBUTTON | MK_SHIFT));
}

TEST_F(WindowCore, ConfinementHoldsWarpsAndHandMovesInside) {
    RECT clip{100, 100, 300, 200};
    ClipCursor(&clip);
    struct Case {
        POINT want;
        POINT got;
    };
    // The right and bottom edges of the rectangle are outside it, so the furthest point is (299,
    // 199). Each axis is held by itself: (400, 150) becomes (299, 150) and keeps its y.
    const Case cases[] = {
        {{50, 150}, {100, 150}},  {{400, 150}, {299, 150}}, {{200, 20}, {200, 100}},
        {{200, 500}, {200, 199}}, {{0, 0}, {100, 100}},     {{150, 150}, {150, 150}},
    };
    for (const auto& k : cases) {
        SetCursorPos(k.want.x, k.want.y);
        POINT p;
        GetCursorPos(&p);
        EXPECT_EQ(p.x, k.got.x);
        EXPECT_EQ(p.y, k.got.y);
        EXPECT_EQ(screen->pointer().x, k.got.x) << "the real pointer follows";
        EXPECT_EQ(screen->pointer().y, k.got.y);
    }
    // A move by the hand is held like a warp: (900, 5) ends at (299, 100). Once the confinement is
    // lifted the same point can be reached, which shows that nothing of the old rectangle stays
    // behind.
    screen->injectMouseMove(POINT{900, 5});
    drain();
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 299);
    EXPECT_EQ(p.y, 100);
    ClipCursor(nullptr);
    EXPECT_FALSE(screen->confinement().has_value());
    SetCursorPos(900, 5);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 900);
}

TEST_F(WindowCore, ConfiningMovesAPointerThatIsOutside) {
    SetCursorPos(10, 10);
    RECT clip{100, 100, 300, 200};
    // The call itself has to bring the pointer in from (10, 10) to the nearest corner. No move or
    // warp follows that could do it instead.
    ClipCursor(&clip);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 100);
}

TEST_F(WindowCore, ARecentredPointerArrivesAsAMove) {
    HWND a = makeTopLevel(0, 0, 800, 600);
    drain();
    SetCapture(a);
    // Puts the pointer at the centre before the recording starts, so that the later warp to the
    // same place is a real motion only because the hand has pushed it to 500 in between.
    SetCursorPos(383, 200);
    drain();
    seen().clear();
    screen->injectMouseMove(POINT{500, 200});  // the hand pushes right
    SetCursorPos(383, 200);                    // the re-centring
    SetCursorPos(383, 200);                    // no motion: no message
    drain();
    std::vector<int> xs;
    // The window stands at x 0 with a frame of 3, so adding 3 gives screen positions again. The
    // warp to 383 must appear once, although it was asked for twice and the screen reports it back
    // as well.
    for (auto& s : seen())
        if (s.msg == WM_MOUSEMOVE) xs.push_back(GET_X_LPARAM(s.lp) + 3);
    EXPECT_EQ(xs, (std::vector<int>{500, 383})) << "the screen's echo of the warp is not a second move";
}

TEST_F(WindowCore, ShowCursorCountsAndHidesBelowZero) {
    EXPECT_TRUE(screen->cursorVisible());
    // The call returns the new count, and the cursor shows while that is zero or more. Three hides
    // therefore need three shows: at -2 and -1 the cursor is still hidden, and it comes back at 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_FALSE(screen->cursorVisible());
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(FALSE), -3);
    EXPECT_EQ(ShowCursor(TRUE), -2);
    EXPECT_FALSE(screen->cursorVisible());
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_TRUE(screen->cursorVisible());
    EXPECT_EQ(ShowCursor(TRUE), 1);
}

TEST_F(WindowCore, PointerStateEndsWithTheLastWindow) {
    HWND a = makeTopLevel(0, 0, 400, 300);
    SetCapture(a);
    RECT wr;
    GetWindowRect(a, &wr);
    ClipCursor(&wr);
    // Hidden twice, the count stands at -2. One step up would leave the cursor hidden, so its
    // being visible after the window has gone means that the whole count was put back.
    ShowCursor(FALSE);
    ShowCursor(FALSE);
    SetTimer(a, 2, 10, nullptr);
    DestroyWindow(a);
    // Capture, confinement and the cursor's count belong to the program and not to one window, so
    // they have to be let go when the last window does. Otherwise the real pointer would stay
    // caught with no window left to free it.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(screen->pointerCapture(), nullptr);
    EXPECT_FALSE(screen->confinement().has_value());
    EXPECT_TRUE(screen->cursorVisible());
    EXPECT_EQ(plat::WindowSystem::instance().timers().count(), 0u);
}

// One key press: whether Alt is held, whether it is an auto-repeat, and the message expected for
// the key going down.
struct KeyCase {
    const char* what;
    UINT vk;
    bool alt;
    bool repeat;
    UINT message;
};

TEST_F(WindowCore, KeysBecomeKeyOrSystemKeyMessages) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    ASSERT_EQ(GetActiveWindow(), a);
    // Alt turns a key into a system key message, and F10 is one even without it. The other
    // function key shown stays an ordinary WM_KEYDOWN.
    const KeyCase cases[] = {
        {"a letter", 'R', false, false, WM_KEYDOWN},
        {"a repeat", 'R', false, true, WM_KEYDOWN},
        {"with Alt", VK_SPACE, true, false, WM_SYSKEYDOWN},
        {"F10", VK_F10, false, false, WM_SYSKEYDOWN},
        {"F3", 0x72, false, false, WM_KEYDOWN},
    };
    for (const auto& k : cases) {
        seen().clear();
        screen->injectKey(k.vk, true, k.repeat, k.alt);
        screen->injectKey(k.vk, false, false, k.alt);
        // The messages are taken out but not dispatched, so Alt with the space bar does not open
        // the system menu in the middle of the test.
        MSG m;
        std::vector<MSG> got;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) got.push_back(m);
        ASSERT_GE(got.size(), 2u) << k.what;
        EXPECT_EQ(got[0].message, k.message) << k.what;
        EXPECT_EQ(got[0].wParam, k.vk) << k.what;
        EXPECT_EQ(got[0].hwnd, a) << k.what;
        // Bit 30 of lParam says that the key was down already, which is how a handler tells an
        // auto-repeat from a first press.
        EXPECT_EQ((got[0].lParam >> 30) & 1, k.repeat ? 1 : 0) << k.what;
    }
}

TEST_F(WindowCore, AutoRepeatGivesSeparateKeyDowns) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    screen->injectKey('H', true);
    screen->injectKey('H', true, true);
    screen->injectKey('H', true, true);
    screen->injectKey('H', false);
    MSG m;
    int downs = 0;
    // The repeats must not be folded into one message: one press and two repeats make three
    // WM_KEYDOWN, and the key going up is not counted.
    while (PeekMessageA(&m, a, 0, 0, PM_REMOVE))
        if (m.message == WM_KEYDOWN) ++downs;
    EXPECT_EQ(downs, 3);
}

TEST_F(WindowCore, AltF4AndCloseRequestCloseTheWindow) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    // Alt goes down first and the flag is set on both keys, so F4 arrives as a system key. The
    // default handling turns that into a close, and the close destroys the window.
    screen->injectKey(VK_MENU, true, false, true);
    screen->injectKey(VK_F4, true, false, true);
    drain();
    EXPECT_FALSE(IsWindow(a));
    HWND b = makeTopLevel(0, 0, 100, 100);
    drain();
    // The window manager's request to close reaches the window through the same input events as
    // keys and moves, so it takes effect when the queue is drained.
    plat::InputEvent close;
    close.type = plat::InputType::CloseRequest;
    close.window = b;
    screen->injectEvent(close);
    drain();
    EXPECT_FALSE(IsWindow(b));
}

TEST_F(WindowCore, DisablingAWindowTakesItsCaptureAway) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    SetCapture(a);
    // There is no drain between this call and the check: the capture has to be gone when
    // EnableWindow returns, not some messages later.
    EnableWindow(a, FALSE);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(a));
    EnableWindow(a, TRUE);
    EXPECT_TRUE(IsWindowEnabled(a));
}

// Made disabled, a window is disabled from the start: no input, no focus.
TEST_F(WindowCore, AWindowMadeWithWsDisabledIsDisabledUntilEnabled) {
    HWND top = makeTopLevel(0, 0, 200, 200);
    HWND made = CreateWindowExA(0, "Recorder", "", WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, 50, 50, top, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(IsWindowEnabled(made));
    // The style bit and IsWindowEnabled must agree, before and after. EnableWindow clears the bit
    // as well, so code that reads the style sees the same state.
    EXPECT_TRUE(GetWindowLongPtrA(made, GWL_STYLE) & WS_DISABLED);
    EnableWindow(made, TRUE);
    EXPECT_TRUE(IsWindowEnabled(made));
    EXPECT_FALSE(GetWindowLongPtrA(made, GWL_STYLE) & WS_DISABLED);
}

TEST_F(WindowCore, GlobalMemoryIsZeroFilledAndStable) {
    // Blocks are counted against what was there at the start, so others that are still alive do
    // not upset the check.
    const std::size_t live = plat::GlobalBlockCount();
    HGLOBAL h = GlobalAlloc(GHND, 1000000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(plat::GlobalBlockCount(), live + 1);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_EQ(GlobalHandle(p + 1), nullptr) << "only the block's own address";
    EXPECT_TRUE(std::all_of(p, p + 1000000, [](unsigned char c) { return c == 0; }));
    // Locking again must give the same address, since callers may keep the pointer from the first
    // lock.
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalSize(h), 1000000u);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(plat::GlobalBlockCount(), live);
    EXPECT_EQ(GlobalHandle(p), nullptr);
    EXPECT_EQ(GlobalLock(h), nullptr) << "a freed handle locks nothing";
    // GlobalFree returns null when it succeeds and the handle itself when it fails, so getting the
    // handle back is the failure here.
    EXPECT_EQ(GlobalFree(h), h) << "freeing twice fails";
}

TEST_F(WindowCore, WorkAreaAndMetrics) {
    // The work area is made shorter than the screen, 740 against 768, so that an answer mixing up
    // the two would show.
    screen->setWorkArea(RECT{0, 0, 1024, 740});
    RECT wa;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0));
    EXPECT_EQ(wa.bottom, 740);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

TEST_F(WindowCore, PresentsOnlyWhenSomethingWasDrawn) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);  // idle: presents the first paint
    int before = screen->presentCount(a);
    EXPECT_GE(before, 1);
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(screen->presentCount(a), before) << "nothing new drawn, nothing presented";
    // Drawing outside WM_PAINT has to count as something new as well: one fill leads to one more
    // present at the next look at the queue.
    HDC dc = GetDC(a);
    plat::FillSolid(dc, RECT{0, 0, 5, 5}, RGB(255, 0, 0));
    ReleaseDC(a, dc);
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(screen->presentCount(a), before + 1);
    // RGB(255, 0, 0) keeps red in its lowest byte, while the surface gives it in the highest of
    // the three. The value checks that the colour was converted and not merely copied.
    EXPECT_EQ(screen->surface(a)->pixel(2, 2), 0xFF0000u);
}

// A 10 ms steering timer whose handler takes its whole period keeps the
// queue from ever running dry; a 25 ms frame invalidates the window. Every
// frame's paint must still reach the screen before the next frame is
// invalidated: presents follow each paint batch, not an idle queue.
TEST_F(WindowCore, EveryPaintBatchIsPresentedWhileTimersKeepTheQueueBusy) {
    using Clock = plat::Clock;
    constexpr UINT_PTR kSteer = 1, kFrame = 2;
    // The loop below runs until the frame timer has fired nine times, one more than the frames
    // checked, because frame i is compared with the start of frame i + 1.
    constexpr std::size_t kFrames = 8;
    HWND w = makeTopLevel(0, 0, 200, 150);
    drain();
    std::vector<Clock::time_point> invalidated, painted;
    // Returning true means that the override has dealt with the message and `*result` is its
    // answer; returning false leaves it to the usual handling.
    overrides()[w] = [&](HWND h, UINT msg, WPARAM wp, LPARAM, LRESULT* result) {
        *result = 0;
        if (msg == WM_TIMER && wp == kSteer) {
            // Busy until the timer is due again: the loop never finds the queue empty.
            const auto until = Clock::now() + std::chrono::milliseconds(10);
            while (Clock::now() < until) {
            }
            return true;
        }
        if (msg == WM_TIMER && wp == kFrame) {
            invalidated.push_back(Clock::now());
            InvalidateRect(h, nullptr, FALSE);
            return true;
        }
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            // BeginPaint makes the window valid again. Without it WM_PAINT would keep coming, and
            // one frame could be painted several times.
            HDC dc = BeginPaint(h, &ps);
            plat::FillSolid(dc, RECT{0, 0, 200, 150}, RGB(static_cast<int>(painted.size() * 20), 0, 0));
            EndPaint(h, &ps);
            // The time is taken after EndPaint, so a present at or after it shows the finished
            // frame and not a half-drawn one.
            painted.push_back(Clock::now());
            return true;
        }
        return false;
    };
    ASSERT_TRUE(SetTimer(w, kSteer, 10, nullptr));
    ASSERT_TRUE(SetTimer(w, kFrame, 25, nullptr));
    // Presents made while the window was set up are skipped by their number, which leaves those
    // that can belong to the frames below.
    const std::size_t presentsBefore = screen->presentTimes(w).size();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    MSG m;
    while (invalidated.size() <= kFrames && Clock::now() < deadline && GetMessageA(&m, nullptr, 0, 0))
        DispatchMessageA(&m);
    KillTimer(w, kSteer);
    KillTimer(w, kFrame);
    ASSERT_GT(invalidated.size(), kFrames) << "the frame timer stopped";
    const std::vector<Clock::time_point> all = screen->presentTimes(w);
    const std::vector<Clock::time_point> presents(all.begin() + static_cast<std::ptrdiff_t>(presentsBefore), all.end());
    ASSERT_GE(painted.size(), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_GE(painted[i], invalidated[i]);
        ASSERT_LT(painted[i], invalidated[i + 1]) << "one paint per frame";
        // A present counts for frame i if it falls from the end of its paint up to, but not
        // including, the next invalidation. One that comes later has let the frame go by unseen.
        const bool shown = std::any_of(presents.begin(), presents.end(),
                                       [&](Clock::time_point p) { return p >= painted[i] && p < invalidated[i + 1]; });
        EXPECT_TRUE(shown) << "the frame's paint was not presented before the next frame";
    }
}

TEST_F(WindowCore, PostFromAnotherThreadWakesTheLoop) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    std::thread t([a] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageA(a, WM_APP_PING, 42, 0);
    });
    MSG m;
    // The wait begins before the thread is joined. Joining first would mean the post is already in
    // the queue, and the test would say nothing about waking a loop that sleeps.
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    t.join();
    EXPECT_EQ(m.message, WM_APP_PING);
    EXPECT_EQ(m.wParam, 42u);
}

// Each message that had to be waited for costs one look at the screen's
// events: the wait's own. A look before the wait and another after it would
// triple the loop's work at every frame and timer tick.
TEST_F(WindowCore, AWaitedMessageCostsOnePumpWhetherAPostOrATimerEndsTheWait) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    drain();
    constexpr int kMessages = 40;
    for (const bool byTimer : {false, true}) {
        SCOPED_TRACE(byTimer ? "timer" : "post from another thread");
        // Shared with the posting thread, which sends message i only after i messages have been
        // taken, and then 3 ms later. The loop is thus back in its wait for each one; posts that
        // piled up could be served by a single look, and the count would mean little.
        std::atomic<int> taken{0};
        std::thread poster;
        if (byTimer) {
            ASSERT_NE(SetTimer(a, 5, 3, nullptr), 0u);
        } else {
            poster = std::thread([&] {
                for (int i = 0; i < kMessages; ++i) {
                    while (taken.load() < i) std::this_thread::sleep_for(std::chrono::microseconds(100));
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    PostMessageA(a, WM_APP_PING, static_cast<WPARAM>(i), 0);
                }
            });
        }
        const int before = screen->pumpCount();
        const UINT want = byTimer ? WM_TIMER : WM_APP_PING;
        MSG m;
        while (taken.load() < kMessages) {
            ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
            // Other messages are taken but not counted, so the poster is not let on too early by
            // something it did not send.
            if (m.message == want) ++taken;
        }
        const int pumps = screen->pumpCount() - before;
        if (poster.joinable()) poster.join();
        if (byTimer) KillTimer(a, 5);
        EXPECT_GE(pumps, kMessages) << "every wait goes through the screen";
        // A stray early return of a wait may cost one more now and then.
        EXPECT_LE(pumps, kMessages + kMessages / 4) << "looks at the screen for " << kMessages << " messages";
    }
}

// The creation hook runs for every window, newest hook first, after the
// handle exists and before the window's first message; an unhooked hook no
// longer runs, and other hook types are refused.
struct HookLog {
    // The hooks are plain function pointers, so their lambdas can capture nothing; the log and the
    // two handles are kept here, where they can be reached without a capture. Each hook needs its
    // own handle to pass the call on.
    static std::vector<std::string>& entries() {
        static std::vector<std::string> e;
        return e;
    }
    static HHOOK& first() {
        static HHOOK h;
        return h;
    }
    static HHOOK& second() {
        static HHOOK h;
        return h;
    }
};

TEST_F(WindowCore, CreationHooksRunNewestFirstBeforeTheFirstMessage) {
    // The log is static and outlives a test, so a second run in the same process would otherwise
    // start with the first run's entries.
    HookLog::entries().clear();
    HookLog::first() = SetWindowsHookExA(
        WH_CBT,
        [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
            auto* cbt = reinterpret_cast<CBT_CREATEWNDA*>(lp);
            // When a window is being made, wParam is its handle. It is "early" if the handle is
            // already valid while the last message recorded, if there is one, belongs to another
            // window.
            const bool noMessageYet = testsupport::seen().empty() ||
                                      testsupport::seen().back().hwnd != reinterpret_cast<HWND>(wp);
            HookLog::entries().push_back(std::string("first ") + cbt->lpcs->lpszName +
                                         (IsWindow(reinterpret_cast<HWND>(wp)) && noMessageYet ? " early" : " late"));
            // Passing the call on lets an older hook run, and its answer is handed back because a
            // nonzero one would stop the window from being made.
            return CallNextHookEx(HookLog::first(), code, wp, lp);
        },
        nullptr, 0);
    HookLog::second() = SetWindowsHookExA(
        WH_CBT,
        [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
            // This hook was set last and so runs first. The older one gets its turn only through
            // the CallNextHookEx below.
            HookLog::entries().push_back(std::string("second ") +
                                         reinterpret_cast<CBT_CREATEWNDA*>(lp)->lpcs->lpszName);
            return CallNextHookEx(HookLog::second(), code, wp, lp);
        },
        nullptr, 0);
    ASSERT_NE(HookLog::first(), nullptr);
    ASSERT_NE(HookLog::second(), nullptr);
    EXPECT_EQ(SetWindowsHookExA(
                  WH_CBT + 1, [](int, WPARAM, LPARAM) -> LRESULT { return 0; }, nullptr, 0),
              nullptr);

    seen().clear();
    HWND a = CreateWindowExA(0, "Recorder", "a", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    // Window a is made with both hooks in place, b after the newer has gone, and c after both
    // have. That gives two entries, one and none, the three expected at the end. Taking a hook off
    // twice fails the second time.
    EXPECT_TRUE(UnhookWindowsHookEx(HookLog::second()));
    EXPECT_FALSE(UnhookWindowsHookEx(HookLog::second()));
    HWND b = CreateWindowExA(0, "Recorder", "b", WS_CHILD, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(UnhookWindowsHookEx(HookLog::first()));
    CreateWindowExA(0, "Recorder", "c", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);

    const std::vector<std::string> want{"second a", "first a early", "first b early"};
    EXPECT_EQ(HookLog::entries(), want);
}

TEST_F(WindowCore, PostsFromSeveralThreadsArriveInOrderWhileTheUiThreadPumps) {
    HWND a = makeTopLevel(0, 0, 100, 100);
    HWND b = makeTopLevel(0, 0, 100, 100);
    drain();
    // Posts to b, which the UI thread destroys meanwhile: accepted until it
    // is gone, refused after.
    testsupport::PostingRace race([](HWND h, UINT msg, WPARAM wp,
                                     LPARAM lp) { return PostMessageA(h, msg, wp, lp) != FALSE; },
                                  [] { PostQuitMessage(0); }, a, b, WM_APP_PING, 400);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message != WM_APP_PING) continue;
        // The pings are handed to the race and not dispatched. When it answers true, b is
        // destroyed here, on the thread that made it, since DestroyWindow does not work from
        // another one.
        if (race.seen(m)) {
            EXPECT_TRUE(DestroyWindow(b));
            // Told once DestroyWindow has returned, and not before: from this point on a post to b
            // has to be refused.
            race.bGone();
        }
    }
    race.expectOutcome();
}

}  // namespace
