/*
 * Tracks which parts of each window need painting, hands out device contexts for drawing there,
 * and presents the finished surfaces. invalidate() grows one rectangle per window; beginPaint()
 * takes that rectangle, clears the mark and clips its context to it. Child windows draw on their
 * top-level window's surface, so makeDC() turns client coordinates into an origin and clip on that
 * surface. Contexts stay in m_dcs until releaseDC() deletes them, so each beginPaint() or getDC()
 * needs a matching endPaint() or releaseDC().
 */
#include "platform/window/WindowSystem.h"

#include <functional>
#include <vector>

namespace plat {

// ---- painting -----------------------------------------------------------------------

void WindowSystem::invalidateTree(Window& w, const RECT& clientRect, bool erase) {
    RECT c = clientRectScreen(w);
    RECT bounds{0, 0, RectWidth(c), RectHeight(c)};
    RECT r = IntersectR(clientRect, bounds);
    if (IsRectEmptyR(r)) return;
    w.update = w.hasUpdate ? UnionR(w.update, r) : r;
    w.hasUpdate = true;
    // An erase request sticks: a later invalidation without erase does not cancel an earlier one
    // that asked for it.
    w.eraseUpdate = w.eraseUpdate || erase;
    if (w.style & WS_CLIPCHILDREN) return;
    for (HWND ch : w.children) {
        Window* cw = find(ch);
        if (!cw || !cw->visible) continue;
        // Moves the area into the child's coordinates: {10,10,50,50} for a child at (20,30)
        // becomes {-10,-20,30,20}, and the recursive call cuts off the negative part.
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
    // The intersection equals the update rectangle only when rect contains it: for {10,10,20,20},
    // {0,0,30,30} validates and {10,10,20,15} does not.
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
    // With the top-level client area at (100,100) and this window's at (130,150) on screen, the
    // origin is (30,50).
    POINT origin{mine.left - topClient.left, mine.top - topClient.top};
    RECT clip = OffsetR(RECT{0, 0, RectWidth(mine), RectHeight(mine)}, origin.x, origin.y);
    // A child is clipped to its ancestors' client areas.
    for (const Window* p = w.parent ? find(w.parent) : nullptr; p; p = p->parent ? find(p->parent) : nullptr) {
        RECT pc = clientRectScreen(*p);
        clip = IntersectR(clip, OffsetR(pc, -topClient.left, -topClient.top));
    }
    if (clientClip) clip = IntersectR(clip, OffsetR(*clientClip, origin.x, origin.y));
    // A hidden window still gets a context, but one with an empty clip.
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
    // Cleared before WM_ERASEBKGND is sent, so an invalidation made by the handler starts a new
    // region and is not wiped out here.
    w->hasUpdate = false;
    w->eraseUpdate = false;
    HDC dc = makeDC(*w, &upd);
    ps->hdc = dc;
    ps->rcPaint = upd;
    ps->fErase = FALSE;
    if (dc && erase) {
        // A handler that answers 0 has not erased, and fErase then tells the painter to do it.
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
    // An unknown context, or one already released, answers 0 and is not deleted again.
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
    // Handles are collected first and looked up again here, because a WM_PAINT handler may destroy
    // windows or change the child lists.
    for (HWND h : order) {
        Window* x = find(h);
        if (x && x->hasUpdate) send(h, WM_PAINT, 0, 0);
    }
    return true;
}

bool WindowSystem::paintPending() const {
    for (HWND t : m_topLevels) {
        HWND found = nullptr;
        if (firstDirty(t, nullptr, &found)) return true;
    }
    return false;
}

void WindowSystem::presentAll() {
    if (!m_backend) return;
    for (HWND t : m_topLevels) {
        Surface* s = m_backend->surface(t);
        if (s && !s->dirty().empty()) m_backend->present(t);
    }
}

}  // namespace plat
