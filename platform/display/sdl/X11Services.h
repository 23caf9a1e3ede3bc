// The X11 calls SdlBackend needs and SDL has no API for: the one active
// pointer grab (capture and confinement share it), the pointer position
// read from the server, the window manager's capabilities, and decoding the
// raw X events SDL hands on as SDL_SYSWMEVENT.
//
// It uses SDL's own X connection, so the grab and the events belong to the
// same client as SDL's windows. It keeps no X types in this header because
// the X headers define macros (FocusIn, None, ...) that collide with ours.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/display/Backend.h"

struct SDL_Window;
struct SDL_SysWMmsg;

namespace plat {

// What a top-level window tells the window manager about itself, derived
// from its window styles by the backend.
struct WmManners {
    bool decorated = false;  // caption bar and frame
    bool closeBox = false;   // close button and title-bar menu
    bool minimizeBox = false;
    bool maximizeBox = false;
    bool sizable = false;  // otherwise min = max = the client size
    bool dialog = false;   // an owned window: _NET_WM_WINDOW_TYPE_DIALOG
    bool modal = false;    // blocks its owner: _NET_WM_STATE_MODAL
    bool skipTaskbar = false;
    bool utility = false;
    bool above = false;
    unsigned long transientFor = 0;  // the owner's X window, 0 for none
};

// One raw X event, reduced to what the backend uses.
struct X11Input {
    // Placed: the window was moved, resized or reparented, or the window
    // manager says (synthetically) that it stands elsewhere now.
    // KeyReleaseMark: a key release that markQueuedKeyReleases took out of
    // SDL's way.
    // Focus: the keyboard focus came to or left the window.
    enum class Kind {
        Ignored,
        Motion,
        ButtonDown,
        ButtonUp,
        Exposure,
        Key,
        KeyReleaseMark,
        CrossingUngrab,
        FrameExtents,
        Placed,
        Focus
    };
    // Focus: how it came about. Grab / Ungrab: another client's keyboard
    // grab began / ended; WhileGrabbed: a focus change while one holds.
    enum class FocusMode { Normal, Grab, Ungrab, WhileGrabbed };
    Kind kind = Kind::Ignored;
    unsigned long window = 0;                 // X window the event was reported on
    unsigned long subwindow = 0;              // Motion, buttons: the child of that window holding the pointer
    POINT root{};                             // pointer in screen coordinates (Motion, buttons)
    int button = 0;                           // X numbering: 1 left, 2 middle, 3 right
    RECT rect{};                              // Expose: window coordinates
    bool numLock = false;                     // Key: Num Lock was on at the key event
    unsigned keycode = 0;                     // Key, KeyReleaseMark: the X key code
    bool release = false;                     // Key: a release
    bool alt = false;                         // KeyReleaseMark: Alt was held
    bool autoRepeat = false;                  // KeyReleaseMark: a press of the same key follows at once
    FrameExtents frame;                       // FrameExtents: the window's new _NET_FRAME_EXTENTS
    bool reparented = false;                  // Placed: the window was put into another one
    FocusMode focusMode = FocusMode::Normal;  // Focus
    bool focusFollowsPointer = false;         // Focus: only the pointer's window under PointerRoot focus
};

class X11Services {
public:
    // Takes the X display from any SDL window (the backend's anchor window);
    // its loss from now on is survived (stopOnLostDisplay). Null, with
    // the reason in *error, when SDL does not run on X11.
    static std::unique_ptr<X11Services> attach(SDL_Window* anyWindow, std::string* error);
    // A connection to the X server DISPLAY names, to be held until SDL has
    // made its own: a server with no other client resets when its last
    // client leaves, and would drop SDL's connection in that reset. Null,
    // with the reason in *error, when the server accepts no connection.
    static std::shared_ptr<void> probe(std::string* error);
    ~X11Services();
    X11Services(const X11Services&) = delete;
    X11Services& operator=(const X11Services&) = delete;

    static unsigned long windowId(SDL_Window* window);

    // From now on a lost X connection (server gone, socket closed) is told
    // with one line naming the display on standard error. The loss of the
    // connection attach() took asks for the program's orderly stop with
    // status 1 (StopSignals::requestStop) and Xlib returns to its caller:
    // from then on lost() is true and nothing may touch SDL's video or the
    // connection again (SDL would wait for events that never come). The
    // loss of any other connection of the process ends it at once with
    // status 1: Xlib would call exit(), whose static destructors then talk
    // to the dead server and spin. Process-wide (Xlib keeps one such
    // handler); call it once SDL is up.
    static void stopOnLostDisplay();
    // Whether the connection attach() took was lost. Any thread.
    static bool lost();
    // SDL_PumpEvents, left at once if the connection is lost while SDL
    // reads it (SDL's code would go on with the replies it did not get);
    // false when the connection was lost. UI thread.
    static bool pumpSdl();
    // Held by every callback of ours that SDL calls while it pumps: a loss
    // found inside one leaves SDL only once the callback has returned...
    struct OwnCode {
        OwnCode();
        ~OwnCode();
        OwnCode(const OwnCode&) = delete;
        OwnCode& operator=(const OwnCode&) = delete;
    };
    // ...through this, the callback's last call, from a frame that holds
    // no object of ours.
    static void leaveSdlIfLost();

    int connectionFd() const;
    // Events already read from the connection but not yet handed to SDL
    // (flushes, and reads what the server has sent).
    bool hasQueuedEvents();
    // Events read from the connection and not yet taken (no I/O).
    bool queuedAlready() const;
    // SDL looks, for every key release it reads, through the whole client
    // queue for a press that would make it an autorepeat: with thousands of
    // keys queued (a flood from a key-injecting program) that is quadratic
    // and holds the loop for minutes. While the queue is deep, this turns
    // every release in it into a message SDL hands on untouched (decoded as
    // KeyReleaseMark), in one pass, each flagged when the press right behind
    // it makes it an autorepeat; order stays. Call it before SDL reads the
    // queue, and whenever SDL is about to handle a release.
    void markQueuedKeyReleases();
    // The serial the next request will carry: unchanged, no request was
    // made (and no reply read) in between.
    unsigned long requestSerial() const;

    POINT pointerPosition() const;
    // The resource-manager text of the root window (RESOURCE_MANAGER, as
    // xrdb and desktops set it: "Xft.dpi:\t192" lines), empty without one.
    std::string resources() const;
    // The window that has the keyboard focus; 0 for none and for
    // PointerRoot (the focus follows the pointer).
    unsigned long inputFocus() const;
    // The windows a window manager put a window into (its frame, and any
    // window around that), below the root, inner first; from now on their
    // moves arrive as Placed events naming them. Empty without any.
    std::vector<unsigned long> watchFrames(unsigned long window);
    // Where a window's own top-left pixel stands on the screen; empty when
    // the window is gone.
    std::optional<POINT> windowOrigin(unsigned long window) const;
    X11Input decode(const SDL_SysWMmsg& msg) const;

    // The pointer grab, wanted while capture or confinement is on. While it
    // is held every pointer event arrives as a core event on the root window.
    // confine keeps the pointer inside the screen rectangle.
    void setCapture(bool on);
    void setConfine(const RECT* screen);
    void setCursorHidden(bool hidden);
    // SDL drops every pointer grab of its client when its windows' focus
    // changes; the backend calls this when that may have happened.
    void grabMayBeLost() { m_needGrab = true; }
    // Issue the wanted grab if it isn't held. Throttled; false while a wanted
    // grab could not be taken (another client holds one, or the rectangle is
    // off screen).
    bool applyGrab();

    // Window manager.
    bool windowManagerRunning() const;
    bool wmSupports(const char* atomName) const;
    bool beginKeyboardMove(unsigned long window);
    // Writes the window-manager hints of an unmapped (or mapped) window:
    // Motif decorations and functions, window type, WM_TRANSIENT_FOR, the
    // initial _NET_WM_STATE, and WM_NORMAL_HINTS placing the client area
    // itself at `client` (static gravity: the frame goes around it). SDL
    // writes some of these too; call after every SDL call that does.
    void describeWindow(unsigned long window, const WmManners& manners, const RECT& client);
    // Moves a window's client area to a screen point (static gravity, as
    // describeWindow asked for).
    void moveWindow(unsigned long window, POINT client);
    // WM_NAME as text the ICCCM allows: Latin-1 as STRING when every
    // character is representable, else COMPOUND_TEXT. _NET_WM_NAME is SDL's.
    void setLegacyName(unsigned long window, const std::string& utf8);
    // Asks the window manager which frame it would give a window with these
    // manners (_NET_REQUEST_FRAME_EXTENTS on a never-mapped probe window) and
    // waits for the answer until `timeout` passes. Empty when no window
    // manager runs, it does not support the request, or it does not answer
    // in time.
    std::optional<FrameExtents> requestFrameExtents(const WmManners& manners, int timeoutMs);
    // The _NET_FRAME_EXTENTS a window carries now, if any.
    std::optional<FrameExtents> frameExtentsOf(unsigned long window) const;

    // Maps or unmaps a window directly. Showing through SDL would hand it the
    // keyboard focus where no window manager runs, and every focus change
    // makes SDL release and re-press the keys it thinks are held.
    void mapWithoutFocus(unsigned long window, bool mapped);

private:
    struct Impl;
    explicit X11Services(std::unique_ptr<Impl> impl);
    void ungrab();

    std::unique_ptr<Impl> m_impl;
    bool m_wantCapture = false;
    bool m_wantConfine = false;
    RECT m_confine{};
    bool m_cursorHidden = false;
    bool m_grabHeld = false;  // we took it and have not let go (SDL may have)
    bool m_needGrab = false;  // (re)issue the grab at the next applyGrab
    bool m_grabCursorHidden = false;
    std::uint64_t m_lastAttemptUs = 0;
    int m_lastFailure = 0;
    mutable std::uint64_t m_wmCheckedUs = 0;
    mutable bool m_wmRunning = false;
};

}  // namespace plat
