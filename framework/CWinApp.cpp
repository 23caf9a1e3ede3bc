#include "framework/CWinApp.h"

#include "framework/FailureReport.h"
#include "platform/Platform.h"
#include "platform/hosting/HostedControl.h"
#include "platform/resource/Resources.h"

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
    std::string reason;
    std::unique_ptr<plat::Backend> display = plat::OpenDisplayBackend(&reason);
    if (!display) {
        std::fprintf(stderr, "pelmora: cannot open the display: %s\n", reason.c_str());
        return 1;
    }
    return AfxWinMainOn(std::move(display));
}

int AfxWinMainOn(std::unique_ptr<plat::Backend> display) {
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "pelmora: no application object\n");
        return 1;
    }
    std::string reason;
    if (!plat::Start(std::move(display), &reason)) {
        std::fprintf(stderr, "pelmora: the platform did not start: %s\n", reason.c_str());
        return 1;
    }
    CString::SetStringLoader(&plat::LoadStringUtf8);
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
    plat::Stop();
    return code;
}
