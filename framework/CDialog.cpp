/*
 * Runs a modal dialog from its template to its result, with a message loop of its own. DoModal
 * disables the owner, creates the window and pumps messages until EndDialog sets m_bModalDone; on
 * WM_INITDIALOG the hosted controls' events are connected before OnInitDialog runs. EndDialog only
 * records the result and hides the window, so a handler may still use the window after calling it;
 * DoModal destroys it once the loop has ended.
 */
#include "framework/CDialog.h"

#include <cstdio>

#include "framework/CWinApp.h"
#include "framework/FailureReport.h"
#include "platform/hosting/HostedControl.h"
#include "platform/resource/Resources.h"
#include "platform/signal/StopSignals.h"
#include "platform/tell/Tell.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // The derived part is already gone here, so messages sent by the destruction no longer reach a
    // derived class's overrides.
    if (m_hWnd && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_INITDIALOG) {
        // Comes first, so that an event raised while OnInitDialog runs already has its sink.
        ConnectControlEvents();
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wp, lp);
}

// Events raised by hosted controls go to this dialog's event-sink table.
void CDialog::ConnectControlEvents() {
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        plat::HostedControl* control = plat::HostedControlFromWindow(c);
        if (!control) continue;
        // The sink keeps the handle and looks the object up at each event, so an event that finds
        // no window object is dropped.
        HWND dlg = m_hWnd;
        UINT id = static_cast<UINT>(::GetDlgCtrlID(c));
        control->setEventSink([dlg, id](long dispid) {
            CWnd* w = CWnd::FromHandlePermanent(dlg);
            if (!w) return;
            try {
                w->OnEvent(id, dispid);
            } catch (...) {
                ReportHandlerFailure("control event");
            }
        });
    }
}

BOOL CDialog::OnInitDialog() {
    // Fills the controls and binds the DDX_Control members, so an override calls this before it
    // uses them.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control && control->m_hWnd) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}

void CDialog::OnOK() {
    // A failed exchange leaves the dialog open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_bModalDone = true;
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    bool keyboard = msg->message >= WM_KEYDOWN && msg->message <= 0x0109;
    bool mouse = msg->message >= WM_MOUSEMOVE && msg->message <= 0x020E;
    // Other messages, such as timers and paints, are not offered to the dialog's keyboard
    // handling; FALSE lets them be dispatched as usual.
    if (!keyboard && !mouse) return FALSE;
    return IsDialogMessageA(m_hWnd, msg);
}

INT_PTR CDialog::DoModal() {
    std::string error;
    auto tpl = plat::LoadDialogTemplate(static_cast<WORD>(m_nIDTemplate), &error);
    if (!tpl) {
        plat::Tell(plat::Part::dialogs(), plat::Severity::Error,
                   "dialog " + std::to_string(m_nIDTemplate) + ": " + error);
        return -1;
    }
    // The owner: the given parent, else the application's main window.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this && main->m_hWnd && IsWindow(main->m_hWnd)) owner = main->m_hWnd;
    }
    // Disabling just a child window would leave the rest of its top-level window usable.
    if (owner) owner = GetAncestorTopLevel(owner);
    bool disabledOwner = false;
    // An owner that was already disabled, say by an outer dialog, is left so and not enabled at
    // the end.
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabledOwner = true;
    }

    // Reset before creation, since OnInitDialog may already call EndDialog; the loop is then
    // skipped and that result returned.
    m_nModalResult = -1;
    m_bModalDone = false;
    HWND h = nullptr;
    {
        CreationHook attach(this);
        h = plat::CreateDialogFromTemplate(*tpl, static_cast<WORD>(m_nIDTemplate), owner,
                                           reinterpret_cast<LPARAM>(this));
    }

    if (h && IsWindow(h) && !m_bModalDone) {
        ::ShowWindow(h, SW_SHOW);
        // Cancel is sent once only: a dialog whose OnCancel keeps it open goes on pumping
        // messages.
        bool stopCancelled = false;
        while (!m_bModalDone && IsWindow(h)) {
            if (!stopCancelled && plat::StopSignals::requested()) {
                // Asked to stop: the dialog ends as its Cancel button ends it.
                stopCancelled = true;
                ::SendMessageA(h, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
                continue;
            }
            MSG msg;
            if (!::GetMessageA(&msg, nullptr, 0, 0)) {
                // Somebody ended the application: end the dialog and pass it on.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            CWnd::PumpMessage(&msg);
        }
    }
    // The owner is enabled before the dialog is destroyed; otherwise the system could activate
    // another program's window instead.
    if (disabledOwner && IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
    }
    if (h && IsWindow(h)) ::DestroyWindow(h);
    return h ? m_nModalResult : -1;
}
