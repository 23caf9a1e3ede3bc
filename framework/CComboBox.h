// A drop-down list wrapped for the framework idiom: bound to a dialog's
// combo box with DDX_Control; each call is one message to the box. Indexes
// count from 0; CB_ERR (-1) answers a call on an index that is not there.
#pragma once

#include "framework/CWnd.h"

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)

public:
    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);  // index -1: at the end
    int DeleteString(UINT index);               // answers the items left
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);  // -1 selects nothing (and answers CB_ERR)
    int GetLBTextLen(int index) const;
    void GetLBText(int index, CString& text) const;  // empty for no such item
    int SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    // The first item after `after` (-1: from the first) that is `text`,
    // ASCII letters compared without case.
    int FindStringExact(int after, LPCTSTR text) const;
    void ShowDropDown(BOOL show = TRUE);
    BOOL GetDroppedState() const;
};
