#include "framework/CWinApp.h"

#include "framework/FailureReport.h"
#include "platform/hosting/HostedControl.h"
#include "platform/window/DialogManager.h"
#include "platform/resource/Resources.h"
#include "platform/controls/Controls.h"
#include "platform/controls/PopupMenu.h"

namespace {
CWinApp* g_app = nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) { g_app = this; }

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return FALSE; }
int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0)) CWnd::PumpMessage(&msg);
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT id) const {
    return plat::LoadIconResource(static_cast<WORD>(id), GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

BOOL CWinApp::Enable3dControls() { return TRUE; }
void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_app; }
void AfxEnableControlContainer() { plat::EnableControlHosting(true); }

int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "pelmora: no application object\n");
        return 1;
    }
    CString::SetStringLoader(&plat::LoadStringUtf8);
    plat::RegisterDialogClass();
    plat::RegisterStandardControls();
    plat::InstallMenuRunner();
    int code = 0;
    try {
        if (app->InitInstance())
            code = app->Run();
        else
            code = app->ExitInstance();
    } catch (...) {
        ReportHandlerFailure("start-up");
        code = 1;
    }
    FlushHandlerFailures();
    return code;
}
