#include "platform/controls/GroupBox.h"

#include "platform/controls/ControlInstances.h"
#include "platform/controls/ControlLook.h"
#include "platform/controls/TextMeasure.h"
#include "platform/text/AccessKey.h"
#include "platform/window/WindowServices.h"

namespace plat {

namespace {

constexpr int kCaptionLeft = 8;
constexpr int kCaptionGap = 2;  // the frame's line stops this short of the text

}  // namespace

LRESULT GroupBox::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return ControlInstances<GroupBox>::dispatch(hwnd, msg, wp, lp);
}

GroupBox::GroupBox(HWND hwnd) : ControlBase(hwnd, false) {}

LRESULT GroupBox::handleOwn(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETDLGCODE) return DLGC_STATIC;
    return DefWindowProcA(m_hwnd, msg, wp, lp);
}

void GroupBox::draw(HDC dc, const RECT& rc) {
    const TextMeasure m(font(), ScreenScale());
    const int th = m.height();
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    // Only the caption's band is ours to fill: below it are the controls.
    FillSolid(dc, RECT{rc.left, rc.top, rc.right, rc.top + th}, face);
    DrawEtchedFrame(dc, RECT{rc.left, rc.top + th / 2, rc.right, rc.bottom});
    const std::string label = text();
    if (label.empty()) return;
    const int tw = m.width(StripAccessPrefix(label));
    const RECT caption{rc.left + kCaptionLeft, rc.top, rc.left + kCaptionLeft + tw, rc.top + th};
    FillSolid(dc, RECT{caption.left - kCaptionGap, caption.top, caption.right + kCaptionGap, caption.bottom}, face);
    HFONT old = SelectFont(dc, font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    DrawLabel(dc, RECT{caption.left, caption.top, rc.right - kCaptionGap, caption.bottom}, label, false, false, false);
    SelectFont(dc, old);
}

}  // namespace plat
