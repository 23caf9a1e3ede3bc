// A dialog bound to a template id: run modally (DoModal) or kept as a
// window of its own. The modal run creates the window and its controls,
// calls OnInitDialog, dispatches until OK or Cancel, destroys the window and
// answers the end code; the owner is disabled meanwhile.
#pragma once

#include "framework/CWnd.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // The end code given to EndDialog, or -1 when the window could not be made.
    virtual INT_PTR DoModal();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    // Moves the focus to a control as the keyboard would: a field gets its
    // whole text selected.
    void GotoDlgCtrl(CWnd* control);
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;

    UINT GetTemplateId() const { return m_nIDTemplate; }

protected:
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;
    bool m_bModalDone = false;

    DECLARE_MESSAGE_MAP()

private:
    void ConnectControlEvents();
};
