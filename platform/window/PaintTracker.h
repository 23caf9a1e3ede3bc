// Paint bookkeeping: each window's update region (kept as its bounding
// rectangle, with whether the background is to be erased), the WM_PAINT a
// look makes when nothing else waits, the device contexts handed out for
// windows, and the present of every drawn top-level surface once a paint
// batch is over.
//
// Children are invalidated with their parent unless it has WS_CLIPCHILDREN.
// A WM_PAINT goes to the first visible window with an update region, top
// levels bottom first, a parent before its children.
//
// UI thread only. Failure: calls on a handle that is no window do nothing
// (null, 0, false).
#pragma once

#include <cstdint>
#include <map>

#include "platform/window/BackendSlot.h"
#include "platform/window/MessageFilter.h"
#include "platform/window/WindowTree.h"

namespace plat {

class PaintTracker {
public:
    PaintTracker(WindowTree& tree, BackendSlot& screen);

    // Null hwnd: every top-level window. Null rect: the whole client area.
    void invalidate(HWND hwnd, const RECT* clientRect, bool erase);
    // Null rect, or one that covers the update region, validates it; a
    // partial one leaves the region as it is.
    void validate(HWND hwnd, const RECT* clientRect);
    bool hasUpdate(HWND hwnd) const { return m_regions.count(hwnd) != 0; }

    // Takes the update region; sends WM_ERASEBKGND when it asks for erasing.
    HDC beginPaint(HWND hwnd, PAINTSTRUCT* ps);
    void endPaint(HWND hwnd, const PAINTSTRUCT* ps);
    HDC getDC(HWND hwnd);
    int releaseDC(HWND hwnd, HDC hdc);
    // Sends WM_PAINT now to the window and its visible descendants that
    // have an update region.
    bool updateNow(HWND hwnd);

    // The WM_PAINT the filter accepts, if a window waits for one (hwnd and
    // message only: the caller stamps time and pt).
    bool take(MSG* out, const MessageFilter& filter) const;
    // Whether a visible window waits for WM_PAINT.
    bool pending() const;
    // Presents every top-level surface with dirty rectangles; false when
    // none had any.
    bool presentAll();

    // The window is gone: its update region and device contexts go.
    void forget(HWND hwnd);

private:
    struct Region {
        RECT rect{};  // client coordinates
        bool erase = false;
    };

    void invalidateTree(const Window& w, const RECT& clientRect, bool erase);
    bool firstDirty(HWND hwnd, const MessageFilter* filter, HWND* found) const;
    HDC makeDC(const Window& w, const RECT* clientClip);

    WindowTree& m_tree;
    BackendSlot& m_screen;
    std::map<HWND, Region> m_regions;
    // pending()'s last answer, good while m_pendingKnown and the tree's
    // shape is still m_pendingShape.
    mutable bool m_pendingKnown = false;
    mutable bool m_pending = false;
    mutable std::uint64_t m_pendingShape = 0;
    std::map<HDC, HWND> m_dcs;
};

}  // namespace plat
