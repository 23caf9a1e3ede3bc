#include "tests/support/x11/Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace testsupport {

namespace {

bool Viewable(Display* d, Window w) {
    // IsViewable asks for more than being mapped: the window's ancestors must be mapped too.
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// WM_NAME as stored, or _NET_WM_NAME in UTF-8: a name outside Latin-1 is
// compound text in the former.
bool Named(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) return true;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) != Success ||
        !data)
        return false;
    const bool match = format == 8 && title == std::string(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return match;
}

// The root's children first, then each viewable child's own, depth levels down.
Window Search(Display* d, Window parentWindow, const std::string& title, int depth) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (depth == 0 || !XQueryTree(d, parentWindow, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    // The whole level is checked before any child is entered, so a match here wins over one deeper
    // down. XQueryTree lists children from the bottom of the stack up, so among equals the lowest
    // window is found.
    for (unsigned i = 0; i < n && !found; ++i)
        if (Named(d, kids[i], title) && Viewable(d, kids[i])) found = kids[i];
    for (unsigned i = 0; i < n && !found; ++i)
        if (Viewable(d, kids[i])) found = Search(d, kids[i], title, depth - 1);
    if (kids) XFree(kids);
    return found;
}

}  // namespace

unsigned long FindWindowByTitle(Display* d, const std::string& title) {
    // Depth 3 covers the root's children, their children and their grandchildren; the call below
    // that gets depth 0 and answers 0.
    return Search(d, DefaultRootWindow(d), title, 3);
}

bool IsManaged(Display* d, unsigned long window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    const bool normal = XGetWindowProperty(d, static_cast<Window>(window), wmState, 0, 2, False, wmState, &type,
                                           &format, &count, &after, &data) == Success &&
                        data && count > 0 && reinterpret_cast<long*>(data)[0] == NormalState;
    if (data) XFree(data);
    return normal;
}

std::optional<WindowGeometry> GeometryOf(Display* d, unsigned long window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a)) return std::nullopt;
    WindowGeometry g;
    Window child = 0;
    // The attributes give x and y relative to the parent, which may be a window manager's frame,
    // so the window's own (0, 0) is translated to root coordinates instead.
    if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child)) return std::nullopt;
    g.width = a.width;
    g.height = a.height;
    return g;
}

std::vector<std::uint32_t> RootPixels(Display* d, int x0, int y0, int w, int h) {
    return WindowPixels(d, DefaultRootWindow(d), x0, y0, w, h);
}

std::vector<std::uint32_t> WindowPixels(Display* d, unsigned long window, int x0, int y0, int w, int h) {
    std::vector<std::uint32_t> out;
    if (w <= 0 || h <= 0) return out;
    XImage* img = XGetImage(d, static_cast<Window>(window), x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    if (!img) return out;
    out.reserve(static_cast<std::size_t>(w) * h);
    // XGetPixel honours the image's masks and byte order.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            auto channel = [p](unsigned long mask) -> std::uint32_t {
                if (!mask) return 0;
                int shift = 0;
                while (!((mask >> shift) & 1)) ++shift;
                const unsigned long v = (p & mask) >> shift, max = mask >> shift;
                return static_cast<std::uint32_t>(v * 255 / max);
            };
            out.push_back((channel(img->red_mask) << 16) | (channel(img->green_mask) << 8) | channel(img->blue_mask));
        }
    XDestroyImage(img);
    return out;
}

std::optional<std::uint32_t> RootPixel(Display* d, int x, int y) {
    auto px = RootPixels(d, x, y, 1, 1);
    if (px.size() != 1) return std::nullopt;
    return px[0];
}

}  // namespace testsupport
