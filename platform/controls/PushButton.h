// The "Button" window class in its push-button styles (BS_PUSHBUTTON,
// BS_DEFPUSHBUTTON), drawn in the classic 3-D look. A button made
// BS_GROUPBOX is a GroupBox; other button styles are drawn and behave as a
// plain push button.
//
// A click (left button pressed and released inside, Space pressed and
// released while focused, or BM_CLICK) sends the parent
// WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), hwnd). The parent may destroy the
// button while handling it; nothing of the button is touched afterwards.
#pragma once

#include "platform/controls/ControlBase.h"

namespace plat {

class PushButton : public ControlBase {
public:
    static constexpr const char* kClassName = WC_BUTTON;
    static LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    explicit PushButton(HWND hwnd);

    bool isDefault() const;
    bool isPressed() const { return m_pressed; }

private:
    LRESULT handleOwn(UINT msg, WPARAM wp, LPARAM lp) override;
    void onEnable(bool enabled) override;
    void draw(HDC dc, const RECT& client) override;
    void setPressed(bool pressed);
    void endTracking();
    void click();  // last thing a handler does: the button may be gone after it
    bool inside(LPARAM clientPoint) const;

    bool m_pressed = false;   // drawn pushed in
    bool m_tracking = false;  // left button went down on us and we hold the capture
    bool m_spaceDown = false;
};

}  // namespace plat
