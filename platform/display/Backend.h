// The one interface between the window system and a real (or simulated)
// screen. The window system (platform/window) owns all window state: the
// tree, rectangles, focus, capture holder, cursor position, confinement and
// show-counter. A backend only mirrors that state to a screen and turns the
// screen's input into InputEvents.
//
// Every method is called on the UI thread, except wake(), which only other
// threads call. Coordinates are logical screen pixels unless a name says
// otherwise: at scale s the backend maps them to the screen's own pixels at
// its edge (positions in, placements, warps and confinement out), and a
// window's surface is s times its client area each way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gdi/Surface.h"
#include "platform/base/WinTypes.h"

namespace plat {

using Clock = std::chrono::steady_clock;

// Decoration a window manager puts around a top-level window's client area.
struct FrameExtents {
    int left = 0;
    int top = 0;  // caption bar included
    int right = 0;
    int bottom = 0;
};

struct TopLevelDesc {
    std::string titleUtf8;
    RECT client{};  // client area in screen coordinates
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND owner = nullptr;  // the owning top-level window, or null
    bool visible = false;
};

enum class InputType {
    MouseMove,   // pos: pointer in screen coordinates
    ButtonDown,  // button: 1 left, 2 right, 3 middle
    ButtonUp,
    KeyDown,  // vk; repeat true for an auto-repeat
    KeyUp,
    CloseRequest,  // the window manager's close button
    Exposed,       // the screen lost the window's pixels; repaint rect (client coordinates)
    Minimized,
    Restored,
    Moved,         // the window manager moved the window; pos: new client origin
    FocusIn,       // the keyboard focus is on this window of ours now
    FocusOut,      // the keyboard focus left every window of ours (another
                   // program's window has it, nobody has it, or another
                   // program holds the keyboard); window: the one that had it
    FrameChanged,  // the window manager framed the window anew; frame: its extents now
    Text,          // text typed while text input is on; text: UTF-8, alt: typed with Alt held
    // Game controllers, whichever window is active (window null): pad is
    // the controller's number while it is connected.
    PadAdded,  // text: its name, as the device gives it
    PadRemoved,
    PadAxis,        // axis: a PadAxis; value: -32768..32767 (a trigger 0..32767)
    PadButtonDown,  // button: a PadButton
    PadButtonUp,
};

struct InputEvent {
    InputType type = InputType::MouseMove;
    HWND window = nullptr;  // the top-level the event belongs to, or null
    POINT pos{};
    int button = 0;
    UINT vk = 0;
    bool repeat = false;
    bool alt = false;  // Alt held (a key-down then is a system key)
    RECT rect{};
    FrameExtents frame;
    int pad = 0;
    int axis = 0;
    int value = 0;
    std::string text;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Screen. Never fail; a backend without a screen reports its simulated one.
    virtual SIZE screenSize() const = 0;
    // Screen pixels per logical pixel, each way: an integer, at least 1.
    virtual int scale() const = 0;
    // A top-level window of `outer` logical pixels (its frame included) is
    // about to be placed. While no top-level window exists, a scale at which
    // it would not fit the work area drops to the largest at which it does,
    // and standard error says so in one line. Otherwise nothing changes.
    virtual void fitScale(SIZE outer) = 0;
    virtual RECT workArea() const = 0;
    // Decoration the window manager will put around a top-level window of
    // this style, asked before such a window is first shown (it may wait a
    // bounded time for the window manager's answer). Zero where no window
    // manager decorates windows. Later changes arrive as FrameChanged.
    virtual FrameExtents frameExtents(DWORD style, DWORD exStyle) const = 0;

    // Top-level windows. create returns false (with a reason on stderr) when
    // the screen refuses; the window system then fails the window's creation.
    virtual bool createTopLevel(HWND hwnd, const TopLevelDesc& desc) = 0;
    virtual void destroyTopLevel(HWND hwnd) = 0;
    virtual void setTitle(HWND hwnd, const std::string& utf8) = 0;
    virtual void setIcon(HWND hwnd, const IconPixels& icon) = 0;
    virtual void moveTopLevel(HWND hwnd, const RECT& client) = 0;
    virtual void showTopLevel(HWND hwnd, bool visible) = 0;
    virtual void setMinimized(HWND hwnd, bool minimized) = 0;
    virtual void raise(HWND hwnd) = 0;
    // Hands a move of the top-level window to the window manager, as its
    // own keyboard move (the arrow keys move the window, Enter ends the
    // move, Escape cancels it). False where no window manager takes such a
    // request: the window system then moves the window itself.
    virtual bool beginKeyboardMove(HWND hwnd) = 0;
    // Where the move beginKeyboardMove last handed over stands: Running
    // while the window manager holds the keyboard for it, or has not yet
    // had a moment to take it; Ended once it let go (and for a window
    // nothing was handed over for); Refused when it never took the
    // keyboard in that moment (the window system then moves the window
    // itself).
    enum class KeyboardMoveState { Running, Ended, Refused };
    virtual KeyboardMoveState keyboardMoveState(HWND hwnd) const = 0;

    // The client-sized surface of a top-level window; valid until the window
    // is destroyed. Null for an unknown handle.
    virtual Surface* surface(HWND hwnd) = 0;
    // Show the surface's dirty rectangles on the screen and clear them. The
    // window system calls it after every paint batch (whenever no window
    // waits for WM_PAINT and something was drawn), busy queue or not.
    virtual void present(HWND hwnd) = 0;

    // Pointer. The window system has already clamped the position to its
    // confinement rectangle; the backend moves the real pointer there.
    virtual void warpPointer(POINT screen) = 0;
    virtual POINT pointerPosition() const = 0;
    // Confine the real pointer to a screen rectangle; null lifts confinement.
    virtual void confinePointer(const RECT* screen) = 0;
    virtual void setCursorVisible(bool visible) = 0;
    // Route all pointer input to this top-level, wherever the pointer is;
    // null releases.
    virtual void capturePointer(HWND topLevel) = 0;

    // Text input: while on, what the operator types comes as Text events
    // as the keyboard layout and any input method make it, each after the
    // KeyDown of the key that typed it; keys still come as KeyDown and
    // KeyUp. Off at first. Answers whether the screen delivers text: where
    // it does not, the window system makes characters from the key codes
    // itself.
    virtual bool setTextInput(bool on) = 0;

    // Wait for input until the deadline (Clock::time_point::max() waits
    // without bound, a past deadline only polls), then hand every pending
    // event to sink in order. Returns when at least one event was delivered,
    // the deadline passed, or wake() was called.
    virtual void pumpEvents(Clock::time_point deadline, const std::function<void(const InputEvent&)>& sink) = 0;
    // Called from threads other than the UI thread only (the UI thread is
    // never blocked when it changes the queue itself): make a pumpEvents in
    // progress, or the next one, return soon. The one wake mechanism a
    // backend has; never blocks, never fails.
    virtual void wake() = 0;
};

// The backend the program uses: SdlBackend on the X display DISPLAY names.
// Null when it cannot be opened, with the reason in *reason (it names
// DISPLAY and what went wrong); nothing is printed, the caller decides.
// Tests that want no screen make a MemoryBackend themselves. Defined in
// display/DefaultBackend.cpp.
std::unique_ptr<Backend> OpenDisplayBackend(std::string* reason);

}  // namespace plat
