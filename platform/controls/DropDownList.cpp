/*
 * Runs a combo box's open list from popup to choice. The constructor sizes and places the window,
 * ties it to the object through GWLP_USERDATA, shows it and takes the capture, which brings
 * presses outside the list to onMouse as well. Mouse input moves the highlight, scrolls, or ends
 * in close(), which reports once through the callback. Rows are painted straight from the combo
 * box's own item vector, so that vector must outlive the list and itemsChanged() must follow a
 * change to it.
 */
#include "platform/controls/DropDownList.h"

#include <algorithm>

#include "platform/controls/ControlLook.h"
#include "platform/controls/TextMeasure.h"
#include "platform/text/TextFit.h"
#include "platform/window/WindowServices.h"

namespace plat {

namespace {

constexpr DWORD kStyle = WS_POPUP;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
constexpr int kBorder = 1;
constexpr int kRowPadding = 2;  // above and below the text, together
constexpr int kTextInset = 2;
// Taken from the rows' width while the list scrolls; the 5-pixel arrow sits in it with 2 pixels on
// either side.
constexpr int kMarkColumn = 9;

int scale() { return ScreenScale(); }

}  // namespace

// Until the constructor has set GWLP_USERDATA, and again once m_closing is set, messages take the
// default path and the object's handlers stay out of it. A mouse message or a cancel may end in
// the object's destruction, so self is not touched after those calls.
LRESULT DropDownList::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<DropDownList*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self && !self->m_closing) {
        switch (msg) {
            case WM_PAINT: self->paint(); return 0;
            case WM_ERASEBKGND: return 1;
            case WM_MOUSEMOVE:
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_LBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN: self->onMouse(msg, lp); return 0;
            case WM_CAPTURECHANGED:
                // lp is the window gaining the capture; the list taking it itself is no cancel.
                if (reinterpret_cast<HWND>(lp) != hwnd) self->close(-1);
                return 0;
            case WM_CANCELMODE: self->close(-1); return 0;
            default: break;
        }
    }
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

DropDownList::DropDownList(HWND combo, const std::vector<ComboItem>& items, int highlight, int rows, HFONT font,
                           Close close)
    : m_combo(combo), m_items(items), m_font(font), m_close(std::move(close)) {
    // At least one row, even without items: 8 rows asked for 3 items gives 3, for none gives 1.
    m_rows = std::max(1, std::min(rows, count()));
    RECT box{};
    GetWindowRect(combo, &box);
    const int width = std::max<int>(RectWidth(box), 2 * kBorder + 1);
    const int height = m_rows * itemHeight() + 2 * kBorder;
    // The client area right under the box (or right above it), any frame
    // the screen puts around a popup outside that.
    const FrameExtents f = ScreenFrameExtents(kStyle, kExStyle);
    const RECT wa = WorkAreaOrScreen();
    LONG top = box.bottom;
    // Goes above only when it does not fit below and does fit above. With a work area of 0 to 600,
    // no frame, a box from 560 to 580 and a height of 100, 680 passes 600, so top becomes 460.
    if (top + height + f.bottom > wa.bottom && box.top - height - f.top >= wa.top) top = box.top - height;
    LONG left = std::min<LONG>(box.left, wa.right - f.right - width);
    // Applied after the right-hand limit, so a list wider than the work area keeps its left edge
    // visible.
    left = std::max<LONG>(left, wa.left + f.left);
    const int outerW = width + f.left + f.right, outerH = height + f.top + f.bottom;
    // Up to here left and top are the client area's; the window itself starts a frame further out.
    left -= f.left;
    top -= f.top;
    HWND owner = GetAncestorTopLevel(combo);
    m_hwnd =
        CreateWindowExA(kExStyle, kClassName, "", kStyle, left, top, outerW, outerH, owner, nullptr, nullptr, nullptr);
    if (!m_hwnd) return;
    SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    this->highlight(highlight < 0 ? 0 : highlight);
    m_pressedInside = false;
    // Opened by a press on the box: the release after a drag into the
    // list chooses.
    m_draggedIn = false;
    ShowWindow(m_hwnd, SW_SHOW);
    // Showing the window sends messages, and their handlers may have destroyed it.
    if (!IsWindow(m_hwnd)) return;
    UpdateWindow(m_hwnd);
    SetCapture(m_hwnd);
}

DropDownList::~DropDownList() {
    // The flag, the null handle and the cleared GWLP_USERDATA come before the capture is released:
    // the WM_CAPTURECHANGED that follows would otherwise call close(-1) on an object being
    // destroyed.
    m_closing = true;
    HWND self = m_hwnd;
    m_hwnd = nullptr;
    if (!self || !IsWindow(self)) return;
    SetWindowLongPtrA(self, GWLP_USERDATA, 0);
    if (GetCapture() == self) ReleaseCapture();
    if (IsWindow(self)) DestroyWindow(self);
}

int DropDownList::itemHeight() const { return TextMeasure(m_font, scale()).height() + kRowPadding; }

RECT DropDownList::rowsRect() const {
    RECT rc{0, 0, 0, 0};
    if (m_hwnd) GetClientRect(m_hwnd, &rc);
    RECT r = InsetR(rc, kBorder);
    // Leaves the mark column out, so itemAt answers -1 there and onMouse can take the press as a
    // page scroll.
    if (scrolls()) r.right -= kMarkColumn;
    return r;
}

int DropDownList::itemAt(POINT p) const {
    const RECT r = rowsRect();
    if (!PtInR(r, p)) return -1;
    // With a border of 1, rows 16 high and m_top 4, y = 40 gives row 39 / 16 = 2, item 6.
    const int row = (p.y - r.top) / itemHeight();
    const int index = m_top + row;
    return row < m_rows && index < count() ? index : -1;
}

void DropDownList::scrollTo(int top) {
    // The last top row still fills the list: 20 items in 8 rows stop at 12.
    top = std::clamp(top, 0, std::max(0, count() - m_rows));
    if (top == m_top) return;
    m_top = top;
    if (m_hwnd) InvalidateRect(m_hwnd, nullptr, FALSE);
}

void DropDownList::highlight(int index) {
    if (count() == 0) {
        m_highlight = -1;
        return;
    }
    index = std::clamp(index, 0, count() - 1);
    // Scrolls before the test for an unchanged highlight, since a page scroll can leave the
    // highlighted row out of view. With 8 rows from 0, index 10 scrolls to 3 and becomes the
    // bottom row.
    if (index < m_top) scrollTo(index);
    if (index >= m_top + m_rows) scrollTo(index - m_rows + 1);
    if (index == m_highlight) return;
    m_highlight = index;
    if (m_hwnd) InvalidateRect(m_hwnd, nullptr, FALSE);
}

// The window keeps its size and m_rows its value, so fewer items leave blank rows. A highlight
// past the new end goes to the first item, not the last. The repaint is unconditional because
// texts can change while the top row and highlight stay the same.
void DropDownList::itemsChanged() {
    m_top = std::clamp(m_top, 0, std::max(0, count() - m_rows));
    if (m_highlight >= count()) m_highlight = -1;
    highlight(m_highlight < 0 ? 0 : m_highlight);
    if (m_hwnd) InvalidateRect(m_hwnd, nullptr, FALSE);
}

// m_closing is never cleared again, so a capture lost while the owner tears the list down reports
// nothing more. The callback runs from a local copy because destroying the list destroys m_close
// too.
void DropDownList::close(int chosen) {
    if (m_closing) return;
    m_closing = true;
    // The callback is the last thing done here: it may destroy the list.
    Close done = m_close;
    done(chosen);
}

bool DropDownList::onMouse(UINT msg, LPARAM lp) {
    // Signed coordinates: under capture the pointer may be left of or above the client area.
    const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    RECT client{};
    GetClientRect(m_hwnd, &client);
    const bool inside = PtInR(client, p);
    const int item = itemAt(p);
    switch (msg) {
        case WM_MOUSEMOVE:
            if (item >= 0) {
                highlight(item);
                if (GetKeyState(VK_LBUTTON) & 0x8000) m_draggedIn = true;
            }
            return false;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!inside) {
                close(-1);
                return true;
            }
            m_pressedInside = true;
            if (item >= 0) {
                highlight(item);
            } else if (scrolls() && p.x >= rowsRect().right) {
                // A page keeps one row in common with the last: 8 rows move by 7. The highlight
                // stays on its item.
                const int page = std::max(1, m_rows - 1);
                scrollTo(m_top + (p.y < RectHeight(client) / 2 ? -page : page));
            }
            return false;
        case WM_LBUTTONUP:
            // The release of the click that opened the list has neither flag set unless the
            // pointer was dragged over a row, so the list stays open.
            if (item >= 0 && (m_pressedInside || m_draggedIn)) {
                close(item);
                return true;
            }
            m_pressedInside = false;
            return false;
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (inside) return false;
            close(-1);
            return true;
        default: return false;
    }
}

void DropDownList::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    if (!dc) return;
    RECT rc{};
    GetClientRect(m_hwnd, &rc);
    // Fills the whole client area in the border's colour; the inset fill below leaves a one-pixel
    // frame of it.
    FillSolid(dc, rc, GetSysColor(COLOR_WINDOWTEXT));
    FillSolid(dc, InsetR(rc, kBorder), GetSysColor(COLOR_WINDOW));
    HFONT old = SelectFont(dc, m_font);
    SetBkMode(dc, TRANSPARENT);
    const TextMeasure m(m_font, scale());
    const RECT rows = rowsRect();
    const int h = itemHeight();
    // The count is tested too, as the items may have become fewer than m_rows since the list
    // opened.
    for (int row = 0; row < m_rows && m_top + row < count(); ++row) {
        const int index = m_top + row;
        const RECT r{rows.left, rows.top + row * h, rows.right, rows.top + (row + 1) * h};
        const bool hot = index == m_highlight;
        if (hot) FillSolid(dc, r, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const std::string shown = FitWithEllipsis(m_items[static_cast<std::size_t>(index)].text,
                                                  RectWidth(r) - 2 * kTextInset,
                                                  [&](const std::string& s) { return m.width(s); });
        TextOutA(dc, r.left + kTextInset, r.top + kRowPadding / 2, shown.data(), static_cast<int>(shown.size()));
    }
    SelectFont(dc, old);
    if (scrolls()) {
        const RECT column{rows.right, rows.top, rows.right + kMarkColumn, rows.bottom};
        FillSolid(dc, column, GetSysColor(COLOR_3DFACE));
        const COLORREF mark = GetSysColor(COLOR_BTNSHADOW);
        if (m_top > 0) DrawArrow(dc, RECT{column.left, column.top + 2, column.right, column.top + 7}, 5, false, mark);
        if (m_top + m_rows < count())
            DrawArrow(dc, RECT{column.left, column.bottom - 7, column.right, column.bottom - 2}, 5, true, mark);
    }
    EndPaint(m_hwnd, &ps);
}

}  // namespace plat
