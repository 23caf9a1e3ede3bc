/*
 * Keeps menus in two maps, one from handle to menu and one from owner window to its system menu's
 * handle. systemMenu adds to and removes from both together, so that neither points at something
 * the other has lost. Lookups by handle go through find, which is where append, modify and run
 * turn away an unknown handle.
 */
#include "platform/window/MenuTable.h"

#include "platform/tell/Tell.h"

namespace plat {

namespace {

std::uintptr_t key(HMENU m) { return reinterpret_cast<std::uintptr_t>(m); }

}  // namespace

HMENU MenuTable::systemMenu(HWND owner, bool revert) {
    auto it = m_systemMenus.find(owner);
    if (revert) {
        if (it != m_systemMenus.end()) {
            // The menu goes first, because its handle is read through the iterator that the next
            // line invalidates.
            m_menus.erase(key(it->second));
            m_systemMenus.erase(it);
        }
        return nullptr;
    }
    if (it != m_systemMenus.end()) return it->second;
    auto m = std::make_unique<Menu>();
    // Handles are plain numbers, 0x20000, then 0x20004. The counter is not reset by clear, so a
    // stale handle does not come to name a newer menu.
    m->handle = reinterpret_cast<HMENU>(m_nextMenu);
    m_nextMenu += 4;
    m->owner = owner;
    // The window's own items speak the program's language.
    m->items.push_back(MenuItem{MF_STRING, SC_MOVE, Say(Word::MenuMove)});
    m->items.push_back(MenuItem{MF_SEPARATOR, 0, ""});
    m->items.push_back(MenuItem{MF_STRING, SC_CLOSE, Say(Word::MenuClose)});
    // Read before the move below, which leaves m empty.
    HMENU handle = m->handle;
    m_menus.emplace(key(handle), std::move(m));
    m_systemMenus.emplace(owner, handle);
    return handle;
}

Menu* MenuTable::find(HMENU menu) {
    auto it = m_menus.find(key(menu));
    return it == m_menus.end() ? nullptr : it->second.get();
}

bool MenuTable::append(HMENU menu, UINT flags, UINT_PTR id, const char* text) {
    Menu* m = find(menu);
    if (!m) return false;
    MenuItem item;
    item.flags = flags;
    item.id = (flags & MF_SEPARATOR) ? 0 : id;
    // A null text becomes an empty one, as a std::string must not be built from null.
    item.text = (flags & MF_SEPARATOR) || !text ? "" : text;
    m->items.push_back(item);
    return true;
}

bool MenuTable::modify(HMENU menu, UINT_PTR id, UINT flags, UINT_PTR newId, const char* text) {
    Menu* m = find(menu);
    if (!m) return false;
    for (MenuItem& item : m->items) {
        // Separators are stored with id 0 and skipped here, so asking for id 0 cannot hit one.
        // Only the first matching item changes.
        if ((item.flags & MF_SEPARATOR) || item.id != id) continue;
        item.flags = flags;
        item.id = (flags & MF_SEPARATOR) ? 0 : newId;
        item.text = (flags & MF_SEPARATOR) || !text ? "" : text;
        return true;
    }
    return false;
}

void MenuTable::forget(HWND owner) { systemMenu(owner, true); }

void MenuTable::clear() {
    m_menus.clear();
    m_systemMenus.clear();
}

UINT_PTR MenuTable::run(HWND owner, HMENU menu, POINT screen) {
    Menu* m = find(menu);
    if (!m || !m_runner) return 0;
    Menu copy = *m;
    return m_runner(owner, copy, screen);
}

}  // namespace plat
