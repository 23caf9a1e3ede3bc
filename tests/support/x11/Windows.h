// Finding a program's windows on an X server and reading what the screen
// shows: by title among the viewable windows below the root (a window
// manager's frames included), a window's place and size on the screen, and
// root pixels as 0x00RRGGBB.
//
// No X header is included here: Xlib's macros (FocusIn, None, Expose ...)
// would collide with the platform's names in the files that include this.
// Windows of other programs may go at any moment: callers install an X
// error handler that does not end the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace testsupport {

// Where a window's own area stands on the screen (its frame, if any, left out).
struct WindowGeometry {
    int x = 0, y = 0;
    int width = 0, height = 0;
};

// The first viewable window named `title` (WM_NAME, or _NET_WM_NAME in
// UTF-8) among the root's
// children and, for clients a window manager put into frames, their
// descendants two levels down; 0 when there is none.
unsigned long FindWindowByTitle(_XDisplay* d, const std::string& title);

// Whether a window manager has taken the window in: its WM_STATE is Normal.
bool IsManaged(_XDisplay* d, unsigned long window);

// The window's place and size on the screen; nothing when it cannot be read.
std::optional<WindowGeometry> GeometryOf(_XDisplay* d, unsigned long window);

// Screen pixels of the rectangle from (x, y), w x h, row by row, as
// 0x00RRGGBB; empty when they cannot be read.
std::vector<std::uint32_t> RootPixels(_XDisplay* d, int x, int y, int w, int h);
// The same of a window's own contents, (x, y) counted from its top-left.
std::vector<std::uint32_t> WindowPixels(_XDisplay* d, unsigned long window, int x, int y, int w, int h);
std::optional<std::uint32_t> RootPixel(_XDisplay* d, int x, int y);

}  // namespace testsupport
