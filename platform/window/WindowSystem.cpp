#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <cstdio>

namespace plat {

namespace {

HWND toHwnd(std::uintptr_t v) { return reinterpret_cast<HWND>(v); }
std::uintptr_t key(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}


}  // namespace

WindowSystem& WindowSystem::instance() {
    static WindowSystem ws;
    return ws;
}

WindowSystem::WindowSystem() : m_epoch(Clock::now()) {}

void WindowSystem::setBackend(std::unique_ptr<Backend> backend) {
    m_backend = std::move(backend);
    if (m_backend) m_cursor = m_latest = m_backend->pointerPosition();
}

Backend& WindowSystem::backend() {
    if (!m_backend) {
        m_backend = CreateDefaultBackend();
        if (!m_backend) {
            std::fprintf(stderr, "pelmora: no display backend could be started\n");
            std::exit(1);
        }
        m_cursor = m_latest = m_backend->pointerPosition();
    }
    return *m_backend;
}

void WindowSystem::reset() {
    while (!m_topLevels.empty()) destroy(m_topLevels.back());
    m_windows.clear();
    m_timers.clear();
    m_menus.clear();
    m_input.clear();
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_posted.clear();
        m_quit = false;
    }
    m_focus = m_active = m_capture = nullptr;
    if (m_backend) {
        m_backend->confinePointer(nullptr);
        m_backend->capturePointer(nullptr);
        m_backend->setCursorVisible(true);
        m_cursor = m_latest = m_backend->pointerPosition();
    }
    m_clip.reset();
    m_cursorCount = 0;
    std::fill(std::begin(m_keys), std::end(m_keys), 0);
    std::fill(std::begin(m_buttons), std::end(m_buttons), false);
}

DWORD WindowSystem::now() const {
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_epoch).count());
}

// ---- windows ---------------------------------------------------------------------

Window* WindowSystem::find(HWND hwnd) {
    auto it = m_windows.find(key(hwnd));
    return it == m_windows.end() ? nullptr : it->second.get();
}

const Window* WindowSystem::find(HWND hwnd) const {
    auto it = m_windows.find(key(hwnd));
    return it == m_windows.end() ? nullptr : it->second.get();
}

bool WindowSystem::registerClass(const WNDCLASSA& wc) {
    if (!wc.lpszClassName || !*wc.lpszClassName || !wc.lpfnWndProc) return false;
    std::string name = lower(wc.lpszClassName);
    WNDCLASSA copy = wc;
    m_classNames[name] = wc.lpszClassName;
    copy.lpszClassName = m_classNames[name].c_str();
    copy.lpszMenuName = nullptr;
    m_classes[name] = copy;
    return true;
}

HWND WindowSystem::create(DWORD exStyle, const std::string& className, const std::string& name, DWORD style, int x,
                          int y, int w, int h, HWND parent, int id, void* param) {
    auto cls = m_classes.find(lower(className));
    if (cls == m_classes.end()) {
        std::fprintf(stderr, "pelmora: window class \"%s\" is not registered\n", className.c_str());
        return nullptr;
    }
    if (w < 0 || h < 0) return nullptr;
    bool child = (style & WS_CHILD) != 0;
    Window* parentWin = parent ? find(parent) : nullptr;
    if (parent && !parentWin) return nullptr;
    if (child && !parentWin) return nullptr;

    auto win = std::make_unique<Window>();
    win->hwnd = toHwnd(m_nextHandle);
    m_nextHandle += 4;
    win->className = cls->second.lpszClassName;
    win->proc = cls->second.lpfnWndProc;
    win->classBackground = cls->second.hbrBackground;
    win->text = name;
    win->style = style & ~WS_VISIBLE;
    win->exStyle = exStyle;
    win->thread = std::this_thread::get_id();
    if (child) {
        win->parent = parent;
        win->id = id;
        win->rect = RECT{x, y, x + w, y + h};
    } else {
        win->owner = parent ? topLevelOf(parent) : nullptr;
        win->frame = backend().frameExtents(style, exStyle);
        win->rect = RECT{x, y, x + w, y + h};
    }
    HWND hwnd = win->hwnd;
    Window* raw = win.get();
    m_windows.emplace(key(hwnd), std::move(win));

    if (child) {
        parentWin->children.push_back(hwnd);
    } else {
        TopLevelDesc desc;
        desc.titleUtf8 = name;
        desc.client = clientRectScreen(*raw);
        desc.style = style;
        desc.exStyle = exStyle;
        desc.visible = false;
        if (!backend().createTopLevel(hwnd, desc)) {
            m_windows.erase(key(hwnd));
            return nullptr;
        }
        m_topLevels.push_back(hwnd);
    }
    if (m_createHook) m_createHook(hwnd);

    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = w;
    cs.cy = h;
    cs.style = static_cast<LONG>(style);
    cs.dwExStyle = exStyle;
    cs.lpszName = raw->text.c_str();
    cs.lpszClass = raw->className.c_str();
    if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        destroy(hwnd);
        return nullptr;
    }
    if (!find(hwnd)) return nullptr;
    if (style & WS_VISIBLE) show(hwnd, SW_SHOW);
    return hwnd;
}

bool WindowSystem::setProc(HWND hwnd, WNDPROC proc, WNDPROC* old) {
    Window* w = find(hwnd);
    if (!w) return false;
    if (old) *old = w->proc;
    w->proc = proc;
    return true;
}

void WindowSystem::destroyTree(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w || w->destroying) return;
    w->destroying = true;
    if (m_capture == hwnd) releaseCapture();
    send(hwnd, WM_DESTROY, 0, 0);
    w = find(hwnd);
    if (!w) return;
    std::vector<HWND> kids = w->children;
    for (HWND c : kids) destroyTree(c);
    send(hwnd, WM_NCDESTROY, 0, 0);
}

void WindowSystem::forget(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return;
    std::vector<HWND> kids = w->children;
    for (HWND c : kids) forget(c);
    if (m_focus == hwnd) m_focus = nullptr;
    if (m_capture == hwnd) m_capture = nullptr;
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   m_timers.end());
    for (auto it = m_dcs.begin(); it != m_dcs.end();) {
        if (it->second == hwnd) {
            DeleteSurfaceDC(it->first);
            it = m_dcs.erase(it);
        } else {
            ++it;
        }
    }
    if (w->sysMenu) m_menus.erase(key(reinterpret_cast<HWND>(w->sysMenu)));
    if (w->parent) {
        if (Window* p = find(w->parent)) {
            auto& v = p->children;
            v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
        }
    } else {
        m_topLevels.erase(std::remove(m_topLevels.begin(), m_topLevels.end(), hwnd), m_topLevels.end());
        if (m_active == hwnd) m_active = nullptr;
        if (m_backend) m_backend->destroyTopLevel(hwnd);
        for (auto& [k, other] : m_windows)
            if (other->owner == hwnd) other->owner = nullptr;
    }
    m_windows.erase(key(hwnd));
}

bool WindowSystem::destroy(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return false;
    if (w->destroying) return true;
    bool topLevel = w->isTopLevel();
    HWND owner = w->owner;
    bool wasActive = topLevel && m_active == hwnd;
    // Owned top-level windows go first, as their owner's children would.
    if (topLevel) {
        std::vector<HWND> owned;
        for (HWND t : m_topLevels)
            if (find(t) && find(t)->owner == hwnd) owned.push_back(t);
        for (HWND o : owned) destroy(o);
    }
    if (w->visible && !topLevel) {
        // Uncover what the child hid in its parent.
        Window* p = find(w->parent);
        if (p) invalidateTree(*p, w->rect, true);
    }
    destroyTree(hwnd);
    forget(hwnd);
    if (topLevel) {
        if (m_topLevels.empty()) releaseAllPointerState();
        if (wasActive) {
            HWND next = (owner && find(owner)) ? owner : (m_topLevels.empty() ? nullptr : m_topLevels.back());
            if (next) setActive(next);
        }
    }
    return true;
}

// When the last top-level window goes, nothing is left that could own the
// pointer's capture, confinement or hiding: give the pointer back.
void WindowSystem::releaseAllPointerState() {
    m_capture = nullptr;
    m_clip.reset();
    if (m_backend) {
        m_backend->capturePointer(nullptr);
        m_backend->confinePointer(nullptr);
        if (m_cursorCount < 0) m_backend->setCursorVisible(true);
    }
    m_cursorCount = 0;
}

RECT WindowSystem::windowRectScreen(const Window& w) const {
    if (w.isTopLevel()) return w.rect;
    const Window* p = find(w.parent);
    if (!p) return w.rect;
    RECT pc = clientRectScreen(*p);
    return OffsetR(w.rect, pc.left, pc.top);
}

RECT WindowSystem::clientRectScreen(const Window& w) const {
    RECT r = windowRectScreen(w);
    if (w.isTopLevel()) {
        r.left += w.frame.left;
        r.top += w.frame.top;
        r.right -= w.frame.right;
        r.bottom -= w.frame.bottom;
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
    }
    return r;
}

HWND WindowSystem::topLevelOf(HWND hwnd) const {
    const Window* w = find(hwnd);
    while (w && w->parent) w = find(w->parent);
    return w ? w->hwnd : nullptr;
}

bool WindowSystem::move(HWND hwnd, int x, int y, int w, int h, bool repaint, bool keepPos, bool keepSize) {
    Window* win = find(hwnd);
    if (!win) return false;
    RECT old = win->rect;
    if (keepPos) {
        x = old.left;
        y = old.top;
    }
    if (keepSize) {
        w = RectWidth(old);
        h = RectHeight(old);
    }
    if (w < 0 || h < 0) return false;
    win->rect = RECT{x, y, x + w, y + h};
    bool sized = w != RectWidth(old) || h != RectHeight(old);
    if (win->isTopLevel()) {
        backend().moveTopLevel(hwnd, clientRectScreen(*win));
    } else if (win->visible && repaint) {
        if (Window* p = find(win->parent)) {
            invalidateTree(*p, old, true);
        }
    }
    if (x != old.left || y != old.top) {
        RECT c = clientRectScreen(*win);
        POINT org{c.left, c.top};
        if (!win->isTopLevel()) {
            org = POINT{x, y};
        }
        send(hwnd, WM_MOVE, 0, MAKELPARAM(org.x, org.y));
    }
    win = find(hwnd);
    if (!win) return true;
    if (sized) {
        RECT c = clientRectScreen(*win);
        send(hwnd, WM_SIZE, 0, MAKELPARAM(RectWidth(c), RectHeight(c)));
    }
    win = find(hwnd);
    if (win && repaint && win->visible) invalidate(hwnd, nullptr, true);
    return true;
}

bool WindowSystem::show(HWND hwnd, int cmd) {
    Window* w = find(hwnd);
    if (!w) return false;
    bool wasVisible = w->visible;
    switch (cmd) {
        case SW_HIDE:
            if (!w->visible) return false;
            w->visible = false;
            w->style &= ~WS_VISIBLE;
            send(hwnd, WM_SHOWWINDOW, FALSE, 0);
            if (!(w = find(hwnd))) return wasVisible;
            if (w->isTopLevel()) {
                backend().showTopLevel(hwnd, false);
            } else if (Window* p = find(w->parent)) {
                invalidateTree(*p, w->rect, true);
            }
            if (m_focus && (m_focus == hwnd || IsChild(hwnd, m_focus))) m_focus = nullptr;
            return wasVisible;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            if (!w->isTopLevel()) return wasVisible;
            if (!w->visible) {
                w->visible = true;
                w->style |= WS_VISIBLE;
                backend().showTopLevel(hwnd, true);
            }
            w->minimized = true;
            w->style |= WS_MINIMIZE;
            backend().setMinimized(hwnd, true);
            invalidate(hwnd, nullptr, true);
            return wasVisible;
        case SW_RESTORE:
            if (w->minimized) {
                w->minimized = false;
                w->style &= ~WS_MINIMIZE;
                if (w->isTopLevel()) backend().setMinimized(hwnd, false);
                invalidate(hwnd, nullptr, true);
            }
            [[fallthrough]];
        default:
            if (w->visible) return wasVisible;
            w->visible = true;
            w->style |= WS_VISIBLE;
            send(hwnd, WM_SHOWWINDOW, TRUE, 0);
            if (!(w = find(hwnd))) return wasVisible;
            if (w->isTopLevel()) {
                backend().showTopLevel(hwnd, true);
                if (w->enabled && !(w->exStyle & WS_EX_TOOLWINDOW)) setActive(hwnd);
            }
            invalidate(hwnd, nullptr, true);
            return wasVisible;
    }
}

bool WindowSystem::enable(HWND hwnd, bool on) {
    Window* w = find(hwnd);
    if (!w) return false;
    bool wasDisabled = !w->enabled;
    if (w->enabled == on) return wasDisabled;
    if (!on) {
        send(hwnd, WM_CANCELMODE, 0, 0);
        if (!(w = find(hwnd))) return wasDisabled;
    }
    w->enabled = on;
    if (on)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (!on && m_focus && (m_focus == hwnd || IsChild(hwnd, m_focus))) setFocus(nullptr);
    send(hwnd, WM_ENABLE, on ? TRUE : FALSE, 0);
    return wasDisabled;
}

bool WindowSystem::isEffectivelyVisible(const Window& w) const {
    const Window* p = &w;
    while (p) {
        if (!p->visible) return false;
        p = p->parent ? find(p->parent) : nullptr;
    }
    return true;
}

bool WindowSystem::isEffectivelyEnabled(const Window& w) const {
    const Window* p = &w;
    while (p) {
        if (!p->enabled) return false;
        p = p->parent ? find(p->parent) : nullptr;
    }
    return true;
}

void WindowSystem::setText(HWND hwnd, const std::string& text) {
    Window* w = find(hwnd);
    if (!w) return;
    w->text = text;
    if (w->isTopLevel()) backend().setTitle(hwnd, text);
}

void WindowSystem::setIcon(HWND hwnd, bool big, HICON icon) {
    Window* w = find(hwnd);
    if (!w) return;
    (big ? w->iconBig : w->iconSmall) = icon;
    if (!w->isTopLevel()) return;
    IconPixels px;
    if (icon && IconArgb(icon, &px)) backend().setIcon(hwnd, px);
}

// ---- focus and activation --------------------------------------------------------------

HWND WindowSystem::setFocus(HWND hwnd) {
    HWND old = m_focus;
    if (hwnd && !find(hwnd)) return nullptr;
    if (hwnd == old) return old;
    if (hwnd) {
        const Window* w = find(hwnd);
        if (!isEffectivelyEnabled(*w)) return nullptr;
        HWND top = topLevelOf(hwnd);
        if (top != m_active) setActive(top);
    }
    m_focus = hwnd;
    if (old && find(old)) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && find(hwnd) && m_focus == hwnd) send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND WindowSystem::setActive(HWND hwnd) {
    HWND old = m_active;
    if (hwnd) {
        hwnd = topLevelOf(hwnd);
        if (!hwnd) return nullptr;
    }
    if (hwnd == old) return old;
    m_active = hwnd;
    if (old && find(old)) send(old, WM_ACTIVATE, 0, reinterpret_cast<LPARAM>(hwnd));
    if (hwnd && find(hwnd)) {
        auto& v = m_topLevels;
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
        v.push_back(hwnd);
        backend().raise(hwnd);
        send(hwnd, WM_ACTIVATE, 1, reinterpret_cast<LPARAM>(old));
    }
    return old;
}

// ---- messages ------------------------------------------------------------------------

LRESULT WindowSystem::send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = find(hwnd);
    if (!w || !w->proc) return 0;
    return w->proc(hwnd, msg, wp, lp);
}

bool WindowSystem::post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_posted.push_back(m);
    }
    if (m_backend) m_backend->wake();
    return true;
}

void WindowSystem::postQuit(int code) {
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_quit = true;
        m_quitCode = code;
    }
    if (m_backend) m_backend->wake();
}

bool WindowSystem::matches(const MSG& m, HWND filter, UINT min, UINT max) const {
    if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
}

void WindowSystem::pump(Clock::time_point deadline) {
    presentAll();
    m_lastPoll = Clock::now();
    backend().pumpEvents(deadline, [this](const InputEvent& ev) { acceptInput(ev); });
}

void WindowSystem::acceptInput(const InputEvent& ev) {
    switch (ev.type) {
        case InputType::Exposed:
            if (Window* w = find(ev.window)) {
                RECT r = ev.rect;
                if (IsRectEmptyR(r)) {
                    RECT c = clientRectScreen(*w);
                    r = RECT{0, 0, RectWidth(c), RectHeight(c)};
                }
                invalidate(ev.window, &r, true);
            }
            return;
        case InputType::CloseRequest:
            if (find(ev.window)) post(ev.window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        case InputType::Minimized:
            if (Window* w = find(ev.window)) {
                w->minimized = true;
                w->style |= WS_MINIMIZE;
                invalidate(ev.window, nullptr, true);
            }
            return;
        case InputType::Restored:
            if (Window* w = find(ev.window)) {
                w->minimized = false;
                w->style &= ~WS_MINIMIZE;
                invalidate(ev.window, nullptr, true);
            }
            return;
        case InputType::Moved:
            if (Window* w = find(ev.window)) {
                RECT c = clientRectScreen(*w);
                int dx = ev.pos.x - c.left, dy = ev.pos.y - c.top;
                if (dx || dy) {
                    w->rect = OffsetR(w->rect, dx, dy);
                    send(ev.window, WM_MOVE, 0, MAKELPARAM(ev.pos.x, ev.pos.y));
                }
            }
            return;
        case InputType::FocusIn:
            if (find(ev.window) && m_active != ev.window) setActive(ev.window);
            return;
        case InputType::FocusOut:
            return;
        case InputType::MouseMove:
            m_latest = clampToClip(ev.pos);
            m_input.push_back(ev);
            return;
        default:
            m_input.push_back(ev);
            return;
    }
}

UINT WindowSystem::mouseFlags(int button, bool down) const {
    bool b[4] = {false, m_buttons[1], m_buttons[2], m_buttons[3]};
    if (button >= 1 && button <= 3) b[button] = down;
    UINT f = 0;
    if (b[1]) f |= MK_LBUTTON;
    if (b[2]) f |= MK_RBUTTON;
    if (b[3]) f |= MK_MBUTTON;
    if (m_keys[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (m_keys[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

HWND WindowSystem::deepestAt(HWND hwnd, POINT screen) const {
    const Window* w = find(hwnd);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        const Window* cw = find(c);
        if (!cw || !cw->visible) continue;
        if (PtInR(windowRectScreen(*cw), screen)) return deepestAt(c, screen);
    }
    return hwnd;
}

HWND WindowSystem::hitTest(HWND, POINT screen) const {
    for (auto it = m_topLevels.rbegin(); it != m_topLevels.rend(); ++it) {
        const Window* w = find(*it);
        if (!w || !w->visible || w->minimized) continue;
        if (PtInR(clientRectScreen(*w), screen)) return deepestAt(*it, screen);
        if (PtInR(w->rect, screen)) return nullptr;  // over the frame: no client message
    }
    return nullptr;
}

HWND WindowSystem::windowFromPoint(POINT screen) const { return hitTest(nullptr, screen); }

// Turns the oldest input event into a message without changing any state,
// so a filtered or non-removing look leaves everything as it was.
bool WindowSystem::translateInput(const InputEvent& ev, MSG* m) const {
    *m = MSG{};
    m->time = now();
    m->pt = m_cursor;
    switch (ev.type) {
        case InputType::MouseMove: {
            POINT p = clampToClip(ev.pos);
            // A screen event at the position we already hold is the screen's
            // echo of a warp we made; a move we made ourselves (-1) always counts.
            if (ev.button != -1 && p.x == m_cursor.x && p.y == m_cursor.y) return false;
            m->pt = p;
            HWND target = m_capture ? m_capture : hitTest(nullptr, p);
            const Window* tw = target ? find(target) : nullptr;
            if (!tw || (!m_capture && !isEffectivelyEnabled(*tw))) return false;
            RECT c = clientRectScreen(*tw);
            m->hwnd = target;
            m->message = WM_MOUSEMOVE;
            m->wParam = mouseFlags(0, false);
            m->lParam = MAKELPARAM(p.x - c.left, p.y - c.top);
            return true;
        }
        case InputType::ButtonDown:
        case InputType::ButtonUp: {
            if (ev.button < 1 || ev.button > 3) return false;
            bool down = ev.type == InputType::ButtonDown;
            HWND target = m_capture ? m_capture : hitTest(nullptr, m_cursor);
            const Window* tw = target ? find(target) : nullptr;
            if (!tw || (!m_capture && !isEffectivelyEnabled(*tw))) return false;
            static const UINT downMsg[4] = {0, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
            static const UINT upMsg[4] = {0, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
            RECT c = clientRectScreen(*tw);
            m->hwnd = target;
            m->message = down ? downMsg[ev.button] : upMsg[ev.button];
            m->wParam = mouseFlags(ev.button, down);
            m->lParam = MAKELPARAM(m_cursor.x - c.left, m_cursor.y - c.top);
            return true;
        }
        case InputType::KeyDown:
        case InputType::KeyUp: {
            bool down = ev.type == InputType::KeyDown;
            UINT vk = ev.vk & 0xFF;
            if (!vk) return false;
            bool wasDown = (m_keys[vk] & 0x80) != 0;
            bool altHeld = (m_keys[VK_MENU] & 0x80) != 0 || (vk == VK_MENU && down);
            bool alt = ev.alt || altHeld;
            bool ctrl = (m_keys[VK_CONTROL] & 0x80) != 0;
            HWND target = m_focus ? m_focus : m_active;
            if (!target || !find(target)) return false;
            bool sys = (alt && !ctrl) || vk == VK_F10 || vk == VK_MENU;
            m->hwnd = target;
            m->message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
            m->wParam = vk;
            DWORD lp = 1;
            if (alt) lp |= 1u << 29;
            if (!down || ev.repeat || wasDown) lp |= 1u << 30;
            if (!down) lp |= 1u << 31;
            m->lParam = static_cast<LPARAM>(lp);
            return true;
        }
        default:
            return false;
    }
}

void WindowSystem::commitInput(const InputEvent& ev) {
    switch (ev.type) {
        case InputType::MouseMove:
            m_cursor = clampToClip(ev.pos);
            break;
        case InputType::ButtonDown:
        case InputType::ButtonUp:
            if (ev.button >= 1 && ev.button <= 3) m_buttons[ev.button] = ev.type == InputType::ButtonDown;
            break;
        case InputType::KeyDown: {
            UINT vk = ev.vk & 0xFF;
            if (!(m_keys[vk] & 0x80)) m_keys[vk] ^= 0x01;  // toggle state, as the lock keys keep it
            m_keys[vk] |= 0x80;
            break;
        }
        case InputType::KeyUp:
            m_keys[ev.vk & 0xFF] &= static_cast<std::uint8_t>(~0x80);
            break;
        default:
            break;
    }
}

bool WindowSystem::takeInput(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    while (!m_input.empty()) {
        const InputEvent ev = m_input.front();
        MSG m;
        bool produced = translateInput(ev, &m);
        if (produced && !matches(m, filter, min, max)) return false;  // left for an unfiltered look
        if (!produced || remove) {
            m_input.pop_front();
            commitInput(ev);
        }
        if (produced) {
            *out = m;
            return true;
        }
    }
    return false;
}

bool WindowSystem::firstDirty(HWND hwnd, HWND filter, HWND* found) const {
    const Window* w = find(hwnd);
    if (!w || !w->visible) return false;
    if (w->hasUpdate && (!filter || filter == hwnd || IsChild(filter, hwnd))) {
        *found = hwnd;
        return true;
    }
    for (HWND c : w->children)
        if (firstDirty(c, filter, found)) return true;
    return false;
}

bool WindowSystem::takePaint(MSG* out, HWND filter, UINT min, UINT max) {
    if (!(min == 0 && max == 0) && !(WM_PAINT >= min && WM_PAINT <= max)) return false;
    for (HWND t : m_topLevels) {
        HWND found = nullptr;
        if (firstDirty(t, filter, &found)) {
            MSG m{};
            m.hwnd = found;
            m.message = WM_PAINT;
            m.time = now();
            m.pt = m_cursor;
            *out = m;
            return true;
        }
    }
    return false;
}

Clock::time_point WindowSystem::nextTimerDue() const {
    Clock::time_point best = Clock::time_point::max();
    for (const Timer& t : m_timers) best = std::min(best, t.due);
    return best;
}

bool WindowSystem::takeTimer(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    if (!(min == 0 && max == 0) && !(WM_TIMER >= min && WM_TIMER <= max)) return false;
    auto nowT = Clock::now();
    Timer* best = nullptr;
    for (Timer& t : m_timers) {
        if (t.due > nowT) continue;
        if (filter && t.hwnd != filter && !IsChild(filter, t.hwnd)) continue;
        if (!best || t.due < best->due) best = &t;
    }
    if (!best) return false;
    MSG m{};
    m.hwnd = best->hwnd;
    m.message = WM_TIMER;
    m.wParam = best->id;
    m.lParam = reinterpret_cast<LPARAM>(best->proc);
    m.time = now();
    m.pt = m_cursor;
    if (remove) best->due = nowT + std::chrono::milliseconds(best->period);
    *out = m;
    return true;
}

bool WindowSystem::getMessage(MSG* out, HWND filter, UINT min, UINT max, bool wait, bool remove) {
    for (int pass = 0;; ++pass) {
        if (Clock::now() - m_lastPoll > std::chrono::milliseconds(1))
            poll();  // let input in even while messages keep coming
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
                if (!matches(*it, filter, min, max)) continue;
                *out = *it;
                if (!out->time) out->time = now();
                out->pt = m_cursor;
                if (remove) m_posted.erase(it);
                m_messageTime = out->time;
                return true;
            }
            if (m_quit) {
                MSG q{};
                q.message = WM_QUIT;
                q.wParam = static_cast<WPARAM>(m_quitCode);
                *out = q;
                if (remove) m_quit = false;
                return true;
            }
        }
        if (takeInput(out, filter, min, max, remove) || takePaint(out, filter, min, max) ||
            takeTimer(out, filter, min, max, remove)) {
            m_messageTime = out->time;
            return true;
        }
        if (!wait) {
            if (pass > 0) {
                presentAll();
                return false;
            }
            poll();
            continue;
        }
        pump(nextTimerDue());
    }
}

void WindowSystem::poll() {
    m_lastPoll = Clock::now();
    backend().pumpEvents(Clock::time_point::min(), [this](const InputEvent& ev) { acceptInput(ev); });
}

bool WindowSystem::waitMessage() {
    MSG m;
    return getMessage(&m, nullptr, 0, 0, true, false);
}

// ---- painting -----------------------------------------------------------------------

void WindowSystem::invalidateTree(Window& w, const RECT& clientRect, bool erase) {
    RECT c = clientRectScreen(w);
    RECT bounds{0, 0, RectWidth(c), RectHeight(c)};
    RECT r = IntersectR(clientRect, bounds);
    if (IsRectEmptyR(r)) return;
    w.update = w.hasUpdate ? UnionR(w.update, r) : r;
    w.hasUpdate = true;
    w.eraseUpdate = w.eraseUpdate || erase;
    if (w.style & WS_CLIPCHILDREN) return;
    for (HWND ch : w.children) {
        Window* cw = find(ch);
        if (!cw || !cw->visible) continue;
        RECT inChild = OffsetR(r, -cw->rect.left, -cw->rect.top);
        invalidateTree(*cw, inChild, erase);
    }
}

void WindowSystem::invalidate(HWND hwnd, const RECT* rect, bool erase) {
    if (!hwnd) {
        for (HWND t : m_topLevels) invalidate(t, rect, erase);
        return;
    }
    Window* w = find(hwnd);
    if (!w) return;
    RECT c = clientRectScreen(*w);
    RECT r = rect ? *rect : RECT{0, 0, RectWidth(c), RectHeight(c)};
    invalidateTree(*w, r, erase);
    if (m_backend) m_backend->wake();
}

void WindowSystem::validate(HWND hwnd, const RECT* rect) {
    Window* w = find(hwnd);
    if (!w) return;
    if (!rect) {
        w->hasUpdate = false;
        w->eraseUpdate = false;
        return;
    }
    // A rectangle that covers the whole update region validates it; a
    // partial one leaves the bounding rectangle in place.
    RECT inter = IntersectR(*rect, w->update);
    if (inter.left == w->update.left && inter.top == w->update.top && inter.right == w->update.right &&
        inter.bottom == w->update.bottom) {
        w->hasUpdate = false;
        w->eraseUpdate = false;
    }
}

HDC WindowSystem::makeDC(Window& w, const RECT* clientClip) {
    HWND top = topLevelOf(w.hwnd);
    Window* tw = find(top);
    Surface* s = tw ? backend().surface(top) : nullptr;
    if (!s) return nullptr;
    RECT topClient = clientRectScreen(*tw);
    RECT mine = clientRectScreen(w);
    POINT origin{mine.left - topClient.left, mine.top - topClient.top};
    RECT clip = OffsetR(RECT{0, 0, RectWidth(mine), RectHeight(mine)}, origin.x, origin.y);
    // A child is clipped to its ancestors' client areas.
    for (const Window* p = w.parent ? find(w.parent) : nullptr; p; p = p->parent ? find(p->parent) : nullptr) {
        RECT pc = clientRectScreen(*p);
        clip = IntersectR(clip, OffsetR(pc, -topClient.left, -topClient.top));
    }
    if (clientClip) clip = IntersectR(clip, OffsetR(*clientClip, origin.x, origin.y));
    if (!isEffectivelyVisible(w)) clip = RECT{0, 0, 0, 0};
    HDC dc = CreateSurfaceDC(s, origin, clip);
    if (dc) m_dcs[dc] = w.hwnd;
    return dc;
}

HDC WindowSystem::beginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    Window* w = find(hwnd);
    if (!w || !ps) return nullptr;
    RECT upd = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
    bool erase = w->eraseUpdate;
    w->hasUpdate = false;
    w->eraseUpdate = false;
    HDC dc = makeDC(*w, &upd);
    ps->hdc = dc;
    ps->rcPaint = upd;
    ps->fErase = FALSE;
    if (dc && erase) {
        ps->fErase = send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    }
    return dc;
}

void WindowSystem::endPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) releaseDC(hwnd, ps->hdc);
}

HDC WindowSystem::getDC(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return nullptr;
    return makeDC(*w, nullptr);
}

int WindowSystem::releaseDC(HWND, HDC hdc) {
    auto it = m_dcs.find(hdc);
    if (it == m_dcs.end()) return 0;
    m_dcs.erase(it);
    DeleteSurfaceDC(hdc);
    return 1;
}

bool WindowSystem::updateNow(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return false;
    std::vector<HWND> order;
    std::function<void(HWND)> walk = [&](HWND h) {
        const Window* x = find(h);
        if (!x || !x->visible) return;
        order.push_back(h);
        for (HWND c : x->children) walk(c);
    };
    walk(hwnd);
    for (HWND h : order) {
        Window* x = find(h);
        if (x && x->hasUpdate) send(h, WM_PAINT, 0, 0);
    }
    return true;
}

void WindowSystem::presentAll() {
    if (!m_backend) return;
    for (HWND t : m_topLevels) {
        Surface* s = m_backend->surface(t);
        if (s && !s->dirty().empty()) m_backend->present(t);
    }
}

// ---- timers -------------------------------------------------------------------------

UINT_PTR WindowSystem::setTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc) {
    if (hwnd && !find(hwnd)) return 0;
    if (!hwnd) id = m_nextTimerId++;
    // The platform raises periods below its floor to the floor.
    UINT period = std::max<UINT>(periodMs, 1);
    auto due = Clock::now() + std::chrono::milliseconds(period);
    for (Timer& t : m_timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.period = period;
            t.proc = proc;
            t.due = due;
            return hwnd ? 1 : id;
        }
    }
    m_timers.push_back(Timer{hwnd, id, period, proc, due});
    if (m_backend) m_backend->wake();
    return hwnd ? 1 : id;
}

bool WindowSystem::killTimer(HWND hwnd, UINT_PTR id) {
    auto it = std::find_if(m_timers.begin(), m_timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == m_timers.end()) return false;
    m_timers.erase(it);
    return true;
}

// ---- pointer --------------------------------------------------------------------------

HWND WindowSystem::setCapture(HWND hwnd) {
    HWND old = m_capture;
    if (!find(hwnd)) return nullptr;
    m_capture = hwnd;
    backend().capturePointer(topLevelOf(hwnd));
    if (old && old != hwnd && find(old)) send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

bool WindowSystem::releaseCapture() {
    HWND old = m_capture;
    m_capture = nullptr;
    if (m_backend) m_backend->capturePointer(nullptr);
    if (old && find(old)) send(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

POINT WindowSystem::clampToClip(POINT p) const {
    SIZE screen = m_backend ? m_backend->screenSize() : SIZE{0, 0};
    if (screen.cx > 0 && screen.cy > 0) {
        p.x = std::clamp<LONG>(p.x, 0, screen.cx - 1);
        p.y = std::clamp<LONG>(p.y, 0, screen.cy - 1);
    }
    if (m_clip) {
        const RECT& r = *m_clip;
        p.x = std::clamp<LONG>(p.x, r.left, std::max(r.left, r.right - 1));
        p.y = std::clamp<LONG>(p.y, r.top, std::max(r.top, r.bottom - 1));
    }
    return p;
}

void WindowSystem::moveCursorTo(POINT p, bool fromScreen) {
    p = clampToClip(p);
    if (p.x == m_latest.x && p.y == m_latest.y) return;
    m_latest = p;
    if (!fromScreen) backend().warpPointer(p);
    // The move reaches the windows like any other pointer move; the marker
    // button -1 keeps it from being taken for the screen's echo of the warp.
    InputEvent ev;
    ev.type = InputType::MouseMove;
    ev.pos = p;
    ev.button = -1;
    m_input.push_back(ev);
    if (m_backend) m_backend->wake();
}

bool WindowSystem::setCursorPos(POINT p) {
    poll();  // compare with where the pointer really is, not where the queue has got to
    moveCursorTo(p, false);
    return true;
}

bool WindowSystem::clipCursor(const RECT* r) {
    backend();
    if (!r) {
        m_clip.reset();
        m_backend->confinePointer(nullptr);
        return true;
    }
    RECT c = *r;
    if (c.right < c.left) std::swap(c.left, c.right);
    if (c.bottom < c.top) std::swap(c.top, c.bottom);
    SIZE screen = m_backend->screenSize();
    c = IntersectR(c, RECT{0, 0, screen.cx, screen.cy});
    if (IsRectEmptyR(c)) return false;
    m_clip = c;
    m_backend->confinePointer(&c);
    POINT inside = clampToClip(m_latest);
    if (inside.x != m_latest.x || inside.y != m_latest.y) moveCursorTo(inside, false);
    return true;
}

int WindowSystem::showCursor(bool showIt) {
    backend();
    bool wasVisible = m_cursorCount >= 0;
    m_cursorCount += showIt ? 1 : -1;
    bool visible = m_cursorCount >= 0;
    if (visible != wasVisible) m_backend->setCursorVisible(visible);
    return m_cursorCount;
}

SHORT WindowSystem::keyState(int vk) const {
    if (vk < 0 || vk > 255) return 0;
    if (vk >= 1 && vk <= 2) return m_buttons[vk] ? static_cast<SHORT>(0x8000) : 0;
    SHORT s = 0;
    if (m_keys[vk] & 0x80) s = static_cast<SHORT>(s | 0x8000);
    if (m_keys[vk] & 0x01) s = static_cast<SHORT>(s | 0x0001);
    return s;
}

// ---- menus -------------------------------------------------------------------------

HMENU WindowSystem::systemMenu(HWND hwnd, bool revert) {
    Window* w = find(hwnd);
    if (!w || !(w->style & WS_SYSMENU) || !w->isTopLevel()) return nullptr;
    if (revert) {
        if (w->sysMenu) m_menus.erase(reinterpret_cast<std::uintptr_t>(w->sysMenu));
        w->sysMenu = nullptr;
        return nullptr;
    }
    if (!w->sysMenu) {
        auto m = std::make_unique<Menu>();
        m->handle = reinterpret_cast<HMENU>(m_nextMenu);
        m_nextMenu += 4;
        m->owner = hwnd;
        m->items.push_back(MenuItem{MF_STRING, SC_MOVE, "移动(&M)"});
        m->items.push_back(MenuItem{MF_SEPARATOR, 0, ""});
        m->items.push_back(MenuItem{MF_STRING, SC_CLOSE, "关闭(&C)\tAlt+F4"});
        w->sysMenu = m->handle;
        m_menus.emplace(reinterpret_cast<std::uintptr_t>(m->handle), std::move(m));
    }
    return w->sysMenu;
}

Menu* WindowSystem::findMenu(HMENU menu) {
    auto it = m_menus.find(reinterpret_cast<std::uintptr_t>(menu));
    return it == m_menus.end() ? nullptr : it->second.get();
}

UINT_PTR WindowSystem::runMenu(HWND owner, HMENU menu, POINT screen) {
    Menu* m = findMenu(menu);
    if (!m || !m_menuRunner) return 0;
    Menu copy = *m;
    return m_menuRunner(owner, copy, screen);
}

void WindowSystem::openSystemMenu(HWND hwnd, POINT at) {
    HMENU menu = systemMenu(hwnd, false);
    if (!menu) return;
    UINT_PTR chosen = runMenu(hwnd, menu, at);
    if (chosen && find(hwnd)) send(hwnd, WM_SYSCOMMAND, chosen, MAKELPARAM(at.x, at.y));
}

// ---- metrics ----------------------------------------------------------------------

RECT WindowSystem::workArea() const {
    if (!m_backend) return RECT{0, 0, 0, 0};
    return m_backend->workArea();
}

int WindowSystem::systemMetric(int index) const {
    SIZE s = m_backend ? m_backend->screenSize() : SIZE{0, 0};
    switch (index) {
        case SM_CXSCREEN: return s.cx;
        case SM_CYSCREEN: return s.cy;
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

}  // namespace plat
