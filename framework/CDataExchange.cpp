/*
 * Moves values between a dialog's controls and its members, in the direction m_bSaveAndValidate
 * gives: TRUE reads the controls, FALSE fills them. A missing control is reported and skipped, so
 * the rest of the exchange goes on.
 */
#include "framework/CDataExchange.h"

#include <cstdio>
#include <set>

#include "framework/CWnd.h"
#include "platform/tell/Tell.h"

namespace {

// The dialog's control `id`; null, reported once for the id, when the
// dialog has none.
HWND controlOf(CDataExchange* dx, int id, const char* consequence) {
    if (!dx || !dx->m_pDlgWnd) return nullptr;
    HWND h = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (h) return h;
    // Lasts as long as the process and is keyed by id alone, since each later exchange looks the
    // control up again.
    static std::set<int> said;
    if (said.insert(id).second)
        plat::Tell(plat::Part::dialogs(), plat::Severity::Error,
                   "control " + std::to_string(id) + " is not in the dialog; " + consequence);
    return nullptr;
}

}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // CDialog exchanges data both when it opens and on OK; without this test the second exchange
    // would subclass the window again.
    if (control.m_hWnd) return;
    if (HWND h = controlOf(dx, id, "its window object stays unbound")) control.SubclassWindow(h);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND h = controlOf(dx, id, "its text is not exchanged");
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        dx->m_pDlgWnd->GetDlgItemText(id, value);
    else
        ::SetWindowTextA(h, value);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
    HWND h = controlOf(dx, id, "its selection is not exchanged");
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageA(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
