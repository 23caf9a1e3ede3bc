#include "platform/window/WindowSystem.h"

#include <algorithm>

namespace plat {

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
    if (!fromScreen) {
        backend().warpPointer(p);
        // A placement nobody has been told of yet is superseded by this one,
        // as a screen reports only where the pointer is, not every stop on the
        // way (a confinement followed by a centring is one move). The hand's
        // moves are never dropped.
        while (!m_input.empty() && m_input.back().type == InputType::MouseMove && m_input.back().button == -1)
            m_input.pop_back();
    }
    // The move reaches the windows like any other pointer move; the marker
    // button -1 keeps it from being taken for the screen's echo of the warp.
    InputEvent ev;
    ev.type = InputType::MouseMove;
    ev.pos = p;
    ev.button = -1;
    m_input.push_back(ev);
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

}  // namespace plat
