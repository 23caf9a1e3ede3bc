#include "framework/CWinApp.h"

#include "framework/FailureReport.h"
#include "platform/Platform.h"
#include "platform/hosting/HostedControl.h"
#include "platform/resource/Resources.h"
#include "platform/signal/StopSignals.h"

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
    // A stop signal ends the loop as a quit message would.
    while (!plat::StopSignals::received() && ::GetMessageA(&msg, nullptr, 0, 0)) CWnd::PumpMessage(&msg);
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT id) const {
    return plat::LoadIconResource(static_cast<WORD>(id), GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

BOOL CWinApp::Enable3dControls() { return TRUE; }
void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_app; }
void AfxEnableControlContainer() { plat::EnableControlHosting(true); }

namespace {

int RunApplication(std::unique_ptr<plat::Backend> display) {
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

}  // namespace

int AfxWinMain() {
    // Before the display connection: a write to a dead X server must fail
    // into the lost-display report rather than kill the process unheard.
    plat::IgnoreBrokenPipes();
    std::string reason;
    std::unique_ptr<plat::Backend> display = plat::OpenDisplayBackend(&reason);
    if (!display) {
        std::fprintf(stderr, "pelmora: cannot open the display: %s\n", reason.c_str());
        return 1;
    }
    return AfxWinMainOn(std::move(display));
}

int AfxWinMainOn(std::unique_ptr<plat::Backend> display) {
    // Alive until the teardown is over: a stop signal ends the run in order,
    // and only the same signal once more ends a teardown that hangs.
    plat::StopSignals stopSignals([] { ::PostMessageA(nullptr, WM_NULL, 0, 0); });
    if (!stopSignals.ok()) std::fprintf(stderr, "pelmora: %s\n", stopSignals.error().c_str());
    const int code = RunApplication(std::move(display));
    if (const int sig = plat::StopSignals::received()) return plat::StopSignals::exitStatus(sig);
    return code;
}
