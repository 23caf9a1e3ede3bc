/*
 * Answers the messages the controls share and passes the rest to handleOwn. For font, text and
 * enabled state, the derived control's hook runs after the change and before the redraw. The
 * window keeps the text, so text() asks it each time. Notifications are synchronous sends, so the
 * control may be gone when one returns.
 */
#include "platform/controls/ControlBase.h"

namespace plat {

ControlBase::ControlBase(HWND hwnd, bool eraseOnChange) : m_hwnd(hwnd), m_font(SystemFont()), m_erase(eraseOnChange) {}

// After WM_SETFONT with a null font this answers the system font, while WM_GETFONT still answers
// null.
HFONT ControlBase::font() const { return m_font ? m_font : SystemFont(); }

std::string ControlBase::text() const {
    int n = GetWindowTextLengthA(m_hwnd);
    if (n <= 0) return {};
    // One more than the length, for the terminator GetWindowTextA writes; the resize below drops
    // it.
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    int got = GetWindowTextA(m_hwnd, s.data(), n + 1);
    s.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return s;
}

void ControlBase::notifyParent(WORD code) const {
    HWND self = m_hwnd;
    HWND parent = GetParent(self);
    if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(self), code), reinterpret_cast<LPARAM>(self));
}

LRESULT ControlBase::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(m_hwnd, &ps)) {
                RECT rc;
                GetClientRect(m_hwnd, &rc);
                draw(dc, rc);
                EndPaint(m_hwnd, &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            m_font = reinterpret_cast<HFONT>(wp);
            onFontSet();
            if (LOWORD(static_cast<DWORD_PTR>(lp))) redraw();
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(m_font);
        case WM_SETTEXT: {
            // Stores the text first, so that text() already gives the new one inside onTextSet.
            LRESULT r = DefWindowProcA(m_hwnd, msg, wp, lp);
            onTextSet();
            redraw();
            return r;
        }
        case WM_ENABLE:
            onEnable(wp != 0);
            redraw();
            return 0;
        default: return handleOwn(msg, wp, lp);
    }
}

}  // namespace plat
