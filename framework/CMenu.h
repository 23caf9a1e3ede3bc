// A menu handle wrapped for the framework idiom.
#pragma once

#include "framework/CObject.h"
#include "platform/window/WinApi.h"

class CMenu : public CObject {
public:
    HMENU m_hMenu = nullptr;
    // The one object for a handle, kept for as long as the process runs (a
    // handful of menus at most); null for a null handle.
    static CMenu* FromHandle(HMENU menu);
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
    BOOL ModifyMenu(UINT item, UINT flags, UINT_PTR newId = 0, LPCTSTR text = nullptr);
    UINT GetMenuItemCount() const;
};
