// The program under a real window manager (openbox on the private Xvfb):
// what its windows tell the window manager, where the framed main dialog
// stands, and how the modal About box behaves against its owner.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/X11Fixture.h"

// After the platform's names: Xlib's macros would collide with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Starts the built program as a child process under openbox and judges it from outside, through
// window properties, stacking order, screen pixels and its exit code. A test calls start(), which
// records the main window, and may then call openAbout(), which needs that window and records the
// About box. Input goes in through xdotool, and since openbox and the program react in their own
// time, results are polled with a deadline. The helpers assert internally, which ends only the
// helper, so the tests check HasFatalFailure() after calling them. TearDown kills a child that is
// still running.
extern char** environ;

using namespace std::chrono_literals;

namespace {

constexpr int kClientW = 647, kClientH = 590;
constexpr std::uint32_t kFace = 0xD4D0C8;
const char* const kAboutTitle = "关于 Pelmora";

// _MOTIF_WM_HINTS bits.
constexpr long kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
// Functions and decorations are separate masks with separate numbering: 8 is minimise among the
// functions but the title bar among the decorations, so the two sets must not be mixed.
constexpr long kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32, kDecorMaximize = 64;

// Widths of the window manager's border on each side, in the order _NET_FRAME_EXTENTS lists them.
// The zeros stand for a window without a frame.
struct Frame {
    LONG left = 0, right = 0, top = 0, bottom = 0;
};

class WindowManagerE2E : public e2e::X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be looked for here before openbox is started.
        if (IsSkipped() || HasFatalFailure()) return;
        startWindowManager();
    }

    void TearDown() override {
        // The guard matters: kill() with -1 would signal every process the user may signal.
        // waitExit() puts pid back to -1 once the child is reaped, so an ended program is not
        // signalled here.
        if (pid > 0) {
            kill(pid, SIGKILL);
            // Reaps the killed child, so that it neither stays a zombie nor outlives the fixture's
            // display.
            waitpid(pid, nullptr, 0);
        }
        if (marker) destroyWindow(marker);
        X11Fixture::TearDown();
    }

    void start() {
        std::string path = std::string(PELMORA_BINARY_DIR) + "/pelmora";
        // posix_spawn wants a null-terminated array of writable strings; the pointer reaches into
        // path, which therefore has to stay alive and unchanged until the call.
        char* argv[] = {path.data(), nullptr};
        // No camera, whatever this machine has.
        std::vector<std::string> env{"PELMORA_CAPTURE0=none"};
        // An inherited setting of the same variable is left out, so the child sees one definition.
        // rfind with position 0 matches at the start of the entry only, which makes it a prefix
        // test.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("PELMORA_CAPTURE0=", 0) != 0) env.emplace_back(*e);
        // The pointers are taken after env is complete: growing that vector could move its strings
        // and leave earlier pointers dangling.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn returns the error number itself rather than setting errno, so 0 means
        // success. That the program is really up is learned from its window below.
        ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return clients("Pelmora").size() == 1; }, 10s)) << "no window titled Pelmora";
        main = clients("Pelmora").front();
        // Framed, and painted below the preview where nothing else is drawn.
        ASSERT_TRUE(e2e::WaitUntil([&] { return frameOf(main).top > 0; }, 5s)) << "openbox gave no frame";
        std::string diff;
        // The square is in client coordinates: with the client area at (300, 100) it covers (310,
        // 582) to (320, 592). Waiting for its colour keeps a test from clicking on a window that
        // is mapped but not painted yet.
        ASSERT_TRUE(waitForColour(offset(windowRect(main), 10, 482, 20, 492), kFace, 5s, &diff)) << diff;
    }

    // Managed windows (as openbox lists them) whose UTF-8 title is `title`.
    std::vector<unsigned long> clients(const std::string& title) {
        std::vector<unsigned long> out;
        // The root property holds what openbox manages, so a window that exists but is not managed
        // yet is not found. The viewable test also drops one that is listed but not shown.
        for (unsigned long w : windowPropertyWindows(DefaultRootWindow(display()), "_NET_CLIENT_LIST"))
            if (windowPropertyUtf8(w, "_NET_WM_NAME") == title && isViewable(w)) out.push_back(w);
        return out;
    }

    void openAbout() {
        // Openbox keeps Alt+Space for its own window menu; a right click on
        // the client area opens the dialog's system menu too.
        RECT c = windowRect(main);
        // Root coordinates, since xdotool moves the pointer on the screen: a client area at (300,
        // 100) is clicked at (600, 300).
        e2e::Xdotool("mousemove " + std::to_string(c.left + 300) + " " + std::to_string(c.top + 200) + " click 3");
        // The menu takes the key once it is up; a key typed earlier would
        // reach the dialog and be relayed instead.
        ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(offset(c, 300, 200, 520, 230), 0x0A246A); }, 5s))
            << "the system menu did not open";
        e2e::Xdotool("key a");
        // The box has to be found before its focus can be awaited, because the next wait compares
        // the active window with about. Returning before it has the focus would let a following
        // key go to another window.
        ASSERT_TRUE(e2e::WaitUntil([&] { return clients(kAboutTitle).size() == 1; }, 5s)) << "no About box";
        about = clients(kAboutTitle).front();
        ASSERT_TRUE(e2e::WaitUntil([&] { return activeWindow() == about; }, 5s)) << "the About box has no focus";
    }

    // Turns a rectangle relative to base's top left corner into screen coordinates; the size of
    // base plays no part.
    static RECT offset(const RECT& base, int l, int t, int r, int b) {
        return RECT{base.left + l, base.top + t, base.left + r, base.top + b};
    }

    Frame frameOf(unsigned long w) {
        auto v = windowPropertyCardinals(w, "_NET_FRAME_EXTENTS");
        Frame f;
        if (v.size() == 4)
            f = Frame{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]),
                      static_cast<LONG>(v[3])};
        return f;
    }

    // The window openbox draws the frame in: the client's top-level ancestor.
    RECT frameWindowRect(unsigned long w) {
        // Openbox puts the client inside windows of its own, so the client's rectangle alone does
        // not show where the frame is. The loop climbs from parent to parent until the next one is
        // the root.
        Window current = w, root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        for (;;) {
            if (!XQueryTree(display(), current, &root, &parent, &children, &n)) break;
            // XQueryTree allocates the child list on each successful call; it is not needed here
            // but has to be freed on each round.
            if (children) XFree(children);
            // At this point current is still the child, so leaving the loop keeps the window
            // directly below the root.
            if (parent == root || !parent) break;
            current = parent;
        }
        return windowRect(current);
    }

    std::vector<long> motifHints(unsigned long w) {
        Atom motif = atom("_MOTIF_WM_HINTS"), actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> out;
        // Reads up to five 32-bit items from the start of the property. Passing motif as the
        // wanted type as well means that a property of another type delivers no items.
        if (XGetWindowProperty(display(), w, motif, 0, 5, False, motif, &actual, &format, &count, &after, &data) ==
                Success &&
            data) {
            // Xlib hands out format 32 data as an array of C long, even where a long has 64 bits,
            // so the cast must be to long and not to a 32-bit type. A missing property leaves the
            // vector empty.
            if (format == 32) out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
            XFree(data);
        }
        return out;
    }

    bool hasAtom(unsigned long w, const char* property, const char* value) {
        auto atoms = windowPropertyAtoms(w, property);
        // The property is a list, so the value may stand among others: a modal window can carry
        // further states beside the one asked for.
        return std::find(atoms.begin(), atoms.end(), atom(value)) != atoms.end();
    }

    unsigned long activeWindow() {
        auto v = windowPropertyWindows(DefaultRootWindow(display()), "_NET_ACTIVE_WINDOW");
        // 0 is no valid window id, so a missing property compares unequal to the windows the tests
        // look for.
        return v.empty() ? 0 : v[0];
    }

    // Openbox handles requests in order: once a window mapped after some
    // input is managed, that input has been dealt with. The window asks for
    // no focus, so the focus stays where the input left it.
    void waitUntilWindowManagerCaughtUp() {
        // Used as a fence after input. The caller destroys the marker and zeroes the field before
        // the next call, which would otherwise overwrite the id of a window that still exists.
        XSetWindowAttributes a{};
        a.background_pixel = 0x00FF00;
        marker = XCreateWindow(display(), DefaultRootWindow(display()), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel, &a);
        XWMHints* hints = XAllocWMHints();
        // The input hint counts only when its flag is set; together they say that the window does
        // not want the keyboard focus.
        hints->flags = InputHint;
        hints->input = False;
        XSetWMHints(display(), marker, hints);
        XFree(hints);
        // A user time of 0 is the EWMH way to ask not to be focused on mapping. The value is a
        // long because format 32 data is passed to Xlib that way.
        long zero = 0;
        XChangeProperty(display(), marker, atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&zero), 1);
        XMapWindow(display(), marker);
        // Sends the buffered requests and waits until the server has processed them, so the
        // polling below cannot run ahead of the map request.
        XSync(display(), False);
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                auto list = windowPropertyWindows(DefaultRootWindow(display()), "_NET_CLIENT_LIST");
                return std::find(list.begin(), list.end(), marker) != list.end();
            },
            10s));
    }

    // Position of a window in openbox's bottom-to-top stacking order.
    long stackIndex(unsigned long w) {
        auto list = windowPropertyWindows(DefaultRootWindow(display()), "_NET_CLIENT_LIST_STACKING");
        auto it = std::find(list.begin(), list.end(), w);
        // A higher index is nearer the top. A window missing from the list gives -1, so an About
        // box that has vanished fails the comparisons with the main dialog.
        return it == list.end() ? -1 : static_cast<long>(it - list.begin());
    }

    bool anyPixel(const RECT& r, std::uint32_t colour) {
        for (std::uint32_t p : rootPixels(r))
            if (p == colour) return true;
        return false;
    }

    int waitExit(std::chrono::milliseconds timeout = 5s) {
        int status = 0;
        // WNOHANG makes waitpid answer 0 while the child still runs, so the wait can time out. On
        // a timeout pid is kept and TearDown kills the child.
        if (!e2e::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) return -1;
        // The child is reaped and its number may be reused, so it must not be signalled any more.
        pid = -1;
        // An end by a signal gives -1, like a timeout, so neither can pass for an exit code of 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // -1 while there is no child to kill or reap.
    pid_t pid = -1;
    unsigned long main = 0, about = 0, marker = 0;
};

TEST_F(WindowManagerE2E, MainDialogAndAboutBoxTellTheWindowManagerWhatTheyAre) {
    start();
    if (HasFatalFailure()) return;
    openAbout();
    if (HasFatalFailure()) return;

    // Expected values for the two windows, which are open at the same time. The ASCII title fits
    // the encoding STRING, which is Latin-1; the Chinese one does not and is expected as
    // COMPOUND_TEXT.
    struct Expect {
        const char* what;
        unsigned long window;
        const char* type;
        bool transient, modal, skipTaskbar;
        std::string name, encoding;
    } const cases[] = {
        {"main dialog", main, "_NET_WM_WINDOW_TYPE_NORMAL", false, false, false, "Pelmora", "STRING"},
        {"About box", about, "_NET_WM_WINDOW_TYPE_DIALOG", true, true, true, kAboutTitle, "COMPOUND_TEXT"},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(hasAtom(c.window, "_NET_WM_WINDOW_TYPE", c.type));
        Window owner = 0;
        // The call can succeed with an owner of 0, which names no window, so both are needed to
        // count as transient.
        const bool transient = XGetTransientForHint(display(), c.window, &owner) && owner;
        EXPECT_EQ(transient, c.transient);
        if (c.transient) {
            EXPECT_EQ(owner, main);
        }
        EXPECT_EQ(hasAtom(c.window, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"), c.modal);
        EXPECT_EQ(hasAtom(c.window, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"), c.skipTaskbar);

        // Moves and closes; no minimise, maximise or resize; a title bar with its menu.
        auto motif = motifHints(c.window);
        // An assertion rather than an expectation, because the lines below index into the vector.
        ASSERT_EQ(motif.size(), 5u);
        // Bits 1 and 2 of the first item say that the functions and the decorations are filled in;
        // a window manager may ignore the masks without them.
        EXPECT_EQ(motif[0] & 3, 3) << "functions and decorations are given";
        // The whole mask must equal 4 + 32 = 36. This also excludes bit 1, which in the Motif
        // hints means all functions and turns the other bits into exceptions.
        EXPECT_EQ(motif[1], kFuncMove | kFuncClose);
        EXPECT_EQ(motif[1] & (kFuncMinimize | kFuncMaximize | kFuncResize), 0);
        // Only these bits are compared, so other decorations, such as a border, may be set or not.
        EXPECT_EQ(motif[2] & (kDecorTitle | kDecorMenu), kDecorTitle | kDecorMenu);
        EXPECT_EQ(motif[2] & (kDecorMinimize | kDecorMaximize), 0);

        // Fixed size: minimum and maximum are the client size.
        XSizeHints size{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display(), c.window, &size, &supplied));
        RECT r = windowRect(c.window);
        // Without these flags the sizes compared below carry no meaning for the window manager.
        EXPECT_TRUE((size.flags & PMinSize) && (size.flags & PMaxSize));
        EXPECT_EQ(size.min_width, r.right - r.left);
        EXPECT_EQ(size.max_width, r.right - r.left);
        EXPECT_EQ(size.min_height, r.bottom - r.top);
        EXPECT_EQ(size.max_height, r.bottom - r.top);

        // What openbox made of it.
        EXPECT_TRUE(hasAtom(c.window, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE"));
        EXPECT_TRUE(hasAtom(c.window, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE"));
        for (const char* refused :
             {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
            EXPECT_FALSE(hasAtom(c.window, "_NET_WM_ALLOWED_ACTIONS", refused)) << refused;

        const e2e::LegacyName name = legacyWindowName(c.window);
        EXPECT_EQ(name.encoding, c.encoding);
        EXPECT_EQ(name.text, c.name);
    }
    e2e::SaveScreenshot("openbox-about");
    e2e::Xdotool("key Return");
    EXPECT_TRUE(e2e::WaitUntil([&] { return clients(kAboutTitle).empty(); }, 5s));
}

TEST_F(WindowManagerE2E, FramedMainDialogIsCentredOnTheWorkAreaToThePixel) {
    // A panel along the top makes the work area differ from the screen.
    constexpr int kPanel = 37;
    marker = mapTopPanel(kPanel);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            auto wa = windowPropertyCardinals(DefaultRootWindow(display()), "_NET_WORKAREA");
            return wa.size() >= 4 && wa[1] == static_cast<unsigned long>(kPanel);
        },
        10s))
        << "openbox did not take the panel's strut: _NET_WORKAREA " << e2e::Run("xprop -root _NET_WORKAREA").output
        << e2e::Run("xprop -id " + std::to_string(marker)).output;
    auto wa = windowPropertyCardinals(DefaultRootWindow(display()), "_NET_WORKAREA");
    const long waX = static_cast<long>(wa[0]), waY = static_cast<long>(wa[1]), waW = static_cast<long>(wa[2]),
               waH = static_cast<long>(wa[3]);

    start();
    if (HasFatalFailure()) return;
    const RECT client = windowRect(main);
    const Frame f = frameOf(main);
    EXPECT_GT(f.top, f.bottom) << "a caption bar above";
    EXPECT_EQ(client.right - client.left, kClientW);
    EXPECT_EQ(client.bottom - client.top, kClientH);

    // The outer rectangle the program reckons with is the client area grown
    // by the extents, and it is where openbox drew the frame.
    const RECT outer{client.left - f.left, client.top - f.top, client.right + f.right, client.bottom + f.bottom};
    const RECT drawn = frameWindowRect(main);
    EXPECT_EQ(drawn.left, outer.left);
    EXPECT_EQ(drawn.top, outer.top);
    EXPECT_EQ(drawn.right, outer.right);
    EXPECT_EQ(drawn.bottom, outer.bottom);

    const long outerW = outer.right - outer.left, outerH = outer.bottom - outer.top;
    EXPECT_EQ(outer.left, waX + (waW - outerW) / 2);
    EXPECT_EQ(outer.top, waY + (waH - outerH) / 2);
    e2e::SaveScreenshot("openbox-main");
}

TEST_F(WindowManagerE2E, ClickOnTheDisabledMainDialogLeavesTheAboutBoxOnTopAndFocused) {
    start();
    if (HasFatalFailure()) return;
    openAbout();
    if (HasFatalFailure()) return;
    ASSERT_GT(stackIndex(about), stackIndex(main));

    // Clicks on the main dialog's caption and on its client area, away from the box.
    const RECT c = windowRect(main);
    const RECT box = frameWindowRect(about);
    // The client point must lie left of and above the box's frame. The caption point is higher
    // still, so it is clear of the box too.
    ASSERT_TRUE(c.left + 40 < box.left && c.top + 40 < box.top) << "the box covers the clicked point";
    // The first point is halfway up the caption: with a top extent of 20 it lies 10 pixels above
    // the client area.
    for (const POINT p : {POINT{c.left + 200, c.top - frameOf(main).top / 2}, POINT{c.left + 40, c.top + 40}}) {
        e2e::Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
        // Without this the checks could read the state from before the click was handled and pass
        // although openbox raised the main dialog afterwards.
        waitUntilWindowManagerCaughtUp();
        if (HasFatalFailure()) return;
        EXPECT_GT(stackIndex(about), stackIndex(main)) << "click at " << p.x << "," << p.y;
        EXPECT_EQ(activeWindow(), about) << "click at " << p.x << "," << p.y;
        destroyWindow(marker);
        // Keeps TearDown from destroying the same window a second time.
        marker = 0;
    }
    e2e::SaveScreenshot("openbox-about-after-click");

    e2e::Xdotool("key Return");
    EXPECT_TRUE(e2e::WaitUntil([&] { return clients(kAboutTitle).empty(); }, 5s)) << "Enter closes the box";
    EXPECT_EQ(clients("Pelmora").size(), 1u);
    // Escape is typed to whichever window has the focus, so it must wait until the main dialog has
    // it back; there it ends the program.
    ASSERT_TRUE(e2e::WaitUntil([&] { return activeWindow() == main; }, 5s)) << "the focus goes back to the owner";
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
}

}  // namespace
