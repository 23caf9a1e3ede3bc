// What one GetMessageA / PeekMessageA look asks for: the messages of a window
// and its descendants (or of any window, thread messages included), within a
// range of message numbers (0, 0: every number).
//
// Plain data. WindowSystem makes it from the window tree before each look, so
// the parts that hold messages match it without reading the tree
// (MessageQueue matches it under its lock, on the UI thread).
#pragma once

#include <algorithm>
#include <vector>

#include "platform/base/WinTypes.h"

namespace plat {

struct MessageFilter {
    HWND window = nullptr;     // null: any window and thread messages
    std::vector<HWND> family;  // window and its descendants as the look began
    UINT min = 0;
    UINT max = 0;

    bool acceptsWindow(HWND hwnd) const {
        return !window || std::find(family.begin(), family.end(), hwnd) != family.end();
    }
    bool acceptsMessage(UINT message) const { return (min == 0 && max == 0) || (message >= min && message <= max); }
    bool accepts(const MSG& m) const { return acceptsWindow(m.hwnd) && acceptsMessage(m.message); }
};

}  // namespace plat
