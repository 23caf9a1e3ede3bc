// The pointer as the window system keeps it: where it is (as of the newest
// screen input or placement: GetCursorPos), the confinement rectangle, the
// cursor's show count and the window holding the mouse capture. Each change
// is mirrored to the backend.
//
// While neither capture nor confinement holds it, a screen need not report
// the pointer's moves outside the program's windows (another program's
// warp, the hand over another window): taking either reads where the
// pointer really is first.
//
// A placement (SetCursorPos, or a confinement that moves the pointer inside)
// must reach the windows as a pointer move like the hand's: the pointer hands
// each one to the `Placed` sink it was made with (WindowSystem: the input
// queue) after moving the real pointer there.
//
// UI thread only. Failure: setCapture() of a handle that is no window, and
// confine() to a rectangle that misses the screen, change nothing.
#pragma once

#include <functional>
#include <optional>

#include "platform/window/BackendSlot.h"
#include "platform/window/WindowTree.h"

namespace plat {

class Pointer {
public:
    using Placed = std::function<void(POINT screen)>;

    Pointer(WindowTree& tree, BackendSlot& screen, Placed placed);

    // ---- capture -----------------------------------------------------------------
    // Answers the previous holder, which gets WM_CAPTURECHANGED.
    HWND setCapture(HWND hwnd);
    HWND capture() const { return m_capture; }
    bool releaseCapture();

    // ---- position and confinement ---------------------------------------------------
    POINT position() const { return m_latest; }
    // Moves the pointer (held inside the screen and the confinement).
    void place(POINT screen);
    // The screen reports the pointer here. False when, once held inside the
    // confinement, that is where it already is: the echo of a placement, or
    // no motion at all.
    bool track(POINT screen);
    // Null lifts the confinement. A pointer outside the new rectangle is
    // placed inside it.
    bool confine(const RECT* screen);
    std::optional<RECT> confinement() const { return m_clip; }
    // The point held inside the screen and the confinement.
    POINT clamp(POINT screen) const;

    // ---- cursor -----------------------------------------------------------------------
    // Counts up or down; the cursor shows while the count is 0 or more.
    // Answers the new count.
    int show(bool show);
    int showCount() const { return m_showCount; }

    // ---- lifetime ------------------------------------------------------------------
    // The window is gone: it holds the capture no longer (nobody is told).
    void forget(HWND hwnd);
    // The last top-level window is gone: nothing is left that could own the
    // capture, the confinement or the hiding; the pointer is given back.
    void releaseAll();
    // A clean slate for a new backend or a reset: the backend's pointer,
    // no capture, no confinement, count 0.
    void reset();
    // Takes the backend's pointer position as the position now.
    void resync();

private:
    WindowTree& m_tree;
    BackendSlot& m_screen;
    Placed m_placed;
    HWND m_capture = nullptr;
    POINT m_latest{0, 0};
    std::optional<RECT> m_clip;
    int m_showCount = 0;
};

}  // namespace plat
