// The program under the desktop scripts/with-desktop runs it on (bare X, an
// X11 window manager, or a Wayland compositor through its Xwayland), driven
// by the hand of DesktopInput: one start of the program, and in it the rows
// an operator relies on - the joystick at rest and pushed each way, the dead
// zone to the pixel, the pointer kept in the window, keys, the About box and
// Escape. A second test starts the program many times in a row.
//   scripts/with-desktop sway build/e2e_tests --gtest_filter='Desktop/*'
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/PelmoraDlg.h"
#include "tests/support/x11/DesktopInput.h"
#include "tests/support/x11/Windows.h"
#include "tests/e2e/X11Fixture.h"

// After the platform's names: Xlib's macros would collide with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

constexpr int kClientW = 647, kClientH = 590;
const char* const kAboutTitle = "关于 Pelmora";

using e2e::Shown;

// From the rest point to each threshold.
constexpr int kToRight = STEER_RIGHT_X - STEER_CENTRE_X;
constexpr int kToLeft = STEER_LEFT_X - STEER_CENTRE_X;
constexpr int kToTop = STEER_UP_Y - STEER_CENTRE_Y;
constexpr int kToBottom = STEER_DOWN_Y - STEER_CENTRE_Y;
constexpr int kPast = 40;

std::string CurrentDesktop() {
    const char* d = std::getenv("PELMORA_DESKTOP");
    return d ? d : "";
}

class DesktopE2E : public e2e::X11Fixture, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        if (GetParam().empty()) GTEST_SKIP() << "runs on a desktop of scripts/with-desktop";
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(input.ready()) << "no XTest on " << input.inputDisplay();
        ASSERT_TRUE(line.ready()) << "no pseudo-terminal";
    }

    void TearDown() override {
        if (other) destroyWindow(other);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        X11Fixture::TearDown();
    }

    // Starts the program (port 1 the line, driver 0 `capture`) and waits
    // until its window is up, taken in by the window manager where one runs,
    // and steering is armed: the pointer on the rest point. Answers false
    // (with the reason in *why) when that does not happen within `within`.
    bool start(const std::string& capture, std::chrono::milliseconds within, std::string* why) {
        errPath = std::string(PELMORA_BINARY_DIR) + "/e2e-desktop-" + GetParam() + "-stderr.txt";
        pid = e2e::StartProgram({"PELMORA_COMM1=" + line.link(), "PELMORA_CAPTURE0=" + capture}, errPath);
        if (pid <= 0) {
            *why = "the program did not start";
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + within;
        auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        };
        if (!e2e::WaitUntil([&] { return (main = findMain()) != 0; }, left())) {
            *why = "no window titled Pelmora";
            return false;
        }
        if (GetParam() != "x" && !e2e::WaitUntil([&] { return managed(main); }, left())) {
            *why = "the window manager did not take the window in";
            return false;
        }
        // Steering arms where the window stands first, and follows it; a
        // rest point read before the compositor has placed the window would
        // send the hand somewhere else.
        if (input.placesLate() && !e2e::WaitUntil([&] { return !frameInCorner(); }, left())) {
            *why = "the compositor never placed the window: its frame stayed in the top-left corner";
            return false;
        }
        if (!e2e::WaitUntil([&] { return pointerAtRest(); }, left())) {
            *why = "the pointer never stood on the rest point";
            return false;
        }
        return true;
    }

    // The viewable top-level window titled Pelmora, 0 for none.
    unsigned long findMain() {
        for (unsigned long w : viewableTopLevels())
            if (windowPropertyUtf8(w, "_NET_WM_NAME") == "Pelmora") return w;
        return 0;
    }

    // Viewable windows down to three levels below the root: clients, and
    // the frames and wrappers window managers put them into.
    std::vector<unsigned long> viewableTopLevels() {
        std::vector<unsigned long> out;
        collectViewable(DefaultRootWindow(display()), 3, &out);
        return out;
    }

    void collectViewable(Window w, int depth, std::vector<unsigned long>* out) {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (depth == 0 || !XQueryTree(display(), w, &root, &parent, &kids, &n)) return;
        for (unsigned i = 0; i < n; ++i) {
            if (!isViewable(kids[i])) continue;
            out->push_back(kids[i]);
            collectViewable(kids[i], depth - 1, out);
        }
        if (kids) XFree(kids);
    }

    // The window manager's frame around the main window stands at the
    // screen's (0, 0).
    bool frameInCorner() {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display(), main, &root, &parent, &kids, &n)) return false;
        if (kids) XFree(kids);
        const Window frame = parent && parent != root ? parent : main;
        const POINT at = windowOrigin(frame);
        return at.x == 0 && at.y == 0;
    }

    // The state the window manager keeps a client in (WM_STATE): Normal,
    // Iconic; -1 for none.
    long wmState(unsigned long w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom atomState = XInternAtom(display(), "WM_STATE", False);
        long state = -1;
        if (XGetWindowProperty(display(), w, atomState, 0, 2, False, atomState, &type, &format, &count, &after,
                               &data) == Success &&
            data && count > 0)
            state = reinterpret_cast<long*>(data)[0];
        if (data) XFree(data);
        return state;
    }
    bool managed(unsigned long w) { return testsupport::IsManaged(display(), w); }
    bool iconic(unsigned long w) { return wmState(w) == IconicState; }

    // Override-redirect windows of the program other than the main one: its
    // menus.
    bool menuShown() {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        bool found = false;
        if (!XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &kids, &n)) return false;
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display(), kids[i], &a) || a.map_state != IsViewable || !a.override_redirect ||
                a.width < 20 || a.height < 20)
                continue;
            XClassHint hint{};
            if (XGetClassHint(display(), kids[i], &hint)) {
                found = hint.res_name && std::string(hint.res_name) == "pelmora";
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
        }
        if (kids) XFree(kids);
        return found;
    }

    bool titled(const char* title) {
        for (unsigned long w : viewableTopLevels())
            if (windowPropertyUtf8(w, "_NET_WM_NAME") == title) return true;
        return false;
    }

    POINT restPoint() {
        const POINT o = windowOrigin(main);
        return POINT{o.x + STEER_CENTRE_X, o.y + STEER_CENTRE_Y};
    }

    // The program's pointer, as its display has it; `over` gets the
    // top-level window under it.
    POINT pointer(unsigned long* over = nullptr) {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(display(), DefaultRootWindow(display()), &root, &child, &rx, &ry, &wx, &wy, &mask);
        if (over) *over = child;
        return POINT{rx, ry};
    }

    unsigned long keyboardFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display(), &focus, &revert);
        return focus;
    }

    bool pointerAtRest() {
        const POINT p = pointer(), r = restPoint();
        return p.x == r.x && p.y == r.y;
    }

    // The window's outer rectangle on the screen: the client area and the
    // frame the window manager says it drew around it.
    RECT outerRect() {
        const RECT c = windowRect(main);
        const auto f = windowPropertyCardinals(main, "_NET_FRAME_EXTENTS");
        if (f.size() != 4) return c;
        const auto side = [&](int i) { return static_cast<LONG>(f[i]); };
        return RECT{c.left - side(0), c.top - side(2), c.right + side(1), c.bottom + side(3)};
    }

    std::string lineUpToMarker() {
        EXPECT_TRUE(input.keys("m"));
        return line.readUpTo('M');
    }

    void shot(const std::string& what) {
        const char* tool = std::getenv("PELMORA_SCREENSHOT");
        if (!tool) return;
        const std::filesystem::path dir = std::filesystem::path(PELMORA_BINARY_DIR) / "e2e-shots";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string path = (dir / ("desktop-" + GetParam() + "-" + what + ".png")).string();
        const e2e::CommandResult r = e2e::Run(std::string(tool) + " '" + path + "'");
        EXPECT_EQ(r.status, 0) << "screenshot " << path << ": " << r.output;
    }

    int waitExit(std::chrono::milliseconds timeout) {
        int status = 0;
        if (!e2e::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The hand comes onto the window beside the rest point (where the
    // compositor's cursor, should it not be held, would show a push
    // measured from the wrong place) and clicks where the compositor asks
    // for it; steering holds the pointer on the rest point again.
    void takeHold() {
        const POINT rest = restPoint();
        input.place(POINT{rest.x - 60, rest.y + 60});
        if (input.clickToLock()) input.click(1);
        input.sync();
        line.readFor(300ms);
        ASSERT_TRUE(e2e::WaitUntil([&] { return pointerAtRest(); }, 5s))
            << "the pointer did not come back to the rest point once the hand was on the window";
        EXPECT_TRUE(input.findHeldCursor(pid, display(), restPoint()))
            << "a move of the hand put the pointer where the hand is: the compositor does not hold its cursor "
               "still, so the program's re-centring does not reach it";
        line.readFor(100ms);
        ASSERT_TRUE(e2e::WaitUntil([&] { return pointerAtRest(); }, 5s));
    }

    // The program started with no camera, the hand on its window, and a
    // first push sent.
    void startHeld() {
        input.place(POINT{screenWidth() / 2, screenHeight() / 2});
        std::string why;
        ASSERT_TRUE(start("none", 15s, &why)) << why << "; stderr: " << e2e::FileText(errPath);
        takeHold();
        if (HasFatalFailure()) return;
        push({"right, at the start", kToRight + kPast, 0, "R"});
    }

    struct Push {
        const char* what;
        int dx, dy;        // from the rest point
        const char* sent;  // what the line carries for it
    };

    // A push from the rest point sends its letters, and the pointer is put
    // back.
    void push(const Push& p) {
        SCOPED_TRACE(p.what);
        input.push(p.dx, p.dy);
        input.sync();
        EXPECT_EQ(e2e::Shown(lineUpToMarker()), p.sent);
        EXPECT_TRUE(e2e::WaitUntil([&] { return pointerAtRest(); }, 2s)) << "not back on the rest point";
        input.takeBack(p.dx, p.dy);
    }

    // A push while a window of the program's own is open over it, which
    // takes the keys (no marker reaches the line): nothing is sent, and the
    // pointer is put back on the rest point all the same.
    void pushUnheard(const Push& p) {
        SCOPED_TRACE(p.what);
        input.push(p.dx, p.dy);
        input.sync();
        EXPECT_EQ(e2e::Shown(line.readFor(300ms)), "");
        EXPECT_TRUE(e2e::WaitUntil([&] { return pointerAtRest(); }, 2s)) << "not back on the rest point";
        input.takeBack(p.dx, p.dy);
    }

    // A top-level window of another program (this test's own), shown, and
    // taken in where a window manager runs. 0 when it did not come up.
    unsigned long openOtherWindow() {
        XSetWindowAttributes a{};
        a.background_pixel = 0x406080;
        const Window w = XCreateWindow(display(), DefaultRootWindow(display()), 10, 10, 160, 120, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWBackPixel, &a);
        XStoreName(display(), w, "pelmora-test-other");
        XMapWindow(display(), w);
        XSync(display(), False);
        other = w;
        const bool up = e2e::WaitUntil([&] { return isViewable(w) && (GetParam() == "x" || managed(w)); }, 10s);
        return up ? w : 0;
    }

    // Makes w the active window as the desktop does when a pager or a task
    // bar asks (_NET_ACTIVE_WINDOW), or, where it does not take that
    // request (weston), when the hand clicks into the window; on bare X,
    // where nobody hands out the focus, another program takes it itself.
    // False when w does not have the keyboard focus within 5 s.
    bool activate(unsigned long w) {
        if (GetParam() == "x") {
            XSetInputFocus(display(), w, RevertToPointerRoot, CurrentTime);
        } else {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = XInternAtom(display(), "_NET_ACTIVE_WINDOW", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = 2;  // from a pager
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(display(), DefaultRootWindow(display()), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        }
        XSync(display(), False);
        if (e2e::WaitUntil([&] { return keyboardFocus() == w; }, 2s)) return true;
        const RECT r = windowRect(w);
        input.place(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        input.click(1);
        input.sync();
        return e2e::WaitUntil([&] { return keyboardFocus() == w; }, 3s);
    }

    // No client holds the pointer: this one can take it.
    bool pointerFree() {
        const int status = XGrabPointer(display(), DefaultRootWindow(display()), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, 0, 0, CurrentTime);
        if (status == GrabSuccess) XUngrabPointer(display(), CurrentTime);
        XSync(display(), False);
        return status == GrabSuccess;
    }

    // Another program puts the pointer on a screen point (as xdotool
    // mousemove does on the program's display).
    void putPointer(POINT p) {
        XWarpPointer(display(), 0, DefaultRootWindow(display()), 0, 0, 0, 0, p.x, p.y);
        XSync(display(), False);
    }

    // Steering has let go: the pointer is free and shown, and wherever
    // another program puts it, over the window past every threshold, it
    // stays and nothing is sent.
    void expectLetGo(const std::string& when) {
        SCOPED_TRACE(when);
        // Shown last, once the pointer was put on the rest point and let go
        // (where the server can tell what it shows).
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                const auto hidden = cursorInvisible();
                return pointerFree() && !hidden.value_or(false);
            },
            5s))
            << "the program still holds the pointer, or hides it";
        const POINT rest = restPoint();
        // A compositor puts its cursor where the program left the pointer
        // once it has let go of it, a moment after: until then a pointer put
        // elsewhere may be put back there.
        const POINT aside{rest.x + 30, rest.y + 30};
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                putPointer(aside);
                std::this_thread::sleep_for(100ms);
                const POINT now = pointer();
                return now.x == aside.x && now.y == aside.y;
            },
            3s))
            << "the pointer does not stay where another program puts it";
        for (const POINT d : {POINT{kToRight + kPast, 0}, POINT{kToLeft - kPast, 0}, POINT{0, kToTop - kPast},
                              POINT{0, kToBottom + kPast}, POINT{kToRight + kPast, kToBottom + kPast}}) {
            const POINT at{rest.x + d.x, rest.y + d.y};
            putPointer(at);
            EXPECT_EQ(e2e::Shown(line.readFor(300ms)), "") << "with the pointer put at " << at.x << "," << at.y;
            // weston hands Xwayland its own cursor's position at events of
            // its own, so a pointer another program put there may be put back
            // where weston's cursor is (the rest point, where the program left
            // it) without the program.
            if (GetParam() == "weston") continue;
            const POINT now = pointer();
            EXPECT_TRUE(now.x == at.x && now.y == at.y)
                << "put at " << at.x << "," << at.y << ", the pointer stands at " << now.x << "," << now.y;
        }
        EXPECT_TRUE(pointerFree()) << "the program took the pointer again";
    }

    // Steering holds again: the pointer on the rest point, nothing sent by
    // the arming, and a push from there sends its letter.
    void expectHeldAgain(const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(e2e::Shown(line.readFor(300ms)), "") << "arming sent something";
        // Where the program's pointer is its own, steering takes it back by
        // itself; a compositor hands it over once the hand is on the window.
        if (input.motion() == e2e::DesktopInput::Motion::Direct) {
            ASSERT_TRUE(e2e::WaitUntil([&] { return pointerAtRest(); }, 5s))
                << "steering did not take the pointer back";
        }
        takeHold();
        push({"right, from the rest point", kToRight + kPast, 0, "R"});
        push({"left, from the rest point", kToLeft - kPast, 0, "F"});
    }

    e2e::DesktopInput input;
    e2e::SerialLine line;
    unsigned long other = 0;
    pid_t pid = -1;
    unsigned long main = 0;
    std::string errPath;
};

TEST_P(DesktopE2E, TheJoystickKeysAboutBoxAndEscapeHoldOnThisDesktop) {
    // The hand rests in the middle of the screen, where most desktops open
    // a new window: the window opens under it, and no pointer enters it
    // later to remind Xwayland that it hides the pointer.
    input.place(POINT{screenWidth() / 2, screenHeight() / 2});
    std::string why;
    ASSERT_TRUE(start("lavfi:testsrc2=size=640x480:rate=25", 15s, &why))
        << why << "; stderr: " << e2e::FileText(errPath);
    const RECT client = windowRect(main);
    EXPECT_EQ(client.right - client.left, kClientW);
    EXPECT_EQ(client.bottom - client.top, kClientH);

    takeHold();
    if (HasFatalFailure()) return;

    EXPECT_EQ(Shown(line.readFor(2s)), "") << "the pointer left alone for 2 s";
    EXPECT_TRUE(pointerAtRest());
    shot("rest");

    const Push pushes[] = {
        {"right", kToRight + kPast, 0, "R"},
        {"left", kToLeft - kPast, 0, "F"},
        {"up", 0, kToTop - kPast, "H"},
        {"down", 0, kToBottom + kPast, "L"},
        {"up and right", kToRight + kPast, kToTop - kPast, "RH"},
        {"down and left", kToLeft - kPast, kToBottom + kPast, "FL"},
        {"right twice, the second from the rest point again", kToRight + kPast, 0, "R"},
        // The dead zone, its edges included, to the pixel.
        {"onto the right edge", kToRight, 0, ""},
        {"one past the right edge", kToRight + 1, 0, "R"},
        {"onto the left edge", kToLeft, 0, ""},
        {"one past the left edge", kToLeft - 1, 0, "F"},
        {"onto the upper edge", 0, kToTop, ""},
        {"one past the upper edge", 0, kToTop - 1, "H"},
        {"onto the lower edge", 0, kToBottom, ""},
        {"one past the lower edge", 0, kToBottom + 1, "L"},
        {"onto the lower right corner", kToRight, kToBottom, ""},
        {"a little way", 25, -25, ""},
    };
    for (const Push& p : pushes) push(p);

    // Another program moves the window (as a window manager or compositor
    // does when it places it): steering follows it there at once, its
    // confinement (the far pushes below) and its rest point with it.
    const POINT before = windowOrigin(main);
    // The window asks for static gravity: the position is its own, frame or not.
    XMoveWindow(display(), main, before.x + 40, before.y + 30);
    XSync(display(), False);
    const bool moved = e2e::WaitUntil(
        [&] {
            const POINT now = windowOrigin(main);
            return now.x != before.x || now.y != before.y;
        },
        2s);
    if (moved) {
        EXPECT_TRUE(e2e::WaitUntil([&] { return pointerAtRest(); }, 2s))
            << "the pointer does not rest on the rest point of the moved window";
        input.findHeldCursor(pid, display(), restPoint());
        line.readFor(100ms);
        push({"right, after the window moved", kToRight + kPast, 0, "R"});
    } else {
        std::printf("%s: the window manager keeps the window where it is when another program moves it\n",
                    GetParam().c_str());
    }

    // Far past the window's edge, each way the screen leaves room for: the
    // pointer is held inside the window. The program is stopped while the
    // hand pushes, so nothing re-centres the pointer before it is looked at;
    // for a moment only, or a compositor takes it for hung (weston then
    // takes the pointer for its busy cursor).
    struct Far {
        const char* what;
        int side;  // 0 right, 1 left, 2 down, 3 up
        const char* sent;
    };
    int farPushes = 0;
    for (const Far& f :
         {Far{"far right", 0, "R"}, Far{"far left", 1, "F"}, Far{"far down", 2, "L"}, Far{"far up", 3, "H"}}) {
        SCOPED_TRACE(f.what);
        // Where the window stands now: a compositor may place it again.
        const POINT at0 = restPoint();
        const RECT outer = outerRect();
        const int toEdge[4] = {outer.right - at0.x, at0.x - outer.left, outer.bottom - at0.y, at0.y - outer.top};
        const int sx[4] = {1, -1, 0, 0}, sy[4] = {0, 0, 1, -1};
        // 150 pixels past the edge, shortened until the hand stays over the
        // screen; pushed if it still ends 50 pixels past the window.
        int reach = toEdge[f.side] + 150;
        while (reach > 0 && !input.canPush(sx[f.side] * reach, sy[f.side] * reach, SIZE{screenWidth(), screenHeight()}))
            --reach;
        if (reach - toEdge[f.side] < 50) continue;
        ++farPushes;
        const int dx = sx[f.side] * reach, dy = sy[f.side] * reach;
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        input.push(dx, dy);
        input.sync();
        POINT at{};
        const bool moved = e2e::WaitUntil(
            [&] {
                at = pointer();
                return at.x != at0.x || at.y != at0.y;
            },
            200ms);
        std::this_thread::sleep_for(10ms);
        at = pointer();
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        EXPECT_TRUE(moved) << "the push did not move the pointer";
        EXPECT_TRUE(at.x >= outer.left && at.x < outer.right && at.y >= outer.top && at.y < outer.bottom)
            << "pushed by " << dx << "," << dy << " from " << at0.x << "," << at0.y << ", the pointer stands at "
            << at.x << "," << at.y << ", outside the window " << outer.left << "," << outer.top << " - " << outer.right
            << "," << outer.bottom;
        EXPECT_EQ(Shown(lineUpToMarker()), f.sent)
            << "pushed by " << dx << "," << dy << " from " << at0.x << "," << at0.y << " to " << at.x << "," << at.y;
        EXPECT_TRUE(e2e::WaitUntil([&] { return pointerAtRest(); }, 2s)) << "not back on the rest point";
        unsigned long over = 0;
        pointer(&over);
        EXPECT_NE(over, 0u) << "the pointer is over no window";
        input.takeBack(dx, dy);
    }
    EXPECT_GT(farPushes, 0) << "no room on the screen to push past the window";
    push({"right, after the far pushes", kToRight + kPast, 0, "R"});

    // Keys: relayed byte by byte (Shift a key-down of its own, F3 the r).
    EXPECT_TRUE(input.keys("a shift+b 1 space F3"));
    EXPECT_EQ(Shown(lineUpToMarker()), Shown("A\x10"
                                             "B1 r"));

    // The About box: a right click opens the system menu, its access key the
    // box, Enter closes it; steering goes on afterwards.
    input.click(3);
    ASSERT_TRUE(e2e::WaitUntil([&] { return menuShown(); }, 5s)) << "the system menu did not open";
    shot("menu");
    EXPECT_TRUE(input.keys("a"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return titled(kAboutTitle); }, 5s)) << "no About box";
    shot("about");
    EXPECT_TRUE(input.keys("Return"));
    EXPECT_TRUE(e2e::WaitUntil([&] { return !titled(kAboutTitle); }, 5s)) << "the About box stayed";
    EXPECT_EQ(findMain(), main);
    ASSERT_TRUE(e2e::WaitUntil([&] { return pointerAtRest(); }, 5s)) << "steering did not take the pointer back";
    EXPECT_TRUE(e2e::WaitUntil([&] { return keyboardFocus() == main; }, 5s))
        << "the keyboard focus did not come back to the main window";
    input.focusBack();
    input.findHeldCursor(pid, display(), restPoint());
    line.readFor(300ms);  // what the box's keys did on the line is the key relay's business
    ASSERT_TRUE(e2e::WaitUntil([&] { return pointerAtRest(); }, 5s));
    push({"right, after the About box", kToRight + kPast, 0, "R"});

    EXPECT_TRUE(input.keys("Escape"));
    EXPECT_EQ(Shown(line.readUpTo('\x1B')), "");
    EXPECT_EQ(waitExit(10s), 0) << "Escape ends the program with status 0";
    EXPECT_EQ(findMain(), 0u) << "no window is left";
    // The start line names the line and the camera; nothing may follow it.
    const std::string err = e2e::FileText(errPath);
    EXPECT_NE(e2e::StartLineOf(err), "") << err;
    EXPECT_EQ(e2e::AfterStartLine(err), "");
}

// Steering holds only while the program's window is the active one. Another
// window made active (as a task bar asks, or by Alt+Tab), the window
// minimised, and on bare X another program taking the keyboard focus let
// the pointer go; the window made active again takes it back. The program's
// own windows, its menu and the About box, count as its window: the pointer
// stays held, and nothing is sent while they are open.
TEST_P(DesktopE2E, SteeringHoldsOnlyWhileTheWindowIsActive) {
    startHeld();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(pointerFree()) << "steering holds the pointer";

    const unsigned long w = openOtherWindow();
    ASSERT_NE(w, 0u) << "the other window did not come up";
    ASSERT_TRUE(activate(w)) << "the desktop did not make the other window active";
    expectLetGo("another window active");
    shot("let-go");
    ASSERT_TRUE(activate(main)) << "the desktop did not make the program's window active again";
    expectHeldAgain("active again");

    // The desktop's own switch, where Alt+Tab is one.
    EXPECT_TRUE(input.keys("alt+Tab"));
    if (e2e::WaitUntil([&] { return keyboardFocus() == w; }, 3s)) {
        expectLetGo("Alt+Tab to the other window");
        EXPECT_TRUE(input.keys("alt+Tab"));
        ASSERT_TRUE(e2e::WaitUntil([&] { return keyboardFocus() == main; }, 5s)) << "Alt+Tab did not come back";
        expectHeldAgain("Alt+Tab back");
    } else {
        std::printf("%s: Alt+Tab switches no window\n", GetParam().c_str());
        line.readFor(300ms);  // the Tab, relayed
        ASSERT_TRUE(e2e::WaitUntil([&] { return keyboardFocus() == main; }, 5s));
    }

    // Minimised, where the desktop minimises windows.
    XIconifyWindow(display(), main, DefaultScreen(display()));
    XSync(display(), False);
    if (e2e::WaitUntil([&] { return iconic(main); }, 3s)) {
        expectLetGo("minimised");
        ASSERT_TRUE(activate(main)) << "the minimised window was not restored";
        expectHeldAgain("restored");
    } else {
        std::printf("%s: the window manager minimises no window\n", GetParam().c_str());
        ASSERT_TRUE(e2e::WaitUntil([&] { return keyboardFocus() == main; }, 5s));
    }

    // Gone before the hand pushes over the screen again: where the focus
    // follows the pointer (sway), the hand would make it active.
    destroyWindow(other);
    other = 0;
    ASSERT_TRUE(e2e::WaitUntil([&] { return keyboardFocus() == main; }, 5s));

    const Push pushes[] = {{"right", kToRight + kPast, 0, ""},
                           {"left", kToLeft - kPast, 0, ""},
                           {"up", 0, kToTop - kPast, ""},
                           {"down", 0, kToBottom + kPast, ""}};
    input.click(3);
    ASSERT_TRUE(e2e::WaitUntil([&] { return menuShown(); }, 5s)) << "the system menu did not open";
    for (const Push& p : pushes) pushUnheard(p);
    EXPECT_FALSE(pointerFree()) << "the menu belongs to the program: steering holds";
    EXPECT_TRUE(input.keys("Escape"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !menuShown(); }, 5s)) << "Escape did not close the menu";
    expectHeldAgain("the menu closed");

    input.click(3);
    ASSERT_TRUE(e2e::WaitUntil([&] { return menuShown(); }, 5s)) << "the system menu did not open";
    EXPECT_TRUE(input.keys("a"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return titled(kAboutTitle); }, 5s)) << "no About box";
    input.focusBack();
    for (int round = 0; round < 5; ++round)
        for (const Push& p : pushes) pushUnheard(p);
    EXPECT_FALSE(pointerFree()) << "the About box belongs to the program: steering holds";
    if (const auto hidden = cursorInvisible()) {
        EXPECT_TRUE(*hidden) << "the pointer is shown over the About box";
    }
    EXPECT_TRUE(input.keys("Return"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !titled(kAboutTitle); }, 5s)) << "the About box stayed";
    ASSERT_TRUE(e2e::WaitUntil([&] { return keyboardFocus() == main; }, 5s));
    input.focusBack();
    expectHeldAgain("the About box closed");

    EXPECT_TRUE(input.keys("Escape"));
    EXPECT_EQ(Shown(line.readUpTo('\x1B')), "");
    EXPECT_EQ(waitExit(10s), 0);
}

// The system menu's "Pause steering" lets the pointer go until the steer
// button is pressed (Enter, or a click) or the entry, now "Resume steering",
// is chosen again; keys are relayed meanwhile and Escape ends the program.
// "Move" moves the window from the keyboard (the window manager's own move
// where one runs), steering paused meanwhile.
TEST_P(DesktopE2E, PauseResumeAndMoveFromTheKeyboard) {
    startHeld();
    if (HasFatalFailure()) return;

    auto choose = [&](const char* key) {
        input.click(3);
        ASSERT_TRUE(e2e::WaitUntil([&] { return menuShown(); }, 5s)) << "the system menu did not open";
        EXPECT_TRUE(input.keys(key));
        ASSERT_TRUE(e2e::WaitUntil([&] { return !menuShown(); }, 5s)) << "the menu stayed open";
    };

    choose("t");
    if (HasFatalFailure()) return;
    expectLetGo("paused");
    EXPECT_TRUE(input.keys("a shift+b"));
    EXPECT_EQ(Shown(lineUpToMarker()), Shown("A\x10"
                                             "B"))
        << "keys are relayed while paused";
    EXPECT_TRUE(input.keys("Return"));
    EXPECT_EQ(Shown(lineUpToMarker()), Shown("\x0D"));
    expectHeldAgain("Enter on the steer button");
    EXPECT_TRUE(input.keys("Return"));
    EXPECT_EQ(Shown(lineUpToMarker()), Shown("\x0D"));
    EXPECT_TRUE(pointerAtRest()) << "Enter while steering holds changes nothing";
    EXPECT_FALSE(pointerFree());

    choose("t");
    if (HasFatalFailure()) return;
    expectLetGo("paused again");
    choose("t");
    if (HasFatalFailure()) return;
    expectHeldAgain("resumed from the menu");

    // Move: three steps right and Enter keep the window there; three steps
    // and Escape put it back.
    struct MoveCase {
        const char* what;
        const char* end;
        bool kept;
    };
    for (const MoveCase& m : {MoveCase{"ended with Enter", "Return", true}, MoveCase{"cancelled", "Escape", false}}) {
        SCOPED_TRACE(m.what);
        const POINT before = windowOrigin(main);
        choose("m");
        if (HasFatalFailure()) return;
        if (GetParam() == "x") {
            EXPECT_TRUE(e2e::WaitUntil([&] { return pointerFree(); }, 5s)) << "steering holds while the window moves";
        }
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(input.keys("Right"));
        const bool moved = e2e::WaitUntil([&] { return windowOrigin(main).x > before.x; }, 3s);
        const POINT during = windowOrigin(main);
        EXPECT_TRUE(input.keys(m.end));
        if (GetParam() == "x" || GetParam() == "openbox" || GetParam() == "xfwm4" || GetParam() == "metacity") {
            EXPECT_TRUE(moved) << "the arrow keys did not move the window";
            EXPECT_EQ(during.y, before.y);
            const POINT want = m.kept ? during : before;
            EXPECT_TRUE(e2e::WaitUntil(
                [&] {
                    const POINT now = windowOrigin(main);
                    return now.x == want.x && now.y == want.y;
                },
                5s))
                << "the window stands at " << windowOrigin(main).x << "," << windowOrigin(main).y << ", not at "
                << want.x << "," << want.y;
        } else if (!moved) {
            std::printf("%s: the desktop makes no keyboard move\n", GetParam().c_str());
        }
        line.readFor(300ms);  // the end key, should the desktop not have taken it
        ASSERT_TRUE(e2e::WaitUntil([&] { return keyboardFocus() == main; }, 5s));
        expectHeldAgain("after the move");
    }

    choose("t");
    if (HasFatalFailure()) return;
    expectLetGo("paused before the end");
    EXPECT_TRUE(input.keys("Escape"));
    EXPECT_EQ(Shown(line.readUpTo('\x1B')), "");
    EXPECT_EQ(waitExit(10s), 0) << "Escape ends the program while steering is paused";
}

// The program starts again and again, each time with its window up, taken in
// and steering armed within 5 s (PELMORA_DESKTOP_STARTS starts, default 20).
TEST_P(DesktopE2E, EveryStartInARowOpensTheWindowAndArmsSteering) {
    const char* n = std::getenv("PELMORA_DESKTOP_STARTS");
    const int starts = n ? std::max(1, std::atoi(n)) : 20;
    std::vector<std::string> failed;
    std::vector<double> took;
    for (int i = 0; i < starts; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string why;
        const bool up = start("none", 5s, &why);
        took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!up) {
            failed.push_back("start " + std::to_string(i + 1) + ": " + why + "; stderr: " + e2e::FileText(errPath));
            shot("start-" + std::to_string(i + 1));
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            const int status = waitExit(10s);
            EXPECT_EQ(status, 143) << "start " << i + 1 << ": SIGTERM ends the program in order";
        }
        // Gone from the screen before the next start looks for a window.
        EXPECT_TRUE(e2e::WaitUntil([&] { return findMain() == 0; }, 5s)) << "start " << i + 1;
        main = 0;
    }
    std::sort(took.begin(), took.end());
    std::ostringstream summary;
    for (const std::string& f : failed) summary << f << "\n";
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << starts << " starts failed:\n" << summary.str();
    std::printf("%s: %d starts, window up and armed in %.2f s (median), %.2f s (slowest)\n", GetParam().c_str(), starts,
                took[took.size() / 2], took.back());
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopE2E, ::testing::Values(CurrentDesktop()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             return p.param.empty() ? std::string("none") : p.param;
                         });

}  // namespace
