// An edit field wrapped for the framework idiom: bound to a dialog's field
// with DDX_Control; each call is one message to the field. Positions are
// byte offsets of the UTF-8 text.
#pragma once

#include "framework/CWnd.h"

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)

public:
    // end -1: to the end of the text; start -1: no selection.
    void SetSel(int start, int end);
    void GetSel(int& start, int& end) const;
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    int GetLineCount() const;
    int GetFirstVisibleLine() const;
    BOOL LineScroll(int lines);
};
