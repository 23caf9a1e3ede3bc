#include "platform/display/sdl/X11Services.h"
// Before X11's headers, whose macros (None, Success) would take its names.
#include "platform/tell/Tell.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <poll.h>
#include <setjmp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/signal/StopSignals.h"
#include "platform/text/Utf8.h"

namespace plat {

namespace {

// Used both to take the grab and to change its cursor later. XChangeActivePointerGrab replaces the
// event mask as well, so a different mask there would silently change which events arrive.
constexpr unsigned int kGrabMask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
// Spacing of attempts after a refusal: refused at 0 ms, a call at 5 ms gives up at once and one at
// 20 ms tries again. setCapture() and setConfine() zero the time of the last attempt, so a new
// wish does not wait.
constexpr std::uint64_t kRetryIntervalUs = 20000;
// After handing the pointer to the window manager for a keyboard move we
// leave it alone for a moment, or our re-grab would win the race and cancel
// the move before the window manager's own grab is in place.
constexpr std::uint64_t kWmMoveHoldOffUs = 250000;

// Monotonic, so a change of the wall clock can neither stretch nor cut short the retry, hold-off
// and timeout intervals measured with it.
std::uint64_t NowUs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

const char* GrabStatusText(int status) {
    switch (status) {
        case AlreadyGrabbed: return "another client holds a pointer grab";
        case GrabNotViewable: return "the grab window is not viewable";
        case GrabFrozen: return "the pointer is frozen by another grab";
        case GrabInvalidTime: return "invalid time";
        default: return "unknown X status";
    }
}

// Asks about a window that may be gone without the default error handler
// ending the process: errors during the trap's life are only recorded.
class ErrorTrap {
public:
    // X errors arrive asynchronously. Syncing before the handler is swapped delivers the errors of
    // earlier requests to the previous handler, so they are not blamed on the trapped ones.
    explicit ErrorTrap(Display* dpy) : m_dpy(dpy) {
        XSync(m_dpy, False);
        s_failed = false;
        m_previous = XSetErrorHandler(&ErrorTrap::record);
    }
    ~ErrorTrap() {
        // Errors of the trapped requests may still be on their way; they must reach record()
        // before the old handler returns.
        XSync(m_dpy, False);
        XSetErrorHandler(m_previous);
    }
    bool failed() {
        // Costs a round trip, but without it the flag could still be false for a request the
        // server has not yet processed.
        XSync(m_dpy, False);
        return s_failed;
    }

private:
    static int record(Display*, XErrorEvent*) {
        s_failed = true;
        return 0;
    }
    // Static because an Xlib error handler gets no user pointer. All traps share it and each new
    // one clears it, so traps must not be nested: an inner one would wipe what the outer had
    // recorded.
    static inline bool s_failed = false;
    Display* m_dpy;
    XErrorHandler m_previous = nullptr;
};

// The connection whose loss the program survives (SDL's), and whether it
// was lost.
std::atomic<Display*> g_survived{nullptr};
std::atomic<bool> g_lost{false};

// While SDL pumps the connection: where a loss leaves SDL to, and how many
// calls of our own SDL has made and not yet got back, on this thread.
thread_local sigjmp_buf* g_escape = nullptr;
thread_local int g_ownCode = 0;

// The loss of the connection the program survives: told in one line,
// however often it is found, and the run ends in order.
void TellLost(const char* shown) {
    if (!g_lost.exchange(true))
        Tell(Part::display(), Severity::Error, std::string("lost the connection to X display ") + shown);
    StopSignals::requestStop(1);
}

// Runs inside Xlib with the connection unusable: no Xlib call. The
// connection the program survives is told through the message service, which
// never waits for standard error; for any other the process ends on the spot,
// with one line written straight out.
int LostDisplay(Display* dpy) {
    const bool survived = dpy && dpy == g_survived.load();
    const char* name = dpy ? DisplayString(dpy) : nullptr;
    const char* shown = name && *name ? name : "(unnamed)";
    if (!survived) {
        char line[256];
        const int n = std::snprintf(line, sizeof line, "pelmora: lost the connection to X display %s\n", shown);
        if (n > 0) {
            const auto length = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1);
            const ssize_t ignored = write(STDERR_FILENO, line, length);
            (void)ignored;
        }
        _exit(1);
    }
    TellLost(shown);
    // Inside SDL's own reading, SDL would go on with replies it never got
    // (a null keymap): leave SDL for the pump that called it. Inside our
    // own code, called by SDL, no frame of ours may be skipped: it returns,
    // and leaves SDL once its own frames are gone (leaveSdlIfLost).
    if (g_escape && g_ownCode == 0) {
        sigjmp_buf* escape = g_escape;
        g_escape = nullptr;
        siglongjmp(*escape, 1);
    }
    return 0;
}

// Xlib's default here is exit(); returning leaves the connection dead and
// every later call on it a no-op.
void ReturnFromLostDisplay(Display*, void*) {}

}  // namespace

void X11Services::stopOnLostDisplay() { XSetIOErrorHandler(&LostDisplay); }

bool X11Services::lost() { return g_lost.load(); }

bool X11Services::pumpSdl() {
    // Lost already (found by a call of our own): SDL would read the dead
    // connection, and Xlib no longer tells.
    if (g_lost) return false;
    sigjmp_buf here;
    if (sigsetjmp(here, 0) != 0) {
        g_escape = nullptr;
        g_ownCode = 0;
        return false;
    }
    g_escape = &here;
    SDL_PumpEvents();
    g_escape = nullptr;
    return !g_lost;
}

X11Services::OwnCode::OwnCode() { ++g_ownCode; }
X11Services::OwnCode::~OwnCode() { --g_ownCode; }

void X11Services::leaveSdlIfLost() {
    if (!g_lost || !g_escape || g_ownCode != 0) return;
    sigjmp_buf* escape = g_escape;
    g_escape = nullptr;
    siglongjmp(*escape, 1);
}

struct X11Services::Impl {
    // Borrowed from SDL and never closed here. It must still be open when this object is
    // destroyed, since the destructor sends requests on it.
    Display* dpy = nullptr;
    Window root = 0;
    Window confineWin = 0;
    bool confineMapped = false;
    Cursor blankCursor = 0;
    // The bit Num Lock sets in an event's state; 0 when no modifier carries the key, in which case
    // decode() reports Num Lock as off.
    unsigned int numLockMask = 0;
    // Until this NowUs() time applyGrab() leaves the pointer alone; set by beginKeyboardMove().
    std::uint64_t holdOffUntilUs = 0;
    // Stays 0 until the first deep queue is marked. decode() takes 0 to mean that no client
    // message can be one of our marks.
    Atom releaseMark = 0;

    ~Impl() {
        if (g_survived == dpy) g_survived = nullptr;
        if (!dpy || g_lost) return;
        if (confineWin) XDestroyWindow(dpy, confineWin);
        if (blankCursor) XFreeCursor(dpy, blankCursor);
        XFlush(dpy);
    }

    Atom atom(const char* name) const { return XInternAtom(dpy, name, False); }

    // A whole 32-bit-format property of a window, or empty.
    std::vector<unsigned long> windowProperty(Window w, const char* name, Atom type) const {
        std::vector<unsigned long> out;
        Atom actualType = 0;
        int actualFormat = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so one call reads up to 4096 items. A property of
        // another type still returns Success, which is why type and format are checked before the
        // data is used.
        if (XGetWindowProperty(dpy, w, atom(name), 0, 4096, False, type, &actualType, &actualFormat, &count, &after,
                               &data) == Success &&
            data) {
            if (actualType == type && actualFormat == 32) {
                // Xlib hands format-32 data as an array of long.
                const auto* longs = reinterpret_cast<const unsigned long*>(data);
                // The copy goes by long, 8 bytes an item on 64-bit systems, although the server
                // stores 4. Reading the buffer as 32-bit integers would give wrong values there.
                out.assign(longs, longs + count);
            }
            XFree(data);
        }
        return out;
    }

    // Finds which of the eight modifiers holds the Num Lock key. The map is a table of eight rows
    // with max_keypermod key codes each; a hit in row 4 gives 1 << 4 = 16, the bit to test in a
    // key event's state.
    void findNumLockMask() {
        KeyCode numLock = XKeysymToKeycode(dpy, XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(dpy);
        if (!map) return;
        // Unused slots of the table hold key code 0. Without the test on numLock, a keyboard that
        // has no such key would match them and yield a false mask.
        for (int mod = 0; mod < 8 && numLock; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock) numLockMask = 1u << mod;
        XFreeModifiermap(map);
    }

    // One zero bit serves as both shape and mask. A mask bit of 0 leaves the pixel transparent, so
    // the colour never shows. The server keeps what the cursor needs, so the pixmap can be freed
    // straight away.
    void makeBlankCursor() {
        char bits[1] = {0};
        Pixmap pm = XCreateBitmapFromData(dpy, root, bits, 1, 1);
        XColor black{};
        blankCursor = XCreatePixmapCursor(dpy, pm, pm, &black, &black, 0, 0);
        XFreePixmap(dpy, pm);
    }

    // The confine-to window: input-only, never drawn, kept at the bottom of
    // the stack so it takes no input from the windows above it.
    void placeConfineWindow(const RECT& r, bool hidden) {
        const int w = std::max<LONG>(1, r.right - r.left), h = std::max<LONG>(1, r.bottom - r.top);
        if (!confineWin) {
            XSetWindowAttributes a{};
            a.override_redirect = True;
            confineWin = XCreateWindow(dpy, root, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                       0, InputOnly, CopyFromParent, CWOverrideRedirect, &a);
        } else {
            XMoveResizeWindow(dpy, confineWin, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
        }
        XDefineCursor(dpy, confineWin, hidden ? blankCursor : None);
        if (!confineMapped) {
            XMapWindow(dpy, confineWin);
            confineMapped = true;
        }
        XLowerWindow(dpy, confineWin);
    }

    // The server ends a grab whose confining window stops being viewable. Call this only when the
    // grab is being given up or is about to be taken anew.
    void unmapConfineWindow() {
        if (confineWin && confineMapped) XUnmapWindow(dpy, confineWin);
        confineMapped = false;
    }

    // Returns a rectangle of at least one pixel that lies wholly on the screen. This matters
    // because the server drops a grab whose confining window is moved completely off the root.
    RECT screenClamped(RECT r) const {
        const LONG sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
        if (r.right <= r.left) r.right = r.left + 1;
        if (r.bottom <= r.top) r.bottom = r.top + 1;
        // A rectangle off the screen confines to the nearest screen pixel.
        auto clampSpan = [](LONG& lo, LONG& hi, LONG size) {
            // With a width of 1920, a span of 2000 to 2100 becomes 1919 to 1920, and -200 to -100
            // becomes 0 to 1. The low end is clamped first because the high end is then kept at
            // least one above it.
            lo = std::clamp<LONG>(lo, 0, size - 1);
            hi = std::clamp<LONG>(hi, lo + 1, size);
        };
        clampSpan(r.left, r.right, sw);
        clampSpan(r.top, r.bottom, sh);
        return r;
    }
};

X11Services::X11Services(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

X11Services::~X11Services() {
    if (m_grabHeld && !g_lost) ungrab();
}

// A bare protocol connection: Xlib's would also set up its extensions
// (four more round trips) for a connection that only waits.
std::shared_ptr<void> X11Services::probe(std::string* error) {
    // xcb_connect returns an object even on failure, never null, so the error is asked for
    // separately and the failed object still has to be disconnected. The null name means the
    // display comes from the DISPLAY variable.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        if (error) *error = "no X server accepts a connection there";
        return nullptr;
    }
    // The deleter closes the connection with the last owner, so callers can hold it without
    // knowing any xcb type.
    return std::shared_ptr<void>(c, [](void* p) { xcb_disconnect(static_cast<xcb_connection_t*>(p)); });
}

std::unique_ptr<X11Services> X11Services::attach(SDL_Window* anyWindow, std::string* error) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!anyWindow || !SDL_GetWindowWMInfo(anyWindow, &info)) {
        if (error) *error = std::string("no window-system information: ") + SDL_GetError();
        return nullptr;
    }
    if (info.subsystem != SDL_SYSWM_X11) {
        if (error) *error = "the video driver is not X11";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->dpy = info.info.x11.display;
    g_lost = false;
    g_survived = impl->dpy;
    XSetIOErrorExitHandler(impl->dpy, &ReturnFromLostDisplay, nullptr);
    impl->root = DefaultRootWindow(impl->dpy);
    impl->findNumLockMask();
    impl->makeBlankCursor();
    return std::unique_ptr<X11Services>(new X11Services(std::move(impl)));
}

unsigned long X11Services::windowId(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

// For waiting in poll. Events Xlib has already read no longer show on the socket, so a wait on
// this alone can sleep while input is queued; ask queuedAlready() first.
int X11Services::connectionFd() const { return ConnectionNumber(m_impl->dpy); }


// When nothing is queued, this flushes pending requests and reads whatever the socket holds,
// without blocking.
bool X11Services::hasQueuedEvents() { return XEventsQueued(m_impl->dpy, QueuedAfterFlush) > 0; }

// Looks only at events already in memory, with no flush and no read.
bool X11Services::queuedAlready() const { return XEventsQueued(m_impl->dpy, QueuedAlready) > 0; }

// The number the next request will carry. If it differs between two calls, requests were made in
// between, and waiting for a reply may have pulled events into Xlib's queue.
unsigned long X11Services::requestSerial() const { return NextRequest(m_impl->dpy); }

// A round trip to the server, so the answer does not depend on which motion events have been
// handled so far.
POINT X11Services::pointerPosition() const {
    Window rootRet = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(m_impl->dpy, m_impl->root, &rootRet, &child, &rx, &ry, &wx, &wy, &mask);
    return POINT{rx, ry};
}

unsigned long X11Services::inputFocus() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_impl->dpy, &focus, &revert);
    return focus == PointerRoot ? 0 : static_cast<unsigned long>(focus);
}

// Climbs from the window towards the root and asks each ancestor for its move and size events. The
// result runs from the innermost frame outwards and is empty when the window sits directly on the
// root.
std::vector<unsigned long> X11Services::watchFrames(unsigned long window) {
    std::vector<unsigned long> frames;
    ErrorTrap trap(m_impl->dpy);
    Window current = static_cast<Window>(window);
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(m_impl->dpy, current, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        if (!parent || parent == root) break;
        // Several clients may each ask for these; the window manager's own
        // selection is not disturbed.
        XSelectInput(m_impl->dpy, parent, StructureNotifyMask);
        frames.push_back(parent);
        current = parent;
    }
    // A window lost on the way makes the chain unreliable, so a partial list is not returned.
    if (trap.failed()) frames.clear();
    return frames;
}

// Translates the window's own corner (0, 0) into root coordinates, so the result is right however
// many frames the window manager has put around it.
std::optional<POINT> X11Services::windowOrigin(unsigned long window) const {
    if (!window) return std::nullopt;
    ErrorTrap trap(m_impl->dpy);
    int x = 0, y = 0;
    Window child = 0;
    const Bool same =
        XTranslateCoordinates(m_impl->dpy, static_cast<Window>(window), m_impl->root, 0, 0, &x, &y, &child);
    if (trap.failed() || !same) return std::nullopt;
    return POINT{x, y};
}

namespace {

// Below this the quadratic look-ahead costs little; above it the pass pays.
constexpr int kDeepQueue = 256;
constexpr const char* kReleaseMarkAtom = "_PELMORA_KEY_RELEASE";

// Carried from event to event during one pass. lastMark points into Xlib's own queue and is set
// only when the event just before was a release; it stays valid because the pass removes nothing.
struct ReleaseScan {
    Atom mark = 0;
    XEvent* lastMark = nullptr;
};

// Called by XCheckIfEvent with each queued event in order, in place; never
// takes one out.
Bool MarkRelease(Display*, XEvent* ev, XPointer arg) {
    auto* scan = reinterpret_cast<ReleaseScan*>(arg);
    // Auto-repeat shows as a release followed at once by a press of the same key. With the release
    // at time 5000, a press at 5000 or 5001 flags the mark as a repeat and one at 5002 does not.
    if (ev->type == KeyPress && scan->lastMark) {
        XClientMessageEvent& m = scan->lastMark->xclient;
        if (static_cast<unsigned>(m.data.l[0]) == ev->xkey.keycode &&
            ev->xkey.time - static_cast<Time>(m.data.l[2]) < 2)
            m.data.l[3] = 1;
    }
    // Cleared for each event, so only the directly following one can turn a release into a repeat.
    scan->lastMark = nullptr;
    if (ev->type != KeyRelease) return False;
    // Copied out first: XEvent is a union, and writing the client message over it destroys the key
    // fields.
    const XKeyEvent k = ev->xkey;
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.serial = k.serial;
    m.send_event = k.send_event;
    m.display = k.display;
    m.window = k.window;
    m.message_type = scan->mark;
    m.format = 32;
    // Layout of a mark: key code, modifier state, time, repeat flag. decode() reads slots 0, 1 and
    // 3; slot 2 serves only the repeat test above.
    m.data.l[0] = static_cast<long>(k.keycode);
    m.data.l[1] = static_cast<long>(k.state);
    m.data.l[2] = static_cast<long>(k.time);
    m.data.l[3] = 0;
    ev->xclient = m;
    scan->lastMark = ev;
    // False for every event makes XCheckIfEvent walk the whole queue and hand nothing back; the
    // work is done by rewriting in place.
    return False;
}

}  // namespace

// Rewrites the releases of a deep queue as client messages, which decode() later reports as
// KeyReleaseMark. It has to run before SDL takes those events from the queue.
void X11Services::markQueuedKeyReleases() {
    if (XEventsQueued(m_impl->dpy, QueuedAlready) < kDeepQueue) return;
    // Interned before the pass because the predicate runs inside Xlib and must not call it.
    if (!m_impl->releaseMark) m_impl->releaseMark = m_impl->atom(kReleaseMarkAtom);
    ReleaseScan scan;
    scan.mark = m_impl->releaseMark;
    XEvent unused;
    XCheckIfEvent(m_impl->dpy, &unused, &MarkRelease, reinterpret_cast<XPointer>(&scan));
}

X11Input X11Services::decode(const SDL_SysWMmsg& msg) const {
    X11Input in;
    if (msg.subsystem != SDL_SYSWM_X11) return in;
    const XEvent& ev = msg.msg.x11.event;
    switch (ev.type) {
        case MotionNotify:
            in.kind = X11Input::Kind::Motion;
            in.window = ev.xmotion.window;
            in.subwindow = ev.xmotion.subwindow;
            in.root = POINT{ev.xmotion.x_root, ev.xmotion.y_root};
            break;
        case ButtonPress:
        case ButtonRelease:
            // 4..7 are the wheel.
            if (ev.xbutton.button < 1 || ev.xbutton.button > 3) break;
            in.kind = ev.type == ButtonPress ? X11Input::Kind::ButtonDown : X11Input::Kind::ButtonUp;
            in.window = ev.xbutton.window;
            in.subwindow = ev.xbutton.subwindow;
            in.root = POINT{ev.xbutton.x_root, ev.xbutton.y_root};
            in.button = static_cast<int>(ev.xbutton.button);
            break;
        case Expose:
            in.kind = X11Input::Kind::Exposure;
            in.window = ev.xexpose.window;
            in.rect =
                RECT{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
            break;
        case KeyPress:
        case KeyRelease:
            in.kind = X11Input::Kind::Key;
            in.window = ev.xkey.window;
            in.numLock = m_impl->numLockMask && (ev.xkey.state & m_impl->numLockMask);
            in.keycode = ev.xkey.keycode;
            in.release = ev.type == KeyRelease;
            break;
        case ClientMessage:
            if (!m_impl->releaseMark || ev.xclient.message_type != m_impl->releaseMark) break;
            in.kind = X11Input::Kind::KeyReleaseMark;
            in.window = ev.xclient.window;
            in.keycode = static_cast<unsigned>(ev.xclient.data.l[0]);
            in.alt = (static_cast<unsigned long>(ev.xclient.data.l[1]) & Mod1Mask) != 0;
            in.autoRepeat = ev.xclient.data.l[3] != 0;
            break;
        case PropertyNotify:
            if (ev.xproperty.atom == m_impl->atom("_NET_FRAME_EXTENTS") && ev.xproperty.state == PropertyNewValue) {
                if (auto f = frameExtentsOf(ev.xproperty.window)) {
                    in.kind = X11Input::Kind::FrameExtents;
                    in.window = ev.xproperty.window;
                    in.frame = *f;
                }
            }
            break;
        case ConfigureNotify:
            in.kind = X11Input::Kind::Placed;
            in.window = ev.xconfigure.window;
            break;
        case ReparentNotify:
            in.kind = X11Input::Kind::Placed;
            in.window = ev.xreparent.window;
            in.reparented = true;
            break;
        case FocusIn:
        case FocusOut:
            in.kind = X11Input::Kind::Focus;
            in.window = ev.xfocus.window;
            in.focusMode = ev.xfocus.mode == NotifyGrab           ? X11Input::FocusMode::Grab
                           : ev.xfocus.mode == NotifyUngrab       ? X11Input::FocusMode::Ungrab
                           : ev.xfocus.mode == NotifyWhileGrabbed ? X11Input::FocusMode::WhileGrabbed
                                                                  : X11Input::FocusMode::Normal;
            in.focusFollowsPointer = ev.xfocus.detail == NotifyPointer;
            break;
        case EnterNotify:
        case LeaveNotify:
            if (ev.xcrossing.mode == NotifyUngrab) {
                in.kind = X11Input::Kind::CrossingUngrab;
                in.window = ev.xcrossing.window;
            }
            break;
        default: break;
    }
    return in;
}

// Sends nothing itself. Switching off raises m_needGrab too: confinement may still be wanted, and
// then the grab is retaken without it.
void X11Services::setCapture(bool on) {
    if (on == m_wantCapture) return;
    m_wantCapture = on;
    m_needGrab = true;
    m_lastAttemptUs = 0;
}

void X11Services::setConfine(const RECT* screen) {
    if (!screen) {
        if (!m_wantConfine) return;
        m_wantConfine = false;
    } else {
        // Clamped before the comparison, so two requests that come to the same area on the screen
        // cause no new grab.
        const RECT r = m_impl->screenClamped(*screen);
        if (m_wantConfine && r.left == m_confine.left && r.top == m_confine.top && r.right == m_confine.right &&
            r.bottom == m_confine.bottom)
            return;
        m_wantConfine = true;
        m_confine = r;
    }
    m_needGrab = true;
    m_lastAttemptUs = 0;
}

// The cursor lives in three places: the flag for the next grab, the confining window, and the grab
// now held. All are updated, or the cursor would change only when the grab was next taken.
void X11Services::setCursorHidden(bool hidden) {
    m_cursorHidden = hidden;
    if (m_impl->confineWin) XDefineCursor(m_impl->dpy, m_impl->confineWin, hidden ? m_impl->blankCursor : None);
    if (m_grabHeld && m_grabCursorHidden != hidden) {
        XChangeActivePointerGrab(m_impl->dpy, kGrabMask, hidden ? m_impl->blankCursor : None, CurrentTime);
        m_grabCursorHidden = hidden;
    }
    XFlush(m_impl->dpy);
}

// The grab is released before its confining window is unmapped. The wishes for capture and
// confinement are left as they are.
void X11Services::ungrab() {
    XUngrabPointer(m_impl->dpy, CurrentTime);
    m_impl->unmapConfineWindow();
    XFlush(m_impl->dpy);
    m_grabHeld = false;
}

bool X11Services::applyGrab() {
    if (!m_wantCapture && !m_wantConfine) {
        if (m_grabHeld || m_impl->confineMapped) ungrab();
        m_needGrab = false;
        return true;
    }
    if (m_grabHeld && !m_needGrab) return true;
    const std::uint64_t now = NowUs();
    if (now < m_impl->holdOffUntilUs) return false;
    // Retries after a refusal are spaced out; a grab lost a moment ago is
    // taken again at once.
    if (m_lastFailure && now - m_lastAttemptUs < kRetryIntervalUs) return false;
    m_lastAttemptUs = now;

    Window confineTo = None;
    if (m_wantConfine) {
        m_impl->placeConfineWindow(m_confine, m_cursorHidden);
        confineTo = m_impl->confineWin;
    } else {
        m_impl->unmapConfineWindow();
    }
    // The root as grab window is always viewable. Without owner events every
    // pointer event of the grab arrives on the root as a core event with its
    // screen position, also over our own windows, where SDL would otherwise
    // take them as XInput 2 events in window coordinates.
    const int status = XGrabPointer(m_impl->dpy, m_impl->root, False, kGrabMask, GrabModeAsync, GrabModeAsync,
                                    confineTo, m_cursorHidden ? m_impl->blankCursor : None, CurrentTime);
    if (status != GrabSuccess) {
        if (status != m_lastFailure)
            Tell(Part::display(), Severity::Warning,
                 std::string("pointer ") + (m_wantConfine ? "confinement" : "capture") +
                     " not taken: " + GrabStatusText(status) + "; retrying");
        m_lastFailure = status;
        return false;
    }
    m_lastFailure = 0;
    m_grabHeld = true;
    m_needGrab = false;
    m_grabCursorHidden = m_cursorHidden;
    return true;
}

bool X11Services::windowManagerRunning() const {
    // Asked on every show and raise; a window manager coming or going within
    // a second of that is of no consequence.
    constexpr std::uint64_t kRecheckUs = 1000000;
    const std::uint64_t now = NowUs();
    // A zero check time means never asked, so the first call always goes to the server.
    if (m_wmCheckedUs && now - m_wmCheckedUs < kRecheckUs) return m_wmRunning;
    m_wmCheckedUs = now;
    // Stored before the early return below, so that a negative answer is kept for the interval as
    // well.
    m_wmRunning = false;
    auto check = m_impl->windowProperty(m_impl->root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty()) return false;
    // A window manager that died leaves the root property behind; the check
    // window itself must exist and point back at itself.
    ErrorTrap trap(m_impl->dpy);
    auto self = m_impl->windowProperty(static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    // If the root names window 0x400001, that window's own property must also hold 0x400001. An id
    // that no longer exists, or that now belongs to an unrelated window, fails this test.
    m_wmRunning = !trap.failed() && !self.empty() && self[0] == check[0];
    return m_wmRunning;
}

bool X11Services::wmSupports(const char* atomName) const {
    // Asked first because a window manager that died can leave its list of supported features on
    // the root.
    if (!windowManagerRunning()) return false;
    const Atom wanted = m_impl->atom(atomName);
    auto supported = m_impl->windowProperty(m_impl->root, "_NET_SUPPORTED", XA_ATOM);
    return std::find(supported.begin(), supported.end(), wanted) != supported.end();
}

namespace {

// _MOTIF_WM_HINTS, as the Motif window manager defined them and every
// current window manager still reads them.
constexpr unsigned long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
// The same ability has different bits in the two sets, for example minimise is 8 as a function and
// 32 as a decoration, so describeWindow() has to set both.
constexpr unsigned long kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16,
                        kMwmFuncClose = 32;
constexpr unsigned long kMwmDecorBorder = 2, kMwmDecorResizeH = 4, kMwmDecorTitle = 8, kMwmDecorMenu = 16,
                        kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

}  // namespace

void X11Services::describeWindow(unsigned long window, const WmManners& m, const RECT& client) {
    if (!window) return;
    Display* dpy = m_impl->dpy;
    const Window w = static_cast<Window>(window);

    if (m.decorated) {
        unsigned long functions = kMwmFuncMove, decorations = kMwmDecorBorder | kMwmDecorTitle;
        if (m.closeBox) {
            functions |= kMwmFuncClose;
            decorations |= kMwmDecorMenu;
        }
        if (m.minimizeBox) {
            functions |= kMwmFuncMinimize;
            decorations |= kMwmDecorMinimize;
        }
        if (m.maximizeBox) {
            functions |= kMwmFuncMaximize;
            decorations |= kMwmDecorMaximize;
        }
        if (m.sizable) {
            functions |= kMwmFuncResize;
            decorations |= kMwmDecorResizeH;
        }
        long hints[5] = {static_cast<long>(kMwmHintsFunctions | kMwmHintsDecorations), static_cast<long>(functions),
                         static_cast<long>(decorations), 0, 0};
        const Atom motif = m_impl->atom("_MOTIF_WM_HINTS");
        XChangeProperty(dpy, w, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
    }

    const char* typeName = m.dialog    ? "_NET_WM_WINDOW_TYPE_DIALOG"
                           : m.utility ? "_NET_WM_WINDOW_TYPE_UTILITY"
                                       : "_NET_WM_WINDOW_TYPE_NORMAL";
    Atom type = m_impl->atom(typeName);
    XChangeProperty(dpy, w, m_impl->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);

    if (m.transientFor)
        XSetTransientForHint(dpy, w, static_cast<Window>(m.transientFor));
    else
        XDeleteProperty(dpy, w, XA_WM_TRANSIENT_FOR);

    // The state a window is mapped with; the window manager owns it after.
    std::vector<Atom> state;
    if (m.modal) state.push_back(m_impl->atom("_NET_WM_STATE_MODAL"));
    if (m.skipTaskbar) state.push_back(m_impl->atom("_NET_WM_STATE_SKIP_TASKBAR"));
    if (m.above) state.push_back(m_impl->atom("_NET_WM_STATE_ABOVE"));
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsUnmapped)
        XChangeProperty(dpy, w, m_impl->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(state.data()), static_cast<int>(state.size()));

    XSizeHints* size = XAllocSizeHints();
    if (size) {
        const int cw = std::max<LONG>(1, client.right - client.left);
        const int ch = std::max<LONG>(1, client.bottom - client.top);
        // Static gravity: the position is the client area's own, and the
        // window manager builds its frame around it rather than moving it.
        size->flags = USPosition | PPosition | USSize | PSize | PWinGravity;
        size->x = client.left;
        size->y = client.top;
        size->width = cw;
        size->height = ch;
        size->win_gravity = StaticGravity;
        if (!m.sizable) {
            size->flags |= PMinSize | PMaxSize;
            size->min_width = size->max_width = cw;
            size->min_height = size->max_height = ch;
        }
        XSetWMNormalHints(dpy, w, size);
        XFree(size);
    }
    XFlush(dpy);
}

void X11Services::moveWindow(unsigned long window, POINT client) {
    if (!window) return;
    XMoveWindow(m_impl->dpy, static_cast<Window>(window), client.x, client.y);
    XFlush(m_impl->dpy);
}

// Writes WM_NAME in the simplest encoding that holds the text: Latin-1 if each character fits,
// compound text otherwise.
void X11Services::setLegacyName(unsigned long window, const std::string& utf8) {
    if (!window) return;
    Display* dpy = m_impl->dpy;
    const std::u32string chars = DecodeLenientUtf8(utf8.data(), utf8.size());
    std::string latin1;
    bool representable = true;
    for (char32_t c : chars) {
        // Code points up to 0xFF equal their Latin-1 bytes, so U+00E9 becomes the byte E9. One
        // character above that, such as U+20AC, sends the whole title the other way.
        if (c > 0xFF) {
            representable = false;
            break;
        }
        latin1.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    }
    XTextProperty prop{};
    if (representable) {
        prop.value = reinterpret_cast<unsigned char*>(latin1.data());
        prop.encoding = XA_STRING;
        prop.format = 8;
        prop.nitems = latin1.size();
        XSetWMName(dpy, static_cast<Window>(window), &prop);
    } else {
        std::string copy = utf8;
        char* list[1] = {copy.data()};
        // A positive result counts characters that could not be converted and still comes with a
        // usable text; only negative values are failures.
        if (Xutf8TextListToTextProperty(dpy, list, 1, XCompoundTextStyle, &prop) >= Success && prop.value) {
            XSetWMName(dpy, static_cast<Window>(window), &prop);
            XFree(prop.value);
        } else {
            // No converter for this locale: an empty title is honest, bytes
            // of another encoding under a STRING label are not.
            prop.value = reinterpret_cast<unsigned char*>(latin1.data());
            prop.encoding = XA_STRING;
            prop.format = 8;
            // latin1 may hold the characters before the first that did not fit; a count of 0 keeps
            // that fragment out of the title.
            prop.nitems = 0;
            XSetWMName(dpy, static_cast<Window>(window), &prop);
        }
    }
    XFlush(dpy);
}

// No value means that the window is gone or has no complete property, which differs from four
// zeros, a real answer saying there is no frame.
std::optional<FrameExtents> X11Services::frameExtentsOf(unsigned long window) const {
    if (!window) return std::nullopt;
    ErrorTrap trap(m_impl->dpy);
    auto v = m_impl->windowProperty(static_cast<Window>(window), "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (trap.failed() || v.size() < 4) return std::nullopt;
    FrameExtents f;
    // The property's order is left, right, top, bottom, so 2, 2, 28, 2 means a 28-pixel top edge.
    // The mask drops the sign extension Xlib may add when it widens 32-bit items to long.
    f.left = static_cast<int>(v[0] & 0xFFFFFFFFul);
    f.right = static_cast<int>(v[1] & 0xFFFFFFFFul);
    f.top = static_cast<int>(v[2] & 0xFFFFFFFFul);
    f.bottom = static_cast<int>(v[3] & 0xFFFFFFFFul);
    return f;
}

// Learns the frame size before the real window is shown, by asking for a probe window that is
// described the same way and never mapped. Blocks for about timeoutMs at most when no usable
// answer comes.
std::optional<FrameExtents> X11Services::requestFrameExtents(const WmManners& manners, int timeoutMs) {
    if (!wmSupports("_NET_REQUEST_FRAME_EXTENTS")) return std::nullopt;
    Display* dpy = m_impl->dpy;
    XSetWindowAttributes a{};
    // Chosen at creation, before the request goes out, so that even an immediate answer raises an
    // event.
    a.event_mask = PropertyChangeMask;
    const Window probe = XCreateWindow(dpy, m_impl->root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWEventMask, &a);
    if (!probe) return std::nullopt;
    describeWindow(probe, manners, RECT{0, 0, 100, 100});

    XEvent req{};
    req.xclient.type = ClientMessage;
    req.xclient.window = probe;
    req.xclient.message_type = m_impl->atom("_NET_REQUEST_FRAME_EXTENTS");
    req.xclient.format = 32;
    // Sent to the root with the redirect mask, which is how a client message reaches the window
    // manager.
    XSendEvent(dpy, m_impl->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &req);
    XFlush(dpy);

    std::optional<FrameExtents> out;
    const Atom extents = m_impl->atom("_NET_FRAME_EXTENTS");
    const std::uint64_t deadline = NowUs() + static_cast<std::uint64_t>(timeoutMs) * 1000;
    for (;;) {
        XEvent ev{};
        // Only the probe's own events are taken; SDL's stay queued for it.
        bool answered = false;
        // The queue is looked at before each wait, because the answer may already have been read
        // from the socket along with other events.
        while (XCheckTypedWindowEvent(dpy, probe, PropertyNotify, &ev))
            if (ev.xproperty.atom == extents) answered = true;
        if (answered) {
            out = frameExtentsOf(probe);
            if (out) break;
        }
        const std::uint64_t now = NowUs();
        if (now >= deadline) break;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        // Adding 1 rounds up, so the last 0.4 ms waits 1 ms instead of spinning with 0. With 25 ms
        // left the cap gives 10, so the queue is looked at again even if the answer was read
        // during an earlier round trip and the socket stays silent.
        const int waitMs = static_cast<int>(std::min<std::uint64_t>((deadline - now) / 1000 + 1, 10));
        poll(&fd, 1, waitMs);
    }
    XDestroyWindow(dpy, probe);
    XFlush(dpy);
    return out;
}

// Maps and raises, or unmaps, with plain X requests and asks for no activation; whether a newly
// mapped window gets the focus is left to the window manager.
void X11Services::mapWithoutFocus(unsigned long window, bool mapped) {
    if (!window) return;
    if (mapped)
        XMapRaised(m_impl->dpy, static_cast<Window>(window));
    else
        XUnmapWindow(m_impl->dpy, static_cast<Window>(window));
    XFlush(m_impl->dpy);
}

std::string X11Services::resources() const {
    // A desktop's resources are a few kilobytes; a megabyte is plenty.
    constexpr long kMaxLongs = 1L << 18;
    std::string out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_impl->dpy, m_impl->root, XA_RESOURCE_MANAGER, 0, kMaxLongs, False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (type == XA_STRING && format == 8) out.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return out;
}

bool X11Services::beginKeyboardMove(unsigned long window) {
    if (!window || !wmSupports("_NET_WM_MOVERESIZE")) return false;
    const POINT p = pointerPosition();
    // The window manager needs the pointer: give up ours first.
    const bool hadGrab = m_grabHeld;
    if (hadGrab) {
        XUngrabPointer(m_impl->dpy, CurrentTime);
        m_grabHeld = false;
        m_needGrab = true;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(window);
    ev.xclient.message_type = m_impl->atom("_NET_WM_MOVERESIZE");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = p.x;
    ev.xclient.data.l[1] = p.y;
    ev.xclient.data.l[2] = 10;  // _NET_WM_MOVERESIZE_MOVE_KEYBOARD
    ev.xclient.data.l[3] = 0;
    ev.xclient.data.l[4] = 1;  // source: an application
    const Status sent =
        XSendEvent(m_impl->dpy, m_impl->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(m_impl->dpy);
    m_impl->holdOffUntilUs = NowUs() + kWmMoveHoldOffUs;
    return sent != 0;
}

}  // namespace plat
