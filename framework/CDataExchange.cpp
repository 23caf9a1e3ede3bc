/*
 * Attaches a dialog's existing child window to a window object by subclassing it; an object that
 * already has a handle is left as it is.
 */
#include "framework/CDataExchange.h"

#include <cstdio>
#include <set>

#include "framework/CWnd.h"

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (!dx || !dx->m_pDlgWnd || control.m_hWnd) return;
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (!h) {
        static std::set<int> said;
        if (said.insert(id).second)
            std::fprintf(stderr, "pelmora: control %d is not in the dialog; its window object stays unbound\n", id);
        return;
    }
    control.SubclassWindow(h);
}
