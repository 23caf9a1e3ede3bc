#include "platform/controls/EditControl.h"

#include <algorithm>

#include "platform/controls/ControlInstances.h"
#include "platform/controls/ControlLook.h"
#include "platform/text/Utf8.h"
#include "platform/window/WindowServices.h"

namespace plat {

namespace {

constexpr int kEdge = 2;        // the sunken edge
constexpr int kMargin = 1;      // between the edge and the text
constexpr int kMarkColumn = 7;  // a multi-line field's scroll marks

bool held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A position as a message carries it: -1 (as a 32- or a 64-bit value) for
// "none" or "the end".
bool isMinusOne(WPARAM v) { return static_cast<LONG_PTR>(v) == -1 || static_cast<DWORD>(v) == 0xFFFFFFFFu; }

}  // namespace

LRESULT EditControl::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return ControlInstances<EditControl>::dispatch(hwnd, msg, wp, lp);
}

EditControl::EditControl(HWND hwnd) : ControlBase(hwnd, false) {}

TextMeasure EditControl::measure() const { return TextMeasure(font(), ScreenScale()); }

RECT EditControl::textRect() const {
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    RECT r = InsetR(rc, kEdge + kMargin);
    if (multiline()) r.right -= kMarkColumn;
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

std::vector<LineSpan> EditControl::lines(const TextMeasure& m) const {
    if (!multiline()) return {LineSpan{0, m_text.size(), m_text.size()}};
    return BreakLines(m_text, RectWidth(textRect()), [&](const std::string& s) { return m.width(s); });
}

int EditControl::visibleLines(const TextMeasure& m) const { return std::max(1, RectHeight(textRect()) / m.height()); }

int EditControl::lineOf(const std::vector<LineSpan>& lines, std::size_t pos) {
    int at = 0;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<std::size_t>(i)].begin <= pos) at = i;
    return at;
}

int EditControl::xOf(const TextMeasure& m, const LineSpan& line, std::size_t pos) const {
    pos = std::clamp(pos, line.begin, line.end);
    return m.width(m_text.substr(line.begin, pos - line.begin));
}

std::size_t EditControl::posAt(const TextMeasure& m, const LineSpan& line, int x) const {
    std::size_t prev = line.begin;
    int prevX = 0;
    for (std::size_t p = line.begin; p < line.end;) {
        p = nextPos(p);
        const std::size_t q = std::min(p, line.end);
        const int w = xOf(m, line, q);
        if (w >= x) return (w - x) <= (x - prevX) ? q : prev;
        prev = q;
        prevX = w;
    }
    return line.end;
}

std::size_t EditControl::posAtPoint(POINT pt) const {
    const TextMeasure m = measure();
    const RECT tr = textRect();
    const std::vector<LineSpan> ls = lines(m);
    if (!multiline()) return posAt(m, ls.front(), pt.x - tr.left + m_scrollX);
    const int row = pt.y < tr.top ? -1 : (pt.y - tr.top) / m.height();
    const int line = std::clamp(m_firstLine + row, 0, static_cast<int>(ls.size()) - 1);
    return posAt(m, ls[static_cast<std::size_t>(line)], pt.x - tr.left);
}

std::size_t EditControl::nextPos(std::size_t p) const {
    if (p >= m_text.size()) return m_text.size();
    if (m_text[p] == '\r' && p + 1 < m_text.size() && m_text[p + 1] == '\n') return p + 2;
    return NextCharBoundary(m_text, p);
}

std::size_t EditControl::prevPos(std::size_t p) const {
    if (p == 0) return 0;
    if (p >= 2 && m_text[p - 1] == '\n' && m_text[p - 2] == '\r') return p - 2;
    return PrevCharBoundary(m_text, p);
}

std::size_t EditControl::wordRight(std::size_t p) const {
    while (p < m_text.size() && !isSpace(m_text[p])) p = nextPos(p);
    while (p < m_text.size() && isSpace(m_text[p])) p = nextPos(p);
    return p;
}

std::size_t EditControl::wordLeft(std::size_t p) const {
    while (p > 0 && isSpace(m_text[p - 1])) p = prevPos(p);
    while (p > 0 && !isSpace(m_text[p - 1])) p = prevPos(p);
    return p;
}

std::size_t EditControl::snap(std::size_t p) const {
    if (p >= m_text.size()) return m_text.size();
    std::size_t at = 0;
    for (std::size_t q = 0; q <= p; q = nextPos(q)) {
        at = q;
        if (q >= m_text.size()) break;
    }
    return at;
}

void EditControl::select(std::size_t anchor, std::size_t caret) {
    m_anchor = anchor;
    m_caret = caret;
    scrollToCaret();
    redraw();
}

void EditControl::scrollToCaret() {
    const TextMeasure m = measure();
    if (!multiline()) {
        const int room = std::max(1, RectWidth(textRect())) - 1;  // the caret's own pixel
        const int caretX = m.width(m_text.substr(0, m_caret));
        if (caretX - m_scrollX > room) m_scrollX = caretX - room;
        if (caretX < m_scrollX) m_scrollX = caretX;
        m_scrollX = std::clamp(m_scrollX, 0, std::max(0, m.width(m_text) - room));
        return;
    }
    const std::vector<LineSpan> ls = lines(m);
    const int line = lineOf(ls, m_caret), visible = visibleLines(m);
    if (line < m_firstLine) m_firstLine = line;
    if (line >= m_firstLine + visible) m_firstLine = line - visible + 1;
    m_firstLine = std::clamp(m_firstLine, 0, std::max(0, static_cast<int>(ls.size()) - visible));
}

void EditControl::moveLines(int delta, bool extend) {
    const TextMeasure m = measure();
    const std::vector<LineSpan> ls = lines(m);
    const int line = lineOf(ls, m_caret);
    const int goal = m_goalX >= 0 ? m_goalX : xOf(m, ls[static_cast<std::size_t>(line)], m_caret);
    const int target = std::clamp(line + delta, 0, static_cast<int>(ls.size()) - 1);
    if (target != line) moveTo(posAt(m, ls[static_cast<std::size_t>(target)], goal), extend);
    m_goalX = goal;
}

void EditControl::replaceSelection(const std::string& with) {
    const std::size_t lo = std::min(m_anchor, m_caret), hi = std::max(m_anchor, m_caret);
    m_text.replace(lo, hi - lo, with);
    m_anchor = m_caret = lo + with.size();
    DefWindowProcA(m_hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_text.c_str()));
    scrollToCaret();
    redraw();
    notifyParent(EN_CHANGE);
}

void EditControl::keyDown(UINT vk) {
    const bool shift = held(VK_SHIFT), ctrl = held(VK_CONTROL);
    const std::size_t lo = std::min(m_anchor, m_caret), hi = std::max(m_anchor, m_caret);
    if (vk != VK_UP && vk != VK_DOWN && vk != VK_PRIOR && vk != VK_NEXT) m_goalX = -1;
    if (!multiline() && (vk == VK_UP || vk == VK_DOWN)) vk = vk == VK_UP ? VK_LEFT : VK_RIGHT;
    switch (vk) {
        case VK_LEFT:
            if (ctrl)
                moveTo(wordLeft(m_caret), shift);
            else if (hasSelection() && !shift)
                moveTo(lo, false);
            else
                moveTo(prevPos(m_caret), shift);
            return;
        case VK_RIGHT:
            if (ctrl)
                moveTo(wordRight(m_caret), shift);
            else if (hasSelection() && !shift)
                moveTo(hi, false);
            else
                moveTo(nextPos(m_caret), shift);
            return;
        case VK_UP: moveLines(-1, shift); return;
        case VK_DOWN: moveLines(+1, shift); return;
        case VK_PRIOR:
        case VK_NEXT:
            if (multiline()) {
                const int page = visibleLines(measure());
                moveLines(vk == VK_PRIOR ? -page : page, shift);
            }
            return;
        case VK_HOME:
        case VK_END: {
            std::size_t to = vk == VK_HOME ? 0 : m_text.size();
            if (multiline() && !ctrl) {
                const std::vector<LineSpan> ls = lines(measure());
                const LineSpan& line = ls[static_cast<std::size_t>(lineOf(ls, m_caret))];
                to = vk == VK_HOME ? line.begin : line.end;
            }
            moveTo(to, shift);
            return;
        }
        case VK_DELETE:
            if (readOnly()) return;
            if (!hasSelection()) {
                if (m_caret >= m_text.size()) return;
                m_anchor = nextPos(m_caret);
            }
            replaceSelection("");
            return;
        case 'A':
            if (ctrl && !shift) select(0, m_text.size());
            return;
        default: return;
    }
}

void EditControl::typed(char32_t c) {
    if (c == '\b') {
        if (readOnly()) return;
        if (!hasSelection()) {
            if (m_caret == 0) return;
            m_anchor = prevPos(m_caret);
        }
        replaceSelection("");
        return;
    }
    // Control characters (Ctrl+A's among them) type nothing.
    if (c < 0x20 || c == 0x7F || c > 0x10FFFF || readOnly()) return;
    std::string s;
    AppendUtf8(s, c);
    replaceSelection(s);
}

void EditControl::onTextSet() {
    m_text = text();
    m_anchor = m_caret = 0;
    m_scrollX = 0;
    m_firstLine = 0;
    m_goalX = -1;
    if (!multiline()) notifyParent(EN_CHANGE);
}

void EditControl::onEnable(bool enabled) {
    if (!enabled && m_dragging) {
        m_dragging = false;
        if (GetCapture() == m_hwnd) ReleaseCapture();
    }
}

LRESULT EditControl::handleOwn(UINT msg, WPARAM wp, LPARAM lp) {
    HWND self = m_hwnd;
    switch (msg) {
        case WM_CREATE: m_text = text(); return 0;
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WM_SETFOCUS:
            WantTextInput(self, true);
            redraw();
            notifyParent(EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            WantTextInput(self, false);
            redraw();
            notifyParent(EN_KILLFOCUS);
            return 0;
        case WM_KEYDOWN: keyDown(static_cast<UINT>(wp)); return 0;
        case WM_CHAR: typed(static_cast<char32_t>(wp)); return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(self);
            // Taking the focus runs other windows' handlers; they may have
            // destroyed or disabled us.
            if (!IsWindow(self) || !IsWindowEnabled(self)) return 0;
            const std::size_t at = posAtPoint(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            m_goalX = -1;
            moveTo(at, (wp & MK_SHIFT) != 0);
            SetCapture(self);
            m_dragging = true;
            return 0;
        }
        case WM_MOUSEMOVE:
            if (m_dragging) moveTo(posAtPoint(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), true);
            return 0;
        case WM_LBUTTONUP:
            if (m_dragging) {
                m_dragging = false;
                if (GetCapture() == self) ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (reinterpret_cast<HWND>(lp) != self) m_dragging = false;
            return 0;
        case WM_CANCELMODE: onEnable(false); return 0;
        case EM_GETSEL: {
            const std::size_t lo = std::min(m_anchor, m_caret), hi = std::max(m_anchor, m_caret);
            if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(lo);
            if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(hi);
            return hi > 0xFFFF ? -1 : MAKELPARAM(static_cast<int>(lo), static_cast<int>(hi));
        }
        case EM_SETSEL: {
            m_goalX = -1;
            if (isMinusOne(wp)) {
                select(m_caret, m_caret);
                return 0;
            }
            const std::size_t end = isMinusOne(static_cast<WPARAM>(lp)) ? m_text.size() : static_cast<std::size_t>(lp);
            select(snap(static_cast<std::size_t>(wp)), snap(end));
            return 0;
        }
        case EM_SETREADONLY: {
            const DWORD st = style();
            SetWindowLongPtrA(self, GWL_STYLE, static_cast<LONG_PTR>(wp ? (st | ES_READONLY) : (st & ~ES_READONLY)));
            redraw();
            return TRUE;
        }
        case EM_GETLINECOUNT: return static_cast<LRESULT>(lines(measure()).size());
        case EM_GETFIRSTVISIBLELINE: return multiline() ? m_firstLine : 0;
        case EM_LINESCROLL: {
            if (!multiline()) return FALSE;
            const TextMeasure m = measure();
            const int most = std::max(0, static_cast<int>(lines(m).size()) - visibleLines(m));
            m_firstLine = std::clamp(m_firstLine + static_cast<int>(lp), 0, most);
            redraw();
            return TRUE;
        }
        case EM_SCROLLCARET:
            scrollToCaret();
            redraw();
            return TRUE;
        default: return DefWindowProcA(self, msg, wp, lp);
    }
}

void EditControl::drawLine(HDC dc, const TextMeasure& m, const LineSpan& line, int x, int y, bool showSelection) const {
    const std::size_t lo = std::min(m_anchor, m_caret), hi = std::max(m_anchor, m_caret);
    const std::size_t a = std::clamp(lo, line.begin, line.end), b = std::clamp(hi, line.begin, line.end);
    const COLORREF ink = GetSysColor(enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    auto run = [&](std::size_t from, std::size_t to, COLORREF color) {
        if (from >= to) return;
        SetTextColor(dc, color);
        TextOutA(dc, x + xOf(m, line, from), y, m_text.data() + from, static_cast<int>(to - from));
    };
    if (!showSelection || a >= b) {
        run(line.begin, line.end, ink);
        return;
    }
    FillSolid(dc, RECT{x + xOf(m, line, a), y, x + xOf(m, line, b), y + m.height()}, GetSysColor(COLOR_HIGHLIGHT));
    run(line.begin, a, ink);
    run(a, b, GetSysColor(COLOR_HIGHLIGHTTEXT));
    run(b, line.end, ink);
}

void EditControl::draw(HDC dc, const RECT& rc) {
    const COLORREF field = GetSysColor(readOnly() || !enabled() ? COLOR_3DFACE : COLOR_WINDOW);
    const RECT inside = InsetR(rc, kEdge);
    FillSolid(dc, inside, field);
    HFONT old = SelectFont(dc, font());
    SetBkMode(dc, TRANSPARENT);
    const TextMeasure m = measure();
    const RECT tr = textRect();
    const int lh = m.height();
    const bool focused = GetFocus() == m_hwnd;
    const std::vector<LineSpan> ls = lines(m);
    const int caretLine = lineOf(ls, m_caret);
    int caretX = -1, caretY = 0;
    if (!multiline()) {
        const int y = tr.top + (RectHeight(tr) - lh) / 2;
        drawLine(dc, m, ls.front(), tr.left - m_scrollX, y, focused);
        caretX = tr.left - m_scrollX + xOf(m, ls.front(), m_caret);
        caretY = y;
    } else {
        for (int i = m_firstLine, y = tr.top; i < static_cast<int>(ls.size()) && y < tr.bottom; ++i, y += lh) {
            drawLine(dc, m, ls[static_cast<std::size_t>(i)], tr.left, y, focused);
            if (i == caretLine) {
                caretX = tr.left + xOf(m, ls[static_cast<std::size_t>(i)], m_caret);
                caretY = y;
            }
        }
    }
    if (focused && caretX >= tr.left && caretX < tr.right)
        FillSolid(dc, RECT{caretX, caretY, caretX + 1, caretY + lh}, GetSysColor(COLOR_WINDOWTEXT));
    SelectFont(dc, old);
    // Text that runs past the text area is covered by the margins again.
    FillSolid(dc, RECT{inside.left, inside.top, inside.right, tr.top}, field);
    FillSolid(dc, RECT{inside.left, tr.bottom, inside.right, inside.bottom}, field);
    FillSolid(dc, RECT{inside.left, tr.top, tr.left, tr.bottom}, field);
    FillSolid(dc, RECT{tr.right, tr.top, inside.right, tr.bottom}, field);
    if (multiline()) {
        const RECT column{tr.right + 1, tr.top, inside.right - 1, tr.bottom};
        const COLORREF mark = GetSysColor(COLOR_BTNSHADOW);
        if (m_firstLine > 0) DrawArrow(dc, RECT{column.left, column.top, column.right, column.top + 4}, 5, false, mark);
        if (m_firstLine + visibleLines(m) < static_cast<int>(ls.size()))
            DrawArrow(dc, RECT{column.left, column.bottom - 4, column.right, column.bottom}, 5, true, mark);
    }
    DrawFieldEdge(dc, rc);
}

}  // namespace plat
