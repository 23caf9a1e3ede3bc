// The window system's side of activation on the in-memory screen: the
// program made inactive and active again as the screen reports where the
// keyboard focus is, in order with the input around it; disabled windows
// and pointer input; pointer positions a window's move has made stale; the
// keyboard move of the system menu's Move; the menu brought up to date
// before it shows.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "tests/unit/support/WindowTestSupport.h"
#include "platform/window/KeyboardMove.h"

using testsupport::MemoryScreenTest;
using testsupport::overrides;
using testsupport::seen;

namespace {

// A message number in the WM_USER range, which the system does not send by itself, so each one the
// window records comes from a test's own post.
constexpr UINT WM_APP_PING = WM_USER + 91;

class Activation : public MemoryScreenTest {
protected:
    // Puts the screen's news of a focus change among the other injected input. Several can be
    // lined up behind one another; the tests look at the result after a drain or a modal loop has
    // read them.
    void focusEvent(plat::InputType type, HWND hwnd) {
        plat::InputEvent ev;
        ev.type = type;
        ev.window = hwnd;
        screen->injectEvent(ev);
    }
    // `clientOrigin` is where the client area's corner now is on the screen, not the corner of the
    // window rectangle. A window made at (100, 100) has its client origin at (103, 122), so news
    // of {153, 122} means 50 to the right.
    void movedEvent(HWND hwnd, POINT clientOrigin) {
        plat::InputEvent ev;
        ev.type = plat::InputType::Moved;
        ev.window = hwnd;
        ev.pos = clientOrigin;
        screen->injectEvent(ev);
    }
    // The messages among `which`, in order, with their window and first parameter.
    static std::vector<std::tuple<HWND, UINT, WPARAM>> only(std::initializer_list<UINT> which) {
        std::vector<std::tuple<HWND, UINT, WPARAM>> out;
        for (const auto& s : seen())
            if (std::find(which.begin(), which.end(), s.msg) != which.end()) out.emplace_back(s.hwnd, s.msg, s.wp);
        return out;
    }
    // The positions are client coordinates as the message carried them. GET_X_LPARAM and
    // GET_Y_LPARAM keep the sign, so a point left of or above the client area comes out negative.
    static std::vector<POINT> movesOf(HWND hwnd) {
        std::vector<POINT> out;
        for (const auto& s : seen())
            if (s.hwnd == hwnd && s.msg == WM_MOUSEMOVE) out.push_back(POINT{GET_X_LPARAM(s.lp), GET_Y_LPARAM(s.lp)});
        return out;
    }
    void tap(UINT vk) {
        screen->injectKey(vk, true);
        screen->injectKey(vk, false);
    }
};

using Seq = std::vector<std::tuple<HWND, UINT, WPARAM>>;

TEST_F(Activation, TheFocusLeavingEveryWindowMakesTheProgramInactiveAndComingBackActiveAgain) {
    HWND a = makeTopLevel(10, 10, 200, 100);
    HWND b = makeTopLevel(300, 10, 200, 100);
    HWND child = makeChild(b, 5, 5, 20, 20);
    ASSERT_EQ(GetActiveWindow(), b);
    // With the focus on the child and not on b itself, the WM_KILLFOCUS expected below can be told
    // apart from what the active window is sent.
    SetFocus(child);
    drain();

    seen().clear();
    focusEvent(plat::InputType::FocusOut, b);
    drain();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr) << "an inactive program has no keyboard focus";
    // The active window hears first that it is inactive, then both top-level windows are told
    // about the program, a before b, and the focus goes last. The zero in WM_KILLFOCUS says that
    // no window of the program receives it.
    EXPECT_EQ(only({WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS, WM_SETFOCUS}), (Seq{{b, WM_ACTIVATE, WA_INACTIVE},
                                                                                   {a, WM_ACTIVATEAPP, FALSE},
                                                                                   {b, WM_ACTIVATEAPP, FALSE},
                                                                                   {child, WM_KILLFOCUS, 0}}));

    seen().clear();
    // The focus comes back to a, though b was active when it left: the screen's word decides, not
    // the window that was active last. The order turns round too, with WM_ACTIVATEAPP before
    // WM_ACTIVATE.
    focusEvent(plat::InputType::FocusIn, a);
    drain();
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(only({WM_ACTIVATE, WM_ACTIVATEAPP}),
              (Seq{{a, WM_ACTIVATEAPP, TRUE}, {b, WM_ACTIVATEAPP, TRUE}, {a, WM_ACTIVATE, WA_ACTIVE}}));

    // Between windows of the program: no word to the program as a whole.
    seen().clear();
    // Window a is active already, so this event must add nothing: the expected list starts with a
    // being made inactive by the next one.
    focusEvent(plat::InputType::FocusIn, a);
    focusEvent(plat::InputType::FocusIn, b);
    drain();
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(only({WM_ACTIVATE, WM_ACTIVATEAPP}), (Seq{{a, WM_ACTIVATE, WA_INACTIVE}, {b, WM_ACTIVATE, WA_ACTIVE}}));

    // The focus leaving an inactive program changes nothing more.
    focusEvent(plat::InputType::FocusOut, b);
    drain();
    seen().clear();
    focusEvent(plat::InputType::FocusOut, b);
    drain();
    EXPECT_TRUE(only({WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}).empty());
}

TEST_F(Activation, TheFocusGivenToADisabledOwnerActivatesItsModalWindow) {
    HWND owner = makeTopLevel(10, 10, 400, 300);
    HWND box = CreateWindowExA(0, "Recorder", "box", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 100, 80, owner,
                               nullptr, nullptr, nullptr);
    ASSERT_EQ(GetActiveWindow(), box);
    // The owner of a modal window is disabled like this while the window is up. The FocusOut that
    // follows clears the activation, so that the box being active later can only come from the
    // FocusIn given to its owner.
    EnableWindow(owner, FALSE);
    focusEvent(plat::InputType::FocusOut, box);
    drain();
    ASSERT_EQ(GetActiveWindow(), nullptr);
    focusEvent(plat::InputType::FocusIn, owner);
    drain();
    EXPECT_EQ(GetActiveWindow(), box) << "a disabled window is not made active";
    // The owner is enabled before its box goes, the usual order when a modal dialog closes: a
    // disabled owner could not take the activation back.
    EnableWindow(owner, TRUE);
    DestroyWindow(box);
    focusEvent(plat::InputType::FocusIn, owner);
    drain();
    EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(Activation, InputBeforeAFocusChangeIsHandledBeforeItAndInputAfterItAfter) {
    HWND a = makeTopLevel(100, 100, 400, 300);
    // The capture keeps the moves coming to a in each state, including the one made while the
    // program is inactive, so all five steps leave a trace.
    SetCapture(a);
    drain();
    seen().clear();
    screen->injectMouseMove(POINT{200, 200});
    focusEvent(plat::InputType::FocusOut, a);
    screen->injectMouseMove(POINT{210, 200});
    focusEvent(plat::InputType::FocusIn, a);
    screen->injectMouseMove(POINT{220, 200});
    drain();
    std::vector<std::string> order;
    for (const auto& s : seen()) {
        // Adding the client origin's x gives the screen position back: the move to 200 arrives as
        // 200 - 103 = 97 and is noted as "move 200". With one top-level window, each change of
        // activation adds one entry.
        if (s.msg == WM_MOUSEMOVE) order.push_back("move " + std::to_string(GET_X_LPARAM(s.lp) + 103));
        if (s.msg == WM_ACTIVATEAPP) order.push_back(s.wp ? "active" : "inactive");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"move 200", "inactive", "move 210", "active", "move 220"}));
}

TEST_F(Activation, AFocusChangeBehindInputThatMakesNoMessageIsNotLost) {
    HWND a = makeTopLevel(100, 100, 400, 300);
    drain();
    seen().clear();
    // Over no window, without a capture: no message; a key up with nobody
    // to take it once the focus has gone: none either.
    screen->injectMouseMove(POINT{900, 700});
    focusEvent(plat::InputType::FocusOut, a);
    screen->injectKey('A', false);
    focusEvent(plat::InputType::FocusIn, a);
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);  // one look lets all of it in
    drain();
    EXPECT_EQ(GetActiveWindow(), a);
    std::vector<WPARAM> app;
    // Both changes must be there, once each and in order. Window a being active at the end would
    // not show it alone, since it would also be so if both focus events had been dropped.
    for (const auto& s : seen())
        if (s.hwnd == a && s.msg == WM_ACTIVATEAPP) app.push_back(s.wp);
    EXPECT_EQ(app, (std::vector<WPARAM>{FALSE, TRUE}));
}

// In the rows below `heard` equals `enabled` whatever `captured` says: holding the capture does
// not get a disabled window its input.
struct DisabledCase {
    const char* what;
    bool captured;
    bool enabled;
    bool heard;
};

TEST_F(Activation, ADisabledWindowTakesNoPointerInputEvenHoldingTheCapture) {
    const DisabledCase cases[] = {
        {"enabled, captured", true, true, true},
        {"enabled, under the pointer", false, true, true},
        {"disabled, captured", true, false, false},
        {"disabled, under the pointer", false, false, false},
    };
    int x = 150;
    for (const DisabledCase& k : cases) {
        SCOPED_TRACE(k.what);
        HWND a = makeTopLevel(100, 100, 400, 300);
        EnableWindow(a, k.enabled ? TRUE : FALSE);
        // Taken after the disabling, which lets a capture go (WM_CANCELMODE).
        if (k.captured) SetCapture(a);
        drain();
        seen().clear();
        // A new position for each case, 157, 164, 171 and 178, all inside the client area. A
        // pointer that stays where the last case left it would make no move message, and an
        // enabled window would seem deaf.
        x += 7;
        screen->injectMouseMove(POINT{x, 200});
        screen->injectButton(1, true);
        screen->injectButton(1, false);
        drain();
        const std::vector<UINT> got = messagesFor(a);
        const bool heard = std::find(got.begin(), got.end(), WM_MOUSEMOVE) != got.end() &&
                           std::find(got.begin(), got.end(), WM_LBUTTONDOWN) != got.end();
        EXPECT_EQ(heard, k.heard);
        if (!k.heard) {
            // `heard` needs both messages, so it is also false when just one of them arrived.
            // These counts make sure that a disabled window got neither.
            EXPECT_EQ(std::count(got.begin(), got.end(), WM_MOUSEMOVE), 0);
            EXPECT_EQ(std::count(got.begin(), got.end(), WM_LBUTTONDOWN), 0);
        }
        ReleaseCapture();
        DestroyWindow(a);
    }
}

TEST_F(Activation, APointerPositionFromBeforeItsWindowMovedIsNotTold) {
    HWND a = makeTopLevel(100, 100, 400, 300);  // client origin (103, 122)
    SetCapture(a);
    drain();
    seen().clear();
    // The hand, then the screen's news that the window moved 50 right, then the hand again.
    screen->injectMouseMove(POINT{300, 300});
    movedEvent(a, POINT{153, 122});
    screen->injectMouseMove(POINT{310, 300});
    drain();
    // Measured from the old origin, the first position would be 300 - 103 = 197, and from the new
    // one 300 - 153 = 147; neither is told. The second was taken after the move and gives 310 -
    // 153 = 157.
    std::vector<POINT> moves = movesOf(a);
    ASSERT_EQ(moves.size(), 1u) << "the first position measured the window's move, not the hand's";
    EXPECT_EQ(moves[0].x, 310 - 153);
    EXPECT_EQ(moves[0].y, 300 - 122);

    // A placement reckoned for the window where it stood, while the news of
    // its move is on its way.
    seen().clear();
    POINT rest{100, 100};
    ClientToScreen(a, &rest);
    // `rest` was worked out first, while the client origin was still (153, 122), and is (253, 222)
    // on the screen. Once the origin is (203, 122) that point is client x 50, not the 100 that was
    // asked for.
    movedEvent(a, POINT{203, 122});
    SetCursorPos(rest.x, rest.y);
    drain();
    EXPECT_TRUE(movesOf(a).empty()) << "told in the moved window's coordinates it would be 50 left of where meant";
    // Reckoned afresh, it is told.
    rest = POINT{100, 100};
    ClientToScreen(a, &rest);
    SetCursorPos(rest.x, rest.y);
    drain();
    moves = movesOf(a);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, 100);
    EXPECT_EQ(moves[0].y, 100);
}

// One run of the keyboard move. The keys are tapped in order and the last one ends the move; for a
// row that ends in neither Enter nor Escape, the test adds an Enter.
struct MoveCase {
    const char* what;
    std::vector<UINT> keys;
    int dx, dy;  // where the window ends, from where it was
};

TEST_F(Activation, MoveWithoutAWindowManagerMovesTheWindowWithTheArrowKeys) {
    // The distances follow the class's own step. The far left row is held by the limit instead:
    // 100 - 360 = -260, which leaves 40 of the 300 pixels on the screen. Its 60 taps get that far
    // as long as a step is at least 6.
    constexpr int kStep = plat::KeyboardMove::kStep;
    const MoveCase cases[] = {
        {"three right, Enter", {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RETURN}, 3 * kStep, 0},
        {"up, left, Enter", {VK_UP, VK_LEFT, VK_RETURN}, -kStep, -kStep},
        {"down twice, a letter, Enter", {VK_DOWN, 'A', VK_DOWN, VK_RETURN}, 0, 2 * kStep},
        {"right twice, Escape", {VK_RIGHT, VK_RIGHT, VK_ESCAPE}, 0, 0},
        // 300 wide at x 100: at most 260 of it may leave the screen's left edge.
        {"far left, Enter", std::vector<UINT>(60, VK_LEFT), -360, 0},
    };
    for (const MoveCase& k : cases) {
        SCOPED_TRACE(k.what);
        HWND a = makeTopLevel(100, 100, 300, 200);
        drain();
        // The keys have to be waiting before the command is sent: SendMessageA does not return
        // until the move is over, so nothing after it could end the move.
        for (UINT vk : k.keys) tap(vk);
        if (k.keys.back() != VK_RETURN && k.keys.back() != VK_ESCAPE) tap(VK_RETURN);
        PostMessageA(a, WM_APP_PING, 0, 0);
        seen().clear();
        SendMessageA(a, WM_SYSCOMMAND, SC_MOVE, 0);
        RECT r{};
        GetWindowRect(a, &r);
        EXPECT_EQ(r.left, 100 + k.dx);
        EXPECT_EQ(r.top, 100 + k.dy);
        EXPECT_EQ(r.right - r.left, 300);
        // There is no drain after the command, so what is recorded here was handled inside it. The
        // posted ping being counted, with WM_EXITSIZEMOVE still the last message, shows that the
        // move's own loop dispatched it.
        const std::vector<UINT> got = messagesFor(a);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), WM_SYSCOMMAND);
        EXPECT_EQ(std::count(got.begin(), got.end(), WM_ENTERSIZEMOVE), 1);
        EXPECT_EQ(got.back(), WM_EXITSIZEMOVE);
        EXPECT_EQ(std::count(got.begin(), got.end(), WM_KEYDOWN), 0) << "the keys belong to the move";
        EXPECT_EQ(std::count(got.begin(), got.end(), WM_APP_PING), 1) << "other messages are dispatched meanwhile";
        DestroyWindow(a);
    }
}

TEST_F(Activation, AMoveHandedToTheWindowManagerRunsUntilItEnds) {
    screen->setWindowManagerMoves(true);
    HWND a = makeTopLevel(100, 100, 300, 200);
    drain();
    // The test cannot act while SendMessageA is inside the move, so the posted ping does it from
    // within the move's loop. Returning false lets the message go on to its usual handling.
    overrides()[a] = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_APP_PING) screen->endKeyboardMove();
        return false;
    };
    // These keys would move the window by a step if the window system ran the move itself. Here
    // they must neither shift it nor reach it as WM_KEYDOWN.
    tap(VK_RIGHT);
    tap(VK_RETURN);
    PostMessageA(a, WM_APP_PING, 0, 0);
    seen().clear();
    SendMessageA(a, WM_SYSCOMMAND, SC_MOVE, 0);
    EXPECT_EQ(screen->keyboardMovesHanded(), 1);
    RECT r{};
    GetWindowRect(a, &r);
    EXPECT_EQ(r.left, 100) << "the window manager moves it";
    const std::vector<UINT> got = messagesFor(a);
    EXPECT_EQ(std::count(got.begin(), got.end(), WM_APP_PING), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), WM_KEYDOWN), 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), WM_EXITSIZEMOVE);
}

TEST_F(Activation, AMoveTheWindowManagerNeverTakesIsTheWindowSystemsKeysAndAll) {
    screen->setWindowManagerMoves(true);
    HWND a = makeTopLevel(100, 100, 300, 200);
    drain();
    // This key waits before the manager has answered. After the refusal it counts together with
    // the one tapped in the handler, which makes two steps; were it dropped in the meantime, the
    // window would end one step short.
    tap(VK_RIGHT);
    overrides()[a] = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_APP_PING) {
            screen->refuseKeyboardMove();
            tap(VK_RIGHT);
            tap(VK_RETURN);
        }
        return false;
    };
    PostMessageA(a, WM_APP_PING, 0, 0);
    SendMessageA(a, WM_SYSCOMMAND, SC_MOVE, 0);
    EXPECT_EQ(screen->keyboardMovesHanded(), 1);
    RECT r{};
    GetWindowRect(a, &r);
    EXPECT_EQ(r.left, 100 + 2 * plat::KeyboardMove::kStep) << "the key typed while the manager was waited for too";
    const std::vector<UINT> got = messagesFor(a);
    EXPECT_EQ(std::count(got.begin(), got.end(), WM_KEYDOWN), 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), WM_EXITSIZEMOVE);
}

TEST_F(Activation, AMoveEndsWhereTheWindowStandsWhenTheProgramIsNoLongerActive) {
    HWND a = makeTopLevel(100, 100, 300, 200);
    drain();
    // There is no Enter in this test: the focus leaving is what ends the move. The step made
    // before it stays, unlike after Escape, which puts the window back where it was.
    tap(VK_RIGHT);
    focusEvent(plat::InputType::FocusOut, a);
    tap(VK_RIGHT);  // no longer the move's: the program is inactive
    seen().clear();
    SendMessageA(a, WM_SYSCOMMAND, SC_MOVE, 0);
    RECT r{};
    GetWindowRect(a, &r);
    EXPECT_EQ(r.left, 100 + plat::KeyboardMove::kStep);
    const std::vector<UINT> got = messagesFor(a);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), WM_EXITSIZEMOVE);
}

TEST_F(Activation, TheSystemMenuIsBroughtUpToDateByItsWindowBeforeItShows) {
    HWND a = makeTopLevel(100, 100, 300, 200);
    drain();
    seen().clear();
    tap(VK_ESCAPE);  // closes the menu once it runs
    // A space as the parameter of SC_KEYMENU asks for the system menu. The call runs the menu
    // until it closes, which is why the Escape is put in first.
    SendMessageA(a, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    const HMENU menu = GetSystemMenu(a, FALSE);
    bool told = false;
    // The message must carry the window's own system menu in its first parameter, and TRUE in the
    // high word of the second, which marks a window menu and not an ordinary popup.
    for (const auto& s : seen())
        if (s.hwnd == a && s.msg == WM_INITMENUPOPUP)
            told = reinterpret_cast<HMENU>(s.wp) == menu && HIWORD(static_cast<DWORD>(s.lp)) == TRUE;
    EXPECT_TRUE(told);
}

}  // namespace
