#include "framework/CDataExchange.h"

#include <cstdio>
#include <set>

#include "framework/CWnd.h"
#include "platform/tell/Tell.h"

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (!dx || !dx->m_pDlgWnd || control.m_hWnd) return;
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (!h) {
        static std::set<int> said;
        if (said.insert(id).second)
            plat::Tell(plat::Part::dialogs(), plat::Severity::Error,
                       "control " + std::to_string(id) + " is not in the dialog; its window object stays unbound");
        return;
    }
    control.SubclassWindow(h);
}
