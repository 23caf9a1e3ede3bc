// What the standard controls share: the window they are the state of, the
// paint cycle, the font set with WM_SETFONT, the window text, and a redraw
// whenever the font, text or enabled state changes. A control derives from
// it, draws in draw() and handles its own messages in handleOwn().
//
// UI thread only.
#pragma once

#include <string>

#include "platform/window/WinApi.h"

namespace plat {

class ControlBase {
public:
    virtual ~ControlBase() = default;
    ControlBase(const ControlBase&) = delete;
    ControlBase& operator=(const ControlBase&) = delete;

    // One message: the shared ones here, the rest in handleOwn.
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);

protected:
    // eraseOnChange: whether a change repaints with the background erased.
    ControlBase(HWND hwnd, bool eraseOnChange);

    // The messages handle() leaves to the control: all but WM_PAINT (through
    // draw), WM_ERASEBKGND (nothing: draw covers its pixels), WM_SETFONT,
    // WM_GETFONT, WM_SETTEXT (through onTextSet) and WM_ENABLE.
    virtual LRESULT handleOwn(UINT msg, WPARAM wp, LPARAM lp) = 0;
    // Paints the control between BeginPaint and EndPaint; client is the
    // client rectangle.
    virtual void draw(HDC dc, const RECT& client) = 0;
    // Called on WM_ENABLE before the redraw.
    virtual void onEnable(bool enabled) {}
    // Called on WM_SETTEXT once the window holds the new text, before the
    // redraw.
    virtual void onTextSet() {}
    // Called on WM_SETFONT once font() answers the new font.
    virtual void onFontSet() {}

    // The font to draw with: the one set, or the system font.
    HFONT font() const;
    std::string text() const;
    bool enabled() const { return IsWindowEnabled(m_hwnd) != FALSE; }
    DWORD style() const { return static_cast<DWORD>(GetWindowLongPtrA(m_hwnd, GWL_STYLE)); }
    void redraw() { InvalidateRect(m_hwnd, nullptr, m_erase ? TRUE : FALSE); }
    // WM_COMMAND(MAKEWPARAM(id, code), hwnd) to the parent. The parent may
    // destroy the control meanwhile: a caller touches nothing of it after
    // this unless IsWindow says it is still there.
    void notifyParent(WORD code) const;

    HWND m_hwnd;

private:
    HFONT m_font;
    bool m_erase;
};

}  // namespace plat
