// SdlBackend on a real X server: what it shows, where the real pointer
// goes, and what real input it turns into events.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/display/sdl/SdlBackend.h"
#include "tests/e2e/X11Fixture.h"

using namespace std::chrono_literals;
using plat::Clock;
using plat::InputEvent;
using plat::InputType;

namespace {

// Makes up a distinct, non-null handle from a small number: n = 1 gives 0x5001. There is no window
// behind the value itself; it is the key under which the tests create a window in the backend and
// later recognise it in e.window.
HWND FakeHandle(int n) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5000 + n)); }

// The same values are drawn into the surface and compared with what is read back from the screen,
// so both sides must use the same 24-bit layout. The four differ from each other, so swapped
// quadrants cannot pass.
constexpr std::uint32_t kRed = 0xC03020, kGreen = 0x20B040, kBlue = 0x2040D0, kYellow = 0xE0D030;
// White is none of the quadrant colours, so a covered or overdrawn patch cannot be mistaken for
// the picture below it.
constexpr std::uint32_t kCover = 0xFFFFFF;

// Gives each test its own backend and an event log that only pumpUntil() fills. The log keeps
// growing, and the predicates search all of it, so a test must clear it wherever an older event
// could satisfy the next wait.
class SdlBackendE2E : public e2e::X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        // A skip or fatal failure in the base SetUp() returns only from that function. Without
        // this check the backend would be opened although the fixture is not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        backend = plat::SdlBackend::open(&error);
        ASSERT_NE(backend, nullptr) << error;
    }
    void TearDown() override {
        // The backend goes first, while what the base fixture set up for it is still there.
        backend.reset();
        X11Fixture::TearDown();
    }

    // client is in screen coordinates. The counter is raised before use, so handles start at
    // 0x5001 and do not repeat within a test. The creation is checked with EXPECT because ASSERT
    // cannot be used in a function that returns a value; the handle is returned even if creation
    // failed.
    HWND makeWindow(const RECT& client, bool visible = true, const char* title = "pelmora e2e") {
        HWND h = FakeHandle(++m_next);
        plat::TopLevelDesc d;
        d.titleUtf8 = title;
        d.client = client;
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        d.visible = visible;
        EXPECT_TRUE(backend->createTopLevel(h, d));
        return h;
    }

    // Four quadrants of known colours, presented.
    void paintQuadrants(HWND h) {
        plat::Surface* s = backend->surface(h);
        ASSERT_NE(s, nullptr);
        // Surface coordinates start at 0,0 in the client area. The halves are integer divisions,
        // so with an odd size the right and lower quadrants get the extra column or row. A 200 x
        // 160 surface splits at 100 and 80.
        const int w = s->width(), hh = s->height();
        s->fillRect(RECT{0, 0, w / 2, hh / 2}, kRed);
        s->fillRect(RECT{w / 2, 0, w, hh / 2}, kGreen);
        s->fillRect(RECT{0, hh / 2, w / 2, hh}, kBlue);
        s->fillRect(RECT{w / 2, hh / 2, w, hh}, kYellow);
        backend->present(h);
    }

    // Takes the client rectangle in screen coordinates and finds the same split as
    // paintQuadrants(): (100 + 300) / 2 = 200 is 100 + 200 / 2, and the two agree for odd widths
    // too. Each quadrant is waited for, as drawing need not be on the screen when present()
    // returns.
    void expectQuadrantsAt(const RECT& c, const char* what) {
        const int mx = (c.left + c.right) / 2, my = (c.top + c.bottom) / 2;
        std::string diff;
        EXPECT_TRUE(waitForColour(RECT{c.left, c.top, mx, my}, kRed, 5s, &diff)) << what << ": " << diff;
        EXPECT_TRUE(waitForColour(RECT{mx, c.top, c.right, my}, kGreen, 5s, &diff)) << what << ": " << diff;
        EXPECT_TRUE(waitForColour(RECT{c.left, my, mx, c.bottom}, kBlue, 5s, &diff)) << what << ": " << diff;
        EXPECT_TRUE(waitForColour(RECT{mx, my, c.right, c.bottom}, kYellow, 5s, &diff)) << what << ": " << diff;
    }

    // Pumps (10 ms at a time) until pred holds over the events so far.
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
        // The predicate runs after the pump of the same round, so it sees the events just
        // delivered. A predicate that is always false turns the call into plain pumping for the
        // whole timeout, which tests use to let the backend handle what is pending.
        return e2e::WaitUntil(
            [&] {
                backend->pumpEvents(Clock::now() + 10ms, [&](const InputEvent& e) { events.push_back(e); });
                return pred();
            },
            timeout);
    }
    bool sawMoveTo(POINT p, HWND window) const {
        for (const InputEvent& e : events)
            if (e.type == InputType::MouseMove && e.pos.x == p.x && e.pos.y == p.y && e.window == window) return true;
        return false;
    }
    // The pointers lead into the event log. Pumping more events or clearing the log invalidates
    // them, so use the result before doing either.
    std::vector<const InputEvent*> keyDowns() const {
        std::vector<const InputEvent*> out;
        for (const InputEvent& e : events)
            if (e.type == InputType::KeyDown) out.push_back(&e);
        return out;
    }
    // A fresh backend on a display a window manager already runs on, so that
    // it sees the manager from its first window. A failure is fatal: callers
    // return on HasFatalFailure().
    void reopenUnderWindowManager() {
        // The old backend must be gone before the new one is opened, since a second one is refused
        // while the first lives.
        backend.reset();
        startWindowManager();
        if (HasFatalFailure()) return;
        std::string error;
        backend = plat::SdlBackend::open(&error);
        ASSERT_NE(backend, nullptr) << error;
    }

    // Waits until the backend has the keyboard focus on h, so typed keys reach it.
    void focus(HWND h) {
        // A FocusIn for this window that is already in the log ends the wait at once. Clear the
        // log first if a new focus change is what matters.
        backend->raise(h);
        ASSERT_TRUE(pumpUntil([&] {
            for (const InputEvent& e : events)
                if (e.type == InputType::FocusIn && e.window == h) return true;
            return false;
        })) << "the window never got the keyboard focus";
    }

    std::unique_ptr<plat::SdlBackend> backend;
    std::vector<InputEvent> events;

private:
    int m_next = 0;
};

// ---- pixels -------------------------------------------------------------------------------

TEST_F(SdlBackendE2E, PresentShowsTheSurfaceWithTheClientAreaWhereAsked) {
    const RECT client{100, 120, 300, 280};
    HWND h = makeWindow(client);
    paintQuadrants(h);
    EXPECT_TRUE(backend->surface(h)->dirty().empty()) << "present must clear the dirty list";
    expectQuadrantsAt(client, "after the first present");
    // Exactly at the requested rectangle: the pixels just outside are not ours.
    EXPECT_NE(rootPixel(client.left - 1, client.top), kRed);
    EXPECT_NE(rootPixel(client.left, client.top - 1), kRed);
    // Right and bottom are exclusive: the last yellow pixel is (299, 279), so (300, 279) and (299,
    // 280) must already show something else.
    EXPECT_NE(rootPixel(client.right, client.bottom - 1), kYellow);
    EXPECT_NE(rootPixel(client.right - 1, client.bottom), kYellow);
    e2e::SaveScreenshot("sdl_backend_quadrants");
}

TEST_F(SdlBackendE2E, PresentPushesOnlyTheDirtyRectangles) {
    const RECT client{50, 50, 250, 250};
    HWND h = makeWindow(client);
    paintQuadrants(h);
    expectQuadrantsAt(client, "initial picture");

    plat::Surface* s = backend->surface(h);
    // Drawn but not marked: stays off the screen at the next present.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) s->row(y)[x] = kCover;
    // fillRect() marks what it draws, unlike the direct writes through row() above. On the screen
    // this square lies at 150 + 50 = 200 to 220. Waiting for it first proves that the present has
    // arrived before the unmarked square is looked at.
    s->fillRect(RECT{150, 150, 170, 170}, kCover);
    backend->present(h);
    std::string diff;
    EXPECT_TRUE(waitForColour(RECT{200, 200, 220, 220}, kCover, 5s, &diff)) << diff;
    // Surface 10 to 30 is screen 60 to 80, inside the red quadrant, which must still be red there.
    EXPECT_TRUE(waitForColour(RECT{60, 60, 80, 80}, kRed, 1s, &diff)) << "an unmarked change was presented: " << diff;

    // Marking alone is enough: the white pixels have been in the surface since the loop, and the
    // next present takes them from there.
    s->markDirty(RECT{10, 10, 30, 30});
    backend->present(h);
    EXPECT_TRUE(waitForColour(RECT{60, 60, 80, 80}, kCover, 5s, &diff)) << diff;
}

TEST_F(SdlBackendE2E, MovingAndResizingKeepsThePicture) {
    HWND h = makeWindow(RECT{40, 40, 240, 200});
    paintQuadrants(h);
    expectQuadrantsAt(RECT{40, 40, 240, 200}, "before the move");

    const RECT moved{500, 300, 760, 520};  // larger, elsewhere
    backend->moveTopLevel(h, moved);
    plat::Surface* s = backend->surface(h);
    // 760 - 500 = 260 and 520 - 300 = 220: the surface takes the new client size within
    // moveTopLevel(), before any event is pumped.
    ASSERT_EQ(s->width(), 260);
    ASSERT_EQ(s->height(), 220);
    // What was drawn survives the new framebuffer.
    EXPECT_EQ(s->pixel(0, 0), kRed);
    // The old surface was 200 x 160, so this is its last pixel.
    EXPECT_EQ(s->pixel(199, 159), kYellow);
    backend->present(h);
    std::string diff;
    // The old picture stays at its old size in the top left of the larger client area. Red is
    // still 100 x 80, giving 500 to 600 by 300 to 380, and yellow follows at 600 to 700 by 380 to
    // 460.
    EXPECT_TRUE(waitForColour(RECT{500, 300, 600, 380}, kRed, 5s, &diff)) << diff;
    EXPECT_TRUE(waitForColour(RECT{600, 380, 700, 460}, kYellow, 5s, &diff)) << diff;
    EXPECT_NE(rootPixel(50, 50), kRed) << "the window is still shown at its old place";
}

TEST_F(SdlBackendE2E, UncoveredAreaIsPutBackAndReported) {
    const RECT client{200, 200, 400, 400};
    HWND h = makeWindow(client);
    paintQuadrants(h);
    expectQuadrantsAt(client, "before covering");

    // The cover lies over the centre of the window, so it hides a part of all four quadrants.
    unsigned long cover = mapCoverWindow(RECT{250, 250, 350, 350}, kCover);
    std::string diff;
    ASSERT_TRUE(waitForColour(RECT{250, 250, 350, 350}, kCover, 5s, &diff)) << diff;
    // Exposures from the first mapping must not count as the answer to removing the cover.
    events.clear();
    destroyWindow(cover);

    // The server may report an uncovered area in several pieces, so they are joined before the
    // comparison. Each round goes through the whole log again, which is harmless because joining
    // the same rectangle twice changes nothing. Screen 250 to 350 less the client origin 200 gives
    // 50 to 150.
    RECT exposed{0, 0, 0, 0};
    ASSERT_TRUE(pumpUntil([&] {
        for (const InputEvent& e : events)
            if (e.type == InputType::Exposed && e.window == h) exposed = plat::UnionR(exposed, e.rect);
        // Client coordinates of the uncovered square.
        return exposed.left <= 50 && exposed.top <= 50 && exposed.right >= 150 && exposed.bottom >= 150;
    })) << "no Exposed event covering the uncovered area";
    // Put back from the surface without any present.
    expectQuadrantsAt(client, "after uncovering");
}

TEST_F(SdlBackendE2E, HiddenWindowLeavesTheScreenAndComesBack) {
    const RECT client{300, 100, 500, 300};
    HWND h = makeWindow(client);
    paintQuadrants(h);
    expectQuadrantsAt(client, "shown");
    // The native window lets the test ask the X server itself whether the window is mapped,
    // instead of trusting the backend's own view.
    const unsigned long xid = backend->nativeWindow(h);
    ASSERT_NE(xid, 0u);

    backend->showTopLevel(h, false);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !isViewable(xid); })) << "still mapped";
    EXPECT_TRUE(e2e::WaitUntil([&] { return rootPixel(310, 110) != kRed; })) << "still on the screen";

    // Nothing is painted or presented from here on, so the picture can only come back from what
    // the surface kept while the window was hidden.
    backend->showTopLevel(h, true);
    EXPECT_TRUE(e2e::WaitUntil([&] { return isViewable(xid); })) << "not mapped again";
    pumpUntil([] { return false; }, 100ms);  // the exposure puts the pixels back
    expectQuadrantsAt(client, "shown again");
    // Hiding is no minimising: the window system must not hear of one.
    for (const InputEvent& e : events)
        EXPECT_TRUE(e.type != InputType::Minimized && e.type != InputType::Restored) << static_cast<int>(e.type);
}

TEST_F(SdlBackendE2E, MinimisingWithoutWindowManagerTakesTheWindowOffTheScreen) {
    if (windowManagerRunning()) GTEST_SKIP() << "a window manager keeps icons itself";
    HWND h = makeWindow(RECT{100, 100, 200, 200});
    const unsigned long xid = backend->nativeWindow(h);
    // Wait for the first mapping, or the check after minimising could pass for a window that was
    // not on the screen yet.
    ASSERT_TRUE(e2e::WaitUntil([&] { return isViewable(xid); }));
    backend->setMinimized(h, true);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !isViewable(xid); }));
    // Pumping gives an unwanted Minimized or Restored event the chance to land in the log that the
    // loop below searches.
    pumpUntil([] { return false; }, 50ms);
    backend->setMinimized(h, false);
    EXPECT_TRUE(e2e::WaitUntil([&] { return isViewable(xid); }));
    pumpUntil([] { return false; }, 50ms);
    // The window system asked for both; echoing them back would be news it
    // did not make.
    for (const InputEvent& e : events)
        EXPECT_TRUE(e.type != InputType::Minimized && e.type != InputType::Restored) << static_cast<int>(e.type);
}

// ---- window properties ------------------------------------------------------------------

TEST_F(SdlBackendE2E, TitleAndIconReachTheWindowManagerProperties) {
    HWND h = makeWindow(RECT{10, 10, 110, 110});
    const unsigned long xid = backend->nativeWindow(h);
    const std::string title = "Pelmora 云台控制";
    backend->setTitle(h, title);
    EXPECT_TRUE(e2e::WaitUntil([&] { return windowPropertyUtf8(xid, "_NET_WM_NAME") == title; }))
        << "_NET_WM_NAME is '" << windowPropertyUtf8(xid, "_NET_WM_NAME") << "'";

    plat::IconPixels icon;
    icon.width = 4;
    icon.height = 2;
    // 4 x 2 pixels need eight values. The half-transparent and fully transparent ones show that
    // the values pass through unchanged, without the colour being scaled by alpha.
    icon.argb = {0xFF112233, 0x80445566, 0xFF000000, 0x00FFFFFF, 0xFFAABBCC, 0xFF010203, 0xFF0A0B0C, 0xFFFFFFFF};
    backend->setIcon(h, icon);
    std::vector<unsigned long> prop;
    ASSERT_TRUE(e2e::WaitUntil([&] {
        prop = windowPropertyCardinals(xid, "_NET_WM_ICON");
        // The property holds width, height and then the pixels, so 2 + 8 = 10 values here.
        return prop.size() >= 2 + icon.argb.size();
    })) << "no _NET_WM_ICON";
    EXPECT_EQ(prop[0], 4u);
    EXPECT_EQ(prop[1], 2u);
    for (std::size_t i = 0; i < icon.argb.size(); ++i) EXPECT_EQ(prop[2 + i], icon.argb[i]) << "icon pixel " << i;

    // Too few pixels for the size: refused, the old icon stays.
    plat::IconPixels bad;
    bad.width = 64;
    bad.height = 64;
    // 64 x 64 would need 4096 pixels and only 10 are given. The width read back below must
    // therefore still be 4.
    bad.argb.assign(10, 0xFFFF0000);
    backend->setIcon(h, bad);
    // The deadline is already reached, so this handles what is pending without a real wait, and
    // its events are dropped rather than logged.
    backend->pumpEvents(Clock::now(), [](const InputEvent&) {});
    prop = windowPropertyCardinals(xid, "_NET_WM_ICON");
    ASSERT_GE(prop.size(), 2u);
    EXPECT_EQ(prop[0], 4u);
}

// WM_NAME is for window managers that read no UTF-8: text they can decode.
TEST_F(SdlBackendE2E, LegacyTitleIsLatin1OrCompoundTextNeverMislabelledUtf8) {
    HWND h = makeWindow(RECT{10, 10, 110, 110});
    const unsigned long xid = backend->nativeWindow(h);
    // STRING is Latin-1, one byte per character: é is C3 A9 in UTF-8 and becomes the single byte
    // E9, ½ goes from C2 BD to BD. Titles with characters outside Latin-1 must use COMPOUND_TEXT.
    // Their bytes are not fixed here; only the decoded text has to match.
    struct Case {
        const char* title;
        const char* encoding;
        std::string bytes;  // raw STRING bytes; empty: check by decoding
    } const cases[] = {
        {"Pelmora", "STRING", "Pelmora"},
        {"Caf\xC3\xA9 \xC2\xBD", "STRING", "Caf\xE9 \xBD"},
        {"关于 Pelmora", "COMPOUND_TEXT", ""},
        {"Pelmora 云台控制", "COMPOUND_TEXT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        backend->setTitle(h, c.title);
        // The new _NET_WM_NAME is the sign that this title has reached the server. WM_NAME is then
        // read once, without a wait of its own.
        ASSERT_TRUE(e2e::WaitUntil([&] { return windowPropertyUtf8(xid, "_NET_WM_NAME") == c.title; }));
        const e2e::LegacyName name = legacyWindowName(xid);
        EXPECT_EQ(name.encoding, c.encoding);
        EXPECT_EQ(name.text, c.title) << "WM_NAME decodes to the title";
        if (!c.bytes.empty()) {
            EXPECT_EQ(name.raw, c.bytes);
        }
    }
}

// The frame a window manager draws is asked before the first window is
// shown, and a later change on the window's _NET_FRAME_EXTENTS is reported.
TEST_F(SdlBackendE2E, FrameExtentsAreAskedBeforeTheFirstMapAndFollowed) {
    reopenUnderWindowManager();
    if (HasFatalFailure()) return;

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // This backend has made no window yet, so the answer cannot come from a property of one of its
    // windows. It is kept to be compared with the real frame below.
    const plat::FrameExtents asked = backend->frameExtents(style, 0);
    EXPECT_GT(asked.top, 0) << "no window exists yet, and still the frame is known";
    EXPECT_EQ(backend->frameExtents(WS_POPUP, 0).top, 0) << "a window without a caption gets no frame";

    HWND h = makeWindow(RECT{200, 150, 400, 300});
    const unsigned long xid = backend->nativeWindow(h);
    std::vector<unsigned long> real;
    ASSERT_TRUE(pumpUntil([&] {
        real = windowPropertyCardinals(xid, "_NET_FRAME_EXTENTS");
        return real.size() == 4;
    })) << "openbox framed nothing";
    // The property lists its four values as left, right, top, bottom, not in the order of a RECT.
    EXPECT_EQ(real[0], static_cast<unsigned long>(asked.left));
    EXPECT_EQ(real[1], static_cast<unsigned long>(asked.right));
    EXPECT_EQ(real[2], static_cast<unsigned long>(asked.top));
    EXPECT_EQ(real[3], static_cast<unsigned long>(asked.bottom));

    // Static gravity: the client area stands where it was asked, the frame around it.
    const POINT origin = windowOrigin(xid);
    EXPECT_EQ(origin.x, 200);
    EXPECT_EQ(origin.y, 150);

    // As a window manager with another theme would say it.
    setWindowCardinals(xid, "_NET_FRAME_EXTENTS", {4, 5, 31, 6});
    // Points into the event log. That is sound only because the wait ends in the round that sets
    // it, and nothing is pumped before the last use. The top value 31 tells this event from one
    // for the manager's own frame, which may already be in the log.
    const InputEvent* seen = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (const InputEvent& e : events)
            if (e.type == InputType::FrameChanged && e.window == h && e.frame.top == 31) seen = &e;
        return seen != nullptr;
    })) << "no FrameChanged for the new extents";
    EXPECT_EQ(seen->frame.left, 4);
    EXPECT_EQ(seen->frame.right, 5);
    EXPECT_EQ(seen->frame.bottom, 6);
}

// Under a window manager the caption bar is the frame's, not ours: with the
// capture and a confinement to the framed rectangle, moves there still reach
// the window, above its client area, and the pointer stays inside the frame.
TEST_F(SdlBackendE2E, CapturedMovesOverTheCaptionArriveUnderAWindowManager) {
    reopenUnderWindowManager();
    if (HasFatalFailure()) return;
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const plat::FrameExtents f = backend->frameExtents(style, 0);
    ASSERT_GT(f.top, 0);
    const RECT client{300, 200, 600, 400};
    HWND h = makeWindow(client);
    const unsigned long xid = backend->nativeWindow(h);
    ASSERT_TRUE(pumpUntil([&] { return windowPropertyCardinals(xid, "_NET_FRAME_EXTENTS").size() == 4; }))
        << "openbox framed nothing";
    // The client rectangle grown by the frame on each side. With a top extent of 20 it would start
    // at y = 180.
    const RECT framed{client.left - f.left, client.top - f.top, client.right + f.right, client.bottom + f.bottom};
    backend->capturePointer(h);
    backend->confinePointer(&framed);

    // Halfway up the part of the frame above the client area: a top extent of 20 gives y = 190.
    // The expected position is in screen coordinates, although the point is outside the client
    // area.
    const POINT caption{450, client.top - f.top / 2};
    e2e::Xdotool("mousemove " + std::to_string(caption.x) + " " + std::to_string(caption.y));
    EXPECT_TRUE(pumpUntil([&] { return sawMoveTo(caption, h); })) << "no move over the caption";
    // Beyond the frame's top edge: held on its first row.
    e2e::Xdotool("mousemove 450 5");
    // The event must carry the place where the pointer was held, not the y = 5 that was asked for.
    const POINT edge{450, framed.top};
    EXPECT_TRUE(pumpUntil([&] { return sawMoveTo(edge, h); })) << "not held on the frame's top row";
    backend->confinePointer(nullptr);
    backend->capturePointer(nullptr);
}

TEST_F(SdlBackendE2E, ScreenMetricsWithoutWindowManager) {
    EXPECT_EQ(backend->screenSize().cx, screenWidth());
    EXPECT_EQ(backend->screenSize().cy, screenHeight());
    const RECT wa = backend->workArea();
    // A window manager may keep part of the screen for panels, so up to the skip the work area is
    // only checked to be non-empty and within the screen.
    EXPECT_GE(wa.left, 0);
    EXPECT_GE(wa.top, 0);
    EXPECT_LE(wa.right, screenWidth());
    EXPECT_LE(wa.bottom, screenHeight());
    EXPECT_GT(wa.right - wa.left, 0);
    if (windowManagerRunning()) GTEST_SKIP() << "the rest holds only where no window manager runs";
    // With nobody reserving space, the work area is as wide as the screen.
    EXPECT_EQ(wa.right - wa.left, screenWidth());
    HWND h = makeWindow(RECT{10, 10, 110, 110});
    const plat::FrameExtents f = backend->frameExtents(WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME);
    EXPECT_EQ(f.left + f.top + f.right + f.bottom, 0);
    EXPECT_FALSE(backend->beginKeyboardMove(h)) << "no window manager, no keyboard move";
}

// ---- pointer ---------------------------------------------------------------------------------

TEST_F(SdlBackendE2E, WarpMovesTheRealPointer) {
    // Includes the origin and the last pixel of a 1024 x 768 screen. On a smaller screen the
    // points that do not fit are passed over.
    const POINT points[] = {{383, 200}, {0, 0}, {1023, 767}, {512, 10}};
    for (POINT p : points) {
        if (p.x >= screenWidth() || p.y >= screenHeight()) continue;
        backend->warpPointer(p);
        // Read first without the backend, then through it, so a backend that only remembers the
        // last warp cannot pass.
        auto at = e2e::PointerLocation();
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->x, p.x);
        EXPECT_EQ(at->y, p.y);
        EXPECT_EQ(backend->pointerPosition().x, p.x);
        EXPECT_EQ(backend->pointerPosition().y, p.y);
    }
}

// target is where the pointer is sent, expected is where it must stand afterwards.
struct ClampCase {
    const char* name;
    POINT target;
    POINT expected;
};

// The confinement rectangle of the cases below; right and bottom are outside.
constexpr RECT kConfine{200, 150, 600, 450};
// Each axis is held on its own: for "left", x goes from 50 to 200 while y stays 300. The right and
// bottom limits are one less than the rectangle's edges, so 900 becomes 599 and 700 becomes 449.
const ClampCase kClampCases[] = {
    {"inside", {300, 300}, {300, 300}},
    {"left", {50, 300}, {200, 300}},
    {"right", {900, 300}, {599, 300}},
    {"above", {400, 20}, {400, 150}},
    {"below", {400, 700}, {400, 449}},
    {"top-left corner", {10, 10}, {200, 150}},
    {"bottom-right corner", {1000, 760}, {599, 449}},
    {"top-right corner", {1000, 5}, {599, 150}},
};

// The move comes from outside the backend, and no events are pumped between it and the reading.
// The confinement must therefore already be in force in the X server; correcting the pointer
// later, on an event, would not be enough.
void ExpectClamped(const ClampCase& c) {
    e2e::Xdotool("mousemove " + std::to_string(c.target.x) + " " + std::to_string(c.target.y));
    auto at = e2e::PointerLocation();
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->x, c.expected.x) << c.name;
    EXPECT_EQ(at->y, c.expected.y) << c.name;
}

TEST_F(SdlBackendE2E, ConfinementHoldsThePointerInsideTheRectangle) {
    // The window is 50 pixels smaller than the confinement on each side, so the limits being
    // tested lie outside its client area.
    HWND h = makeWindow(RECT{250, 200, 550, 400});
    backend->confinePointer(&kConfine);
    for (const ClampCase& c : kClampCases) ExpectClamped(c);

    // Our own warps are held as well.
    backend->warpPointer(POINT{5, 5});
    EXPECT_EQ(backend->pointerPosition().x, 200);
    EXPECT_EQ(backend->pointerPosition().y, 150);

    // A new rectangle replaces the old one.
    const RECT smaller{300, 250, 400, 350};
    backend->confinePointer(&smaller);
    // Under the old rectangle the pointer would stop at (200, 150), so (300, 250) shows that the
    // new one is in force.
    ExpectClamped({"new rectangle", {10, 10}, {300, 250}});

    backend->confinePointer(nullptr);
    // The same target that was held before must now be reached exactly.
    ExpectClamped({"lifted", {10, 10}, {10, 10}});
    ExpectClamped({"lifted, far corner", {1000, 760}, {1000, 760}});
    backend->destroyTopLevel(h);
}

TEST_F(SdlBackendE2E, ConfinementSurvivesFocusChanges) {
    HWND h = makeWindow(RECT{250, 200, 550, 400});
    focus(h);
    backend->confinePointer(&kConfine);
    backend->setCursorVisible(false);
    {
        SCOPED_TRACE("focused");
        ExpectClamped(kClampCases[1]);
    }

    // SDL lets go of every pointer grab when its window loses or gains focus.
    events.clear();
    // Takes the focus away from the window without giving it to another one. The log was cleared
    // just before, so the FocusOut must come from this step.
    focusPointerRoot();
    ASSERT_TRUE(pumpUntil([&] {
        for (const InputEvent& e : events)
            if (e.type == InputType::FocusOut) return true;
        return false;
    })) << "no FocusOut";
    {
        SCOPED_TRACE("after FocusOut");
        for (const ClampCase& c : kClampCases) ExpectClamped(c);
    }

    events.clear();
    backend->raise(h);
    ASSERT_TRUE(pumpUntil([&] {
        for (const InputEvent& e : events)
            if (e.type == InputType::FocusIn) return true;
        return false;
    })) << "no FocusIn";
    {
        SCOPED_TRACE("after FocusIn");
        for (const ClampCase& c : kClampCases) ExpectClamped(c);
    }

    // A second window taking the focus does the same.
    HWND other = makeWindow(RECT{700, 500, 800, 600});
    // Showing a window may move the focus. This pump lets the backend handle those events before
    // the confinement is tried again.
    pumpUntil([&] { return false; }, 100ms);
    {
        SCOPED_TRACE("second window shown");
        for (const ClampCase& c : kClampCases) ExpectClamped(c);
    }
    backend->destroyTopLevel(other);
    pumpUntil([&] { return false; }, 100ms);
    // Destroying the second window may change the focus once more. The "right" case, 900 held at
    // 599, checks that the confinement is still there.
    ExpectClamped(kClampCases[2]);
}

TEST_F(SdlBackendE2E, HiddenCursorStaysHiddenOverTheWholeConfinement) {
    // The result is an optional: empty means the cursor cannot be read, which is not the same as
    // false. That is why the checks below compare with true or false instead of testing the result
    // directly.
    if (!cursorInvisible()) GTEST_SKIP() << "no XFixes: the shown cursor cannot be read";
    const RECT client{250, 200, 550, 400};
    HWND h = makeWindow(client);
    e2e::Xdotool("mousemove 300 300");
    EXPECT_EQ(cursorInvisible(), false) << "cursor hidden before anyone asked";

    backend->setCursorVisible(false);
    EXPECT_TRUE(e2e::WaitUntil([&] { return cursorInvisible() == true; })) << "visible over the window";

    // Inside the confinement but over someone else's window (as a window
    // manager's frame would be) only the grab's cursor can hide it.
    unsigned long other = mapCoverWindow(RECT{200, 150, 240, 190}, kCover);
    backend->confinePointer(&kConfine);
    // (210, 160) is inside the confinement and over the other window, but left of and above the
    // client area, which starts at (250, 200).
    e2e::Xdotool("mousemove 210 160");
    ASSERT_FALSE(plat::PtInR(client, *e2e::PointerLocation()));
    EXPECT_TRUE(e2e::WaitUntil([&] { return cursorInvisible() == true; })) << "visible outside the window";

    // Switched on and off while the confinement is active and the pointer is over the other
    // window, so a change of visibility has to reach a grab that is already held.
    backend->setCursorVisible(true);
    EXPECT_TRUE(e2e::WaitUntil([&] { return cursorInvisible() == false; })) << "not shown again";
    backend->setCursorVisible(false);
    EXPECT_TRUE(e2e::WaitUntil([&] { return cursorInvisible() == true; })) << "not hidden again";
    backend->confinePointer(nullptr);
    backend->setCursorVisible(true);
    backend->destroyTopLevel(h);
    destroyWindow(other);
}

TEST_F(SdlBackendE2E, CapturedPointerReportsMovesOutsideInScreenCoordinates) {
    const RECT client{100, 100, 400, 300};
    HWND h = makeWindow(client);
    e2e::Xdotool("mousemove 200 200");
    backend->capturePointer(h);

    const POINT outside[] = {{800, 600}, {20, 700}, {1000, 20}};
    // The positions must arrive as they are on the screen: (800, 600) and not (700, 500), which
    // would be relative to the client origin.
    for (POINT p : outside) {
        e2e::Xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
        EXPECT_TRUE(pumpUntil([&] { return sawMoveTo(p, h); }))
            << "no move to (" << p.x << "," << p.y << ") for the capturing window";
    }
    // A button press outside, too.
    e2e::Xdotool("click 1");
    EXPECT_TRUE(pumpUntil([&] {
        for (const InputEvent& e : events)
            if (e.type == InputType::ButtonUp && e.button == 1 && e.pos.x == 1000 && e.window == h) return true;
        return false;
    })) << "no button event outside the window";

    // Released: moves outside are no longer ours. A move inside afterwards
    // marks the point by which the outside one would have arrived. (A move
    // of the device, not a warp: X reports warps to SDL's windows only while
    // we hold the grab.)
    backend->capturePointer(nullptr);
    events.clear();
    e2e::Xdotool("mousemove 850 650");
    e2e::Xdotool("mousemove 250 250");
    e2e::Xdotool("mousemove_relative 1 1");
    // The place reached after the relative move is read back instead of assumed, and must be
    // inside the client area for the wait below to make sense.
    auto at = e2e::PointerLocation();
    ASSERT_TRUE(at.has_value());
    ASSERT_TRUE(plat::PtInR(client, *at));
    ASSERT_TRUE(pumpUntil([&] { return sawMoveTo(*at, h); })) << "move inside not reported";
    for (const InputEvent& e : events)
        EXPECT_FALSE(e.type == InputType::MouseMove && e.pos.x == 850 && e.pos.y == 650)
            << "a move outside arrived without capture";
}

// ---- keyboard ------------------------------------------------------------------------------

struct KeyCase {
    const char* xdotool;
    std::vector<UINT> downs;  // key-downs in order
    // The alt flag expected on the last key-down. For a chord that is the key itself, not the
    // modifier.
    bool lastAlt;
};

// The codes are Windows virtual-key codes and name the key, not the character: "a" and "shift+a"
// both end in 0x41. In a chord the modifier goes down first, so "shift+a" gives 0x10 and then
// 0x41.
const KeyCase kKeyCases[] = {
    {"a", {0x41}, false},
    {"z", {0x5A}, false},
    {"5", {0x35}, false},
    {"0", {0x30}, false},
    {"F3", {0x72}, false},
    {"F10", {0x79}, false},
    {"F12", {0x7B}, false},
    {"Escape", {0x1B}, false},
    {"shift+a", {0x10, 0x41}, false},
    {"ctrl+Home", {0x11, 0x24}, false},
    {"alt+x", {0x12, 0x58}, true},
    {"space", {0x20}, false},
    {"Return", {0x0D}, false},
    {"BackSpace", {0x08}, false},
    {"Tab", {0x09}, false},
    {"Left", {0x25}, false},
    {"Down", {0x28}, false},
    {"Delete", {0x2E}, false},
    {"Insert", {0x2D}, false},
    {"Prior", {0x21}, false},
    {"minus", {0xBD}, false},
    {"bracketleft", {0xDB}, false},
    {"semicolon", {0xBA}, false},
    {"slash", {0xBF}, false},
    {"KP_Add", {0x6B}, false},
};

TEST_F(SdlBackendE2E, TypedKeysArriveAsVirtualKeyCodes) {
    HWND h = makeWindow(RECT{100, 100, 300, 300});
    focus(h);
    // Num Lock lives in the X server, not in the backend, so the test starts from a known state.
    ASSERT_TRUE(setNumLock(false));
    for (const KeyCase& c : kKeyCases) {
        events.clear();
        e2e::Xdotool(std::string("key ") + c.xdotool);
        // Waits for as many key-ups as key-downs are expected, two for "ctrl+Home". A key goes up
        // after it went down, so the key-downs can then be counted.
        const bool got = pumpUntil([&] {
            std::size_t ups = 0;
            for (const InputEvent& e : events) ups += e.type == InputType::KeyUp;
            return ups >= c.downs.size();
        });
        EXPECT_TRUE(got) << c.xdotool << ": key events incomplete";
        auto downs = keyDowns();
        // Fatal on purpose: the loop below indexes both lists in step, and back() needs at least
        // one entry.
        ASSERT_EQ(downs.size(), c.downs.size()) << c.xdotool;
        for (std::size_t i = 0; i < downs.size(); ++i) {
            EXPECT_EQ(downs[i]->vk, c.downs[i]) << c.xdotool << " key-down " << i;
            EXPECT_EQ(downs[i]->window, h) << c.xdotool;
            EXPECT_FALSE(downs[i]->repeat) << c.xdotool;
        }
        EXPECT_EQ(downs.back()->alt, c.lastAlt) << c.xdotool;
    }
}

TEST_F(SdlBackendE2E, KeypadFollowsNumLock) {
    HWND h = makeWindow(RECT{100, 100, 300, 300});
    focus(h);
    struct PadCase {
        bool numLock;
        const char* key;  // the keypad key as its Num-Lock-off name: no Shift
        UINT vk;
    };
    // The same physical key gives a different code in each state: KP_Up is 0x68, numpad 8, with
    // Num Lock on and 0x26, the up arrow, with it off.
    const PadCase cases[] = {
        {true, "KP_Up", 0x68},  {true, "KP_Home", 0x67},  {true, "KP_Insert", 0x60},  {true, "KP_Delete", 0x6E},
        {false, "KP_Up", 0x26}, {false, "KP_Home", 0x24}, {false, "KP_Insert", 0x2D}, {false, "KP_Delete", 0x2E},
    };
    for (const PadCase& c : cases) {
        ASSERT_TRUE(setNumLock(c.numLock));
        events.clear();
        e2e::Xdotool(std::string("key ") + c.key);
        // The result is not checked here: if the key never arrives, the count of key-downs below
        // fails. Num Lock's own key events are left out, here and below, because switching it can
        // put them in the log.
        pumpUntil([&] {
            for (const InputEvent& e : events)
                if (e.type == InputType::KeyUp && e.vk != VK_NUMLOCK) return true;
            return false;
        });
        std::vector<UINT> downs;
        for (const InputEvent* e : keyDowns())
            if (e->vk != VK_NUMLOCK) downs.push_back(e->vk);
        ASSERT_EQ(downs.size(), 1u) << c.key << " numlock " << c.numLock;
        EXPECT_EQ(downs[0], c.vk) << c.key << " numlock " << c.numLock;
    }
    // Leaves Num Lock off, the state TypedKeysArriveAsVirtualKeyCodes also starts from.
    setNumLock(false);
}

TEST_F(SdlBackendE2E, HeldKeyRepeatsAsRepeatedKeyDowns) {
    HWND h = makeWindow(RECT{100, 100, 300, 300});
    focus(h);
    events.clear();
    e2e::Xdotool("keydown b");
    const bool repeated = pumpUntil(
        [&] {
            for (const InputEvent& e : events)
                if (e.type == InputType::KeyDown && e.vk == 'B' && e.repeat) return true;
            return false;
        },
        5s);
    // Must come before the skip below, or the key would stay held down in the X server after the
    // test.
    e2e::Xdotool("keyup b");
    if (!repeated) GTEST_SKIP() << "this X server does not auto-repeat synthetic keys";
    auto downs = keyDowns();
    ASSERT_FALSE(downs.empty());
    EXPECT_FALSE(downs.front()->repeat) << "the first key-down is no repeat";
}

// Text input: the characters the keys typed, after their key-downs, only
// while it is on; what Left Alt types is marked.
TEST_F(SdlBackendE2E, TextInputDeliversTypedCharactersOnlyWhileOn) {
    HWND h = makeWindow(RECT{100, 100, 300, 300});
    focus(h);
    auto typed = [&] {
        std::string s;
        for (const InputEvent& e : events)
            if (e.type == InputType::Text) s += e.text;
        return s;
    };
    auto upsOf = [&](UINT vk) {
        int n = 0;
        for (const InputEvent& e : events) n += e.type == InputType::KeyUp && e.vk == vk;
        return n;
    };
    ASSERT_TRUE(backend->setTextInput(true));
    events.clear();
    e2e::Xdotool("key a shift+slash shift+z");
    // Waits for the release of the last key and for three bytes of text, one for each typed ASCII
    // character, since either may arrive first.
    EXPECT_TRUE(pumpUntil([&] { return upsOf('Z') >= 1 && typed().size() >= 3; })) << "typed: " << typed();
    EXPECT_EQ(typed(), "a?Z");
    // Each character comes after the key-down that typed it.
    std::size_t firstText = events.size(), firstDown = events.size();
    // events.size() stands for "not found yet", so only the first match of each kind is stored and
    // later ones do not overwrite it.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].type == InputType::Text && firstText == events.size()) firstText = i;
        if (events[i].type == InputType::KeyDown && events[i].vk == 'A' && firstDown == events.size()) firstDown = i;
    }
    EXPECT_LT(firstDown, firstText);
    for (const InputEvent& e : events)
        if (e.type == InputType::Text) {
            EXPECT_EQ(e.window, h);
            EXPECT_FALSE(e.alt);
        }

    events.clear();
    e2e::Xdotool("key alt+x");
    EXPECT_TRUE(pumpUntil([&] { return upsOf('X') >= 1; }));
    // Alt+x may produce no text at all, and that passes. Only text that does arrive must carry the
    // mark.
    for (const InputEvent& e : events) {
        if (e.type == InputType::Text) {
            EXPECT_TRUE(e.alt) << "typed with Alt held: " << e.text;
        }
    }

    ASSERT_TRUE(backend->setTextInput(false));
    events.clear();
    e2e::Xdotool("key b");
    // The release of b shows that the key has gone through, so missing text is not just late text.
    EXPECT_TRUE(pumpUntil([&] { return upsOf('B') >= 1; }));
    EXPECT_EQ(typed(), "") << "text while text input is off";
}

// ---- waiting -------------------------------------------------------------------------------

TEST_F(SdlBackendE2E, PumpWaitsForTheDeadlineOrAWake) {
    makeWindow(RECT{100, 100, 200, 200});
    pumpUntil([] { return false; }, 100ms);  // let the mapping settle

    // A deadline with no input: never returns before it.
    for (int i = 0; i < 5; ++i) {
        bool any = false;
        const auto deadline = Clock::now() + 15ms;
        backend->pumpEvents(deadline, [&](const InputEvent&) { any = true; });
        // Input may end the wait early, so only rounds in which no event arrived are judged.
        if (!any) {
            EXPECT_GE(Clock::now(), deadline) << "returned early without input";
        }
    }

    // A wake from another thread ends an unbounded wait.
    std::atomic<bool> done{false};
    // Wakes every 2 ms until told to stop, so that one falls into the wait whenever the main
    // thread gets there.
    std::thread waker([&] {
        while (!done) {
            backend->wake();
            std::this_thread::sleep_for(2ms);
        }
    });
    // Long enough to count as unbounded, yet a wake that does not work ends in a failed check
    // instead of a hanging test.
    const auto limit = Clock::now() + 20s;
    backend->pumpEvents(limit, [](const InputEvent&) {});
    const bool woken = Clock::now() < limit;
    // The thread must be stopped and joined before it and the flag go out of scope; destroying a
    // thread that is still joinable would end the process.
    done = true;
    waker.join();
    EXPECT_TRUE(woken) << "wake() did not end the wait";
}

TEST_F(SdlBackendE2E, OnlyOneBackendAtATime) {
    std::string error;
    // The fixture already holds the first backend, opened in SetUp().
    auto second = plat::SdlBackend::open(&error);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error.find("another"), std::string::npos) << error;
}

// Without a display the display backend gives none and says why, naming
// DISPLAY, without printing anything itself. In a child process, so this
// process's display stays untouched.
TEST(DisplayBackend, WithoutDisplayAnswersNullWithAReasonAndPrintsNothing) {
    // Two pipes bring the child's results back: out carries the reason as text, err catches
    // whatever is printed to standard error.
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // From here on, descriptor 2 of the child is the pipe, so output of libraries below the
        // backend is caught too.
        dup2(err[1], 2);
        close(err[0]);
        close(out[0]);
        unsetenv("DISPLAY");
        std::string reason;
        auto b = plat::OpenDisplayBackend(&reason);
        [[maybe_unused]] ssize_t w = write(out[1], reason.data(), reason.size());
        // _exit() skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written a second time. Status 0 means that no backend was made.
        _exit(b ? 1 : 0);
    }
    // The parent must close its own write ends first: read() reports the end of a pipe only when
    // no writer is left, so drain() would otherwise wait forever.
    close(err[1]);
    close(out[1]);
    auto drain = [](int fd) {
        std::string text;
        char buf[512];
        ssize_t n = 0;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        close(fd);
        return text;
    };
    const std::string reason = drain(out[0]);
    const std::string printed = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status to read, so this has to hold before the next
    // check means anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a backend was made without a display";
    EXPECT_NE(reason.find("DISPLAY"), std::string::npos) << reason;
    EXPECT_EQ(printed, "");
}

}  // namespace
