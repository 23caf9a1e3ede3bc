// The "ComboBox" window class as a drop-down list (CBS_DROPDOWNLIST; the
// other combo styles behave the same): a field showing the selected item
// and a button that opens the list of all of them (DropDownList).
//
// Its height is the field's, whatever it was made with: as in a dialog
// template, the height asked for is the field and the open list together,
// and the list gets as many rows as that leaves room for (eight when it
// leaves room for fewer than two).
//
// Items are UTF-8 texts, each with a value of the caller's (CB_SETITEMDATA);
// the window text is the selected item's. An item too long for the field
// shows its start and "..." (cut between characters). CBS_SORT keeps
// CB_ADDSTRING's items in order, ASCII letters compared without case; so do
// CB_FINDSTRING (a start of an item) and CB_FINDSTRINGEXACT (a whole item).
//
// Keys, list closed: Up/Left and Down/Right the previous and next item,
// Home/End the first and last, PgUp/PgDn a list's page, a typed character
// the next item starting with it; F4 or Alt+Down/Alt+Up opens the list.
// List open: the same keys move the highlight; Enter, F4 or Alt+Up/Alt+Down
// choose the highlighted item; Escape closes the list without a choice, and
// so does the focus leaving the box. A click on the box opens or closes the
// list.
//
// The parent hears WM_COMMAND(MAKEWPARAM(id, code), hwnd): CBN_SELCHANGE
// once for each change of the selection the operator makes (never for
// CB_SETCURSEL), CBN_DROPDOWN before the list opens, CBN_SELENDOK or
// CBN_SELENDCANCEL then CBN_CLOSEUP when it closes (the selection already
// made, CBN_SELCHANGE after them), CBN_SETFOCUS and CBN_KILLFOCUS.
//
// UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/controls/DropDownList.h"

namespace plat {

class ComboBox : public ControlBase {
public:
    static constexpr const char* kClassName = WC_COMBOBOX;
    static LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    explicit ComboBox(HWND hwnd);
    ~ComboBox() override;

    // The open list, or null.
    const DropDownList* list() const { return m_list.get(); }

private:
    LRESULT handleOwn(UINT msg, WPARAM wp, LPARAM lp) override;
    void draw(HDC dc, const RECT& client) override;
    void onEnable(bool enabled) override;
    void onTextSet() override;
    void onFontSet() override { fitHeight(m_askedHeight); }

    int count() const { return static_cast<int>(m_items.size()); }
    bool valid(WPARAM index) const { return index < m_items.size(); }
    int fieldHeight() const;
    // Takes the field's height, keeping the height asked for as the list's.
    void fitHeight(int asked);
    int listRows() const;
    RECT buttonRect() const;
    void setSelection(int index);
    // A selection the operator made: CBN_SELCHANGE when it changed. The box
    // may be gone after.
    void choose(int index);
    int insert(int at, const std::string& text);
    int find(WPARAM after, const std::string& text, bool whole) const;
    int nextStartingWith(char32_t c, int after) const;
    // The target of a key that moves through the items, from `from`; -1 when
    // the key moves nothing.
    int keyTarget(UINT vk, int from) const;

    void open();
    // Closes the open list with a choice (-1: none) and tells the parent.
    void close(int chosen);
    void itemsChanged();

    std::vector<ComboItem> m_items;
    int m_selection = -1;
    int m_askedHeight = 0;
    std::unique_ptr<DropDownList> m_list;
};

}  // namespace plat
