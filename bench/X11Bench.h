// What the benchmarks that watch a real X display share: finding a program's
// top-level window by name, watching the pointer, opening the display and
// ending a measured program.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/Spawn.h"
#include "tests/support/x11/Windows.h"

namespace bench {

// Windows of programs that come and go between runs: a request on one that
// has just gone must not end the benchmark.
inline int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The viewable top-level window with this name, its screen position and, where
// w, h and id are given, its size and its id.
inline bool findWindow(Display* d, const char* name, int* x, int* y, int* w = nullptr, int* h = nullptr,
                       Window* id = nullptr) {
    const Window found = testsupport::FindWindowByTitle(d, name);
    const auto g = found ? testsupport::GeometryOf(d, found) : std::nullopt;
    if (!g) return false;
    *x = g->x;
    *y = g->y;
    if (w) *w = g->width;
    if (h) *h = g->height;
    if (id) *id = found;
    return true;
}

// findWindow, tried until the window is there or the timeout has passed.
inline bool waitForWindow(Display* d, const char* name, int* x, int* y, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!findWindow(d, name, x, y)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool pointerAt(Display* d, int x, int y) {
    Window r, c;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &r, &c, &rx, &ry, &wx, &wy, &mask);
    return rx == x && ry == y;
}

// Polls the pointer without pausing, so that the moment it gets there is seen
// within one round trip; false when the timeout passes first. Where `seen` is
// given it gets the moment the answer came and `blind` how long before that
// the last poll that still found it elsewhere was sent: the pointer arrived
// within that span, which a poller held up by the scheduler widens.
inline bool waitPointerAt(Display* d, int x, int y, std::chrono::milliseconds timeout,
                          std::chrono::steady_clock::time_point* seen = nullptr,
                          std::chrono::steady_clock::duration* blind = nullptr) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + timeout;
    auto missSent = Clock::now();
    for (;;) {
        const auto sent = Clock::now();
        if (pointerAt(d, x, y)) {
            const auto answered = Clock::now();
            if (seen) *seen = answered;
            if (blind) *blind = answered - missSent;
            return true;
        }
        missSent = sent;
        if (Clock::now() > end) return false;
    }
}

// The display the benchmark named `bench` watches, with ignoreErrors
// installed; null, said on stderr, when there is none.
inline Display* openBenchDisplay(const char* bench) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: no X display (run under scripts/with-xvfb)\n", bench);
        return nullptr;
    }
    XSetErrorHandler(ignoreErrors);
    return d;
}

// Ends a measured program with `sig` (SIGKILL after ten seconds), reaps it,
// then gives the server `settleUs` to forget its window before the next run
// looks for one.
inline void endProgram(Display* d, pid_t pid, int sig, useconds_t settleUs) {
    testsupport::EndProcess(pid, sig, std::chrono::seconds(10));
    XSync(d, False);
    usleep(settleUs);
}

// A digest of a w x h rectangle of the screen: it changes when what is shown
// there changes (testsrc2's running timestamp, for one). 0 when it cannot be
// read.
inline std::uint64_t screenDigest(Display* d, int x, int y, int w = 128, int h = 32) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    if (!img) return 0;
    std::uint64_t digest = 1469598103934665603ull;
    for (int r = 0; r < img->height; ++r) {
        const unsigned char* p = reinterpret_cast<unsigned char*>(img->data) + r * img->bytes_per_line;
        for (int i = 0; i < img->width * img->bits_per_pixel / 8; ++i) digest = (digest ^ p[i]) * 1099511628211ull;
    }
    XDestroyImage(img);
    return digest;
}

}  // namespace bench
