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
    // The oldest event when it is a change of the keyboard focus (FocusIn,
    // FocusOut), taken out: the window system changes the activation there,
    // so that the input before it is handled as it was meant, and the input
    // after it as the new activation has it.
    bool takeActivation(InputEvent* out);
    bool activationNext() const;
    // A placement the window system made, for the windows as they stood at
    // `geometry` (WindowTree::geometry): it supersedes placements the
    // windows have not been told of yet (a screen reports where the pointer
    // is, not every stop on the way), and is never taken for the screen's
    // echo of the warp. The hand's moves are dropped only as placements
    // are: when a window has moved or changed size between the move and its
    // message, whose client position would then tell the window's move,
    // not the hand's.
    void placePointer(POINT screen, std::uint64_t geometry);
    // The message the oldest event makes, when the filter accepts it; time
    // is left for the caller to stamp. An event the filter refuses stays
    // queued (for an unfiltered look), and so does everything behind it; a
    // focus change stops the take too (takeActivation's).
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
    struct Queued {
        InputEvent ev;
        std::uint64_t geometry = 0;  // the windows' geometry when it came
    };
    bool translate(const Queued& q, MSG* m) const;
    void commit(const InputEvent& ev);
    UINT mouseFlags(int button, bool down) const;
    HWND deepestAt(HWND hwnd, POINT screen) const;
    // The window a mouse message goes to: the capture holder, else the
    // window under the pointer; none when that window is disabled.
    HWND mouseTarget(POINT screen) const;

    const WindowTree& m_tree;
    const Pointer& m_pointer;
    std::deque<Queued> m_events;
    POINT m_cursor{0, 0};
    std::uint8_t m_keys[256]{};
    bool m_buttons[4]{};
};

}  // namespace plat
