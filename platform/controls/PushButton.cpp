#include "platform/controls/PushButton.h"

#include <string>

#include "platform/controls/ControlInstances.h"

namespace plat {

namespace {

// BM_GETSTATE bits.
constexpr LRESULT kStatePushed = 0x0004;
constexpr LRESULT kStateFocus = 0x0008;


}  // namespace

LRESULT PushButton::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return ControlInstances<PushButton>::dispatch(hwnd, msg, wp, lp);
}

PushButton::PushButton(HWND hwnd) : ControlBase(hwnd, false) {}

bool PushButton::isDefault() const { return (style() & BS_TYPEMASK) == BS_DEFPUSHBUTTON; }

// While the capture is held the pointer may be left of or above the client area, so the
// coordinates must be read as signed: x = -5 read as an unsigned word would be 65531.
bool PushButton::inside(LPARAM clientPoint) const {
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    return PtInR(rc, POINT{GET_X_LPARAM(clientPoint), GET_Y_LPARAM(clientPoint)});
}

// Key repeat and mouse moves call this again and again; the early return keeps them from
// repainting. Nothing is erased first, since draw fills the whole rectangle.
void PushButton::setPressed(bool pressed) {
    if (m_pressed == pressed) return;
    m_pressed = pressed;
    InvalidateRect(m_hwnd, nullptr, FALSE);
}

void PushButton::endTracking() {
    m_tracking = false;
    m_spaceDown = false;
    setPressed(false);
}

void PushButton::click() {
    if (!IsWindowEnabled(m_hwnd)) return;
    notifyParent(BN_CLICKED);
}

// Dropping the press here means a later button-up or Space-up finds its flag clear and does not
// click.
void PushButton::onEnable(bool enabled) {
    if (!enabled) endTracking();
}

LRESULT PushButton::handleOwn(UINT msg, WPARAM wp, LPARAM lp) {
    HWND self = m_hwnd;
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_BUTTON | (isDefault() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case WM_SETFOCUS: InvalidateRect(self, nullptr, FALSE); return 0;
        case WM_KILLFOCUS:
            if (m_spaceDown) {
                m_spaceDown = false;
                if (!m_tracking) setPressed(false);
            }
            InvalidateRect(self, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            SetFocus(self);
            // Taking the focus runs other windows' handlers; they may have
            // destroyed or disabled us.
            if (!IsWindow(self) || !IsWindowEnabled(self)) return 0;
            SetCapture(self);
            m_tracking = true;
            setPressed(true);
            return 0;
        case WM_MOUSEMOVE:
            if (m_tracking) setPressed(inside(lp));
            return 0;
        case WM_LBUTTONUP: {
            if (!m_tracking) return 0;
            bool in = inside(lp);
            m_tracking = false;
            setPressed(false);
            if (GetCapture() == self) ReleaseCapture();
            if (!IsWindow(self)) return 0;
            if (in) click();
            return 0;
        }
        case WM_CAPTURECHANGED:
            if (m_tracking && reinterpret_cast<HWND>(lp) != self) {
                m_tracking = false;
                if (!m_spaceDown) setPressed(false);
            }
            return 0;
        case WM_CANCELMODE: {
            bool held = m_tracking;
            endTracking();
            if (held && GetCapture() == self) ReleaseCapture();
            return 0;
        }
        case WM_KEYDOWN:
            if (wp == VK_SPACE && !m_tracking) {
                m_spaceDown = true;
                setPressed(true);
            }
            return 0;
        case WM_KEYUP:
            if (wp == VK_SPACE && m_spaceDown) {
                m_spaceDown = false;
                setPressed(false);
                click();
            }
            return 0;
        case BM_CLICK: click(); return 0;
        case BM_GETSTATE: return (m_pressed ? kStatePushed : 0) | (GetFocus() == self ? kStateFocus : 0);
        case BM_SETSTATE: setPressed(wp != 0); return 0;
        case BM_SETSTYLE: {
            const DWORD current = style();
            DWORD next = (current & ~BS_TYPEMASK) | (static_cast<DWORD>(wp) & BS_TYPEMASK);
            if (next != current) SetWindowLongPtrA(self, GWL_STYLE, static_cast<LONG_PTR>(next));
            if (LOWORD(static_cast<DWORD_PTR>(lp))) InvalidateRect(self, nullptr, FALSE);
            return 0;
        }
        default: return DefWindowProcA(self, msg, wp, lp);
    }
}

void PushButton::draw(HDC dc, const RECT& rc) {
    FillSolid(dc, rc, GetSysColor(COLOR_3DFACE));
    if (m_pressed)
        DrawSunkenFrame(dc, rc);
    else
        DrawRaisedFrame(dc, rc, isDefault());

    RECT box = InsetR(rc, 3);
    if (m_pressed) box = OffsetR(box, 1, 1);
    HFONT old = SelectFont(dc, font());
    SetBkMode(dc, TRANSPARENT);
    const std::string label = text();
    if (enabled()) {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawLabel(dc, box, label, false, false, true);
    } else {
        // Etched: a highlight copy one pixel down-right under the grey text.
        SetTextColor(dc, GetSysColor(COLOR_3DHIGHLIGHT));
        DrawLabel(dc, OffsetR(box, 1, 1), label, false, false, true);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawLabel(dc, box, label, false, false, true);
    }
    SelectFont(dc, old);
    if (GetFocus() == m_hwnd) DrawFocusRectDotted(dc, InsetR(rc, 4));
}

}  // namespace plat
