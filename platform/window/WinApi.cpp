// The window system's free functions: thin entries into the parts
// WindowSystem owns, plus default window processing, keyboard translation
// and the metrics.
#include "platform/window/WinApi.h"

#include <cstring>

#include "platform/window/KeyboardMove.h"
#include "platform/window/WindowSystem.h"

using plat::Window;
using plat::WindowSystem;

namespace {

WindowSystem& ws() { return WindowSystem::instance(); }
plat::WindowTree& tree() { return WindowSystem::instance().tree(); }
plat::Pointer& pointer() { return WindowSystem::instance().pointer(); }

// The rectangle stays empty when the handle is no window, because GetClientRect() then leaves it
// untouched.
RECT clientBounds(HWND hwnd) {
    RECT r{0, 0, 0, 0};
    GetClientRect(hwnd, &r);
    return r;
}

bool fillBackground(HWND hwnd, HDC hdc, int fallbackColour) {
    Window* w = tree().find(hwnd);
    if (!w || !hdc) return false;
    // classBackground holds a system colour index plus one, so that 0 can mean none: a stored 16
    // paints colour 15. A fallback of -1 means that without a class background nothing is painted
    // and the answer is false.
    int colour = w->classBackground ? w->classBackground - 1 : fallbackColour;
    if (colour < 0) return false;
    plat::FillSolid(hdc, clientBounds(hwnd), GetSysColor(colour));
    return true;
}

// The character a key gives on a US layout, as keyboard translation needs it.
int charForKey(UINT vk, bool shift, bool caps) {
    // Letter key codes equal the capital letters. Shift and caps lock cancel each other, so both
    // together give a small letter.
    if (vk >= 'A' && vk <= 'Z') return (shift != caps) ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
    // The string is indexed by the digit, starting at 0: shift with 2 gives '@', with 0 gives ')'.
    if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<int>('0' + (vk - VK_NUMPAD0));
    switch (vk) {
        case VK_SPACE: return ' ';
        case VK_RETURN: return '\r';
        case VK_BACK: return '\b';
        case VK_TAB: return '\t';
        case VK_ESCAPE: return 27;
        case VK_MULTIPLY: return '*';
        case VK_ADD: return '+';
        case VK_SUBTRACT: return '-';
        case VK_DECIMAL: return '.';
        case VK_DIVIDE: return '/';
        case VK_OEM_1: return shift ? ':' : ';';
        case VK_OEM_PLUS: return shift ? '+' : '=';
        case VK_OEM_COMMA: return shift ? '<' : ',';
        case VK_OEM_MINUS: return shift ? '_' : '-';
        case VK_OEM_PERIOD: return shift ? '>' : '.';
        case VK_OEM_2: return shift ? '?' : '/';
        case VK_OEM_3: return shift ? '~' : '`';
        case VK_OEM_4: return shift ? '{' : '[';
        case VK_OEM_5: return shift ? '|' : '\\';
        case VK_OEM_6: return shift ? '}' : ']';
        case VK_OEM_7: return shift ? '"' : '\'';
        // 0 stands for a key without a character; TranslateMessage() then posts nothing.
        default: return 0;
    }
}

}  // namespace

// ---- hooks ------------------------------------------------------------------------

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD) {
    // WH_CBT is the one kind of hook accepted. The module and thread arguments are ignored.
    if (idHook != WH_CBT) return nullptr;
    return tree().addCreateHook(proc);
}

BOOL UnhookWindowsHookEx(HHOOK hook) { return tree().removeCreateHook(hook) ? TRUE : FALSE; }

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp) { return tree().callCreateHook(hook, code, wp, lp); }

// ---- classes and windows ---------------------------------------------------------

BOOL RegisterClassA(const WNDCLASSA* wc) { return wc && tree().registerClass(*wc) ? TRUE : FALSE; }

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int w, int h,
                     HWND parent, HMENU menuOrId, HINSTANCE, LPVOID param) {
    if (!className) return nullptr;
    // The menu argument doubles as the child's id when WS_CHILD is set. For other windows it is
    // dropped and the id is 0.
    int id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(menuOrId)) : 0;
    return tree().create(exStyle, className, windowName ? windowName : "", style, x, y, w, h, parent, id, param);
}

BOOL DestroyWindow(HWND hwnd) { return tree().destroy(hwnd) ? TRUE : FALSE; }
BOOL IsWindow(HWND hwnd) { return hwnd && tree().find(hwnd) ? TRUE : FALSE; }

HWND GetParent(HWND hwnd) {
    Window* w = tree().find(hwnd);
    if (!w) return nullptr;
    // A child answers its parent. A window without a parent answers its owner, which may be null.
    return w->parent ? w->parent : w->owner;
}

HWND GetAncestorTopLevel(HWND hwnd) { return tree().topLevelOf(hwnd); }

HWND GetWindow(HWND hwnd, UINT relation) {
    Window* w = tree().find(hwnd);
    if (!w) return nullptr;
    switch (relation) {
        case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
        case GW_OWNER: return w->owner;
        case GW_HWNDNEXT:
        case GW_HWNDPREV: {
            const std::vector<HWND>* sib = nullptr;
            // Siblings are the parent's children, or all top-level windows when there is no
            // parent, in the order the tree stores them. For children A, B, C the next of B is C,
            // and the previous of A is null.
            if (w->parent) {
                Window* p = tree().find(w->parent);
                if (!p) return nullptr;
                sib = &p->children;
            } else {
                sib = &tree().topLevels();
            }
            for (std::size_t i = 0; i < sib->size(); ++i) {
                if ((*sib)[i] != hwnd) continue;
                if (relation == GW_HWNDNEXT) return i + 1 < sib->size() ? (*sib)[i + 1] : nullptr;
                return i > 0 ? (*sib)[i - 1] : nullptr;
            }
            return nullptr;
        }
        default: return nullptr;
    }
}

HWND GetDlgItem(HWND dlg, int id) {
    Window* w = tree().find(dlg);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = tree().find(c);
        // Only the low 16 bits are compared, so an id of -1 also matches 65535. The search covers
        // direct children, not deeper ones, and the first match wins.
        if (cw && static_cast<WORD>(cw->id) == static_cast<WORD>(id)) return c;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Window* w = tree().find(hwnd);
    // A window without a parent answers 0 even if an id was stored through GWLP_ID.
    return w && w->parent ? w->id : 0;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) return FALSE;
    // The text goes through WM_SETTEXT, so the window's own procedure can act on it, and its
    // answer decides the result. DefWindowProcA() is what stores the text in the tree.
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buf, int max) {
    if (!buf || max <= 0) return 0;
    // Terminated up front, so the caller gets an empty string when the handle is no window or the
    // procedure writes nothing.
    buf[0] = 0;
    if (!IsWindow(hwnd)) return 0;
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Window* w = tree().find(hwnd);
    if (!w || !rect) return FALSE;
    *rect = tree().windowRectScreen(*w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Window* w = tree().find(hwnd);
    if (!w || !rect) return FALSE;
    // Only the size is taken from the screen rectangle: client coordinates start at 0, 0.
    RECT c = tree().clientRectScreen(*w);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    Window* w = tree().find(hwnd);
    if (!w || !pt) return FALSE;
    RECT c = tree().clientRectScreen(*w);
    // With the client area's corner at (100, 50) on the screen, client point (5, 7) becomes (105,
    // 57). ScreenToClient() is the exact reverse.
    pt->x += c.left;
    pt->y += c.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    Window* w = tree().find(hwnd);
    if (!w || !pt) return FALSE;
    RECT c = tree().clientRectScreen(*w);
    pt->x -= c.left;
    pt->y -= c.top;
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    return tree().move(hwnd, x, y, w, h, repaint != FALSE, false, false) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int w, int h, UINT flags) {
    // Of the flags, only SWP_NOMOVE and SWP_NOSIZE are read, and a repaint is asked for each time.
    // The insert-after window is ignored, so this call passes on no change of stacking order.
    return tree().move(hwnd, x, y, w, h, true, (flags & SWP_NOMOVE) != 0, (flags & SWP_NOSIZE) != 0) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd) { return tree().show(hwnd, cmd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) {
    Window* w = tree().find(hwnd);
    return w && tree().isEffectivelyVisible(*w) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) { return tree().enable(hwnd, enable != FALSE) ? TRUE : FALSE; }

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = tree().find(hwnd);
    // This is the window's own flag; a disabled parent does not show here.
    return w && w->enabled ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    Window* w = tree().find(hwnd);
    return w && w->minimized ? TRUE : FALSE;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    Window* w = tree().find(hwnd);
    if (!w) return 0;
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_ID: return w->id;
        // Visibility lives in its own field, so WS_VISIBLE is put together here from w->visible
        // instead of being read from the stored style.
        case GWL_STYLE: return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
        case GWLP_USERDATA: return w->userData;
        default: {
            auto it = w->extra.find(index);
            // An index that was never set reads as 0, the same answer as for a handle that is no
            // window.
            return it == w->extra.end() ? 0 : it->second;
        }
    }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    Window* w = tree().find(hwnd);
    if (!w) return 0;
    // Read before the switch overwrites it, since the old value is the answer.
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
        case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
        case GWLP_ID: w->id = static_cast<int>(value); break;
        // WS_VISIBLE is stripped because w->visible holds that state. Writing the style therefore
        // neither shows nor hides a window; ShowWindow() does that.
        case GWL_STYLE: w->style = static_cast<DWORD>(value) & ~WS_VISIBLE; break;
        case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
        case GWLP_USERDATA: w->userData = value; break;
        default: w->extra[index] = value; break;
    }
    return old;
}

HWND SetFocus(HWND hwnd) { return tree().setFocus(hwnd); }
HWND GetFocus() { return tree().focus(); }
HWND GetActiveWindow() { return tree().active(); }
HWND SetActiveWindow(HWND hwnd) { return tree().setActive(hwnd); }

BOOL IsChild(HWND parent, HWND hwnd) { return tree().isChild(parent, hwnd) ? TRUE : FALSE; }

HWND WindowFromPoint(POINT screen) { return ws().input().windowAt(screen); }

// ---- messages ------------------------------------------------------------------------

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return tree().send(hwnd, msg, wp, lp); }

// The queue checks the handle against its own set, under its lock: IsWindow
// reads the window tree, which only the UI thread may.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return ws().queue().post(hwnd, msg, wp, lp) ? TRUE : FALSE;
}

void PostQuitMessage(int code) { ws().queue().postQuit(code); }

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max) {
    if (!msg) return FALSE;
    ws().getMessage(msg, hwnd, min, max, true, true);
    // WM_QUIT gives FALSE, which ends the usual message loop; the message itself has still been
    // filled in.
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    if (!msg) return FALSE;
    return ws().getMessage(msg, hwnd, min, max, false, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    // Only key presses make characters; releases and other messages are left alone. The message
    // passed in is not changed.
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    const plat::Input& input = ws().input();
    // The high bit of a key state means held down, the lowest bit means toggled on, which is what
    // counts for caps lock.
    bool shift = (input.keyState(VK_SHIFT) & 0x8000) != 0;
    bool caps = (input.keyState(VK_CAPITAL) & 1) != 0;
    bool ctrl = (input.keyState(VK_CONTROL) & 0x8000) != 0;
    int ch = charForKey(static_cast<UINT>(msg->wParam), shift, caps);
    if (!ch) return FALSE;
    // Ctrl with a letter of either case gives 1 to 26, so Ctrl+C becomes 3. This has to come
    // before the test below: such codes are under 0x20 and so are still posted when the screen
    // types the text, as are Enter, Tab, Backspace and Escape.
    if (ctrl && ch >= 'a' && ch <= 'z')
        ch = ch - 'a' + 1;
    else if (ctrl && ch >= 'A' && ch <= 'Z')
        ch = ch - 'A' + 1;
    // The screen's text events type the printable characters, in the
    // keyboard's own layout.
    if (msg->message == WM_KEYDOWN && ch >= 0x20 && ws().textFromScreen()) return FALSE;
    // Posted rather than sent, so the character arrives through the message loop, after the key
    // message now in hand has been returned from it.
    ws().queue().post(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, static_cast<WPARAM>(ch),
                      msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // TimerQueue::take() puts the timer's procedure in lParam. It is called directly, and the
    // window procedure never sees that tick. This comes before the test for a null window because
    // thread timers have none.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() { return ws().waitMessage() ? TRUE : FALSE; }

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(hwnd, msg, wp, lp) : 0;
}

DWORD GetMessageTime() { return ws().messageTime(); }

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = tree().find(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_PAINT: {
            // The empty begin and end pair matters: beginPaint() takes the update region. Without
            // it the region would stay and the window would be offered WM_PAINT again and again.
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        // With no class background this answers 0, meaning not erased. The icon variant below
        // falls back to the dialog face colour instead.
        case WM_ERASEBKGND: return fillBackground(hwnd, reinterpret_cast<HDC>(wp), -1) ? 1 : 0;
        case WM_ICONERASEBKGND: return fillBackground(hwnd, reinterpret_cast<HDC>(wp), COLOR_3DFACE) ? 1 : 0;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_CANCELMODE:
            // Only a capture held by this very window is released; one held by another window,
            // even a child, stays.
            if (pointer().capture() == hwnd) pointer().releaseCapture();
            return 0;
        case WM_SETTEXT: tree().setText(hwnd, lp ? reinterpret_cast<const char*>(lp) : ""); return TRUE;
        case WM_GETTEXT: {
            auto* buf = reinterpret_cast<char*>(lp);
            if (!buf || wp == 0) return 0;
            // One byte is kept for the terminator: with wp = 5 the text "Window" is cut to "Wind"
            // and the answer is 4. The test for wp == 0 above keeps wp - 1 from wrapping round.
            std::size_t n = std::min<std::size_t>(w->text.size(), wp - 1);
            std::memcpy(buf, w->text.data(), n);
            buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
        case WM_SETICON: {
            // Fetched before setIcon() replaces it, since the previous icon is the answer. Any wp
            // other than ICON_BIG means the small icon.
            HICON old = wp == ICON_BIG ? w->iconBig : w->iconSmall;
            tree().setIcon(hwnd, wp == ICON_BIG, reinterpret_cast<HICON>(lp));
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON: return reinterpret_cast<LRESULT>(wp == ICON_BIG ? w->iconBig : w->iconSmall);
        case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(w->iconBig);
        case WM_SYSKEYDOWN:
            // Bit 29 of lParam says Alt was held. The command goes to the top-level window, so
            // Alt+F4 pressed in a child closes the whole window.
            if (wp == VK_F4 && (lp & (1 << 29))) SendMessageA(tree().topLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SYSCHAR:
            // Alt+Space arrives here as the WM_SYSCHAR that TranslateMessage() posts, and ends up
            // in the SC_KEYMENU case below.
            if (wp == ' ') SendMessageA(tree().topLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, ' ');
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system and have to be
            // masked off: 0xF063 still means SC_CLOSE, 0xF060.
            switch (wp & 0xFFF0) {
                // Goes by way of WM_CLOSE so that the window procedure can refuse or ask first.
                // Only the default handling of WM_CLOSE destroys the window.
                case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); return 0;
                case SC_MOVE:
                    if (w->isTopLevel()) plat::KeyboardMove(hwnd).run();
                    return 0;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
                case SC_KEYMENU: {
                    // The menu opens at the top left corner of the client area, in screen
                    // coordinates.
                    RECT c = tree().clientRectScreen(*w);
                    ws().openSystemMenu(hwnd, POINT{c.left, c.top});
                    return 0;
                }
                default: return 0;
            }
        default: return 0;
    }
}

// ---- painting ----------------------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase) {
    // Null is let through, as it stands for every top-level window. ValidateRect() below has no
    // such meaning for null and refuses it.
    if (hwnd && !IsWindow(hwnd)) return FALSE;
    ws().paint().invalidate(hwnd, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, LPCRECT rect) {
    if (!IsWindow(hwnd)) return FALSE;
    ws().paint().validate(hwnd, rect);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) { return ws().paint().updateNow(hwnd) ? TRUE : FALSE; }
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) { return ws().paint().beginPaint(hwnd, ps); }

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    ws().paint().endPaint(hwnd, ps);
    return TRUE;
}

HDC GetDC(HWND hwnd) { return ws().paint().getDC(hwnd); }
int ReleaseDC(HWND hwnd, HDC hdc) { return ws().paint().releaseDC(hwnd, hdc); }

// ---- timers -----------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc) {
    // The timer queue does not check handles, so a stale one is refused here. The answer 0 cannot
    // be confused with a started timer: window timers answer 1 and thread timer ids count up from
    // 0x7FFF0000.
    if (hwnd && !tree().find(hwnd)) return 0;
    return ws().timers().set(hwnd, id, periodMs, proc, plat::Clock::now());
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) { return ws().timers().kill(hwnd, id) ? TRUE : FALSE; }

// ---- pointer and keyboard ---------------------------------------------------------------

HWND SetCapture(HWND hwnd) { return pointer().setCapture(hwnd); }
HWND GetCapture() { return pointer().capture(); }
BOOL ReleaseCapture() { return pointer().releaseCapture() ? TRUE : FALSE; }
BOOL SetCursorPos(int x, int y) { return ws().setCursorPos(POINT{x, y}) ? TRUE : FALSE; }

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
    *pt = pointer().position();
    return TRUE;
}

BOOL ClipCursor(LPCRECT rect) { return pointer().confine(rect) ? TRUE : FALSE; }

BOOL GetClipCursor(LPRECT rect) {
    if (!rect) return FALSE;
    // Without a confinement the whole screen is the answer. Handing that rectangle back to
    // ClipCursor() sets a confinement as large as the screen; only a null rectangle lifts it.
    if (auto c = pointer().confinement()) {
        *rect = *c;
    } else {
        SIZE s = ws().backend().screenSize();
        *rect = RECT{0, 0, s.cx, s.cy};
    }
    return TRUE;
}

int ShowCursor(BOOL show) { return pointer().show(show != FALSE); }
SHORT GetKeyState(int vk) { return ws().input().keyState(vk); }
// Reads the same state as GetKeyState(), so the two agree whenever they are asked together.
SHORT GetAsyncKeyState(int vk) { return ws().input().keyState(vk); }

// ---- metrics ---------------------------------------------------------------------------

int GetSystemMetrics(int index) {
    SIZE s = ws().backend().screenSize();
    switch (index) {
        case SM_CXSCREEN: return s.cx;
        case SM_CYSCREEN: return s.cy;
        // From here on the sizes are fixed numbers that do not follow the backend's screen. An
        // index not listed answers 0.
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CYCAPTION: return 19;
        default: return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID out, UINT) {
    // The work area is the one setting served. For any other action the answer is FALSE and the
    // caller's buffer is left as it was.
    if (action != SPI_GETWORKAREA || !out) return FALSE;
    *static_cast<RECT*>(out) = ws().backend().workArea();
    return TRUE;
}

// ---- menus ------------------------------------------------------------------------

HMENU GetSystemMenu(HWND hwnd, BOOL revert) { return ws().systemMenu(hwnd, revert != FALSE); }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    return ws().menus().append(menu, flags, id, text) ? TRUE : FALSE;
}

BOOL ModifyMenuA(HMENU menu, UINT item, UINT flags, UINT_PTR newId, LPCSTR text) {
    // Items are looked up by id here. A position would be taken for an id and could hit the wrong
    // item, so it is refused.
    if (flags & MF_BYPOSITION) return FALSE;
    return ws().menus().modify(menu, item, flags, newId, text) ? TRUE : FALSE;
}

int GetMenuItemCount(HMENU menu) {
    const plat::Menu* m = ws().menus().find(menu);
    // -1 tells an unknown menu from an empty one, which answers 0.
    return m ? static_cast<int>(m->items.size()) : -1;
}

DWORD GetTickCount() { return ws().now(); }
