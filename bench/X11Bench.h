// What the benchmarks that watch a real X display share: finding a program's
// top-level window by name.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace bench {

// Windows of programs that come and go between runs: a request on one that
// has just gone must not end the benchmark.
inline int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The viewable top-level window with this name, its screen position and, where
// w and h are given, its size.
inline bool findWindow(Display* d, const char* name, int* x, int* y, int* w = nullptr, int* h = nullptr) {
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
        found = true;
    }
    if (kids) XFree(kids);
    return found;
}

}  // namespace bench
