/*
 * Keeps the pointer's position, confinement, capture and show count in step with the backend.
 * Motion reported by the screen enters through track(), which only records it, while placements go
 * through place(), which also warps the real pointer and calls the sink. Both run the point
 * through clamp() and drop one equal to m_latest, so the echo of a warp ends in track(). confine()
 * relies on place() to bring a pointer outside the new rectangle in.
 */
#include "platform/window/Pointer.h"

#include <algorithm>

namespace plat {

Pointer::Pointer(WindowTree& tree, BackendSlot& screen, Placed placed)
    : m_tree(tree), m_screen(screen), m_placed(std::move(placed)) {}

// ---- capture -----------------------------------------------------------------------

HWND Pointer::setCapture(HWND hwnd) {
    HWND old = m_capture;
    if (!m_tree.find(hwnd)) return nullptr;
    if (!old && !m_clip) resync();
    m_capture = hwnd;
    // The backend is given the top-level window, while m_capture keeps the window that asked,
    // which may be a child.
    m_screen.get().capturePointer(m_tree.topLevelOf(hwnd));
    // Sent once the new holder is in place, so a handler that asks capture() sees it. Taking the
    // capture again for the same window sends nothing.
    if (old && old != hwnd && m_tree.find(old)) m_tree.send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

bool Pointer::releaseCapture() {
    HWND old = m_capture;
    // Cleared before the message goes out: a handler that calls releaseCapture() again finds no
    // holder and sends no second message.
    m_capture = nullptr;
    if (m_screen.isSet()) m_screen.get().capturePointer(nullptr);
    if (old && m_tree.find(old)) m_tree.send(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

// ---- position and confinement -------------------------------------------------------------

POINT Pointer::clamp(POINT p) const {
    SIZE screen = m_screen.get().screenSize();
    if (screen.cx > 0 && screen.cy > 0) {
        p.x = std::clamp<LONG>(p.x, 0, screen.cx - 1);
        p.y = std::clamp<LONG>(p.y, 0, screen.cy - 1);
    }
    if (m_clip) {
        const RECT& r = *m_clip;
        // Right and bottom are exclusive: a clip from 100 to 200 allows 100 to 199. The max keeps
        // the upper bound from falling below the lower one, which std::clamp requires.
        p.x = std::clamp<LONG>(p.x, r.left, std::max(r.left, r.right - 1));
        p.y = std::clamp<LONG>(p.y, r.top, std::max(r.top, r.bottom - 1));
    }
    return p;
}

bool Pointer::track(POINT screen) {
    const POINT p = clamp(screen);
    if (p.x == m_latest.x && p.y == m_latest.y) return false;
    m_latest = p;
    return true;
}

void Pointer::place(POINT screen) {
    const POINT p = clamp(screen);
    if (p.x == m_latest.x && p.y == m_latest.y) return;
    m_latest = p;
    m_screen.get().warpPointer(p);
    if (m_placed) m_placed(p);
}

bool Pointer::confine(const RECT* r) {
    Backend& b = m_screen.get();
    if (!r) {
        m_clip.reset();
        b.confinePointer(nullptr);
        return true;
    }
    if (!m_capture && !m_clip) resync();
    RECT c = *r;
    // Edges given in reverse order are swapped first, since the intersection would otherwise count
    // as empty and be refused.
    if (c.right < c.left) std::swap(c.left, c.right);
    if (c.bottom < c.top) std::swap(c.top, c.bottom);
    SIZE screen = b.screenSize();
    c = IntersectR(c, RECT{0, 0, screen.cx, screen.cy});
    if (IsRectEmptyR(c)) return false;
    // Must be set before place() below, whose clamp() reads it.
    m_clip = c;
    b.confinePointer(&c);
    place(m_latest);  // a pointer outside moves to the nearest point inside
    return true;
}

// ---- cursor -------------------------------------------------------------------------------

int Pointer::show(bool showIt) {
    bool wasVisible = m_showCount >= 0;
    m_showCount += showIt ? 1 : -1;
    bool visible = m_showCount >= 0;
    // The backend hears only of a crossing between -1 and 0: two hides from 0 count to -2 but make
    // one call.
    if (visible != wasVisible) m_screen.get().setCursorVisible(visible);
    return m_showCount;
}

// ---- lifetime ------------------------------------------------------------------------------

void Pointer::forget(HWND hwnd) {
    if (m_capture == hwnd) m_capture = nullptr;
}

void Pointer::releaseAll() {
    m_capture = nullptr;
    m_clip.reset();
    if (m_screen.isSet()) {
        Backend& b = m_screen.get();
        b.capturePointer(nullptr);
        b.confinePointer(nullptr);
        if (m_showCount < 0) b.setCursorVisible(true);
    }
    m_showCount = 0;
}

void Pointer::reset() {
    m_capture = nullptr;
    if (m_screen.isSet()) {
        Backend& b = m_screen.get();
        b.confinePointer(nullptr);
        b.capturePointer(nullptr);
        b.setCursorVisible(true);
        m_latest = b.pointerPosition();
    }
    m_clip.reset();
    m_showCount = 0;
}

void Pointer::resync() {
    if (m_screen.isSet()) m_latest = m_screen.get().pointerPosition();
}

}  // namespace plat
