// A menu as the window system keeps it (MenuTable) and as the runner that
// shows it (the controls' popup) is handed it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace plat {

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::string text;
};

struct Menu {
    HMENU handle = nullptr;
    HWND owner = nullptr;
    std::vector<MenuItem> items;
};

// Opens a menu at a screen point and runs it modally; answers the chosen
// item's id or 0.
using MenuRunner = std::function<UINT_PTR(HWND owner, const Menu& menu, POINT screen)>;

}  // namespace plat
