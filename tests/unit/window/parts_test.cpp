// The window tree, input and paint bookkeeping built by hand on an in-memory
// screen, without the window system's front: what the tree tells the other
// parts and when, what a look leaves in place, and where paint goes. Then
// the front itself where it joins the parts to the backend: the wake before
// start-up and across a backend replacement, and pointer calls with no
// backend.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/ThreadSupport.h"
#include "tests/unit/support/WindowTestSupport.h"
#include "platform/Platform.h"
#include "platform/display/memory/MemoryBackend.h"
#include "platform/window/Input.h"
#include "platform/window/PaintTracker.h"
#include "platform/window/Pointer.h"
#include "platform/window/WindowTree.h"

namespace {

using plat::InputEvent;
using plat::InputType;

// What the parts saw, in order: "added 1", "message 1 WM_CREATE", ...
// Windows are numbered in creation order.
std::vector<std::string>& journal() {
    static std::vector<std::string> j;
    return j;
}

std::vector<HWND>& numbering() {
    static std::vector<HWND> n;
    return n;
}

std::string nameOf(HWND h) {
    for (std::size_t i = 0; i < numbering().size(); ++i)
        if (numbering()[i] == h) return std::to_string(i + 1);
    numbering().push_back(h);
    return std::to_string(numbering().size());
}

LRESULT QuietProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    const char* name = msg == WM_CREATE      ? "WM_CREATE"
                       : msg == WM_DESTROY   ? "WM_DESTROY"
                       : msg == WM_NCDESTROY ? "WM_NCDESTROY"
                                             : nullptr;
    if (name) journal().push_back("message " + nameOf(hwnd) + " " + name);
    return 0;
}

// A screen that refuses top-level windows titled "refused".
class PickyScreen : public plat::MemoryBackend {
public:
    bool createTopLevel(HWND h, const plat::TopLevelDesc& d) override {
        return d.titleUtf8 != "refused" && MemoryBackend::createTopLevel(h, d);
    }
};

// The parts wired as the front wires them, over a screen of their own.
class Parts : public ::testing::Test, public plat::WindowTree::Events {
protected:
    Parts() : screen(new PickyScreen) {
        slot.replace(std::unique_ptr<plat::Backend>(screen));
        journal().clear();
        numbering().clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = QuietProc;
        wc.lpszClassName = "Quiet";
        tree.registerClass(wc);
    }
    ~Parts() override { tree.clear(); }

    void handleAdded(HWND h) override { journal().push_back("added " + nameOf(h)); }
    void handleRemoved(HWND h) override { journal().push_back("removed " + nameOf(h)); }
    void destroying(HWND h) override {
        if (pointer.capture() == h) pointer.releaseCapture();
    }
    void forgetting(HWND h) override {
        pointer.forget(h);
        paint.forget(h);
    }
    void lastTopLevelGone() override { pointer.releaseAll(); }
    void needsPaint(HWND h, const RECT* r, bool erase) override { paint.invalidate(h, r, erase); }

    HWND top(int x, int y, int w, int h, const char* title = "top", DWORD style = WS_POPUP | WS_VISIBLE) {
        return tree.create(0, "Quiet", title, style, x, y, w, h, nullptr, 0, nullptr);
    }
    HWND child(HWND parent, int x, int y, int w, int h, DWORD extra = 0) {
        return tree.create(0, "Quiet", "", WS_CHILD | WS_VISIBLE | extra, x, y, w, h, parent, 100, nullptr);
    }

    PickyScreen* screen;
    plat::BackendSlot slot;
    plat::WindowTree tree{slot, *this};
    plat::Pointer pointer{tree, slot, [this](POINT p) { input.placePointer(p, tree.geometry()); }};
    plat::Input input{tree, pointer};
    plat::PaintTracker paint{tree, slot};
};

// The queue's handle set follows these two events: a handle must be in it
// before the window's first message (a window may post to itself while it
// is made) and leave it after the last, also when the screen refuses it.
TEST_F(Parts, EveryHandleIsAnnouncedBeforeItsFirstMessageAndWithdrawnAfterItsLast) {
    HWND a = top(0, 0, 200, 100);
    HWND c = child(a, 5, 5, 20, 20);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(top(0, 0, 10, 10, "refused"), nullptr);
    EXPECT_TRUE(tree.destroy(a));
    const std::vector<std::string> want{"added 1",
                                        "message 1 WM_CREATE",
                                        "added 2",
                                        "message 2 WM_CREATE",
                                        "added 3",
                                        "removed 3",
                                        "message 1 WM_DESTROY",
                                        "message 2 WM_DESTROY",
                                        "message 2 WM_NCDESTROY",
                                        "message 1 WM_NCDESTROY",
                                        "removed 2",
                                        "removed 1"};
    EXPECT_EQ(journal(), want);
    EXPECT_EQ(tree.find(a), nullptr);
    EXPECT_EQ(tree.find(c), nullptr);
}

TEST_F(Parts, AFamilyHoldsTheWindowAndAllItsDescendants) {
    HWND a = top(0, 0, 200, 100);
    HWND c = child(a, 0, 0, 50, 50);
    HWND g = child(c, 0, 0, 10, 10);
    HWND b = top(300, 0, 100, 100);
    EXPECT_EQ(tree.family(a), (std::vector<HWND>{a, c, g}));
    EXPECT_EQ(tree.family(c), (std::vector<HWND>{c, g}));
    EXPECT_EQ(tree.family(b), (std::vector<HWND>{b}));
    tree.destroy(a);
    EXPECT_EQ(tree.family(a), (std::vector<HWND>{a})) << "a dead handle still matches its own messages";
}

// Paint goes bottom top-level first, parent before child, and a filtered
// look finds only what its family has, leaving the rest pending.
TEST_F(Parts, PaintGoesParentFirstAndAFilterFindsOnlyItsFamily) {
    HWND a = top(0, 0, 200, 200);
    HWND c = child(a, 10, 10, 50, 50);
    HWND b = top(300, 0, 100, 100);
    HWND clipped = top(500, 0, 100, 100, "clip", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND hidden = child(clipped, 0, 0, 50, 50);
    auto paintOrder = [&](const plat::MessageFilter& f) {
        std::vector<HWND> order;
        MSG m{};
        while (paint.take(&m, f)) {
            order.push_back(m.hwnd);
            PAINTSTRUCT ps;
            paint.beginPaint(m.hwnd, &ps);
            paint.endPaint(m.hwnd, &ps);
        }
        return order;
    };
    EXPECT_EQ(paintOrder({}), (std::vector<HWND>{a, c, b, clipped, hidden})) << "as made and shown";

    paint.invalidate(nullptr, nullptr, true);
    plat::MessageFilter onlyC;
    onlyC.window = c;
    onlyC.family = tree.family(c);
    EXPECT_EQ(paintOrder(onlyC), (std::vector<HWND>{c}));
    EXPECT_TRUE(paint.pending()) << "the others still wait";
    EXPECT_EQ(paintOrder({}), (std::vector<HWND>{a, b, clipped})) << "WS_CLIPCHILDREN keeps the child out";

    RECT part{0, 0, 10, 10}, all{0, 0, 200, 200};
    paint.invalidate(c, &part, false);
    paint.invalidate(c, &all, false);  // clipped to the child's 50 x 50
    RECT half{0, 0, 25, 50};
    paint.validate(c, &half);
    EXPECT_TRUE(paint.hasUpdate(c)) << "a partial validation leaves the region";
    RECT whole{0, 0, 50, 50};
    paint.validate(c, &whole);
    EXPECT_FALSE(paint.hasUpdate(c));
    tree.show(b, SW_HIDE);
    paint.invalidate(b, nullptr, true);
    EXPECT_FALSE(paint.pending()) << "a hidden window waits for no paint";
}

// Whether paint waits is asked at every pass of the loop and kept between
// asks: each change to the regions or to what is shown must be seen, and
// a second ask answers as the first.
TEST_F(Parts, WhetherPaintWaitsFollowsEveryRegionAndEveryShowOrHide) {
    HWND a = top(0, 0, 200, 200);
    HWND c = child(a, 10, 10, 50, 50);
    // A hidden window whose region stays throughout, as in a real dialog.
    HWND kept = child(a, 100, 100, 20, 20);
    MSG m{};
    while (paint.take(&m, {})) paint.validate(m.hwnd, nullptr);
    tree.show(c, SW_HIDE);
    tree.show(kept, SW_HIDE);
    while (paint.take(&m, {})) paint.validate(m.hwnd, nullptr);
    paint.invalidate(kept, nullptr, false);
    paint.invalidate(c, nullptr, false);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool pending;
    };
    HWND late = nullptr;
    PAINTSTRUCT ps{};
    const std::vector<Step> steps = {
        {"a hidden child keeps its region", [] {}, false},
        {"the child shown", [&] { tree.show(c, SW_SHOW); }, true},
        {"its top level hidden", [&] { tree.show(a, SW_HIDE); }, false},
        {"its top level shown", [&] { tree.show(a, SW_SHOW); }, true},
        {"every region painted",
         [&] {
             while (paint.take(&m, {})) paint.validate(m.hwnd, nullptr);
         },
         false},
        {"a region in a shown child", [&] { paint.invalidate(c, nullptr, false); }, true},
        {"its paint begun",
         [&] {
             paint.beginPaint(c, &ps);
             paint.endPaint(c, &ps);
         },
         false},
        {"a new shown child comes", [&] { late = child(a, 0, 0, 20, 20); }, true},
        {"it is painted", [&] { paint.validate(late, nullptr); }, false},
        {"a region in it", [&] { paint.invalidate(late, nullptr, true); }, true},
        {"it goes: its place in the parent is to be painted", [&] { tree.destroy(late); }, true},
        {"that painted",
         [&] {
             while (paint.take(&m, {})) paint.validate(m.hwnd, nullptr);
         },
         false},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(paint.pending(), step.pending) << step.what;
        EXPECT_EQ(paint.pending(), step.pending) << step.what << ", asked again";
        EXPECT_EQ(paint.take(&m, {}), step.pending) << step.what << ": a WM_PAINT to take";
    }
}

// A device context kept past its window's end must not draw into the
// surface the screen has let go of.
TEST_F(Parts, ADeviceContextKeptPastItsWindowIsReleasedWithIt) {
    HWND a = top(0, 0, 100, 100);
    HWND c = child(a, 10, 10, 20, 20);
    HDC dc = paint.getDC(c);
    ASSERT_NE(dc, nullptr);
    tree.destroy(a);
    plat::FillSolid(dc, RECT{0, 0, 20, 20}, RGB(255, 0, 0));  // harmless: the context is gone
    EXPECT_EQ(paint.releaseDC(c, dc), 0) << "released with the window already";
}

// A look the filter refuses, or one that does not remove, changes nothing:
// the event and all behind it stay, and the key state is as before.
TEST_F(Parts, ALookThatTakesNothingChangesNothing) {
    HWND a = top(0, 0, 200, 200);
    HWND b = top(300, 0, 100, 100);
    ASSERT_EQ(tree.active(), b);
    InputEvent key;
    key.type = InputType::KeyDown;
    key.vk = VK_SHIFT;
    input.push(key);
    MSG m{};
    plat::MessageFilter onlyA;
    onlyA.window = a;
    onlyA.family = {a};
    EXPECT_FALSE(input.take(&m, onlyA, true)) << "the key goes to b";
    ASSERT_TRUE(input.take(&m, {}, false));
    EXPECT_EQ(m.hwnd, b);
    EXPECT_EQ(input.keyState(VK_SHIFT), 0) << "peeked, not taken";
    EXPECT_EQ(input.queued(), 1u);
    ASSERT_TRUE(input.take(&m, {}, true));
    EXPECT_NE(input.keyState(VK_SHIFT) & 0x8000, 0);
}

// The window system's own placements: the newest supersedes those the
// windows have not been told of; the hand's moves in between stay.
TEST_F(Parts, APlacementSupersedesUntoldPlacementsButNeverTheHand) {
    top(0, 0, 1000, 700);
    pointer.place(POINT{100, 100});
    if (pointer.track(POINT{200, 200})) {
        InputEvent hand;
        hand.type = InputType::MouseMove;
        hand.pos = POINT{200, 200};
        input.push(hand);
    }
    pointer.place(POINT{300, 300});
    pointer.place(POINT{310, 310});
    pointer.place(POINT{310, 310});  // no motion: nothing new
    std::vector<LONG> xs;
    MSG m{};
    while (input.take(&m, {}, true))
        if (m.message == WM_MOUSEMOVE) xs.push_back(m.pt.x);
    EXPECT_EQ(xs, (std::vector<LONG>{100, 200, 310}));
    EXPECT_EQ(screen->pointer().x, 310) << "the real pointer followed";
}

// ---- the front -----------------------------------------------------------------------

using testsupport::MemoryScreenTest;

class Front : public MemoryScreenTest {};

// Before start-up (and after the end) the window system waits on its null
// backend; a post from another thread must still end that wait.
TEST_F(Front, WithNoBackendAPostFromAnotherThreadStillWakesTheLoop) {
    plat::Stop();
    ASSERT_FALSE(plat::WindowSystem::instance().hasBackend());
    // If the post did not wake the loop, this timer would, three seconds on.
    UINT_PTR watchdog = SetTimer(nullptr, 0, 3000, nullptr);
    const auto start = std::chrono::steady_clock::now();
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PostMessageA(nullptr, WM_USER + 9, 42, 0);
    });
    MSG m{};
    GetMessageA(&m, nullptr, 0, 0);
    poster.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    KillTimer(nullptr, watchdog);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 9));
    EXPECT_LT(waited, std::chrono::milliseconds(2000)) << "the post did not wake the loop";
}

TEST_F(Front, WithNoBackendPointerCallsFailOrCountWithoutAScreen) {
    plat::Stop();
    RECT r{10, 10, 100, 100};
    EXPECT_FALSE(ClipCursor(&r)) << "no screen to confine to";
    EXPECT_TRUE(ClipCursor(nullptr));
    RECT got{1, 1, 1, 1};
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_TRUE(plat::IsRectEmptyR(got));
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_TRUE(SetCursorPos(5, 5));
    plat::WindowSystem::instance().reset();
}

// Other threads keep posting (and so waking the backend) while the UI thread
// replaces the backend again and again; each old one is destroyed as soon as
// the replacement returns. Run under the sanitizers, a wake that reached a
// destroyed backend is reported.
TEST_F(Front, ReplacingTheBackendWhilePostersWakeItNeverWakesADestroyedOne) {
    auto& ws = plat::WindowSystem::instance();
    ws.reset();
    screen = nullptr;  // replaced below
    testsupport::Posters posters(
        3, [&] { return ws.queue().pending(); }, [] { return PostMessageA(nullptr, WM_USER + 3, 0, 0) != FALSE; });
    posters.waitUntilPosted(1);
    MSG m{};
    int replacedWhilePosting = 0;
    for (int i = 0; i < 300; ++i) {
        ws.setBackend(std::make_unique<plat::MemoryBackend>(SIZE{640, 480}));
        for (std::size_t k = 0; k < 2 * testsupport::Posters::kBacklog && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
             ++k) {
        }
        // Every backend is posted to (and so woken) before it is replaced:
        // whatever waits now came after the replacement.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ws.queue().pending() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        replacedWhilePosting += ws.queue().pending() != 0;
    }
    posters.stop();
    EXPECT_EQ(replacedWhilePosting, 300) << "the posters stalled";
}

}  // namespace
