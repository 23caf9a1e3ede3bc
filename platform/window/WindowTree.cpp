/*
 * Keeps a table of windows by handle and carries out the calls that make, show, move, enable,
 * focus and destroy them. A call changes the tree first, passes what concerns a top-level window
 * to the backend through m_screen, and reports needed painting and vanished handles through
 * m_events. Messages go straight into window procedures through send(), and a procedure may
 * destroy windows before it returns, so a Window pointer held across a send must be fetched again
 * with find(). m_topLevels is both the list of top-level windows and their stacking order, with
 * the topmost at the back. Destruction runs in two passes: destroyTree() sends the messages while
 * the windows still exist, then forget() takes them out.
 */
#include "platform/window/WindowTree.h"

#include "platform/tell/Tell.h"
#include <algorithm>
#include <cstdio>
#include <string>

namespace plat {

namespace {

HWND toHwnd(std::uintptr_t v) { return reinterpret_cast<HWND>(v); }
std::uintptr_t key(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

// Folds only ASCII A to Z, whatever the locale; other bytes stay as they are. It gives class names
// their map key, so "Button" and "BUTTON" name the same class.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// Both references are kept for the tree's whole life, so the slot and the events object must
// outlive it. The backend is asked for through get() at each use and not cached.
WindowTree::WindowTree(BackendSlot& screen, Events& events) : m_screen(screen), m_events(events) {}

void WindowTree::clear() {
    while (!m_topLevels.empty()) destroy(m_topLevels.back());
    // Whatever is left lost its way to a top-level window; it goes too.
    decltype(m_windows) orphans;
    // Swapped out before the callbacks run, so find() already fails for these handles while the
    // Window objects stay alive until the loop is done. They get no messages, only the two events.
    orphans.swap(m_windows);
    ++m_shape;
    for (const auto& [k, w] : orphans) {
        m_events.forgetting(w->hwnd);
        m_events.handleRemoved(w->hwnd);
    }
    orphans.clear();
    m_focus = m_active = nullptr;
}

// ---- windows ---------------------------------------------------------------------

Window* WindowTree::find(HWND hwnd) {
    // An unknown handle, null included, gives null. The pointer is good only until the window is
    // erased.
    auto it = m_windows.find(key(hwnd));
    return it == m_windows.end() ? nullptr : it->second.get();
}

const Window* WindowTree::find(HWND hwnd) const {
    auto it = m_windows.find(key(hwnd));
    return it == m_windows.end() ? nullptr : it->second.get();
}

bool WindowTree::registerClass(const WNDCLASSA& wc) {
    // A class needs a non-empty name and a procedure; without them nothing is stored.
    if (!wc.lpszClassName || !*wc.lpszClassName || !wc.lpfnWndProc) return false;
    std::string name = lower(wc.lpszClassName);
    WNDCLASSA copy = wc;
    m_classNames[name] = wc.lpszClassName;
    // The caller's name may not outlive the call, so the stored class points at a string the tree
    // owns. Map nodes don't move when others are added, which keeps the pointer good. It is taken
    // after the assignment, because re-registering may reallocate that string.
    copy.lpszClassName = m_classNames[name].c_str();
    copy.lpszMenuName = nullptr;
    m_classes[name] = copy;
    return true;
}

// The order matters: the window enters the table, the backend makes its surface if it is
// top-level, the creation hooks run, WM_CREATE is sent, and only then is it shown. Null comes back
// if a check fails, the backend refuses, WM_CREATE answers -1, or the window is gone after a hook
// or WM_CREATE.
HWND WindowTree::create(DWORD exStyle, const std::string& className, const std::string& name, DWORD style, int x, int y,
                        int w, int h, HWND parent, int id, void* param) {
    auto cls = m_classes.find(lower(className));
    if (cls == m_classes.end()) {
        Tell(Part::program(), Severity::Error, "window class \"" + className + "\" is not registered");
        return nullptr;
    }
    if (w < 0 || h < 0) return nullptr;
    bool child = (style & WS_CHILD) != 0;
    Window* parentWin = parent ? find(parent) : nullptr;
    // A parent that is given must exist, for an owned top-level window as well as for a child. A
    // child can't do without one.
    if (parent && !parentWin) return nullptr;
    if (child && !parentWin) return nullptr;

    auto win = std::make_unique<Window>();
    win->hwnd = toHwnd(m_nextHandle);
    // Handles count up from 0x10000 in steps of 4 (0x10000, 0x10004, ...) and are not handed out
    // again after a window dies, so an old handle fails in find() and doesn't reach a newer
    // window.
    m_nextHandle += 4;
    win->className = cls->second.lpszClassName;
    win->proc = cls->second.lpfnWndProc;
    win->classBackground = cls->second.hbrBackground;
    win->text = name;
    // WS_VISIBLE is held back because the window starts hidden; show() at the end sets the bit and
    // the flag together.
    win->style = style & ~WS_VISIBLE;
    win->enabled = (style & WS_DISABLED) == 0;
    win->exStyle = exStyle;
    if (child) {
        win->parent = parent;
        win->id = id;
        win->rect = RECT{x, y, x + w, y + h};
    } else {
        // The owner is raised to a top-level window: given a button inside a dialog, the dialog
        // becomes the owner. destroy() and enabledPopupOf() compare owners with top-level handles.
        win->owner = parent ? topLevelOf(parent) : nullptr;
        // The frame is needed before the backend makes the window, as the description below
        // carries the client rectangle, reckoned from the outer one less this frame.
        win->frame = m_screen.get().frameExtents(style, exStyle);
        win->rect = RECT{x, y, x + w, y + h};
    }
    HWND hwnd = win->hwnd;
    Window* raw = win.get();
    // Moving the unique_ptr into the map leaves the Window where it is, so raw stays good. The
    // entry must be there before any message, since send() looks the handle up.
    m_windows.emplace(key(hwnd), std::move(win));
    m_events.handleAdded(hwnd);

    if (child) {
        parentWin->children.push_back(hwnd);
        ++m_shape;
    } else {
        TopLevelDesc desc;
        desc.titleUtf8 = name;
        desc.client = clientRectScreen(*raw);
        desc.style = style;
        desc.exStyle = exStyle;
        desc.owner = raw->owner;
        desc.visible = false;
        if (!m_screen.get().createTopLevel(hwnd, desc)) {
            // No message has been sent yet, so dropping the entry is enough; eraseWindow() also
            // reports the handle as removed, matching handleAdded().
            eraseWindow(hwnd);
            return nullptr;
        }
        m_topLevels.push_back(hwnd);
        ++m_shape;
    }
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
    // The framework attaches its window object here, before the first message.
    if (!m_createHooks.empty()) {
        CBT_CREATEWNDA cbt{&cs, nullptr};
        callCreateHook(nullptr, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt));
        // The hook's return value is not looked at. What stops creation here is the window no
        // longer existing.
        if (!find(hwnd)) return nullptr;
    }
    // Refusing with -1 takes the ordinary way out, so the window still gets WM_DESTROY and
    // WM_NCDESTROY.
    if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        destroy(hwnd);
        return nullptr;
    }
    // A WM_CREATE handler may have destroyed its own window and still returned something other
    // than -1.
    if (!find(hwnd)) return nullptr;
    if (style & WS_VISIBLE) show(hwnd, SW_SHOW);
    return hwnd;
}

// Takes effect with the next message, as send() reads the procedure each time. The old one is
// written only when the window exists.
bool WindowTree::setProc(HWND hwnd, WNDPROC proc, WNDPROC* old) {
    Window* w = find(hwnd);
    if (!w) return false;
    if (old) *old = w->proc;
    w->proc = proc;
    return true;
}

// Calls the procedure directly and waits for it. A missing window or procedure gives 0, which
// can't be told from a handler's own 0.
LRESULT WindowTree::send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = find(hwnd);
    if (!w || !w->proc) return 0;
    return w->proc(hwnd, msg, wp, lp);
}

// Sends the farewell messages and removes nothing. For a parent P with one child C the order is
// WM_DESTROY to P, WM_DESTROY to C, WM_NCDESTROY to C, WM_NCDESTROY to P.
void WindowTree::destroyTree(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w || w->destroying) return;
    // Set before the first message, so a handler that calls destroy() on the same window again
    // doesn't start a second round.
    w->destroying = true;
    m_events.destroying(hwnd);
    send(hwnd, WM_DESTROY, 0, 0);
    w = find(hwnd);
    if (!w) return;
    // A copy, since handlers run during the loop and may add or remove children.
    std::vector<HWND> kids = w->children;
    for (HWND c : kids) destroyTree(c);
    send(hwnd, WM_NCDESTROY, 0, 0);
}

// Takes a window and its descendants out of the tree, children first, without sending messages;
// even the focus is dropped without WM_KILLFOCUS.
void WindowTree::forget(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return;
    // A copy is needed here because each child erases itself from the parent's list.
    std::vector<HWND> kids = w->children;
    for (HWND c : kids) forget(c);
    if (m_focus == hwnd) m_focus = nullptr;
    m_events.forgetting(hwnd);
    if (w->parent) {
        if (Window* p = find(w->parent)) {
            auto& v = p->children;
            v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
        }
    } else {
        m_topLevels.erase(std::remove(m_topLevels.begin(), m_topLevels.end(), hwnd), m_topLevels.end());
        if (m_active == hwnd) m_active = nullptr;
        m_screen.get().destroyTopLevel(hwnd);
        // Surviving windows that this one owned become unowned, so none is left naming a dead
        // handle.
        for (auto& [k, other] : m_windows)
            if (other->owner == hwnd) other->owner = nullptr;
    }
    eraseWindow(hwnd);
}

void WindowTree::eraseWindow(HWND hwnd) {
    auto it = m_windows.find(key(hwnd));
    if (it == m_windows.end()) return;
    // The object is moved to a local first: when handleRemoved() runs, find() no longer knows the
    // handle, yet the Window itself lives until the function returns.
    std::unique_ptr<Window> dead = std::move(it->second);
    m_windows.erase(it);
    ++m_shape;
    m_events.handleRemoved(hwnd);
}

bool WindowTree::destroy(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return false;
    // Already on its way out, for example when called from its own WM_DESTROY handler; this counts
    // as success.
    if (w->destroying) return true;
    // Noted now because the Window no longer exists once forget() has run, and the choice of the
    // next active window needs these values.
    bool topLevel = w->isTopLevel();
    HWND owner = w->owner;
    bool wasActive = topLevel && m_active == hwnd;
    // Owned top-level windows go first, as their owner's children would.
    if (topLevel) {
        // Collected first, as each destroy() changes m_topLevels.
        std::vector<HWND> owned;
        for (HWND t : m_topLevels)
            if (find(t) && find(t)->owner == hwnd) owned.push_back(t);
        for (HWND o : owned) destroy(o);
    }
    if (w->visible && !topLevel) {
        // Uncover what the child hid in its parent.
        if (find(w->parent)) m_events.needsPaint(w->parent, &w->rect, true);
    }
    // Must come before forget(): the rectangle of the window is still needed to find what it
    // covered.
    if (w->visible && topLevel) uncoverTopLevels(*w);
    destroyTree(hwnd);
    forget(hwnd);
    if (topLevel) {
        if (m_topLevels.empty()) m_events.lastTopLevelGone();
        if (wasActive) {
            // Activation passes to the owner if it still exists, otherwise to the topmost window
            // left.
            HWND next = (owner && find(owner)) ? owner : (m_topLevels.empty() ? nullptr : m_topLevels.back());
            if (next) setActive(next);
        }
    }
    return true;
}

// Climbs by turns with clientRectScreen() until it reaches a top-level window, whose rectangle is
// already in screen coordinates. A child at left 10 whose parent's client area starts at screen x
// 104 gets left 114.
RECT WindowTree::windowRectScreen(const Window& w) const {
    if (w.isTopLevel()) return w.rect;
    const Window* p = find(w.parent);
    if (!p) return w.rect;
    RECT pc = clientRectScreen(*p);
    return OffsetR(w.rect, pc.left, pc.top);
}

// A top-level window's client area is its outer rectangle less the frame: outer 100 to 400 with 4
// on each side gives 104 to 396. A child has no frame here, so its two rectangles are the same.
RECT WindowTree::clientRectScreen(const Window& w) const {
    RECT r = windowRectScreen(w);
    if (w.isTopLevel()) {
        r.left += w.frame.left;
        r.top += w.frame.top;
        r.right -= w.frame.right;
        r.bottom -= w.frame.bottom;
        // A window smaller than its frame gets an empty client area, not a negative one.
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
    }
    return r;
}

// Null for an unknown handle, or when a parent on the way up isn't found.
HWND WindowTree::topLevelOf(HWND hwnd) const {
    const Window* w = find(hwnd);
    while (w && w->parent) w = find(w->parent);
    return w ? w->hwnd : nullptr;
}

// A window does not count as its own child.
bool WindowTree::isChild(HWND parent, HWND hwnd) const {
    const Window* w = find(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return true;
        w = find(w->parent);
    }
    return false;
}

std::vector<HWND> WindowTree::family(HWND hwnd) const {
    std::vector<HWND> out{hwnd};
    // The list grows while it is walked, which puts parents before their children. It goes by
    // index because the insert may reallocate the vector.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (const Window* w = find(out[i])) out.insert(out.end(), w->children.begin(), w->children.end());
    return out;
}

bool WindowTree::move(HWND hwnd, int x, int y, int w, int h, bool repaint, bool keepPos, bool keepSize) {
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
    // Checked after the kept size is filled in, so with keepSize whatever the caller passed for w
    // and h doesn't matter.
    if (w < 0 || h < 0) return false;
    win->rect = RECT{x, y, x + w, y + h};
    if (!EqualR(win->rect, old)) ++m_geometry;
    bool sized = w != RectWidth(old) || h != RectHeight(old);
    if (win->isTopLevel()) {
        // The backend is given the client rectangle in screen coordinates, not the outer one.
        m_screen.get().moveTopLevel(hwnd, clientRectScreen(*win));
    } else if (win->visible && repaint) {
        // The parent must repaint the place the child has left; old is already in the parent's
        // client coordinates.
        if (find(win->parent)) m_events.needsPaint(win->parent, &old, true);
    }
    if (x != old.left || y != old.top) {
        RECT c = clientRectScreen(*win);
        // WM_MOVE carries the client origin: screen coordinates for a top-level window, the
        // parent's client coordinates for a child. An outer corner at 100,100 with a frame of 4
        // left and 24 top is sent as 104,124.
        POINT org{c.left, c.top};
        if (!win->isTopLevel()) {
            org = POINT{x, y};
        }
        send(hwnd, WM_MOVE, 0, MAKELPARAM(org.x, org.y));
    }
    win = find(hwnd);
    // The move itself was done, so a window destroyed by its WM_MOVE handler still counts as
    // success.
    if (!win) return true;
    if (sized) {
        // Reckoned anew, since the WM_MOVE handler may have resized the window. The message
        // carries the client size, not the outer size.
        RECT c = clientRectScreen(*win);
        send(hwnd, WM_SIZE, 0, MAKELPARAM(RectWidth(c), RectHeight(c)));
    }
    win = find(hwnd);
    if (win && repaint && win->visible) m_events.needsPaint(hwnd, nullptr, true);
    return true;
}

// Returns whether the window was visible before, not whether the call worked; an unknown handle
// gives false too.
bool WindowTree::show(HWND hwnd, int cmd) {
    Window* w = find(hwnd);
    if (!w) return false;
    bool wasVisible = w->visible;
    switch (cmd) {
        case SW_HIDE:
            if (!w->visible) return false;
            // The state changes before WM_SHOWWINDOW goes out, so the handler already finds the
            // window hidden.
            w->visible = false;
            ++m_shape;
            w->style &= ~WS_VISIBLE;
            send(hwnd, WM_SHOWWINDOW, FALSE, 0);
            if (!(w = find(hwnd))) return wasVisible;
            if (w->isTopLevel()) {
                m_screen.get().showTopLevel(hwnd, false);
                uncoverTopLevels(*w);
            } else if (find(w->parent)) {
                m_events.needsPaint(w->parent, &w->rect, true);
            }
            // Focus in the hidden window or below it is dropped without WM_KILLFOCUS, unlike in
            // enable().
            if (m_focus && (m_focus == hwnd || isChild(hwnd, m_focus))) m_focus = nullptr;
            return wasVisible;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            if (!w->isTopLevel()) return wasVisible;
            // A hidden window has to be on the screen before it can be minimized; this path sends
            // no WM_SHOWWINDOW.
            if (!w->visible) {
                w->visible = true;
                ++m_shape;
                w->style |= WS_VISIBLE;
                m_screen.get().showTopLevel(hwnd, true);
            }
            w->minimized = true;
            w->style |= WS_MINIMIZE;
            m_screen.get().setMinimized(hwnd, true);
            m_events.needsPaint(hwnd, nullptr, true);
            return wasVisible;
        case SW_RESTORE:
            // Undoes the minimizing, then falls through to the ordinary showing, which returns at
            // once if the window was already visible.
            if (w->minimized) {
                w->minimized = false;
                w->style &= ~WS_MINIMIZE;
                if (w->isTopLevel()) m_screen.get().setMinimized(hwnd, false);
                m_events.needsPaint(hwnd, nullptr, true);
            }
            [[fallthrough]];
        default:
            if (w->visible) return wasVisible;
            w->visible = true;
            ++m_shape;
            w->style |= WS_VISIBLE;
            send(hwnd, WM_SHOWWINDOW, TRUE, 0);
            if (!(w = find(hwnd))) return wasVisible;
            if (w->isTopLevel()) {
                m_screen.get().showTopLevel(hwnd, true);
                // Disabled windows and tool windows appear without taking activation.
                if (w->enabled && !(w->exStyle & WS_EX_TOOLWINDOW)) setActive(hwnd);
            }
            m_events.needsPaint(hwnd, nullptr, true);
            return wasVisible;
    }
}

// Returns whether the window was disabled before the call; false also stands for an unknown
// handle.
bool WindowTree::enable(HWND hwnd, bool on) {
    Window* w = find(hwnd);
    if (!w) return false;
    bool wasDisabled = !w->enabled;
    if (w->enabled == on) return wasDisabled;
    if (!on) {
        // Sent while the window still counts as enabled; the handler may destroy it, hence the new
        // lookup.
        send(hwnd, WM_CANCELMODE, 0, 0);
        if (!(w = find(hwnd))) return wasDisabled;
    }
    w->enabled = on;
    if (on)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // A disabled window can't keep the focus, nor can anything inside it. enabled is already false
    // here, so the WM_KILLFOCUS handler sees the new state.
    if (!on && m_focus && (m_focus == hwnd || isChild(hwnd, m_focus))) setFocus(nullptr);
    send(hwnd, WM_ENABLE, on ? TRUE : FALSE, 0);
    return wasDisabled;
}

bool WindowTree::selfAndAncestors(const Window& w, bool Window::*flag) const {
    // One unset flag on the way up decides: a visible button in a hidden dialog is not effectively
    // visible. The walk ends at the top-level window, or at a parent that isn't found.
    for (const Window* p = &w; p; p = p->parent ? find(p->parent) : nullptr)
        if (!(p->*flag)) return false;
    return true;
}

bool WindowTree::isEffectivelyVisible(const Window& w) const { return selfAndAncestors(w, &Window::visible); }

bool WindowTree::isEffectivelyEnabled(const Window& w) const { return selfAndAncestors(w, &Window::enabled); }

void WindowTree::setText(HWND hwnd, const std::string& text) {
    Window* w = find(hwnd);
    if (!w) return;
    w->text = text;
    if (w->isTopLevel()) m_screen.get().setTitle(hwnd, text);
}

void WindowTree::setIcon(HWND hwnd, bool big, HICON icon) {
    Window* w = find(hwnd);
    if (!w) return;
    (big ? w->iconBig : w->iconSmall) = icon;
    if (!w->isTopLevel()) return;
    IconPixels px;
    // With a null icon, or one whose pixels can't be had, the backend isn't told anything. Big and
    // small icons go through the same backend call, which isn't told which of them it gets.
    if (icon && IconArgb(icon, &px)) m_screen.get().setIcon(hwnd, px);
}

// ---- what the screen reports ---------------------------------------------------------

bool WindowTree::noteMinimized(HWND hwnd, bool minimized) {
    Window* w = find(hwnd);
    if (!w) return false;
    // Only records what the screen has already done: nothing goes back to the backend and no
    // painting is asked for.
    w->minimized = minimized;
    if (minimized)
        w->style |= WS_MINIMIZE;
    else
        w->style &= ~WS_MINIMIZE;
    return true;
}

void WindowTree::noteMoved(HWND hwnd, POINT clientOrigin) {
    Window* w = find(hwnd);
    if (!w) return;
    RECT c = clientRectScreen(*w);
    int dx = clientOrigin.x - c.left, dy = clientOrigin.y - c.top;
    // A report of the position the tree already holds ends here, without WM_MOVE or painting.
    if (!dx && !dy) return;
    // Shifts the outer rectangle by as much as the client origin moved, keeping the size: a
    // recorded origin of 104,124 reported as 204,124 moves it 100 to the right. The backend isn't
    // called, as the window is already there.
    w->rect = OffsetR(w->rect, dx, dy);
    ++m_geometry;
    send(hwnd, WM_MOVE, 0, MAKELPARAM(clientOrigin.x, clientOrigin.y));
    // Moved by the screen (a compositor places a window after it is shown,
    // and draws it there from the pixels it has): it is painted where it
    // stands now, as what a window does when it paints may depend on where
    // it is (steering confines the pointer to the window there).
    if (find(hwnd)) m_events.needsPaint(hwnd, nullptr, false);
}

void WindowTree::uncoverTopLevels(const Window& gone) {
    // The outer rectangle, since the frame hid things as well. The stacking order isn't consulted,
    // so a window that lay above the vanished one is painted too where they overlap.
    const RECT covered = windowRectScreen(gone);
    for (HWND t : m_topLevels) {
        const Window* tw = find(t);
        if (!tw || tw == &gone || !tw->visible || tw->minimized) continue;
        const RECT c = clientRectScreen(*tw);
        const RECT r = IntersectR(covered, c);
        if (IsRectEmptyR(r)) continue;
        // From screen to client coordinates: a part from 300 to 400 in a client area that starts
        // at 300 becomes 0 to 100.
        const RECT local = OffsetR(r, -c.left, -c.top);
        m_events.needsPaint(t, &local, true);
    }
}

// The client area stays where it is on the screen; the outer rectangle grows
// or shrinks around it.
//
// A frame that grows the window past the work area's top or left edge, where
// it stood inside before (a window manager that did not say beforehand which
// frame it draws, so the window was placed by its client area against the
// edge), moves it in: its caption stays on the screen.
void WindowTree::noteFrame(HWND hwnd, const FrameExtents& frame) {
    Window* w = find(hwnd);
    if (!w || !w->isTopLevel()) return;
    const RECT c = clientRectScreen(*w);
    const RECT before = w->rect;
    w->frame = frame;
    // Grows the outer rectangle from the client area by the new frame, so clientRectScreen() gives
    // the same result as before.
    w->rect = RECT{c.left - frame.left, c.top - frame.top, c.right + frame.right, c.bottom + frame.bottom};
    RECT wa = m_screen.get().workArea();
    // Without a known work area the whole screen serves instead.
    if (IsRectEmptyR(wa)) {
        const SIZE s = m_screen.get().screenSize();
        wa = RECT{0, 0, s.cx, s.cy};
    }
    // Only an edge the window was inside of before is corrected. With the work area's top at 0, a
    // window at top 0 that gains a 24 high caption lands at -24, so dy is 24 and it moves back to
    // 0. One that already stood at -10 gets dy 0.
    const LONG dx = before.left >= wa.left ? std::max<LONG>(0, wa.left - w->rect.left) : 0;
    const LONG dy = before.top >= wa.top ? std::max<LONG>(0, wa.top - w->rect.top) : 0;
    if (dx || dy) move(hwnd, w->rect.left + dx, w->rect.top + dy, 0, 0, false, false, true);
}

// ---- focus and activation --------------------------------------------------------------

HWND WindowTree::setFocus(HWND hwnd) {
    HWND old = m_focus;
    // Null is the answer to a failed call, but also when nothing had the focus before.
    if (hwnd && !find(hwnd)) return nullptr;
    if (hwnd == old) return old;
    if (hwnd) {
        const Window* w = find(hwnd);
        // A disabled window anywhere on the way up to the top level refuses the focus.
        if (!isEffectivelyEnabled(*w)) return nullptr;
        HWND top = topLevelOf(hwnd);
        if (top != m_active) setActive(top);
    }
    // Recorded before the messages, so handlers that ask already see the new focus. The
    // WM_KILLFOCUS handler may move it on or destroy the window, which is why WM_SETFOCUS is sent
    // only if hwnd still has it.
    m_focus = hwnd;
    if (old && find(old)) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && find(hwnd) && m_focus == hwnd) send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

// The program as a whole becomes active when one of its windows does after
// none was, and inactive when none is any more: every top-level window
// hears WM_ACTIVATEAPP then, and an inactive program has no keyboard focus
// (a dialog keeps its focused control, and gets it back when it is
// activated again).
HWND WindowTree::setActive(HWND hwnd) {
    HWND old = m_active;
    if (hwnd) {
        // A child handle stands for its top-level window.
        hwnd = topLevelOf(hwnd);
        if (!hwnd) return nullptr;
    }
    if (hwnd == old) return old;
    // Set before any message, so a handler that activates the same window again returns at once.
    m_active = hwnd;
    if (old && find(old)) send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    if (!hwnd) {
        tellTopLevels(WM_ACTIVATEAPP, FALSE);
        if (m_active) return old;  // a handler activated a window meanwhile
        if (HWND focus = m_focus) {
            m_focus = nullptr;
            if (find(focus)) send(focus, WM_KILLFOCUS, 0, 0);
        }
        return old;
    }
    // WM_ACTIVATEAPP goes out before WM_ACTIVATE. Its handlers may activate another window or
    // destroy this one, so both are checked again before raising.
    if (!old) tellTopLevels(WM_ACTIVATEAPP, TRUE);
    if (m_active == hwnd && find(hwnd)) {
        auto& v = m_topLevels;
        // Moving the handle to the end makes it topmost in the tree's order, in step with the
        // raise on the screen.
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
        v.push_back(hwnd);
        m_screen.get().raise(hwnd);
        send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    }
    return old;
}

void WindowTree::tellTopLevels(UINT msg, WPARAM wp) {
    const std::vector<HWND> tops = m_topLevels;  // a handler may make or destroy windows
    for (HWND t : tops)
        if (find(t)) send(t, msg, wp, 0);
}

HWND WindowTree::enabledPopupOf(HWND owner) const {
    // Walks from the back, so the topmost match is found first.
    for (auto it = m_topLevels.rbegin(); it != m_topLevels.rend(); ++it) {
        const Window* w = find(*it);
        if (w && w->owner == owner && w->visible && w->enabled && !(w->exStyle & WS_EX_TOOLWINDOW)) return *it;
    }
    return nullptr;
}

// ---- creation hooks -------------------------------------------------------------------

HHOOK WindowTree::addCreateHook(HOOKPROC proc) {
    if (!proc) return nullptr;
    HHOOK h = reinterpret_cast<HHOOK>(m_nextHook);
    m_nextHook += 4;
    // The newest goes to the front, as the chain is called from newest to oldest.
    m_createHooks.insert(m_createHooks.begin(), CreateHook{h, proc});
    return h;
}

bool WindowTree::removeCreateHook(HHOOK hook) {
    auto it =
        std::find_if(m_createHooks.begin(), m_createHooks.end(), [&](const CreateHook& c) { return c.handle == hook; });
    if (it == m_createHooks.end()) return false;
    m_createHooks.erase(it);
    return true;
}

// Runs a single hook; the rest of the chain runs only if that hook calls on with its own handle.
// With A added before B, null calls B, B's handle calls A, and A's handle gives 0.
LRESULT WindowTree::callCreateHook(HHOOK after, int code, WPARAM wp, LPARAM lp) {
    auto it = m_createHooks.begin();
    if (after) {
        it = std::find_if(m_createHooks.begin(), m_createHooks.end(),
                          [&](const CreateHook& c) { return c.handle == after; });
        // A hook that has removed itself is no longer found, so passing its handle ends the chain
        // with 0.
        if (it == m_createHooks.end()) return 0;
        ++it;
    }
    if (it == m_createHooks.end()) return 0;
    // Copied first: the hook may unhook itself.
    const CreateHook hook = *it;
    return hook.proc(code, wp, lp);
}

}  // namespace plat
