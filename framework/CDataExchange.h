// Data exchange between a dialog and its members; here only the binding of
// controls to window objects.
#pragma once

#include "platform/base/WinTypes.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_pDlgWnd(dlg), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds control `id` of the dialog to `control` on the first exchange; a
// later exchange finds it bound and changes nothing. A missing control is
// reported once on stderr and leaves `control` unbound.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
