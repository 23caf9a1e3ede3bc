/*
 * Simulates a screen with a map of windows, a pointer and an event queue. Backend calls change the
 * map entries, which the query methods read back. Injected input and the motion caused by warps go
 * through injectEvent into one queue, and pumpEvents hands that queue to the sink in order. The
 * mutex guards only the queue and the wake flag; windows, pointer, capture and counters have no
 * lock and belong to the UI thread, so only injectEvent and wake may come from other threads.
 */
#include "platform/display/memory/MemoryBackend.h"

#include <algorithm>

namespace plat {

MemoryBackend::MemoryBackend(SIZE screen, int scale)
    : m_screen(screen), m_scale(std::max(1, scale)), m_workArea{0, 0, screen.cx, screen.cy} {}

FrameExtents MemoryBackend::frameExtents(DWORD style, DWORD) const {
    if (style & WS_CHILD) return FrameExtents{};
    FrameExtents f = m_frame;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a window with just
    // one has no caption bar. Its top edge is then as thick as the bottom one: 3 instead of 22
    // with the default frame.
    if ((style & WS_CAPTION) != WS_CAPTION) f.top = f.bottom;
    return f;
}

POINT MemoryBackend::clamp(POINT p) const {
    p.x = std::clamp<LONG>(p.x, 0, m_screen.cx - 1);
    p.y = std::clamp<LONG>(p.y, 0, m_screen.cy - 1);
    if (m_confine) {
        // Right and bottom are exclusive, hence the - 1. The max keeps the upper bound from
        // falling below the lower one, which std::clamp does not allow: a confinement with left
        // and right both 100 holds x at 100.
        p.x = std::clamp<LONG>(p.x, m_confine->left, std::max(m_confine->left, m_confine->right - 1));
        p.y = std::clamp<LONG>(p.y, m_confine->top, std::max(m_confine->top, m_confine->bottom - 1));
    }
    return p;
}

void MemoryBackend::injectEvent(const InputEvent& ev) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back(ev);
    }
    m_cv.notify_all();
}

bool MemoryBackend::beginKeyboardMove(HWND hwnd) {
    if (!m_managerMoves || !m_windows.count(hwnd)) return false;
    m_movingByManager = hwnd;
    m_moveState = KeyboardMoveState::Running;
    ++m_movesHanded;
    return true;
}

Backend::KeyboardMoveState MemoryBackend::keyboardMoveState(HWND hwnd) const {
    // One move is remembered at a time, so handing over a second window makes the first one read
    // as Ended.
    return hwnd == m_movingByManager ? m_moveState : KeyboardMoveState::Ended;
}

void MemoryBackend::injectMouseMove(POINT screen) {
    POINT p = clamp(screen);
    if (p.x == m_pointer.x && p.y == m_pointer.y) return;  // a screen reports only real motion
    // Moved at once, not when the event is pumped, so a following injectButton carries the new
    // position even if nothing was pumped between.
    m_pointer = p;
    InputEvent ev;
    ev.type = InputType::MouseMove;
    ev.pos = p;
    injectEvent(ev);
}

void MemoryBackend::injectButton(int button, bool down) {
    InputEvent ev;
    ev.type = down ? InputType::ButtonDown : InputType::ButtonUp;
    ev.button = button;
    ev.pos = m_pointer;
    injectEvent(ev);
}

void MemoryBackend::injectKey(UINT vk, bool down, bool repeat, bool alt) {
    InputEvent ev;
    ev.type = down ? InputType::KeyDown : InputType::KeyUp;
    ev.vk = vk;
    ev.repeat = repeat;
    ev.alt = alt;
    injectEvent(ev);
}

void MemoryBackend::injectText(const std::string& utf8, bool alt) {
    if (!m_textInput || !m_deliversText) return;
    InputEvent ev;
    ev.type = InputType::Text;
    ev.text = utf8;
    ev.alt = alt;
    injectEvent(ev);
}

int MemoryBackend::presentCount(HWND hwnd) const {
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? 0 : it->second.presents;
}

std::vector<Clock::time_point> MemoryBackend::presentTimes(HWND hwnd) const {
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? std::vector<Clock::time_point>{} : it->second.presentedAt;
}

bool MemoryBackend::isMinimized(HWND hwnd) const {
    auto it = m_windows.find(hwnd);
    return it != m_windows.end() && it->second.minimized;
}

std::string MemoryBackend::title(HWND hwnd) const {
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? std::string() : it->second.desc.titleUtf8;
}

RECT MemoryBackend::clientRect(HWND hwnd) const {
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? RECT{0, 0, 0, 0} : it->second.desc.client;
}

bool MemoryBackend::hasIcon(HWND hwnd) const {
    auto it = m_windows.find(hwnd);
    return it != m_windows.end() && it->second.icon;
}

bool MemoryBackend::isShown(HWND hwnd) const {
    auto it = m_windows.find(hwnd);
    return it != m_windows.end() && it->second.desc.visible;
}

bool MemoryBackend::createTopLevel(HWND hwnd, const TopLevelDesc& desc) {
    int w = desc.client.right - desc.client.left;
    int h = desc.client.bottom - desc.client.top;
    if (w < 0 || h < 0) return false;
    TopLevel t;
    t.desc = desc;
    // The surface is in screen pixels, the description stays logical: a 200x100 client area at
    // scale 2 gets 400x200.
    t.surface = Surface::owning(w * m_scale, h * m_scale, m_scale);
    // Creating again under a known handle replaces the whole entry, so its present count and times
    // start afresh.
    m_windows[hwnd] = std::move(t);
    return true;
}

void MemoryBackend::destroyTopLevel(HWND hwnd) {
    m_windows.erase(hwnd);
    // Dropped with the window, so that neither the capture nor the keyboard move refers to a
    // handle that is gone or carries over to a new window with the same one.
    if (m_capture == hwnd) m_capture = nullptr;
    if (m_movingByManager == hwnd) m_movingByManager = nullptr;
}

void MemoryBackend::setTitle(HWND hwnd, const std::string& utf8) {
    auto it = m_windows.find(hwnd);
    if (it != m_windows.end()) it->second.desc.titleUtf8 = utf8;
}

void MemoryBackend::setIcon(HWND hwnd, const IconPixels& icon) {
    auto it = m_windows.find(hwnd);
    if (it != m_windows.end()) it->second.icon = icon.width > 0 && icon.height > 0;
}

void MemoryBackend::moveTopLevel(HWND hwnd, const RECT& client) {
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) return;
    int w = client.right - client.left, h = client.bottom - client.top;
    w = std::max(w, 0) * m_scale;
    h = std::max(h, 0) * m_scale;
    // A pure move keeps the surface and its pixels; a change of size gives a new one. It is
    // assigned into the same map entry, so a pointer got from surface() stays valid until the
    // window is destroyed.
    if (w != it->second.surface.width() || h != it->second.surface.height())
        it->second.surface = Surface::owning(w, h, m_scale);
    it->second.desc.client = client;
}

void MemoryBackend::showTopLevel(HWND hwnd, bool visible) {
    auto it = m_windows.find(hwnd);
    if (it != m_windows.end()) it->second.desc.visible = visible;
}

void MemoryBackend::setMinimized(HWND hwnd, bool minimized) {
    auto it = m_windows.find(hwnd);
    if (it != m_windows.end()) it->second.minimized = minimized;
}

Surface* MemoryBackend::surface(HWND hwnd) {
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : &it->second.surface;
}

void MemoryBackend::present(HWND hwnd) {
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) return;
    it->second.surface.clearDirty();
    ++it->second.presents;
    it->second.presentedAt.push_back(Clock::now());
}

void MemoryBackend::warpPointer(POINT screen) {
    POINT p = clamp(screen);
    // Counted before the test below, so warpCount includes warps that leave the pointer where it
    // was and send no event.
    ++m_warps;
    if (p.x == m_pointer.x && p.y == m_pointer.y) return;
    m_pointer = p;
    // A screen reports a warp as motion, like the hand's.
    InputEvent ev;
    ev.type = InputType::MouseMove;
    ev.pos = p;
    injectEvent(ev);
}

void MemoryBackend::confinePointer(const RECT* screen) {
    if (!screen) {
        m_confine.reset();
        return;
    }
    m_confine = *screen;
    POINT p = clamp(m_pointer);
    // Goes through warpPointer, so a pointer pushed inside by a new confinement counts as a warp
    // and is reported as motion.
    if (p.x != m_pointer.x || p.y != m_pointer.y) warpPointer(p);
}

void MemoryBackend::pumpEvents(Clock::time_point deadline, const std::function<void(const InputEvent&)>& sink) {
    ++m_pumps;
    std::deque<InputEvent> batch;
    {
        std::unique_lock<std::mutex> g(m_lock);
        // Events or a wake from before the call skip the wait, and a past deadline only polls.
        if (m_events.empty() && !m_woken && deadline > Clock::now()) {
            if (deadline == Clock::time_point::max())
                m_cv.wait(g, [&] { return !m_events.empty() || m_woken; });
            else
                m_cv.wait_until(g, deadline, [&] { return !m_events.empty() || m_woken; });
        }
        // Cleared even when events ended the wait, so a wake that arrives together with events
        // does not cut the next call short.
        m_woken = false;
        batch.swap(m_events);
    }
    // Delivered without the lock, because a sink may warp or inject, and injectEvent takes the
    // same non-recursive mutex. Events added that way land in the emptied m_events and wait for
    // the next call.
    for (const InputEvent& ev : batch) sink(ev);
}

void MemoryBackend::wake() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_woken = true;
    }
    m_cv.notify_all();
}

}  // namespace plat
