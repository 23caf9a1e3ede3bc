#include "platform/controls/PopupMenu.h"

#include "platform/controls/Controls.h"
#include "platform/controls/TextMeasure.h"

#include <algorithm>

#include "platform/signal/StopSignals.h"
#include "platform/text/AccessKey.h"
#include "platform/window/WindowServices.h"

namespace plat {

namespace {

constexpr DWORD kStyle = WS_POPUP;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
constexpr int kBorder = 3;        // raised 2-pixel bevel and one pixel of face
constexpr int kTextLeft = 20;     // room for a check mark, as menus keep it
constexpr int kTextRight = 20;    // room for a submenu arrow
constexpr int kShortcutGap = 24;  // between the label and its shortcut
constexpr int kSeparatorHeight = 9;
constexpr int kItemPadding = 6;  // above and below the text, together
constexpr int kMinWidth = 60;

constexpr UINT kWmDeadChar = 0x0103;
constexpr UINT kWmSysDeadChar = 0x0107;
constexpr UINT kWmMouseFirst = WM_MOUSEMOVE;
constexpr UINT kWmMouseLast = 0x0209;

bool isSeparator(const MenuItem& item) { return (item.flags & MF_SEPARATOR) != 0; }
bool isGrayed(const MenuItem& item) { return (item.flags & (MF_GRAYED | MF_DISABLED)) != 0; }

// Label and shortcut: the text before and after the first tab.
std::pair<std::string, std::string> splitText(const std::string& text) {
    // "Open\tCtrl+O" gives "Open" and "Ctrl+O"; further tabs stay in the shortcut.
    std::size_t tab = text.find('\t');
    if (tab == std::string::npos) return {text, {}};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

HFONT menuFont() { return SystemFont(); }

// One axis of the placement: after the point, else before it, else as far
// inside [lo, hi) as the extent allows.
LONG place(LONG at, LONG extent, LONG lo, LONG hi) {
    // With the range 0 to 800 and an extent of 200, a point at 700 would end at 900, so it flips
    // to 500. A point at 1100 still overflows after flipping and is pushed back to 600. The lower
    // bound is applied last: an extent larger than the range starts at lo and sticks out at the
    // far end.
    LONG p = at;
    if (p + extent > hi) p = at - extent;
    if (p + extent > hi) p = hi - extent;
    if (p < lo) p = lo;
    return p;
}

}  // namespace

// Only the label is searched, so a shortcut text cannot supply the access key.
int MenuAccessKey(const std::string& text) { return AccessKeyOf(splitText(text).first); }

PopupMenuGeometry PopupMenuLayout(const Menu& menu, POINT screen) {
    // Laid out in logical pixels, as the scale-1 font measures them.
    const TextMeasure m(menuFont(), 1);
    const int textHeight = m.height();
    const int itemHeight = textHeight + kItemPadding;
    int labelWidth = 0, shortcutWidth = 0;
    for (const MenuItem& item : menu.items) {
        if (isSeparator(item)) continue;
        auto [label, shortcut] = splitText(item.text);
        labelWidth = std::max(labelWidth, m.width(StripAccessPrefix(label)));
        shortcutWidth = std::max(shortcutWidth, m.width(StripAccessPrefix(shortcut)));
    }
    int width =
        kBorder + kTextLeft + labelWidth + (shortcutWidth ? kShortcutGap + shortcutWidth : 0) + kTextRight + kBorder;
    width = std::max(width, kMinWidth);

    PopupMenuGeometry g;
    int y = kBorder;
    for (const MenuItem& item : menu.items) {
        int h = isSeparator(item) ? kSeparatorHeight : itemHeight;
        g.items.push_back(RECT{kBorder, y, width - kBorder, y + h});
        y += h;
    }
    const int height = y + kBorder;

    FrameExtents f = ScreenFrameExtents(kStyle, kExStyle);
    const LONG outerW = width + f.left + f.right, outerH = height + f.top + f.bottom;
    const RECT wa = WorkAreaOrScreen();
    const LONG x = place(screen.x, outerW, wa.left, wa.right);
    const LONG top = place(screen.y, outerH, wa.top, wa.bottom);
    g.window = RECT{x, top, x + outerW, top + outerH};
    g.client = RECT{x + f.left, top + f.top, x + f.left + width, top + f.top + height};
    return g;
}

LRESULT PopupMenu::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<PopupMenu*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_PAINT:
            if (self) {
                self->paint();
                return 0;
            }
            break;
        case WM_ERASEBKGND: return 1;
        case WM_CANCELMODE:
            if (self) self->m_cancelled = true;
            break;
        default: break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// An empty menu or a failed creation leaves no window, and run then returns 0 at once.
PopupMenu::PopupMenu(HWND owner, const Menu& menu, POINT screen) : m_owner(owner), m_menu(menu) {
    if (m_menu.items.empty()) return;
    m_geometry = PopupMenuLayout(m_menu, screen);
    const RECT& r = m_geometry.window;
    m_hwnd = CreateWindowExA(kExStyle, kClassName, "", kStyle, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             IsWindow(owner) ? owner : nullptr, nullptr, nullptr, nullptr);
    if (!m_hwnd) return;
    // Must precede ShowWindow and UpdateWindow, or the first WM_PAINT would find no object to
    // paint.
    SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    for (int i = 0; i < static_cast<int>(m_menu.items.size()); ++i) {
        if (selectable(i)) {
            m_highlight = i;
            break;
        }
    }
    ShowWindow(m_hwnd, SW_SHOW);
    // Showing the window sends messages whose handlers may already have destroyed it.
    if (IsWindow(m_hwnd)) UpdateWindow(m_hwnd);
}

// After run the handle is null and nothing is left to do; this covers a menu that was never run.
// The pointer is cleared first so that destruction messages do not reach this object.
PopupMenu::~PopupMenu() {
    if (m_hwnd && IsWindow(m_hwnd)) {
        SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

bool PopupMenu::selectable(int index) const {
    if (index < 0 || index >= static_cast<int>(m_menu.items.size())) return false;
    const MenuItem& item = m_menu.items[static_cast<std::size_t>(index)];
    return !isSeparator(item) && !isGrayed(item);
}

void PopupMenu::highlight(int index) {
    if (index == m_highlight) return;
    m_highlight = index;
    if (IsWindow(m_hwnd)) InvalidateRect(m_hwnd, nullptr, FALSE);
}

// Wraps around and skips separators and grayed items. At most n tries are made, so a menu without
// a selectable item ends the search with the highlight unchanged.
void PopupMenu::step(int direction) {
    const int n = static_cast<int>(m_menu.items.size());
    int i = m_highlight;
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the remainder non-negative: from item 0 of 4, a step of -1 gives 3.
        // Without a highlight, down starts at the first item and up at the last.
        i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
        if (selectable(i)) {
            highlight(i);
            return;
        }
    }
}

// Also returns separators and grayed items, so callers must test selectable; -1 means the border
// or outside.
int PopupMenu::itemAt(POINT screen) const {
    POINT p{screen.x - m_geometry.client.left, screen.y - m_geometry.client.top};
    for (std::size_t i = 0; i < m_geometry.items.size(); ++i)
        if (PtInR(m_geometry.items[i], p)) return static_cast<int>(i);
    return -1;
}

// Returns true when the menu should close; m_result is still 0 then unless an item was chosen.
bool PopupMenu::onKeyDown(UINT vk, LPARAM lp) {
    if (vk == VK_MENU) {
        // Only a fresh press counts: the Alt still held from Alt+Space is not one.
        if (!(static_cast<DWORD_PTR>(lp) & (1u << 30))) m_altAlone = true;
        return false;
    }
    // Another key makes a held Alt part of a combination, so its release no longer closes the
    // menu.
    m_altAlone = false;
    switch (vk) {
        case VK_ESCAPE: return true;
        case VK_UP: step(-1); return false;
        case VK_DOWN: step(+1); return false;
        case VK_HOME:
            // With no highlight, step begins its search at the first item.
            m_highlight = -1;
            step(+1);
            InvalidateRect(m_hwnd, nullptr, FALSE);
            return false;
        case VK_END:
            m_highlight = -1;
            step(-1);
            InvalidateRect(m_hwnd, nullptr, FALSE);
            return false;
        case VK_RETURN:
            if (selectable(m_highlight)) m_result = m_menu.items[static_cast<std::size_t>(m_highlight)].id;
            return true;
        default: break;
    }
    // Virtual-key codes of letters and digits equal their upper-case ASCII codes, which allows the
    // direct comparison with the access key.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
        std::vector<int> matches;
        for (int i = 0; i < static_cast<int>(m_menu.items.size()); ++i)
            if (selectable(i) && MenuAccessKey(m_menu.items[static_cast<std::size_t>(i)].text) == static_cast<int>(vk))
                matches.push_back(i);
        if (matches.size() == 1) {
            m_result = m_menu.items[static_cast<std::size_t>(matches.front())].id;
            return true;
        }
        if (matches.size() > 1) {
            // Several items share the key: walk among them, choose none.
            auto next = std::upper_bound(matches.begin(), matches.end(), m_highlight);
            // The matches were collected in ascending order, as upper_bound needs. For matches 1,
            // 4 and 6, a highlight on 4 moves to 6, and one on 6 wraps to 1.
            highlight(next == matches.end() ? matches.front() : *next);
        }
    }
    return false;
}

bool PopupMenu::onMouse(const MSG& msg) {
    POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    if (!msg.hwnd || !ClientToScreen(msg.hwnd, &p)) p = msg.pt;
    const int item = itemAt(p);
    const bool inside = PtInR(m_geometry.window, p);
    switch (msg.message) {
        case WM_MOUSEMOVE:
            // A move to where the pointer already was (a warp's echo) says nothing.
            if (p.x == m_lastMouse.x && p.y == m_lastMouse.y) return false;
            m_lastMouse = p;
            if (selectable(item)) highlight(item);
            return false;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!inside) return true;
            if (selectable(item)) highlight(item);
            return false;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            if (inside && selectable(item)) {
                m_result = m_menu.items[static_cast<std::size_t>(item)].id;
                return true;
            }
            return false;
        default: return false;
    }
}

UINT_PTR PopupMenu::run() {
    if (!m_hwnd || !IsWindow(m_hwnd)) return 0;
    const HWND self = m_hwnd;
    const bool hadOwner = m_owner != nullptr;
    const HWND previousCapture = GetCapture();
    SetCapture(self);
    // Keys go to the focus or the active window; with neither they would be
    // lost and the menu could never be closed from the keyboard.
    if (!GetFocus() && !GetActiveWindow()) SetActiveWindow(self);
    GetCursorPos(&m_lastMouse);
    m_result = 0;
    MSG msg{};
    bool done = false;
    while (!done) {
        // A stop closes the menu so that the dialog beneath can end.
        if (!IsWindow(self) || m_cancelled || (hadOwner && !IsWindow(m_owner)) || StopSignals::requested()) break;
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        switch (msg.message) {
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN: done = onKeyDown(static_cast<UINT>(msg.wParam), msg.lParam); break;
            case WM_KEYUP:
            case WM_SYSKEYUP:
                if (msg.wParam == VK_MENU && m_altAlone) done = true;
                break;
            case WM_CHAR:
            case WM_SYSCHAR:
            case kWmDeadChar:
            case kWmSysDeadChar: break;
            default:
                if (msg.message >= kWmMouseFirst && msg.message <= kWmMouseLast)
                    done = onMouse(msg);
                else
                    DispatchMessageA(&msg);
                break;
        }
    }
    const UINT_PTR result = done ? m_result : 0;
    close(previousCapture);
    return result;
}

void PopupMenu::close(HWND previousCapture) {
    HWND self = m_hwnd;
    // Cleared before anything else so that the destructor does not handle the same window again.
    m_hwnd = nullptr;
    // If another window has taken the capture meanwhile, it keeps it. A menu window that is
    // already gone can hold no capture, so there an absent capture counts as still ours.
    const bool stillOurs = !IsWindow(self) ? GetCapture() == nullptr : GetCapture() == self;
    if (stillOurs) {
        if (previousCapture && previousCapture != self && IsWindow(previousCapture))
            SetCapture(previousCapture);
        else if (IsWindow(self))
            ReleaseCapture();
    }
    if (IsWindow(self)) {
        SetWindowLongPtrA(self, GWLP_USERDATA, 0);
        DestroyWindow(self);
    }
}

void PopupMenu::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    FillSolid(dc, rc, GetSysColor(COLOR_MENU));
    DrawRaisedFrame(dc, rc, false);
    HFONT old = SelectFont(dc, menuFont());
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    const int textHeight = tm.tmHeight > 0 ? tm.tmHeight : 12;
    for (std::size_t i = 0; i < m_menu.items.size() && i < m_geometry.items.size(); ++i) {
        const MenuItem& item = m_menu.items[i];
        const RECT& r = m_geometry.items[i];
        if (isSeparator(item)) {
            // In a 9-pixel row the dark line lies at offset 3 and the light one at 4, which
            // together look like a groove.
            const int y = r.top + (r.bottom - r.top) / 2 - 1;
            FillSolid(dc, RECT{r.left + 1, y, r.right - 1, y + 1}, GetSysColor(COLOR_BTNSHADOW));
            FillSolid(dc, RECT{r.left + 1, y + 1, r.right - 1, y + 2}, GetSysColor(COLOR_3DHIGHLIGHT));
            continue;
        }
        const bool hot = static_cast<int>(i) == m_highlight;
        if (hot) FillSolid(dc, r, GetSysColor(COLOR_HIGHLIGHT));
        // Named copies, not a structured binding: a lambda may not capture
        // a binding in C++17.
        const auto parts = splitText(item.text);
        const std::string& label = parts.first;
        const std::string& shortcut = parts.second;
        // Text 13 pixels high in a 19-pixel row starts 3 pixels down.
        const int ty = r.top + ((r.bottom - r.top) - textHeight) / 2;
        SIZE sc{0, 0};
        std::string shownShortcut = StripAccessPrefix(shortcut);
        if (!shownShortcut.empty())
            GetTextExtentPoint32A(dc, shownShortcut.c_str(), static_cast<int>(shownShortcut.size()), &sc);
        const RECT labelRect{r.left + kTextLeft, ty, r.right - kTextRight, ty + textHeight};
        const RECT shortcutRect{r.right - kTextRight - sc.cx, ty, r.right - kTextRight, ty + textHeight};
        auto drawTexts = [&](int dx, int dy) {
            DrawLabel(dc, OffsetR(labelRect, dx, dy), label, false, false, false);
            if (!shortcut.empty()) DrawLabel(dc, OffsetR(shortcutRect, dx, dy), shortcut, false, false, false);
        };
        if (hot) {
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else if (isGrayed(item)) {
            // A light copy one pixel down and right goes first and the gray text over it, giving
            // the embossed look of a disabled item.
            SetTextColor(dc, GetSysColor(COLOR_3DHIGHLIGHT));
            drawTexts(1, 1);
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        } else {
            SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
        }
        drawTexts(0, 0);
    }
    // The original font goes back in before EndPaint gives up the context.
    SelectFont(dc, old);
    EndPaint(m_hwnd, &ps);
}

void InstallMenuRunner() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PopupMenu::wndProc;
    wc.lpszClassName = PopupMenu::kClassName;
    RegisterClassA(&wc);
    SetMenuRunner([](HWND owner, const Menu& menu, POINT screen) -> UINT_PTR {
        PopupMenu popup(owner, menu, screen);
        return popup.run();
    });
}

}  // namespace plat
