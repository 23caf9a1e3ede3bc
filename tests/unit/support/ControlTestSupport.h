// A fixture for the standard controls on the in-memory screen: the classes
// registered, a top-level "Recorder" window as every control's parent (so
// the notifications it hears are recorded), and the operator's hand: keys
// with their modifiers, typed text, clicks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/support/WindowTestSupport.h"

namespace testsupport {

// Modifiers held around a key.
enum KeyMods { kNoMods = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

class ControlScreenTest : public MemoryScreenTest {
protected:
    void SetUp() override;

    HWND makeControl(const char* cls, DWORD style, const char* text, RECT r, int id = 100);
    POINT screenPoint(HWND hwnd, int x, int y) const;
    // A pixel of a control in its own client coordinates (logical), as the
    // parent's surface holds it (the top-left one of its scale x scale).
    std::uint32_t pixel(HWND ctl, int x, int y) const;

    // A key pressed and released with Shift, Ctrl or Alt held, then every
    // message handled.
    void press(UINT vk, int mods = kNoMods);
    // Text as a screen's text input delivers it (nothing while it is off).
    void typeText(const std::string& utf8);
    void moveTo(HWND hwnd, int x, int y);
    void click(HWND hwnd, int x, int y);

    // The notification codes the parent heard from ctl, in order.
    std::vector<WORD> notifications(HWND ctl) const;
    int notified(HWND ctl, WORD code) const;

    HWND parent = nullptr;
};

}  // namespace testsupport
