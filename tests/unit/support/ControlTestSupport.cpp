/*
 * Plays the user's part against a control: input is injected into the in-memory screen and the
 * queue drained before a helper returns. Effects are then read back from the parent's surface, as
 * pixels, and from the recorded messages, as notifications. SetUp must have made the parent window
 * first.
 */
#include "tests/unit/support/ControlTestSupport.h"

#include <algorithm>

#include "platform/controls/Controls.h"

namespace testsupport {

void ControlScreenTest::SetUp() {
    MemoryScreenTest::SetUp();
    plat::RegisterStandardControls();
    parent = makeTopLevel(100, 100, 500, 400);
    ASSERT_TRUE(parent);
}

HWND ControlScreenTest::makeControl(const char* cls, DWORD style, const char* text, RECT r, int id) {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr,
                           nullptr);
}

POINT ControlScreenTest::screenPoint(HWND hwnd, int x, int y) const {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
}

// Goes through screen coordinates into the parent's client area, then scales: with a borderless
// control at (10, 20) and scale 2, its point (3, 4) is read at surface (26, 48).
std::uint32_t ControlScreenTest::pixel(HWND ctl, int x, int y) const {
    POINT p = screenPoint(ctl, x, y);
    ScreenToClient(parent, &p);
    const int s = screen->scale();
    return screen->surface(parent)->pixel(p.x * s, p.y * s);
}

// Bit i of mods stands for held[i]: kShift | kAlt is 5, so Shift and Alt go down, the key is
// struck, and Alt comes up before Shift.
void ControlScreenTest::press(UINT vk, int mods) {
    const UINT held[] = {VK_SHIFT, VK_CONTROL, VK_MENU};
    for (int i = 0; i < 3; ++i)
        if (mods & (1 << i)) screen->injectKey(held[i], true, false, (mods & kAlt) != 0);
    screen->injectKey(vk, true, false, (mods & kAlt) != 0);
    screen->injectKey(vk, false, false, (mods & kAlt) != 0);
    for (int i = 2; i >= 0; --i)
        if (mods & (1 << i)) screen->injectKey(held[i], false, false, false);
    drain();
}

void ControlScreenTest::typeText(const std::string& utf8) {
    screen->injectText(utf8);
    drain();
}

void ControlScreenTest::moveTo(HWND hwnd, int x, int y) {
    screen->injectMouseMove(screenPoint(hwnd, x, y));
    drain();
}

void ControlScreenTest::click(HWND hwnd, int x, int y) {
    screen->injectMouseMove(screenPoint(hwnd, x, y));
    screen->injectButton(1, true);
    screen->injectButton(1, false);
    drain();
}

// WM_COMMAND carries the code in wParam's high word and the control in lParam. These helpers do
// not empty the record, so codes from earlier steps of a test are included.
std::vector<WORD> ControlScreenTest::notifications(HWND ctl) const {
    std::vector<WORD> out;
    for (const Seen& s : seen())
        if (s.hwnd == parent && s.msg == WM_COMMAND && s.lp == reinterpret_cast<LPARAM>(ctl))
            out.push_back(HIWORD(static_cast<DWORD_PTR>(s.wp)));
    return out;
}

int ControlScreenTest::notified(HWND ctl, WORD code) const {
    const std::vector<WORD> n = notifications(ctl);
    return static_cast<int>(std::count(n.begin(), n.end(), code));
}

}  // namespace testsupport
