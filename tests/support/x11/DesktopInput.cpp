#include "tests/support/x11/DesktopInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

namespace e2e {

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && *v ? v : fallback;
}

// Longer than two re-centring periods of the program.
constexpr auto kStepPause = std::chrono::milliseconds(25);
// Shorter than the distance from the rest point to any threshold.
constexpr int kStep = 20;

}  // namespace

DesktopInput::DesktopInput() {
    m_desktop = Env("PELMORA_DESKTOP", "x");
    m_display = Env("PELMORA_INPUT_DISPLAY", Env("DISPLAY", "").c_str());
    const std::string motion = Env("PELMORA_INPUT_MOTION", "direct");
    m_motion = motion == "anchored" ? Motion::Anchored : motion == "stepwise" ? Motion::Stepwise : Motion::Direct;
    m_clickToLock = Env("PELMORA_DESKTOP_CLICK_TO_LOCK", "0") == "1";
    m_placesLate = Env("PELMORA_DESKTOP_PLACES_LATE", "0") == "1";
    int x = 0, y = 0;
    if (std::sscanf(Env("PELMORA_INPUT_ORIGIN", "0,0").c_str(), "%d,%d", &x, &y) == 2) m_origin = POINT{x, y};
    if (m_display.empty()) return;
    m_dpy = XOpenDisplay(m_display.c_str());
    int ev = 0, err = 0, major = 0, minor = 0;
    m_ready = m_dpy && XTestQueryExtension(m_dpy, &ev, &err, &major, &minor);
}

DesktopInput::~DesktopInput() {
    if (m_dpy) XCloseDisplay(m_dpy);
}

POINT DesktopInput::inputPointer() const {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(m_dpy, DefaultRootWindow(m_dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return POINT{rx, ry};
}

// Absolute positions only: a relative XTest move is scaled by the server's
// pointer acceleration.
void DesktopInput::moveTo(int x, int y) {
    XTestFakeMotionEvent(m_dpy, -1, x, y, CurrentTime);
    XFlush(m_dpy);
    m_last = POINT{x, y};
}

void DesktopInput::place(POINT screen) {
    if (!m_ready) return;
    // From the program's screen to the input display: origin 100,50 and screen 320,240 give
    // 420,290.
    const int x = m_origin.x + screen.x, y = m_origin.y + screen.y;
    if (m_motion == Motion::Stepwise) {
        // Such a compositor takes the position where the pointer enters its
        // window as it is: come in from outside.
        moveTo(DisplayWidth(m_dpy, DefaultScreen(m_dpy)) - 1, DisplayHeight(m_dpy, DefaultScreen(m_dpy)) - 1);
        sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    moveTo(x, y);
    sync();
    m_anchor = POINT{x, y};
}

// Corrects m_anchor by measurement: it moves one pixel from the assumed anchor and sees how far
// the program's own pointer travels from rest. True also stands for "nothing to measure"; false
// means the pointer landed at the plain position, not at an offset from a held cursor.
bool DesktopInput::findHeldCursor(int programPid, _XDisplay* programDisplay, POINT rest) {
    if (!m_ready || m_motion != Motion::Anchored || programPid <= 0) return true;
    auto programPointer = [&] {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(programDisplay, DefaultRootWindow(programDisplay), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return POINT{rx, ry};
    };
    // Stopped, the program cannot put its pointer back while it is being measured. Every path from
    // here must reach the SIGCONT below.
    if (kill(programPid, SIGSTOP) != 0) return true;
    const POINT to{m_anchor.x + 1, m_anchor.y};
    moveTo(to.x, to.y);
    sync();
    // The move reaches the program's server through the compositor; a
    // compositor that sends nothing for no distance leaves it where it is.
    POINT at = rest;
    // Waits up to 200 ms (50 times 4) for the first change; the pause after the loop lets any
    // later motion settle before the final reading.
    for (int i = 0; i < 50 && at.x == rest.x && at.y == rest.y; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        at = programPointer();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    at = programPointer();
    kill(programPid, SIGCONT);
    // The distance travelled is taken off the point moved to. With the anchor at 420,290, a move
    // to 421,290 that shifts the pointer from 320,240 to 324,240 means 4 pixels from the held
    // cursor, so the anchor becomes 417,290.
    m_anchor = POINT{to.x - (at.x - rest.x), to.y - (at.y - rest.y)};
    return !(at.x == to.x - m_origin.x && at.y == to.y - m_origin.y);
}

void DesktopInput::focusBack() {
    if (!m_ready || !m_clickToLock) return;
    click(1);
    sync();
}

bool DesktopInput::canPush(int dx, int dy, SIZE size) const {
    if (!m_ready) return false;
    if (m_motion == Motion::Direct) return true;
    const POINT from = m_motion == Motion::Anchored ? m_anchor : m_last;
    const int x = from.x + dx - m_origin.x, y = from.y + dy - m_origin.y;
    // Keeps two pixels clear of each edge: for a width of 640, x may run from 2 to 637.
    return x >= 2 && y >= 2 && x < size.cx - 2 && y < size.cy - 2;
}

void DesktopInput::push(int dx, int dy, const POINT* rest) {
    if (!m_ready) return;
    // Held still by the compositor, or left where this hand put it, or
    // wherever the program put it.
    POINT from = m_anchor;
    if (m_motion == Motion::Stepwise) from = m_last;
    // The rest point, when given, avoids asking the server for a pointer the program may be moving
    // at that moment.
    if (m_motion == Motion::Direct) from = rest ? POINT{m_origin.x + rest->x, m_origin.y + rest->y} : inputPointer();
    moveTo(from.x + dx, from.y + dy);
}

// Undoes a push according to the mode: Anchored returns to the anchor in one move, Stepwise walks
// back in small steps, and Direct needs nothing.
void DesktopInput::takeBack(int dx, int dy) {
    if (!m_ready) return;
    if (m_motion == Motion::Anchored) {
        // No distance from the held cursor: nothing reaches the program.
        moveTo(m_anchor.x, m_anchor.y);
        sync();
        return;
    }
    if (m_motion != Motion::Stepwise) return;
    int leftX = -dx, leftY = -dy;
    while (leftX != 0 || leftY != 0) {
        std::this_thread::sleep_for(kStepPause);
        // Each axis is limited by itself: taking back 50,-10 moves by -20,10, then -20,0, then
        // -10,0.
        const int sx = std::clamp(leftX, -kStep, kStep), sy = std::clamp(leftY, -kStep, kStep);
        moveTo(m_last.x + sx, m_last.y + sy);
        sync();
        leftX -= sx;
        leftY -= sy;
    }
    std::this_thread::sleep_for(kStepPause);
}

void DesktopInput::click(int button) {
    if (!m_ready) return;
    XTestFakeButtonEvent(m_dpy, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(m_dpy, static_cast<unsigned>(button), False, CurrentTime);
    // Only sends the requests; a caller that needs the server to have handled them calls sync().
    XFlush(m_dpy);
}

bool DesktopInput::keys(const std::string& names) {
    const std::string command = "DISPLAY=" + m_display + " xdotool key " + names + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char buf[256];
    // The output is read to its end so that xdotool can finish writing before pclose waits for it.
    while (std::fread(buf, 1, sizeof buf, p) > 0) {
    }
    const int status = pclose(p);
    // Success needs a normal exit with status 0; a failed pclose or death by a signal gives false.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void DesktopInput::sync() {
    // Waits for the X server alone, not for a compositor or the program to act on the input; False
    // keeps queued events.
    if (m_dpy) XSync(m_dpy, False);
}

}  // namespace e2e
