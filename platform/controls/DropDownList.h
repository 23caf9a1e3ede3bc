// The open list of a combo box: a WS_POPUP tool window of class
// "ComboLBox", as wide as the box, right under it or, where the work area
// ends, right above it; one row an item, as many rows as the box asks for
// (fewer when there are fewer items), scrolled to keep the highlighted row
// in view, with a mark at the right while rows lie above or below (a click
// on the upper or lower half of that column scrolls a page).
//
// While open it holds the mouse capture. The pointer highlights the row it
// is over; a button released on a row chooses it (after a press in the list,
// or a drag into it from the box); a press outside the list cancels, and so
// do WM_CANCELMODE and a capture taken away. The keys stay with the combo
// box, which moves the highlight through highlight(). What ends the list is
// told through the close callback, the last thing the list does: the owner
// may destroy it there.
//
// UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window/WinApi.h"

namespace plat {

struct ComboItem {
    std::string text;
    LPARAM data = 0;
};

class DropDownList {
public:
    static constexpr const char* kClassName = WC_COMBOLIST;
    static LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // The chosen item's index, or -1 when the list was cancelled.
    using Close = std::function<void(int chosen)>;

    // Shows the list for combo's items (which the combo box keeps, and
    // tells itemsChanged of), `highlight` highlighted, at most `rows` rows.
    DropDownList(HWND combo, const std::vector<ComboItem>& items, int highlight, int rows, HFONT font, Close close);
    ~DropDownList();
    DropDownList(const DropDownList&) = delete;
    DropDownList& operator=(const DropDownList&) = delete;

    HWND window() const { return m_hwnd; }
    int highlighted() const { return m_highlight; }
    int topRow() const { return m_top; }
    int rows() const { return m_rows; }
    // The highlight moved to index (held inside the list), scrolled into view.
    void highlight(int index);
    void itemsChanged();

private:
    int count() const { return static_cast<int>(m_items.size()); }
    int itemHeight() const;
    bool scrolls() const { return count() > m_rows; }
    RECT rowsRect() const;
    int itemAt(POINT client) const;
    void scrollTo(int top);
    // Answers true when the list was closed (and may be gone).
    bool onMouse(UINT msg, LPARAM lp);
    void paint();
    void close(int chosen);

    HWND m_combo;
    const std::vector<ComboItem>& m_items;
    HFONT m_font;
    Close m_close;
    HWND m_hwnd = nullptr;
    int m_rows = 1;
    int m_highlight = -1;
    int m_top = 0;
    bool m_pressedInside = false;
    bool m_draggedIn = false;
    bool m_closing = false;
};

}  // namespace plat
