#include "app/PelmoraApp.h"

#include "dialog/PelmoraDlg.h"

BEGIN_MESSAGE_MAP(CPelmoraApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CPelmoraApp::CPelmoraApp() = default;
CPelmoraApp::~CPelmoraApp() = default;

BOOL CPelmoraApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControls();

    CPelmoraDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // No message loop of our own: the framework ends the process.
    return FALSE;
}
