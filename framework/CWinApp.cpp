#include "framework/CWinApp.h"

#include <cerrno>
#include <cstring>

#include "framework/AfxRes.h"
#include "framework/FailureReport.h"
#include "platform/file/File.h"
#include "platform/Platform.h"
#include "platform/hosting/HostedControl.h"
#include "platform/resource/Resources.h"
#include "platform/signal/StopSignals.h"
#include "platform/tell/Tell.h"

namespace {
CWinApp* g_app = nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) { g_app = this; }

CWinApp::~CWinApp() {
    // Another application object may have registered itself since, so only the current holder
    // clears the pointer.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return FALSE; }
int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
    MSG msg;
    // A stop (a signal, the display's loss) ends the loop as a quit message would.
    while (!plat::StopSignals::requested() && ::GetMessageA(&msg, nullptr, 0, 0)) CWnd::PumpMessage(&msg);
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

int RunApplication() {
    CWinApp* app = AfxGetApp();
    if (!app) {
        plat::Tell(plat::Part::program(), plat::Severity::Error, "no application object");
        return 1;
    }
    std::string reason;
    if (!plat::Start(&reason)) {
        plat::Tell(plat::Part::program(), plat::Severity::Error, reason);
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

namespace {

// "Pelmora 1.0.0.1", from the version block.
std::string VersionLine() {
    std::string error;
    auto info = plat::LoadVersionInfo(&error);
    std::string name = "Pelmora";
    if (!info) return name;
    if (auto translations = info->queryTranslations(); translations && !translations->empty()) {
        char table[9];
        std::snprintf(table, sizeof table, "%04X%04X", (*translations)[0].language, (*translations)[0].codePage);
        if (auto internal = info->queryString(std::string("\\StringFileInfo\\") + table + "\\InternalName");
            internal && !internal->empty())
            name = *internal;
    }
    if (auto fixed = info->queryFixed()) {
        char version[48];
        std::snprintf(version, sizeof version, " %u.%u.%u.%u", fixed->productVersionMS >> 16,
                      fixed->productVersionMS & 0xFFFF, fixed->productVersionLS >> 16,
                      fixed->productVersionLS & 0xFFFF);
        name += version;
    }
    return name;
}

// Writes text to standard output; a failed write (a full disk, a closed
// pipe) is told on standard error and makes the status 1.
int Print(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        plat::Tell(plat::Part::program(), plat::Severity::Error,
                   std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int AfxAnswerCommandLine(int argc, char** argv, bool* answered) {
    *answered = argc > 1;
    if (argc <= 1) return 0;
    const std::string arg = argv[1];
    if (arg == "--help") {
        std::string help = plat::LoadStringUtf8(AFX_IDS_COMMAND_LINE_HELP);
        if (help.empty()) help = "Usage: pelmora [--help | --version]\n";
        return Print(help);
    }
    if (arg == "--version") return Print(VersionLine() + "\n");
    plat::Tell(plat::Part::program(), plat::Severity::Error,
               "unrecognised argument '" + arg +
                   "': the program takes its settings from the environment (see 'pelmora --help')");
    return 2;
}

int AfxWinMain(int argc, char** argv) {
    // A closed standard stream would hand its number to the display
    // connection or a device, and messages would be written into it.
    plat::file::ensureStandardStreams();
    bool answered = false;
    const int code = AfxAnswerCommandLine(argc, argv, &answered);
    if (answered) return code;
    return AfxWinMain();
}

int AfxWinMain() {
    const int code = RunApplication();
    if (const int status = plat::StopSignals::requested()) return status;
    return code;
}
