// The application: one global object of a class derived from CWinApp. The
// framework's entry point initialises the platform, calls InitInstance once
// and, when it answers false, runs the exit processing and ends the process.
#pragma once

#include "framework/CCmdTarget.h"
#include "framework/CWnd.h"

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The application's own message loop; runs only when InitInstance answers true.
    virtual int Run();

    HICON LoadIcon(UINT id) const;
    // The 3-D look is the only look here; kept for the idiom.
    BOOL Enable3dControls();
    void OnHelp();

    CWnd* m_pMainWnd = nullptr;
    const char* m_pszAppName = nullptr;

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
// Enables hosting of controls named by class id in dialog templates.
void AfxEnableControlContainer();
// The framework's entry, what main() runs: starts the platform (plat::Start:
// the display DISPLAY names, the stop signals) and runs the application on
// it. A platform that cannot start (no display) ends it with one line on
// stderr and status 1. SIGINT, SIGTERM and SIGHUP end the run as Cancel
// ends its dialogs, and so does the display's loss; after the normal
// teardown (windows and port closed, recording finished, failure summary
// written) the status is 128 + the signal's number, or 1 for the display.
int AfxWinMain();
// What main() runs: standard streams made safe first (a closed one is opened
// onto /dev/null), then the command line answered, then AfxWinMain(). The
// program reads no settings from its command line: --help and --version
// print and end with status 0 before any display or device is touched; any
// other argument ends it with one line on stderr and status 2.
int AfxWinMain(int argc, char** argv);
// The command-line part of that: *answered says whether the arguments ended
// the program, and then the status is the answer.
int AfxAnswerCommandLine(int argc, char** argv, bool* answered);

constexpr UINT ID_HELP = 0xE146;
