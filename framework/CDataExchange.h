// Data exchange between a dialog and its members: the binding of controls
// to window objects, a control's text and a drop-down list's selection.
#pragma once

#include "framework/CString.h"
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

// The control's text to `value` (saving) or `value` to the control's text
// (loading). A missing control is reported once and leaves both as they are.
void DDX_Text(CDataExchange* dx, int id, CString& value);
// The combo box's selected index (-1: none) to `index`, or `index` selected
// in it.
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
