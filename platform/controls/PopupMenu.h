// The popup menu the window system opens for a window's system menu
// (MenuTable::run): a WS_POPUP tool window of class "#32768" that
// runs its own modal loop until an item is chosen or the menu is cancelled.
//
// While open it holds the mouse capture and reads every keyboard and pointer
// message from the queue itself, whatever window the message is addressed
// to; other messages (paint, timers, posted ones) are dispatched as usual.
// Up/Down move the highlight over enabled items, wrapping; Enter or an
// item's access key chooses; Escape, Alt pressed and released alone, a
// click outside, WM_CANCELMODE, the owner's destruction or WM_QUIT (which
// is posted again) cancel. The previous capture holder gets the capture
// back if it still exists.
#pragma once

#include <vector>

#include "platform/window/Menu.h"
#include "platform/window/WinApi.h"

namespace plat {

// Where a popup menu for this menu, opened at this screen point, stands:
// below and to the right of the point, flipped to the other side where it
// would leave the work area, and then held inside it as far as it fits.
struct PopupMenuGeometry {
    RECT window{};            // outer rectangle, screen coordinates
    RECT client{};            // client area, screen coordinates
    std::vector<RECT> items;  // one per menu item, client coordinates
};
PopupMenuGeometry PopupMenuLayout(const Menu& menu, POINT screen);

// The access key of a menu text ("&A" -> 'A', upper-cased ASCII), or 0.
int MenuAccessKey(const std::string& text);

class PopupMenu {
public:
    static constexpr const char* kClassName = WC_MENU;
    static LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // Shows the popup (painted at once). An empty menu shows nothing.
    PopupMenu(HWND owner, const Menu& menu, POINT screen);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    // Runs the modal loop; answers the chosen item's id, 0 when cancelled.
    // The popup is destroyed when it returns.
    UINT_PTR run();

    HWND window() const { return m_hwnd; }
    int highlighted() const { return m_highlight; }
    const PopupMenuGeometry& geometry() const { return m_geometry; }

private:
    bool selectable(int index) const;
    void highlight(int index);
    void step(int direction);
    int itemAt(POINT screen) const;
    // Answers true when the key ends the menu.
    bool onKeyDown(UINT vk, LPARAM lp);
    bool onMouse(const MSG& msg);
    void paint();
    void close(HWND previousCapture);

    HWND m_owner;
    Menu m_menu;
    PopupMenuGeometry m_geometry;
    HWND m_hwnd = nullptr;
    int m_highlight = -1;
    bool m_cancelled = false;
    bool m_altAlone = false;
    UINT_PTR m_result = 0;
    POINT m_lastMouse{};
};

}  // namespace plat
