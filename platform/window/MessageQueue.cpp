#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <thread>

namespace plat {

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
    std::lock_guard<std::mutex> g(m_queueLock);
    if (hwnd && !find(hwnd)) return false;  // the map changes only under this lock
    m_posted.push_back(m);
    wakeFromOtherThread();
    return true;
}

void WindowSystem::postQuit(int code) {
    std::lock_guard<std::mutex> g(m_queueLock);
    m_quit = true;
    m_quitCode = code;
    wakeFromOtherThread();
}

// Called with the queue lock held: the UI thread swaps the backend only
// under it.
void WindowSystem::wakeFromOtherThread() {
    // The UI thread is not waiting while it posts; only another thread's
    // message has a sleeping loop to wake.
    if (std::this_thread::get_id() != m_uiThread.load() && m_backend) m_backend->wake();
}

bool WindowSystem::matches(const MSG& m, HWND filter, UINT min, UINT max) const {
    if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) return false;
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
}

void WindowSystem::pump(Clock::time_point deadline) {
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
        case InputType::FrameChanged:
            // The client area stays where it is on the screen; the outer
            // rectangle grows or shrinks around it.
            if (Window* w = find(ev.window); w && w->isTopLevel()) {
                const RECT c = clientRectScreen(*w);
                w->frame = ev.frame;
                w->rect = RECT{c.left - ev.frame.left, c.top - ev.frame.top, c.right + ev.frame.right,
                               c.bottom + ev.frame.bottom};
            }
            return;
        case InputType::FocusIn:
            if (find(ev.window) && m_active != ev.window) setActive(ev.window);
            return;
        case InputType::FocusOut:
            return;
        case InputType::MouseMove: {
            const POINT p = clampToClip(ev.pos);
            // The screen's echo of a placement we made, or no motion at all.
            if (p.x == m_latest.x && p.y == m_latest.y) return;
            m_latest = p;
            m_input.push_back(ev);
            return;
        }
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
        // A paint batch is over when no window waits for WM_PAINT: what it
        // drew goes to the screen now, not when the queue runs dry (timers
        // and frames may keep it busy for good).
        if (!paintPending()) presentAll();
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
            if (pass > 0) return false;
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

}  // namespace plat
