// The window system's front: it owns the parts, wires them to each other and
// to the display backend, and writes the message loop's order once
// (getMessage). Each part keeps its own state and states its own contract:
//
//   MessageQueue  posted messages, the quit flag, the lock, the wake
//   Input         input events, keys, buttons, translation, hit-testing
//   Pointer       position, confinement, show count, capture
//   TimerQueue    window and thread timers
//   PaintTracker  update regions, WM_PAINT, device contexts, presents
//   WindowTree    windows, classes, focus and activation, creation hooks
//   MenuTable     system menus and the menu runner
//   GamepadInput  game controllers: steering letters, button bytes
//
// The state is authoritative; the backend only mirrors it to a screen and
// feeds input back.
//
// Threads: the UI thread, the one that set the backend (plat::Start), calls
// everything here. Other threads call only queue().post(), queue().postQuit()
// (through PostMessageA and PostQuitMessage); they never touch another part.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/window/BackendSlot.h"
#include "platform/window/GamepadInput.h"
#include "platform/window/Input.h"
#include "platform/window/MenuTable.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/PaintTracker.h"
#include "platform/window/Pointer.h"
#include "platform/window/TimerQueue.h"
#include "platform/window/WindowTree.h"

namespace plat {

class WindowSystem : private WindowTree::Events {
public:
    static WindowSystem& instance();

    // Replaces the backend; windows made on the old one must be gone. The
    // calling thread becomes the UI thread. The queue's wake moves to the new
    // backend before the old one is destroyed, so a thread posting meanwhile
    // never wakes a destroyed backend. plat::Start is the one caller outside
    // tests.
    void setBackend(std::unique_ptr<Backend> backend);
    // The backend set, or (before one is set) a null backend that refuses
    // every window: nothing here ever opens a display by itself.
    Backend& backend() { return m_screen.get(); }
    bool hasBackend() const { return m_screen.isSet(); }
    // Destroys every window, timer and menu, empties the queues and resets
    // the pointer state: a clean slate for the next test. Keeps the backend.
    void reset();
    // reset(), then drops the backend (plat::Stop).
    void shutdown();

    MessageQueue& queue() { return m_queue; }
    WindowTree& tree() { return m_tree; }
    Input& input() { return m_input; }
    Pointer& pointer() { return m_pointer; }
    TimerQueue& timers() { return m_timers; }
    PaintTracker& paint() { return m_paint; }
    MenuTable& menus() { return m_menus; }
    GamepadInput& gamepads() { return m_gamepads; }

    // The loop's one order: posted messages, then quit, then input (the
    // game controllers' after the rest), then WM_PAINT, then timers; pixels are presented whenever no window waits
    // for WM_PAINT, and input is let in at least every millisecond while
    // messages keep coming. wait false: peek. remove false: leave the
    // message in place.
    bool getMessage(MSG* out, HWND filter, UINT min, UINT max, bool wait, bool remove);
    bool waitMessage();
    DWORD messageTime() const { return m_messageTime; }

    // Moves the pointer, measured from where the screen says it is now, not
    // from where the queue has got to.
    bool setCursorPos(POINT p);
    // Opens hwnd's system menu at a screen point (after WM_INITMENUPOPUP to
    // hwnd) and sends the chosen command as WM_SYSCOMMAND; nothing when it
    // has no system menu.
    void openSystemMenu(HWND hwnd, POINT screen);
    // The window's system menu (GetSystemMenu): null unless it is a
    // top-level window with WS_SYSMENU.
    HMENU systemMenu(HWND hwnd, bool revert);

    // Milliseconds since the window system began (GetTickCount).
    DWORD now() const;

    // Typed text for a window that takes it (an edit box with the focus):
    // the screen's text input is on while one window wants it, and goes off
    // when that window lets go or is destroyed.
    void wantTextInput(HWND hwnd, bool on);
    // Whether typed characters come from the screen now (as WM_CHAR from
    // its Text events): TranslateMessage then makes WM_CHAR only of the
    // keys that type control characters.
    bool textFromScreen() const { return m_textOwner && m_screenText; }

private:
    WindowSystem();

    // WindowTree::Events
    void handleAdded(HWND hwnd) override;
    void handleRemoved(HWND hwnd) override;
    void destroying(HWND hwnd) override;
    void forgetting(HWND hwnd) override;
    void lastTopLevelGone() override;
    void needsPaint(HWND hwnd, const RECT* clientRect, bool erase) override;

    MessageFilter filterFor(HWND window, UINT min, UINT max) const;
    void pump(Clock::time_point deadline);
    void poll();
    // No posted message, quit, input, paint or timer due at `now`, whatever
    // filter.
    bool nothingToTake(Clock::time_point now) const;
    DWORD tickAt(Clock::time_point t) const;
    void accept(const InputEvent& ev);
    void activate(const InputEvent& change);

    MessageQueue m_queue;
    BackendSlot m_screen;
    WindowTree m_tree;
    Pointer m_pointer;
    Input m_input;
    TimerQueue m_timers;
    PaintTracker m_paint;
    MenuTable m_menus;
    GamepadInput m_gamepads;
    Clock::time_point m_lastPoll{};
    Clock::time_point m_lastPresent{};
    static constexpr std::chrono::milliseconds kPresentEvery{10};
    DWORD m_messageTime = 0;
    // While setCursorPos places the pointer: the windows' geometry its point
    // was reckoned for.
    std::optional<std::uint64_t> m_placedFor;
    Clock::time_point m_epoch;
    HWND m_textOwner = nullptr;
    bool m_screenText = false;
};

}  // namespace plat
