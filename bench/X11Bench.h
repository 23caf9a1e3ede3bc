// What the benchmarks that watch a real X display share: finding a program's
// top-level window by name, opening the display and ending a measured
// program.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bench {

// Windows of programs that come and go between runs: a request on one that
// has just gone must not end the benchmark.
inline int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The viewable top-level window with this name, its screen position and, where
// w, h and id are given, its size and its id.
inline bool findWindow(Display* d, const char* name, int* x, int* y, int* w = nullptr, int* h = nullptr,
                       Window* id = nullptr) {
    Window root = DefaultRootWindow(d), parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* wname = nullptr;
        if (!XFetchName(d, kids[i], &wname) || !wname) continue;
        bool match = std::strcmp(wname, name) == 0;
        XFree(wname);
        if (!match) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
        Window child;
        XTranslateCoordinates(d, kids[i], root, 0, 0, x, y, &child);
        if (w) *w = a.width;
        if (h) *h = a.height;
        if (id) *id = kids[i];
        found = true;
    }
    if (kids) XFree(kids);
    return found;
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

// Ends a measured program with `sig`, reaps it, then gives the server
// `settleUs` to forget its window before the next run looks for one.
inline void endProgram(Display* d, pid_t pid, int sig, useconds_t settleUs) {
    kill(pid, sig);
    int status;
    waitpid(pid, &status, 0);
    XSync(d, False);
    usleep(settleUs);
}

}  // namespace bench
