// Menus by handle: each top-level window's system menu, made on first asking
// with the standard items (move, close), items appended to it, and the
// runner that shows a menu and answers the choice (the controls service
// installs a popup; without one, no menu opens).
//
// UI thread only. Whether a window may have a system menu is the caller's
// question (a top-level window with WS_SYSMENU); the table keeps one per
// owner and drops it with forget().
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/base/WinTypes.h"
#include "platform/window/Menu.h"

namespace plat {

class MenuTable {
public:
    using Runner = MenuRunner;

    // The owner's system menu, made now if it has none. revert: the menu
    // (and whatever was appended to it) goes; answers null.
    HMENU systemMenu(HWND owner, bool revert);
    Menu* find(HMENU menu);
    // False for a handle that is no menu. A separator keeps no id or text.
    bool append(HMENU menu, UINT flags, UINT_PTR id, const char* text);
    // Gives the item with that command id new flags, id and text. False for
    // a handle that is no menu or an id it has no item for.
    bool modify(HMENU menu, UINT_PTR id, UINT flags, UINT_PTR newId, const char* text);
    void forget(HWND owner);
    void clear();

    void setRunner(Runner runner) { m_runner = std::move(runner); }
    // 0 for a handle that is no menu, or when no runner is installed. The
    // runner gets a copy: what it does to the table cannot pull the menu
    // from under it.
    UINT_PTR run(HWND owner, HMENU menu, POINT screen);

private:
    std::map<std::uintptr_t, std::unique_ptr<Menu>> m_menus;
    std::map<HWND, HMENU> m_systemMenus;
    std::uintptr_t m_nextMenu = 0x20000;
    Runner m_runner;
};

}  // namespace plat
