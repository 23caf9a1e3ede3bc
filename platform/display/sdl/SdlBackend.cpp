#include "platform/display/sdl/SdlBackend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/display/ScreenScale.h"
#include "platform/display/sdl/SdlFeatures.h"
#include "platform/display/sdl/SdlKeymap.h"
#include "platform/display/sdl/X11Services.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

// SDL's video state is process-wide: two backends would share one event
// queue and steal each other's input.
std::atomic<bool> g_instanceAlive{false};


// How long the window manager gets to say which frame it will draw. It
// answers in a round trip when it supports the request; the bound only
// matters for one that does not answer at all.
constexpr int kFrameAnswerTimeoutMs = 1000;

// The styles that decide what frame a window manager draws.
constexpr DWORD kFrameStyles = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                               DS_MODALFRAME;
constexpr DWORD kFrameExStyles = WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME;

// A line about the scale, on standard error.
void TellScale(const std::string& line) { Tell(Part::display(), Severity::Warning, line); }

// Logical from screen pixels: the logical pixel a screen pixel lies in, and
// the logical lengths that cover a number of screen pixels.
int FloorDiv(int v, int s) { return v >= 0 ? v / s : -((-v + s - 1) / s); }
int CeilDiv(int v, int s) { return -FloorDiv(-v, s); }

// Our surface layout, 0x00RRGGBB in a 32-bit word.
bool IsOurPixelLayout(Uint32 format) { return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888; }

}  // namespace

struct SdlBackend::Taken {
    SDL_Event ev;
    X11Input x;            // SDL_SYSWMEVENT: the raw event, decoded
    RawKey raw;            // SDL_KEYDOWN, SDL_KEYUP: the raw event's half of the key
    bool leftAlt = false;  // SDL_TEXTINPUT: Left Alt held as it was typed
};

struct SdlBackend::TopLevel {
    HWND hwnd = nullptr;
    SDL_Window* window = nullptr;
    unsigned long xid = 0;
    RECT client{};   // logical, as the window system placed it
    POINT origin{};  // where the client area stands, in screen pixels
    bool decorated = false;
    bool visible = false;
    bool minimized = false;
    bool mapped = false;
    // When we last moved it under a window manager, until the server has
    // told where it stands since.
    std::optional<Clock::time_point> moveAskedAt;
    // The window manager's frame around it, and any window around that,
    // whose moves move it too.
    std::vector<unsigned long> frames;
    // A menu: kept above everything and never given the keyboard focus, so
    // the window it belongs to keeps receiving the keys that drive it.
    bool popup = false;
    WmManners manners;
    Surface surface;
    // true: surface is SDL's framebuffer itself; false: a private buffer
    // converted into the framebuffer on present.
    bool direct = false;
    SDL_Surface* framebuffer = nullptr;  // SDL's, valid until SDL invalidates it
};

SdlBackend::SdlBackend() = default;

std::unique_ptr<SdlBackend> SdlBackend::open(std::string* error) {
    if (g_instanceAlive.exchange(true)) {
        if (error) *error = "another SdlBackend is open in this process";
        return nullptr;
    }
    std::unique_ptr<SdlBackend> b(new SdlBackend());
    if (!b->start(error)) return nullptr;
    return b;
}

bool SdlBackend::start(std::string* error) {
    // This backend talks X11 underneath SDL (grabs, raw events), so no other
    // video driver will do.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // The window's own framebuffer (shared-memory XImage), not a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Ctrl+C in the terminal must still end the process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#if PELMORA_SDL_HAS_MOUSE_AUTO_CAPTURE_HINT
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
#endif
#if PELMORA_SDL_HAS_QUIT_ON_LAST_WINDOW_CLOSE_HINT
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
#endif

    // SDL says only "x11 not available" when the server is missing; ask the
    // server ourselves first so the reason names the display.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        if (error) *error = "DISPLAY is not set";
        return false;
    }
    std::string why;
    const std::shared_ptr<void> probe = X11Services::probe(&why);
    if (!probe) {
        if (error) *error = "DISPLAY \"" + std::string(display) + "\": " + why;
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = "DISPLAY \"" + std::string(display) + "\": SDL: " + SDL_GetError();
        return false;
    }
    m_videoInitialised = true;
    SDL_SetEventFilter(&SdlBackend::collect, this);
    // After the filter: the controllers there at start are told through it.
    m_pads = SdlGamepads::open();
    // SDL has opened its X connections; a server that goes away under them
    // must end the run (or the process), not leave it spinning in exit
    // processing.
    X11Services::stopOnLostDisplay();

    SDL_StopTextInput();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // Buttons, and all pointer input while we hold the grab, come from the
    // raw X events, which carry screen positions. Only moves over our own
    // windows without a grab come through SDL (it takes them as XInput 2
    // events, which X then no longer reports in the core form).
    SDL_EventState(SDL_MOUSEBUTTONDOWN, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEBUTTONUP, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEWHEEL, SDL_IGNORE);
    SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
    SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);

    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        if (error) *error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }

    // A never-shown window that gives us SDL's X connection before the first
    // real window exists.
    m_anchor = SDL_CreateWindow("pelmora", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!m_anchor) {
        if (error) *error = std::string("cannot create a window: ") + SDL_GetError();
        return false;
    }
    why.clear();
    m_x11 = X11Services::attach(m_anchor, &why);
    if (!m_x11) {
        if (error) *error = why;
        return false;
    }
    m_screenSize = askScreenSize();
    const ScreenScale::Choice scale =
        ScreenScale::choose(std::getenv("PELMORA_SCALE"), std::getenv("GDK_SCALE"), m_x11->resources());
    if (!scale.complaint.empty()) TellScale(scale.complaint);
    m_scale = scale.scale;
    m_scaleFrom = scale.from;
    return true;
}

SdlBackend::~SdlBackend() {
    m_pads.reset();
    m_x11.reset();  // lifts the grab while the connection is still open
    if (gone()) {
        // SDL's windows and video stay as they are: taking them down waits
        // for the dead server's answers.
        if (m_videoInitialised) SDL_SetEventFilter(nullptr, nullptr);
    } else {
        for (auto& [hwnd, t] : m_windows)
            if (t->window) SDL_DestroyWindow(t->window);
        if (m_anchor) SDL_DestroyWindow(m_anchor);
        if (m_videoInitialised) {
            SDL_SetEventFilter(nullptr, nullptr);
            SDL_ShowCursor(SDL_ENABLE);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    m_windows.clear();
    if (m_wakeFd >= 0) close(m_wakeFd);
    g_instanceAlive = false;
}

unsigned long SdlBackend::nativeWindow(HWND hwnd) const {
    const TopLevel* t = find(hwnd);
    return t ? t->xid : 0;
}

SdlBackend::TopLevel* SdlBackend::find(HWND hwnd) const {
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : it->second.get();
}

SdlBackend::TopLevel* SdlBackend::findBySdlId(unsigned id) const {
    for (const auto& [hwnd, t] : m_windows)
        if (SDL_GetWindowID(t->window) == id) return t.get();
    return nullptr;
}

SdlBackend::TopLevel* SdlBackend::findByFrame(unsigned long xid) const {
    for (const auto& [hwnd, t] : m_windows)
        if (std::find(t->frames.begin(), t->frames.end(), xid) != t->frames.end()) return t.get();
    return nullptr;
}

SdlBackend::TopLevel* SdlBackend::findByXWindow(unsigned long xid) const {
    for (const auto& [hwnd, t] : m_windows)
        if (t->xid == xid) return t.get();
    return nullptr;
}

// ---- screen ---------------------------------------------------------------------

bool SdlBackend::gone() const { return X11Services::lost(); }

SIZE SdlBackend::screenSize() const { return SIZE{m_screenSize.cx / m_scale, m_screenSize.cy / m_scale}; }

int SdlBackend::scale() const { return m_scale; }

RECT SdlBackend::toScreen(const RECT& r) const {
    return RECT{r.left * m_scale, r.top * m_scale, r.right * m_scale, r.bottom * m_scale};
}

POINT SdlBackend::toLogical(POINT screen) const {
    return POINT{FloorDiv(screen.x, m_scale), FloorDiv(screen.y, m_scale)};
}

void SdlBackend::fitScale(SIZE outer) {
    if (m_scale == 1 || !m_windows.empty()) return;
    const RECT area = screenWorkArea();
    const SIZE room{RectWidth(area), RectHeight(area)};
    const int fits = ScreenScale::largestFitting(m_scale, outer, room);
    if (fits == m_scale) return;
    TellScale("at scale " + std::to_string(m_scale) + (m_scaleFrom.empty() ? "" : " (" + m_scaleFrom + ")") +
              " the window would be " + std::to_string(outer.cx * m_scale) + " x " +
              std::to_string(outer.cy * m_scale) + " pixels, more than the " + std::to_string(room.cx) + " x " +
              std::to_string(room.cy) + " the screen has room for; it is drawn at scale " + std::to_string(fits) +
              ", the largest that fits (PELMORA_SCALE chooses a smaller one)");
    m_scale = fits;
}

SIZE SdlBackend::askScreenSize() const {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(0, &r) != 0) return SIZE{0, 0};
    return SIZE{r.w, r.h};
}

RECT SdlBackend::workArea() const {
    if (gone()) return RECT{0, 0, m_screenSize.cx / m_scale, m_screenSize.cy / m_scale};
    // The logical pixels wholly inside it.
    const RECT r = screenWorkArea();
    return RECT{CeilDiv(r.left, m_scale), CeilDiv(r.top, m_scale), FloorDiv(r.right, m_scale),
                FloorDiv(r.bottom, m_scale)};
}

RECT SdlBackend::screenWorkArea() const {
    SDL_Rect r{};
#if PELMORA_SDL_HAS_USABLE_BOUNDS
    if (SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0) return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
#endif
    if (SDL_GetDisplayBounds(0, &r) != 0) return RECT{0, 0, 0, 0};
    return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
}

WmManners SdlBackend::mannersFor(DWORD style, DWORD exStyle, HWND owner) const {
    WmManners m;
    m.decorated = (style & WS_CAPTION) == WS_CAPTION;
    m.closeBox = m.decorated && (style & WS_SYSMENU);
    m.minimizeBox = m.closeBox && (style & WS_MINIMIZEBOX);
    m.maximizeBox = m.closeBox && (style & WS_MAXIMIZEBOX);
    m.sizable = (style & WS_THICKFRAME) != 0;
    m.utility = (exStyle & WS_EX_TOOLWINDOW) != 0;
    m.above = (exStyle & WS_EX_TOPMOST) != 0;
    const TopLevel* o = owner ? find(owner) : nullptr;
    if (o && m.decorated && !m.utility) {
        // An owned window stays with its owner: above it, and without a
        // task-bar entry of its own unless it asks for one.
        m.dialog = true;
        m.transientFor = o->xid;
        m.modal = (style & DS_MODALFRAME) || (exStyle & WS_EX_DLGMODALFRAME);
    } else if (o) {
        m.transientFor = o->xid;
    }
    m.skipTaskbar = !(exStyle & WS_EX_APPWINDOW) && (m.utility || o);
    return m;
}

FrameExtents SdlBackend::toLogical(const FrameExtents& f) const {
    return FrameExtents{CeilDiv(f.left, m_scale), CeilDiv(f.top, m_scale), CeilDiv(f.right, m_scale),
                        CeilDiv(f.bottom, m_scale)};
}

FrameExtents SdlBackend::frameExtents(DWORD style, DWORD exStyle) const {
    return toLogical(screenFrameExtents(style, exStyle));
}

FrameExtents SdlBackend::screenFrameExtents(DWORD style, DWORD exStyle) const {
    FrameExtents f;
    if ((style & WS_CAPTION) != WS_CAPTION || gone() || !m_x11->windowManagerRunning()) return f;
    const auto key = std::make_pair(style & kFrameStyles, exStyle & kFrameExStyles);
    if (auto it = m_frameCache.find(key); it != m_frameCache.end()) return it->second;
    if (auto answer = m_x11->requestFrameExtents(mannersFor(style, exStyle, nullptr), kFrameAnswerTimeoutMs)) {
        m_frameCache[key] = *answer;
        return *answer;
    }
    // A window manager that does not answer still tells the frame of a window
    // it framed already.
    for (const auto& [hwnd, t] : m_windows)
        if (t->manners.decorated && t->mapped)
            if (auto known = m_x11->frameExtentsOf(t->xid)) return *known;
    return f;
}

// ---- top-level windows --------------------------------------------------------------

bool SdlBackend::createTopLevel(HWND hwnd, const TopLevelDesc& desc) {
    if (gone()) return false;  // the loss has been told
    if (!hwnd || find(hwnd)) {
        char handle[32];
        std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(hwnd));
        Tell(Part::display(), Severity::Error,
             std::string("display: window ") + handle + (hwnd ? " already has a screen window" : " is null"));
        return false;
    }
    auto t = std::make_unique<TopLevel>();
    t->hwnd = hwnd;
    t->client = desc.client;
    const RECT onScreen = toScreen(desc.client);
    t->origin = POINT{onScreen.left, onScreen.top};
    t->decorated = (desc.style & WS_CAPTION) == WS_CAPTION;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (!t->decorated) flags |= SDL_WINDOW_BORDERLESS;
    t->popup = !t->decorated && (desc.exStyle & WS_EX_TOOLWINDOW) && (desc.exStyle & WS_EX_TOPMOST);
    if (t->popup) {
        flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
    } else {
        if (desc.exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (desc.exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_UTILITY | SDL_WINDOW_SKIP_TASKBAR;
    }
    // X has no empty windows; the surface still keeps the requested size.
    const int w = std::max(1, RectWidth(onScreen)), h = std::max(1, RectHeight(onScreen));
    t->window = SDL_CreateWindow(desc.titleUtf8.c_str(), onScreen.left, onScreen.top, w, h, flags);
    if (!t->window) {
        Tell(Part::display(), Severity::Error, std::string("display: cannot create a window: ") + SDL_GetError());
        return false;
    }
    t->xid = X11Services::windowId(t->window);
    t->manners = mannersFor(desc.style, desc.exStyle, desc.owner);
    // A menu is override-redirect: the window manager never sees it.
    if (!t->popup) m_x11->describeWindow(t->xid, t->manners, onScreen);
    m_x11->setLegacyName(t->xid, desc.titleUtf8);
    if (!refreshSurface(*t)) {
        SDL_DestroyWindow(t->window);
        return false;
    }
    // Give the new window the cursor state the others have.
    SDL_SetCursor(nullptr);
    TopLevel& ref = *t;
    m_windows.emplace(hwnd, std::move(t));
    ref.visible = desc.visible;
    updateMapping(ref);
    return true;
}

void SdlBackend::destroyTopLevel(HWND hwnd) {
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end()) return;
    if (m_capture == hwnd) capturePointer(nullptr);
    // The focus a window had goes with it; where it goes is told by the
    // events of the window that gets it.
    if (m_focused == hwnd) m_focused = nullptr;
    if (m_wmMove && m_wmMove->hwnd == hwnd) m_wmMove.reset();
    if (gone()) {
        m_windows.erase(it);
        return;
    }
    SDL_DestroyWindow(it->second->window);
    m_windows.erase(it);
    m_x11->grabMayBeLost();
    m_x11->applyGrab();
}

void SdlBackend::setTitle(HWND hwnd, const std::string& utf8) {
    if (gone()) return;
    if (TopLevel* t = find(hwnd)) {
        SDL_SetWindowTitle(t->window, utf8.c_str());
        m_x11->setLegacyName(t->xid, utf8);
    }
}

void SdlBackend::setIcon(HWND hwnd, const IconPixels& icon) {
    TopLevel* t = find(hwnd);
    if (!t || gone()) return;
    constexpr int kMaxSide = 1024;
    if (icon.width <= 0 || icon.height <= 0 || icon.width > kMaxSide || icon.height > kMaxSide ||
        icon.argb.size() < static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height)) {
        Tell(Part::display(), Severity::Error,
             "display: icon of " + std::to_string(icon.width) + "x" + std::to_string(icon.height) + " with " +
                 std::to_string(icon.argb.size()) + " pixels refused");
        return;
    }
    // SDL copies the pixels; the const_cast only satisfies its signature.
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(const_cast<std::uint32_t*>(icon.argb.data()), icon.width, icon.height, 32,
                                              icon.width * 4, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u);
    if (!s) {
        Tell(Part::display(), Severity::Error, std::string("display: icon: ") + SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(t->window, s);
    SDL_FreeSurface(s);
}

void SdlBackend::moveTopLevel(HWND hwnd, const RECT& client) {
    TopLevel* t = find(hwnd);
    if (!t || gone()) return;
    const bool resized = RectWidth(client) != RectWidth(t->client) || RectHeight(client) != RectHeight(t->client);
    t->client = client;
    const RECT onScreen = toScreen(client);
    t->origin = POINT{onScreen.left, onScreen.top};
    if (resized) {
        SDL_SetWindowSize(t->window, std::max(1, RectWidth(onScreen)), std::max(1, RectHeight(onScreen)));
        refreshSurface(*t);
    }
    // Not SDL_SetWindowPosition: it would offset the position by the frame
    // once more, while our hints already place the client area itself.
    if (!t->popup) m_x11->describeWindow(t->xid, t->manners, onScreen);
    m_x11->moveWindow(t->xid, t->origin);
    // A window manager may move it elsewhere, or not at all, and need not
    // say so.
    if (t->mapped && !t->popup && m_x11->windowManagerRunning()) t->moveAskedAt = Clock::now();
}

void SdlBackend::settleMoves(const std::function<void(const InputEvent&)>& sink) {
    if (gone()) return;
    const Clock::time_point now = Clock::now();
    std::vector<InputEvent> news;
    for (auto& [hwnd, t] : m_windows) {
        if (!t->moveAskedAt || now - *t->moveAskedAt < kMoveAnswerBound) continue;
        InputEvent ev;
        if (followMove(*t, &ev)) news.push_back(ev);
        t->moveAskedAt.reset();
    }
    for (const InputEvent& ev : news) sink(ev);
}

void SdlBackend::showTopLevel(HWND hwnd, bool visible) {
    if (gone()) return;
    if (TopLevel* t = find(hwnd)) {
        t->visible = visible;
        updateMapping(*t);
    }
}

void SdlBackend::setMinimized(HWND hwnd, bool minimized) {
    TopLevel* t = find(hwnd);
    if (!t || t->minimized == minimized || gone()) return;
    t->minimized = minimized;
    if (m_x11->windowManagerRunning() && t->visible) {
        if (minimized)
            SDL_MinimizeWindow(t->window);
        else
            SDL_RestoreWindow(t->window);
        m_x11->grabMayBeLost();
        return;
    }
    // No window manager keeps icons: a minimised window is simply not shown.
    updateMapping(*t);
}

void SdlBackend::updateMapping(TopLevel& t) {
    const bool wm = m_x11->windowManagerRunning();
    const bool want = t.visible && !(t.minimized && !wm);
    if (want == t.mapped) return;
    if (t.popup) {
        m_x11->mapWithoutFocus(t.xid, want);
    } else if (want) {
        SDL_ShowWindow(t.window);
        // Without a window manager nobody hands out the keyboard focus; a
        // newly shown window takes it as a window manager would give it.
        if (!wm) SDL_SetWindowInputFocus(t.window);
    } else {
        SDL_HideWindow(t.window);
    }
    t.mapped = want;
    m_x11->grabMayBeLost();
    m_x11->applyGrab();
}

void SdlBackend::raise(HWND hwnd) {
    TopLevel* t = find(hwnd);
    if (!t || !t->mapped || t->popup || gone()) return;
    SDL_RaiseWindow(t->window);
    if (!m_x11->windowManagerRunning()) SDL_SetWindowInputFocus(t->window);
    m_x11->grabMayBeLost();
    m_x11->applyGrab();
}

bool SdlBackend::beginKeyboardMove(HWND hwnd) {
    TopLevel* t = find(hwnd);
    if (!t || !t->mapped || gone() || !m_x11->beginKeyboardMove(t->xid)) return false;
    m_wmMove = WmMove{hwnd, Clock::now(), false};
    return true;
}

Backend::KeyboardMoveState SdlBackend::keyboardMoveState(HWND hwnd) const {
    if (!m_wmMove || m_wmMove->hwnd != hwnd || m_wmMove->ended) return KeyboardMoveState::Ended;
    if (m_wmMove->taken || Clock::now() - m_wmMove->askedAt < kWmMoveTakeBound) return KeyboardMoveState::Running;
    return KeyboardMoveState::Refused;
}

// ---- surfaces ------------------------------------------------------------------------

bool SdlBackend::refreshSurface(TopLevel& t) {
    // SDL frees the old framebuffer when it makes the new one; keep a copy.
    const int keptW = t.surface.width(), keptH = t.surface.height();
    std::vector<std::uint32_t> kept;
    if (t.surface.pixels() && keptW > 0 && keptH > 0) {
        kept.resize(static_cast<std::size_t>(keptW) * static_cast<std::size_t>(keptH));
        for (int y = 0; y < keptH; ++y)
            std::memcpy(&kept[static_cast<std::size_t>(y) * keptW], t.surface.row(y), sizeof(std::uint32_t) * keptW);
    }

    SDL_Surface* fb = SDL_GetWindowSurface(t.window);
    if (!fb) {
        Tell(Part::display(), Severity::Error, std::string("display: no window surface: ") + SDL_GetError());
        t.framebuffer = nullptr;
        t.surface.rebind(nullptr, 0, 0, 0);
        return false;
    }
    t.framebuffer = fb;
    const int w = std::min(RectWidth(t.client) * m_scale, fb->w), h = std::min(RectHeight(t.client) * m_scale, fb->h);
    const bool direct = IsOurPixelLayout(fb->format->format) && fb->pitch % 4 == 0 && !SDL_MUSTLOCK(fb);
    if (direct) {
        auto* px = static_cast<std::uint32_t*>(fb->pixels);
        if (t.direct)
            t.surface.rebind(px, w, h, fb->pitch / 4);
        else
            t.surface = Surface(px, w, h, fb->pitch / 4);
    } else if (t.direct || t.surface.width() != w || t.surface.height() != h) {
        t.surface = Surface::owning(w, h);
    }
    t.surface.setScale(m_scale);
    t.direct = direct;

    const int cw = std::min(keptW, t.surface.width()), ch = std::min(keptH, t.surface.height());
    for (int y = 0; y < ch; ++y)
        std::memcpy(t.surface.row(y), &kept[static_cast<std::size_t>(y) * keptW], sizeof(std::uint32_t) * cw);
    t.surface.markDirty(t.surface.bounds());
    return true;
}

Surface* SdlBackend::surface(HWND hwnd) {
    TopLevel* t = find(hwnd);
    return t ? &t->surface : nullptr;
}

namespace {

// Whether the next present pushes all of rect: a dirty rectangle holds it.
bool AwaitsPresent(const Surface& surface, const RECT& rect) {
    const RECT r = IntersectR(rect, surface.bounds());
    if (IsRectEmptyR(r)) return true;
    for (const RECT& d : surface.dirty())
        if (ContainsR(d, r)) return true;
    return false;
}

}  // namespace

void SdlBackend::pushRects(TopLevel& t, const RECT* rects, int count) {
    if (!t.framebuffer || count <= 0) return;
    std::vector<SDL_Rect> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const RECT c = IntersectR(rects[i], t.surface.bounds());
        if (IsRectEmptyR(c)) continue;
        out.push_back(SDL_Rect{c.left, c.top, c.right - c.left, c.bottom - c.top});
    }
    if (out.empty()) return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SDL_Surface* fb = t.framebuffer;
        if (!t.direct) {
            if (SDL_MUSTLOCK(fb)) SDL_LockSurface(fb);
            for (const SDL_Rect& r : out) {
                const void* src = t.surface.row(r.y) + r.x;
                void* dst = static_cast<std::uint8_t*>(fb->pixels) + static_cast<std::ptrdiff_t>(r.y) * fb->pitch +
                            r.x * fb->format->BytesPerPixel;
                SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, src, t.surface.pitch() * 4, fb->format->format, dst,
                                  fb->pitch);
            }
            if (SDL_MUSTLOCK(fb)) SDL_UnlockSurface(fb);
        }
        if (SDL_UpdateWindowSurfaceRects(t.window, out.data(), static_cast<int>(out.size())) == 0) return;
        // SDL dropped the framebuffer (the window was resized under us): take
        // the new one and push everything once more.
        if (attempt == 0) {
            if (!refreshSurface(t)) break;
            out.assign(1, SDL_Rect{0, 0, t.surface.width(), t.surface.height()});
            if (out[0].w <= 0 || out[0].h <= 0) return;
        }
    }
    Tell(Part::display(), Severity::Error, std::string("display: present failed: ") + SDL_GetError());
}

void SdlBackend::present(HWND hwnd) {
    TopLevel* t = find(hwnd);
    if (!t) return;
    if (gone()) {
        t->surface.clearDirty();
        return;
    }
    const std::vector<RECT> dirty = t->surface.dirty();
    t->surface.clearDirty();
    pushRects(*t, dirty.data(), static_cast<int>(dirty.size()));
}

// ---- pointer ---------------------------------------------------------------------------

void SdlBackend::warpPointer(POINT screen) {
    m_pointer = screen;
    if (!gone()) SDL_WarpMouseGlobal(screen.x * m_scale, screen.y * m_scale);
}

// SDL caches the global position between pumps; ask the server. Without
// one the pointer stays where it was last seen or put: a made-up move
// would steer.
POINT SdlBackend::pointerPosition() const {
    if (!gone()) m_pointer = toLogical(m_x11->pointerPosition());
    return m_pointer;
}

void SdlBackend::confinePointer(const RECT* screen) {
    if (gone()) return;
    const RECT r = screen ? toScreen(*screen) : RECT{};
    m_x11->setConfine(screen ? &r : nullptr);
    m_x11->applyGrab();
}

void SdlBackend::setCursorVisible(bool visible) {
    if (gone()) return;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    m_x11->setCursorHidden(!visible);
}

// Not SDL_CaptureMouse: that is an X pointer grab of the same client too,
// and the two would undo each other. Our one grab serves capture and
// confinement alike.
void SdlBackend::capturePointer(HWND topLevel) {
    m_capture = find(topLevel) ? topLevel : nullptr;
    if (gone()) return;
    m_x11->setCapture(m_capture != nullptr);
    m_x11->applyGrab();
}

// ---- events ------------------------------------------------------------------------------

int SdlBackend::collect(void* self, SDL_Event* ev) {
    // SDL's controller layer watches for them (see SdlGamepads.h).
    if (SdlGamepads::isJoystickEvent(*ev)) return 1;
    static_cast<SdlBackend*>(self)->take(ev);
    X11Services::leaveSdlIfLost();
    return 0;  // taken: SDL queues nothing
}

void SdlBackend::take(SDL_Event* ev) {
    const X11Services::OwnCode own;
    Taken taken;
    taken.ev = *ev;
    if (ev->type == SDL_SYSWMEVENT) {
        if (!ev->syswm.msg) return;
        taken.x = m_x11->decode(*ev->syswm.msg);
        taken.ev.syswm.msg = nullptr;
        if (taken.x.kind == X11Input::Kind::Key) {
            // SDL is about to look through the queue for this release's
            // autorepeat press.
            if (taken.x.release) m_x11->markQueuedKeyReleases();
            // SDL hands on its key event for it next: the raw half waits
            // for it here and goes with it.
            m_rawKey.keycode = taken.x.keycode;
            m_rawKey.numLock = taken.x.numLock;
            return;
        }
    }
    if (ev->type == SDL_KEYDOWN || ev->type == SDL_KEYUP) {
        taken.raw = m_rawKey;
        m_rawKey.keycode = 0;
    }
    // Read now: the keys have moved on by the time the event is dispatched.
    if (ev->type == SDL_TEXTINPUT) taken.leftAlt = (SDL_GetModState() & KMOD_LALT) != 0;
    m_taken.push_back(taken);
}

void SdlBackend::dispatch(const Taken& taken, std::vector<InputEvent>& ready) {
    if (taken.ev.type == SDL_SYSWMEVENT)
        dispatchX(taken.x, ready);
    else
        dispatchSdl(taken, ready);
}

void SdlBackend::dispatchX(const X11Input& in, std::vector<InputEvent>& ready) {
    InputEvent out;
    TopLevel* t = in.window ? findByXWindow(in.window) : nullptr;
    switch (in.kind) {
        case X11Input::Kind::Motion:
        case X11Input::Kind::ButtonDown:
        case X11Input::Kind::ButtonUp: {
            out.type = in.kind == X11Input::Kind::Motion       ? InputType::MouseMove
                       : in.kind == X11Input::Kind::ButtonDown ? InputType::ButtonDown
                                                               : InputType::ButtonUp;
            // Grabbed events arrive on the root; the child under the
            // pointer names our window where no window manager frames it.
            if (!t && in.subwindow) t = findByXWindow(in.subwindow);
            // Without a window manager nobody hands out the focus
            // when a window is clicked: a click into ours, while
            // the focus is elsewhere, takes it.
            if (in.kind == X11Input::Kind::ButtonDown && t && !t->popup && !m_focused && !m_keyboardTaken &&
                !m_x11->windowManagerRunning())
                SDL_SetWindowInputFocus(t->window);
            out.window = m_capture ? m_capture : (t ? t->hwnd : nullptr);
            out.pos = toLogical(in.root);
            // X numbers the middle button 2 and the right one 3.
            out.button = in.button == 2 ? 3 : in.button == 3 ? 2 : in.button;
            ready.push_back(out);
            return;
        }
        case X11Input::Kind::Exposure:
            if (!t) return;
            // The surface still holds the pixels: put them back now,
            // and let the window system repaint if it wants to. Not
            // where they wait for the next present anyway: a window
            // just mapped has never been drawn, and pushing its
            // blank surface would only delay the first paint.
            if (!AwaitsPresent(t->surface, in.rect)) pushRects(*t, &in.rect, 1);
            out.type = InputType::Exposed;
            out.window = t->hwnd;
            // The logical pixels that hold what was lost.
            out.rect = RECT{FloorDiv(in.rect.left, m_scale), FloorDiv(in.rect.top, m_scale),
                            CeilDiv(in.rect.right, m_scale), CeilDiv(in.rect.bottom, m_scale)};
            ready.push_back(out);
            return;
        case X11Input::Kind::Key: return;  // goes with SDL's key event (collect)
        case X11Input::Kind::KeyReleaseMark: {
            // An autorepeat release is no release: the key stays
            // held and its next press comes as a repeat.
            auto vk = m_vkByKeycode.find(in.keycode);
            if (in.autoRepeat || vk == m_vkByKeycode.end()) return;
            m_held.erase(in.keycode);
            out.type = InputType::KeyUp;
            out.window = t ? t->hwnd : nullptr;
            out.vk = vk->second;
            out.alt = in.alt && vk->second != VK_MENU;
            ready.push_back(out);
            return;
        }
        case X11Input::Kind::CrossingUngrab: m_x11->grabMayBeLost(); return;
        case X11Input::Kind::FrameExtents:
            if (!t || !t->manners.decorated) return;
            out.type = InputType::FrameChanged;
            out.window = t->hwnd;
            out.frame = toLogical(in.frame);
            ready.push_back(out);
            return;
        case X11Input::Kind::Placed:
            // A window manager may move its frame and tell the
            // window inside nothing (weston does, some time after
            // it reparented the window): the frames are watched.
            if (t && in.reparented) t->frames = m_x11->watchFrames(t->xid);
            if (!t) t = findByFrame(in.window);
            if (t && followMove(*t, &out)) ready.push_back(out);
            return;
        case X11Input::Kind::Focus: followFocus(in, ready); return;
        case X11Input::Kind::Ignored: return;
    }
}

void SdlBackend::dispatchSdl(const Taken& taken, std::vector<InputEvent>& ready) {
    InputEvent out;
    const SDL_Event& ev = taken.ev;
    switch (ev.type) {
        case SDL_MOUSEMOTION: {
            TopLevel* t = findBySdlId(ev.motion.windowID);
            if (!t || ev.motion.which == SDL_TOUCH_MOUSEID) return;
            // Where the window stands as we followed it, not as SDL took it
            // from the window manager (see SDL_WINDOWEVENT_MOVED).
            out.type = InputType::MouseMove;
            out.window = m_capture ? m_capture : t->hwnd;
            out.pos = toLogical(POINT{t->origin.x + ev.motion.x, t->origin.y + ev.motion.y});
            ready.push_back(out);
            return;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: dispatchKey(taken, ready); return;
        case SDL_TEXTINPUT: dispatchText(taken, ready); return;
        case SDL_WINDOWEVENT: {
            // Focus changes make SDL drop every pointer grab of ours. Where
            // the focus is comes from the raw focus events: SDL holds some
            // back a moment, and passes over another client's grab.
            m_x11->grabMayBeLost();
            TopLevel* t = findBySdlId(ev.window.windowID);
            if (!t) return;
            out.window = t->hwnd;
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_CLOSE: out.type = InputType::CloseRequest; break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    // Only a shown window iconified by the window manager is
                    // news; one we took off the screen ourselves is not.
                    if (t->minimized || !t->mapped) return;
                    t->minimized = true;
                    out.type = InputType::Minimized;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    if (!t->minimized) return;
                    t->minimized = false;
                    out.type = InputType::Restored;
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    if (!followMove(*t, &out)) return;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: refreshSurface(*t); return;
                default: return;
            }
            ready.push_back(out);
            return;
        }
        default:
            if (m_pads) m_pads->translate(ev, ready);
            return;
    }
}

void SdlBackend::dispatchKey(const Taken& taken, std::vector<InputEvent>& ready) {
    const SDL_Event& ev = taken.ev;
    InputEvent out;
    const unsigned keycode = taken.raw.keycode;
    const UINT vk = VirtualKeyFromSdl(ev.key.keysym.scancode, ev.key.keysym.sym, taken.raw.numLock);
    if (!vk) return;
    bool repeat = ev.key.repeat != 0;
    if (keycode && ev.type == SDL_KEYDOWN) {
        // SDL takes a press of a key it never saw released for a
        // repeat; the raw events know better.
        repeat = repeat && m_held.count(keycode);
        m_held.insert(keycode);
        m_vkByKeycode[keycode] = vk;
    } else if (keycode) {
        m_held.erase(keycode);
    }
    TopLevel* t = findBySdlId(ev.key.windowID);
    out.type = ev.type == SDL_KEYDOWN ? InputType::KeyDown : InputType::KeyUp;
    out.window = t ? t->hwnd : nullptr;
    out.vk = vk;
    out.repeat = repeat;
    out.alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
    ready.push_back(out);
}

void SdlBackend::followFocus(const X11Input& in, std::vector<InputEvent>& ready) {
    // Under PointerRoot focus the server tells which window the pointer is
    // over; no window has the focus by that.
    if (in.focusFollowsPointer) return;
    if (!findByXWindow(in.window) && !findByFrame(in.window)) return;
    using Mode = X11Input::FocusMode;
    const bool grabbed = in.focusMode == Mode::Grab || in.focusMode == Mode::WhileGrabbed;
    m_keyboardTaken = grabbed;
    if (m_wmMove) {
        if (in.focusMode == Mode::Grab)
            m_wmMove->taken = true;
        else if (!grabbed && m_wmMove->taken)
            m_wmMove->ended = true;
    }
    const TopLevel* now = m_keyboardTaken ? nullptr : focusedTopLevel();
    const HWND hwnd = now ? now->hwnd : nullptr;
    if (hwnd == m_focused) return;
    InputEvent out;
    out.type = hwnd ? InputType::FocusIn : InputType::FocusOut;
    out.window = hwnd ? hwnd : m_focused;
    m_focused = hwnd;
    ready.push_back(out);
}

SdlBackend::TopLevel* SdlBackend::focusedTopLevel() const {
    const unsigned long focus = m_x11->inputFocus();
    if (!focus) return nullptr;
    TopLevel* t = findByXWindow(focus);
    return t ? t : findByFrame(focus);
}

// Not from SDL's window position, nor from the ConfigureNotify behind it: a
// window manager's synthetic one may claim the client's place inside its
// frame (weston's does), and SDL reports a move only when that claim
// changes. The server knows where the window really stands.
bool SdlBackend::followMove(TopLevel& t, InputEvent* out) {
    t.moveAskedAt.reset();
    const std::optional<POINT> at = m_x11->windowOrigin(t.xid);
    // Our own moves come back as events too; only news counts.
    if (!at || (at->x == t.origin.x && at->y == t.origin.y)) return false;
    t.origin = *at;
    const POINT logical = toLogical(*at);
    t.client = OffsetR(t.client, logical.x - t.client.left, logical.y - t.client.top);
    out->type = InputType::Moved;
    out->window = t.hwnd;
    out->pos = logical;
    return true;
}

bool SdlBackend::inputWaiting(bool askSocket) {
    if (!m_taken.empty()) return true;
    // The connection was read dry at m_pumpedSerial. A request made since
    // may have read events on the way to its reply, into the client's
    // queues, where a poll of the socket cannot see them: ask the client,
    // which flushes and reads. Nothing there, and the connection is dry as
    // of now: the next look needs no flush (a present between two looks is
    // a request each frame).
    if (m_x11->requestSerial() != m_pumpedSerial) {
        if (m_x11->hasQueuedEvents()) return true;
        m_pumpedSerial = m_x11->requestSerial();
        return false;
    }
    if (m_x11->queuedAlready()) return true;
    if (!askSocket) return false;
    pollfd fd{m_x11->connectionFd(), POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

SdlBackend::Wait SdlBackend::waitForInput(Clock::time_point deadline) {
    // A dead connection reads as ready for good: only a wake ends the wait.
    std::vector<pollfd> fds = {{gone() ? -1 : m_x11->connectionFd(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    if (m_pads) m_pads->watch(&fds);
    timespec ts{};
    timespec* tsp = nullptr;
    if (deadline != Clock::time_point::max()) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return Wait::Timeout;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        tsp = &ts;
    }
    // ppoll keeps the deadline to the microsecond; SDL's own waits count
    // whole milliseconds. EINTR simply ends the wait early.
    if (ppoll(fds.data(), fds.size(), tsp, nullptr) <= 0) return Wait::Timeout;
    if (m_pads) m_pads->drain(fds.data() + 2, fds.size() - 2);
    if (fds[1].revents & POLLIN) {
        // One read takes the whole count and leaves it at zero (no
        // EFD_SEMAPHORE); a read interrupted leaves it set, and the next
        // wait ends at once.
        std::uint64_t n = 0;
        [[maybe_unused]] ssize_t r = read(m_wakeFd, &n, sizeof n);
        // What woke us is in the window system's queue, not on the
        // connection: no pump for it. Input that came too is read by the
        // next pump, which the queued message makes soon.
        return Wait::Woken;
    }
    return Wait::Input;
}

bool SdlBackend::pumpOnce(const std::function<void(const InputEvent&)>& sink) {
    m_x11->markQueuedKeyReleases();
    X11Services::pumpSdl();
    if (m_pads && !gone()) SdlGamepads::flushJoystickEvents();
    m_lastSdlPump = Clock::now();
    if (gone()) {
        // Handling what came with the loss would ask the dead server.
        m_taken.clear();
        return false;
    }
    // SDL takes news of the screen only while it pumps.
    m_screenSize = askScreenSize();
    // Read dry now; whatever is asked of the server from here on (while
    // events are handled, the grab) is told by the serial.
    m_pumpedSerial = m_x11->requestSerial();
    // Handling may make SDL queue more (into m_taken): those wait for the
    // next pump.
    std::vector<Taken> batch;
    batch.swap(m_taken);
    m_ready.clear();
    for (const Taken& taken : batch) dispatch(taken, m_ready);
    // The sink may call back into us; hand out a copy.
    const std::vector<InputEvent> ready = std::move(m_ready);
    m_ready.clear();
    for (const InputEvent& e : ready) sink(e);
    m_x11->applyGrab();
    return !ready.empty();
}

// SDL pumps only where there is something to read: one pump a wake. A wake
// ends the wait without one (the news is in the window system's queue),
// input ends it with one; nothing new on the connection costs no pump at
// all, only a look at the socket.
//
// SDL also has work of its own that only a pump does (focus changes it holds
// back a moment, which only its own account of the keyboard focus follows;
// the screen saver kept off, every 30 s): it gets a pump at least every
// kSdlDuty, the loop idle or not. Once all but kSdlDutyEarly of that has
// gone, the pump is made in whatever wake comes first (a steering tick) and
// costs no wake of its own.
void SdlBackend::pumpEvents(Clock::time_point deadline, const std::function<void(const InputEvent&)>& sink) {
    settleMoves(sink);
    // Controllers are read at every pump: what they made waits in m_taken.
    if (m_pads && !gone()) m_pads->update();
    Clock::time_point now = Clock::now();
    bool pump = !gone() && (inputWaiting(now >= deadline) || now - m_lastSdlPump >= kSdlDuty - kSdlDutyEarly);
    for (;;) {
        if (pump && pumpOnce(sink)) return;
        if (gone()) {
            // No input comes any more; the stop the loss asked for is posted.
            if (Clock::now() < deadline) waitForInput(deadline);
            return;
        }
        m_x11->applyGrab();
        // A look (its deadline past on entry) ends without a second read.
        if (now >= deadline || (now = Clock::now()) >= deadline) return;
        const Clock::time_point duty = m_lastSdlPump + kSdlDuty;
        const Wait w = waitForInput(std::min(deadline, duty));
        if (w == Wait::Woken) return;
        now = Clock::now();
        if (w == Wait::Timeout && now >= deadline) return;
        pump = true;  // input, or SDL's own work is due
    }
}

// Text events are ignored while off, so that an input method never sees
// the keys the program relays one by one.
bool SdlBackend::setTextInput(bool on) {
    if (gone()) return false;
    if (on) {
        SDL_StartTextInput();
        SDL_EventState(SDL_TEXTINPUT, SDL_ENABLE);
    } else {
        SDL_StopTextInput();
        SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
    }
    // Text being composed is the input method's to show.
    SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
    return true;
}

void SdlBackend::dispatchText(const Taken& taken, std::vector<InputEvent>& ready) {
    InputEvent out;
    out.type = InputType::Text;
    TopLevel* t = findBySdlId(taken.ev.text.windowID);
    out.window = t ? t->hwnd : nullptr;
    out.text = taken.ev.text.text;
    // Right Alt is AltGr on many layouts, and what it types is text.
    out.alt = taken.leftAlt;
    if (!out.text.empty()) ready.push_back(out);
}

void SdlBackend::wake() {
    const std::uint64_t one = 1;
    // A full counter already means a wake is on its way.
    [[maybe_unused]] ssize_t r = write(m_wakeFd, &one, sizeof one);
}

}  // namespace plat
