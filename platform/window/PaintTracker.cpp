/*
 * Records which part of each window needs redrawing and hands out device contexts to redraw it.
 * invalidate() adds to a window's region; take() and updateNow() turn regions into WM_PAINT, and a
 * region stays until beginPaint(), validate() or forget() removes it. Each context draws on the
 * surface of the top-level window, clipped to the window's own area, and presentAll() then
 * presents the surfaces marked dirty.
 */
#include "platform/window/PaintTracker.h"

#include <functional>
#include <vector>

namespace plat {

PaintTracker::PaintTracker(WindowTree& tree, BackendSlot& screen) : m_tree(tree), m_screen(screen) {}

void PaintTracker::invalidateTree(const Window& w, const RECT& clientRect, bool erase) {
    RECT c = m_tree.clientRectScreen(w);
    RECT bounds{0, 0, RectWidth(c), RectHeight(c)};
    RECT r = IntersectR(clientRect, bounds);
    if (IsRectEmptyR(r)) return;
    auto [it, fresh] = m_regions.try_emplace(w.hwnd, Region{r, erase});
    if (fresh) {
        // Only a new region can change which windows wait; growing one leaves the cached answer
        // right.
        m_pendingKnown = false;
    } else {
        // One bounding rectangle per window: (0, 0, 10, 10) joined with (90, 90, 100, 100) becomes
        // (0, 0, 100, 100). A request to erase sticks until the region goes.
        it->second.rect = UnionR(it->second.rect, r);
        it->second.erase = it->second.erase || erase;
    }
    if (w.style & WS_CLIPCHILDREN) return;
    for (HWND ch : w.children) {
        const Window* cw = m_tree.find(ch);
        if (!cw || !cw->visible) continue;
        // From parent to child coordinates: for a child at (20, 30), (0, 0, 50, 50) becomes (-20,
        // -30, 30, 20), and the call below clips it to the child. No overlap ends the descent.
        RECT inChild = OffsetR(r, -cw->rect.left, -cw->rect.top);
        invalidateTree(*cw, inChild, erase);
    }
}

void PaintTracker::invalidate(HWND hwnd, const RECT* rect, bool erase) {
    if (!hwnd) {
        for (HWND t : m_tree.topLevels()) invalidate(t, rect, erase);
        return;
    }
    const Window* w = m_tree.find(hwnd);
    if (!w) return;
    RECT c = m_tree.clientRectScreen(*w);
    RECT r = rect ? *rect : RECT{0, 0, RectWidth(c), RectHeight(c)};
    invalidateTree(*w, r, erase);
}

void PaintTracker::validate(HWND hwnd, const RECT* rect) {
    if (!m_tree.find(hwnd)) return;
    auto it = m_regions.find(hwnd);
    if (it == m_regions.end()) return;
    // A rectangle that covers the whole update region validates it; a
    // partial one leaves the bounding rectangle in place.
    const RECT& u = it->second.rect;
    // The overlap equals the region only when rect covers it: for a region (10, 10, 50, 50), (0,
    // 0, 60, 60) clears it and (0, 0, 60, 40) changes nothing.
    RECT inter = rect ? IntersectR(*rect, u) : u;
    if (inter.left == u.left && inter.top == u.top && inter.right == u.right && inter.bottom == u.bottom) {
        m_regions.erase(it);
        m_pendingKnown = false;
    }
}

HDC PaintTracker::makeDC(const Window& w, const RECT* clientClip) {
    HWND top = m_tree.topLevelOf(w.hwnd);
    const Window* tw = m_tree.find(top);
    Surface* s = tw ? m_screen.get().surface(top) : nullptr;
    if (!s) return nullptr;
    RECT topClient = m_tree.clientRectScreen(*tw);
    RECT mine = m_tree.clientRectScreen(w);
    // Where this client area starts on the shared surface: at screen (120, 140), with the top
    // window's client area at (100, 100), it is (20, 40).
    POINT origin{mine.left - topClient.left, mine.top - topClient.top};
    RECT clip = OffsetR(RECT{0, 0, RectWidth(mine), RectHeight(mine)}, origin.x, origin.y);
    // A child is clipped to its ancestors' client areas.
    for (const Window* p = w.parent ? m_tree.find(w.parent) : nullptr; p;
         p = p->parent ? m_tree.find(p->parent) : nullptr) {
        RECT pc = m_tree.clientRectScreen(*p);
        clip = IntersectR(clip, OffsetR(pc, -topClient.left, -topClient.top));
    }
    if (clientClip) clip = IntersectR(clip, OffsetR(*clientClip, origin.x, origin.y));
    // A hidden window still gets a context, but with an empty clip.
    if (!m_tree.isEffectivelyVisible(w)) clip = RECT{0, 0, 0, 0};
    HDC dc = CreateSurfaceDC(s, origin, clip);
    if (dc) m_dcs[dc] = w.hwnd;
    return dc;
}

HDC PaintTracker::beginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    const Window* w = m_tree.find(hwnd);
    if (!w || !ps) return nullptr;
    RECT upd{0, 0, 0, 0};
    bool erase = false;
    if (auto it = m_regions.find(hwnd); it != m_regions.end()) {
        upd = it->second.rect;
        erase = it->second.erase;
        // Removed before WM_ERASEBKGND goes out, so an invalidation made while erasing or painting
        // starts a new region instead of being lost.
        m_regions.erase(it);
        m_pendingKnown = false;
    }
    HDC dc = makeDC(*w, &upd);
    ps->hdc = dc;
    ps->rcPaint = upd;
    ps->fErase = FALSE;
    if (dc && erase) {
        // TRUE tells the painter that the background is still to be erased, as the handler
        // answered 0.
        ps->fErase = m_tree.send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    }
    return dc;
}

void PaintTracker::endPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) releaseDC(hwnd, ps->hdc);
}

HDC PaintTracker::getDC(HWND hwnd) {
    const Window* w = m_tree.find(hwnd);
    if (!w) return nullptr;
    return makeDC(*w, nullptr);
}

int PaintTracker::releaseDC(HWND, HDC hdc) {
    // The window argument is ignored. A handle not in the map, such as one already released,
    // answers 0 and is not deleted again.
    auto it = m_dcs.find(hdc);
    if (it == m_dcs.end()) return 0;
    m_dcs.erase(it);
    DeleteSurfaceDC(hdc);
    return 1;
}

bool PaintTracker::updateNow(HWND hwnd) {
    if (!m_tree.find(hwnd)) return false;
    std::vector<HWND> order;
    std::function<void(HWND)> walk = [&](HWND h) {
        const Window* x = m_tree.find(h);
        if (!x || !x->visible) return;
        order.push_back(h);
        for (HWND c : x->children) walk(c);
    };
    walk(hwnd);
    // The list is made first, parents before children, because a WM_PAINT handler may destroy
    // windows or change the child lists; hence each handle is looked up again.
    for (HWND h : order)
        if (m_tree.find(h) && hasUpdate(h)) m_tree.send(h, WM_PAINT, 0, 0);
    return true;
}

bool PaintTracker::firstDirty(HWND hwnd, const MessageFilter* filter, HWND* found) const {
    const Window* w = m_tree.find(hwnd);
    // A hidden window hides its whole subtree from the search; one the filter refuses does not,
    // and its children are still tried.
    if (!w || !w->visible) return false;
    if (hasUpdate(hwnd) && (!filter || filter->acceptsWindow(hwnd))) {
        *found = hwnd;
        return true;
    }
    for (HWND c : w->children)
        if (firstDirty(c, filter, found)) return true;
    return false;
}

bool PaintTracker::take(MSG* out, const MessageFilter& filter) const {
    if (!filter.acceptsMessage(WM_PAINT) || !pending()) return false;
    for (HWND t : m_tree.topLevels()) {
        HWND found = nullptr;
        if (firstDirty(t, &filter, &found)) {
            MSG m{};
            m.hwnd = found;
            m.message = WM_PAINT;
            *out = m;
            return true;
        }
    }
    return false;
}

// The loop asks at every pass, and a window that is not shown may keep its
// update region for good: the walk is made again only when a region came or
// went or the tree changed shape since the last.
bool PaintTracker::pending() const {
    if (m_regions.empty()) return false;
    if (m_pendingKnown && m_pendingShape == m_tree.shape()) return m_pending;
    m_pending = false;
    for (HWND t : m_tree.topLevels()) {
        HWND found = nullptr;
        if (firstDirty(t, nullptr, &found)) {
            m_pending = true;
            break;
        }
    }
    m_pendingKnown = true;
    m_pendingShape = m_tree.shape();
    return m_pending;
}

bool PaintTracker::presentAll() {
    if (!m_screen.isSet()) return false;
    Backend& b = m_screen.get();
    bool presented = false;
    for (HWND t : m_tree.topLevels()) {
        Surface* s = b.surface(t);
        if (s && !s->dirty().empty()) {
            b.present(t);
            presented = true;
        }
    }
    return presented;
}

void PaintTracker::forget(HWND hwnd) {
    if (m_regions.erase(hwnd)) m_pendingKnown = false;
    for (auto it = m_dcs.begin(); it != m_dcs.end();) {
        if (it->second == hwnd) {
            // Contexts the window did not release are deleted here, or they would stay in the map
            // after it.
            DeleteSurfaceDC(it->first);
            it = m_dcs.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace plat
