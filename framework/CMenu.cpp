/*
 * Forwards menu operations to the window API and hands out one shared wrapper per handle.
 */
#include "framework/CMenu.h"

#include <map>
#include <memory>

CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu) return nullptr;
    static std::map<HMENU, std::unique_ptr<CMenu>> objects;
    // Creates an empty slot for a new handle; later calls return the same pointer.
    auto& slot = objects[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;
    }
    return slot.get();
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) { return ::AppendMenuA(m_hMenu, flags, id, text); }

BOOL CMenu::ModifyMenu(UINT item, UINT flags, UINT_PTR newId, LPCTSTR text) {
    return ::ModifyMenuA(m_hMenu, item, flags, newId, text);
}

UINT CMenu::GetMenuItemCount() const {
    // A negative count signals failure and is reported as 0.
    int n = ::GetMenuItemCount(m_hMenu);
    return n < 0 ? 0 : static_cast<UINT>(n);
}
