// The display backend on a real X11 screen, through SDL 2 (X11 video driver).
//
// Implements: one SDL window per top-level window, placed so its client area
// stands at the requested screen rectangle, fixed size, titled (UTF-8) and
// with an icon; a software surface that is SDL's own window framebuffer
// (XRGB8888/ARGB8888, otherwise a private buffer converted on present),
// presented by dirty rectangles; exposed areas put back from the surface at
// once and reported; global pointer warp; capture and confinement through
// one X pointer grab (confined to any screen rectangle, the frame included,
// re-taken when SDL or the window manager breaks it); a hidden cursor also
// during the grab; keyboard scancodes to virtual-key codes with Num Lock;
// close, minimise, restore and move events; where the keyboard focus is
// (read from the server at every focus event, another client's keyboard
// grab counting as the focus gone), and on bare X a click into a window
// giving it the focus; screen and work area; the window manager's frame
// extents (asked before a window is first shown, followed as they change)
// and keyboard move where one runs, followed until its grab ends; what each window
// is for the window manager (Motif hints, window type, transient owner,
// modal state, fixed size, legacy WM_NAME text) derived from its styles; game
// controllers (SdlGamepads: hot-plug, their sticks and buttons, their device
// nodes in the wait); a wait for
// input that keeps sub-millisecond deadlines (ppoll on the X connection and
// the eventfd that wake() writes: the one way other threads stop a wait;
// SDL pumped only when the connection has something); every event taken from
// SDL as it is made, so a flood of input never overflows SDL's own queue, and
// key releases in a deep X queue kept out of SDL's per-release look-ahead;
// the screen's integer scale (ScreenScale: PELMORA_SCALE, GDK_SCALE,
// Xft.dpi), every coordinate mapped between logical and screen pixels here
// and every surface scale times its client area.
//
// Once the X connection is lost (X11Services::stopOnLostDisplay asks
// for the program's stop then), every call returns at once without SDL or
// the server: windows are forgotten, presents dropped, the pointer stays
// where it was, pumpEvents waits only for wake() or its deadline, and the
// destructor leaves SDL's video as it is.
//
// Text input while the window system asks for it: SDL's text events (the
// keyboard layout's characters and what an input method composes; Left Alt
// held marks them typed with Alt).
//
// Does not: draw decorations (the window manager does, or nobody does);
// resize interactively; show an input method's composition in progress;
// mouse wheel; several monitors (display 0 is the screen); hide the cursor
// over other clients' windows while no grab is held (X has no call for that
// without XFixes); see moves the pointer makes by another program's warp
// while no grab is held (X reports warps only as core events, and SDL takes
// pointer motion over its windows as XInput 2 events).
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/Backend.h"
#include "platform/display/sdl/SdlGamepads.h"
#include "platform/display/sdl/X11Services.h"

struct SDL_Window;
union SDL_Event;

namespace plat {

class SdlBackend final : public Backend {
public:
    // Initialises SDL's video subsystem on X11. Null, with SDL's reason in
    // *error, when no display can be opened. One at a time per process: SDL's
    // event queue is process-wide.
    static std::unique_ptr<SdlBackend> open(std::string* error);
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    // The X window of a top-level (0 for an unknown handle), for tests and
    // diagnostics that look at the real screen.
    unsigned long nativeWindow(HWND hwnd) const;

    SIZE screenSize() const override;
    int scale() const override;
    void fitScale(SIZE outer) override;
    RECT workArea() const override;
    FrameExtents frameExtents(DWORD style, DWORD exStyle) const override;
    bool createTopLevel(HWND hwnd, const TopLevelDesc& desc) override;
    void destroyTopLevel(HWND hwnd) override;
    void setTitle(HWND hwnd, const std::string& utf8) override;
    void setIcon(HWND hwnd, const IconPixels& icon) override;
    void moveTopLevel(HWND hwnd, const RECT& client) override;
    void showTopLevel(HWND hwnd, bool visible) override;
    void setMinimized(HWND hwnd, bool minimized) override;
    void raise(HWND hwnd) override;
    bool beginKeyboardMove(HWND hwnd) override;
    KeyboardMoveState keyboardMoveState(HWND hwnd) const override;
    Surface* surface(HWND hwnd) override;
    void present(HWND hwnd) override;
    void warpPointer(POINT screen) override;
    POINT pointerPosition() const override;
    void confinePointer(const RECT* screen) override;
    void setCursorVisible(bool visible) override;
    void capturePointer(HWND topLevel) override;
    void pumpEvents(Clock::time_point deadline, const std::function<void(const InputEvent&)>& sink) override;
    void wake() override;
    bool setTextInput(bool on) override;

private:
    struct TopLevel;
    SdlBackend();
    bool start(std::string* error);

    TopLevel* find(HWND hwnd) const;
    TopLevel* findBySdlId(unsigned id) const;
    TopLevel* findByXWindow(unsigned long xid) const;
    TopLevel* findByFrame(unsigned long xid) const;
    // Take SDL's (possibly new) framebuffer, keeping the pixels drawn so far.
    bool refreshSurface(TopLevel& t);
    void pushRects(TopLevel& t, const RECT* rects, int count);
    void updateMapping(TopLevel& t);
    // Where a top-level window stands now, asked of the server; fills *out
    // with the move when that is news.
    bool followMove(TopLevel& t, InputEvent* out);
    // A move of ours that the window manager neither carried out nor
    // answered within kMoveAnswerBound (sway puts a floating X window back
    // without a word): the window is where the server says it is.
    void settleMoves(const std::function<void(const InputEvent&)>& sink);
    static constexpr std::chrono::milliseconds kMoveAnswerBound{300};
    // One event SDL queued, taken at once by the event filter (SDL's own
    // queue holds 65,535 events and drops the rest; a key flood read in one
    // pump makes more). The raw X event is decoded then, while it lives.
    struct Taken;
    static int collect(void* self, SDL_Event* ev);
    void take(SDL_Event* ev);
    // Translate one SDL event into what the window system wants to hear.
    void dispatch(const Taken& taken, std::vector<InputEvent>& ready);
    void dispatchText(const Taken& taken, std::vector<InputEvent>& ready);
    // Something for a pump: SDL's queue holds events, or the X connection
    // has some read or (askSocket) waiting on the socket.
    bool inputWaiting(bool askSocket);
    enum class Wait { Input, Woken, Timeout };
    // Waits for the X connection, wake() or the deadline.
    Wait waitForInput(Clock::time_point deadline);
    // SDL_PumpEvents once and every event it queued handed to the sink;
    // true when the sink got something.
    bool pumpOnce(const std::function<void(const InputEvent&)>& sink);
    WmManners mannersFor(DWORD style, DWORD exStyle, HWND owner) const;
    // A focus event on one of our windows: another client's keyboard grab
    // may have begun or ended (a keyboard move handed to the window manager
    // with it), and the server is asked where the focus is now; a change of
    // the window of ours that has it is reported.
    void followFocus(const X11Input& in, std::vector<InputEvent>& ready);
    TopLevel* focusedTopLevel() const;
    // SDL's account of display 0's size. It changes only while SDL handles
    // the server's events, so it is asked once a pump and kept: the pointer
    // asks for the size at every placement and every move.
    SIZE askScreenSize() const;
    // The mapping between logical and screen pixels, and the screen's own
    // work area and frames in screen pixels.
    RECT toScreen(const RECT& logical) const;
    POINT toLogical(POINT screen) const;
    FrameExtents toLogical(const FrameExtents& screen) const;
    RECT screenWorkArea() const;
    FrameExtents screenFrameExtents(DWORD style, DWORD exStyle) const;

    // The X connection was lost: nothing may reach SDL's video any more.
    bool gone() const;

    SDL_Window* m_anchor = nullptr;
    std::unique_ptr<X11Services> m_x11;
    std::unique_ptr<SdlGamepads> m_pads;  // null: no controllers here
    std::map<HWND, std::unique_ptr<TopLevel>> m_windows;
    std::vector<InputEvent> m_ready;
    std::vector<Taken> m_taken;
    // The key code of the raw key event SDL handed on just before its key
    // event (0: none), what each key code meant when it went down, and the
    // keys held as the raw events tell (SDL's own account misses the
    // releases marked out of its way).
    unsigned m_lastKeycode = 0;
    std::map<unsigned, UINT> m_vkByKeycode;
    std::set<unsigned> m_held;
    HWND m_capture = nullptr;
    // The pointer where it was last seen or put.
    mutable POINT m_pointer{};
    // The window of ours with the keyboard focus as last reported (null:
    // none), and whether another client's keyboard grab holds the keyboard
    // (a window manager's switcher, menu or keyboard move).
    HWND m_focused = nullptr;
    bool m_keyboardTaken = false;
    // The keyboard move last handed to the window manager: when, and
    // whether its keyboard grab has been seen and has ended. It is refused
    // when the window manager has not taken the keyboard within
    // kWmMoveTakeBound.
    struct WmMove {
        HWND hwnd = nullptr;
        Clock::time_point askedAt{};
        bool taken = false;
        bool ended = false;
    };
    std::optional<WmMove> m_wmMove;
    static constexpr std::chrono::milliseconds kWmMoveTakeBound{500};
    bool m_lastKeyNumLock = false;
    int m_wakeFd = -1;
    bool m_videoInitialised = false;
    // The X request serial when the connection was last read dry, by a pump
    // or by a look that flushed and read.
    unsigned long m_pumpedSerial = 0;
    Clock::time_point m_lastSdlPump{};
    SIZE m_screenSize{0, 0};  // screen pixels
    int m_scale = 1;
    std::string m_scaleFrom;  // the setting the scale came from, for messages
    static constexpr std::chrono::milliseconds kSdlDuty{5000};
    static constexpr std::chrono::milliseconds kSdlDutyEarly{1000};
    // What the window manager answered per frame-relevant style, so the
    // wait for its answer is paid once per kind of window.
    mutable std::map<std::pair<DWORD, DWORD>, FrameExtents> m_frameCache;
};

}  // namespace plat
