// Input on its way to becoming messages: the queue of the screen's input
// events (and the window system's own pointer placements), the key and
// button state and the pointer position as of the last message taken (what
// GetKeyState and a message's pt tell), the translation of the oldest event
// into a mouse or key message, and hit-testing.
//
// An event is translated without changing any state, so a filtered or
// non-removing look leaves everything as it was; taking it commits it (the
// pointer position, the keys, the buttons). Events that make no message
// (a key without a code, a move nobody is under) are dropped as they are
// reached.
//
// UI thread only. It reads the window tree (targets, focus) and the pointer
// (capture, confinement); it changes neither.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/window/MessageFilter.h"
#include "platform/window/Pointer.h"
#include "platform/window/WindowTree.h"

namespace plat {

class Input {
public:
    Input(const WindowTree& tree, const Pointer& pointer);

    // An event from the screen, in arrival order. Text is queued one
    // character an event, each to become a WM_CHAR whose first parameter is
    // the character's code point.
    void push(const InputEvent& ev);
    // A placement the window system made: it supersedes placements the
    // windows have not been told of yet (a screen reports where the pointer
    // is, not every stop on the way), and is never taken for the screen's
    // echo of the warp. The hand's moves are never dropped.
    void placePointer(POINT screen);
    // The message the oldest event makes, when the filter accepts it; time
    // is left for the caller to stamp. An event the filter refuses stays
    // queued (for an unfiltered look), and so does everything behind it.
    bool take(MSG* out, const MessageFilter& filter, bool remove);

    SHORT keyState(int vk) const;
    POINT cursor() const { return m_cursor; }
    void setCursor(POINT screen) { m_cursor = screen; }
    // The window whose client area is at this screen point, deepest child
    // first (a group box is passed through); null over a frame or nothing.
    HWND windowAt(POINT screen) const;
    std::size_t queued() const { return m_events.size(); }
    // Drops the queued events and lets every key and button go.
    void clear();

private:
    bool translate(const InputEvent& ev, MSG* m) const;
    void commit(const InputEvent& ev);
    UINT mouseFlags(int button, bool down) const;
    HWND deepestAt(HWND hwnd, POINT screen) const;
    // The window a mouse message goes to: the capture holder, else the
    // enabled window under the pointer.
    HWND mouseTarget(POINT screen) const;

    const WindowTree& m_tree;
    const Pointer& m_pointer;
    std::deque<InputEvent> m_events;
    POINT m_cursor{0, 0};
    std::uint8_t m_keys[256]{};
    bool m_buttons[4]{};
};

}  // namespace plat
