#include "dialog/PelmoraDlg.h"

#include "dialog/DevicesDlg.h"

#include "framework/FailureReport.h"

// ---- About box --------------------------------------------------------------------

CAboutDlg::CAboutDlg() : CDialog(CAboutDlg::IDD) {}
CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

// ---- main dialog -------------------------------------------------------------------

CPelmoraDlg::CPelmoraDlg(CWnd* pParent) : CDialog(CPelmoraDlg::IDD, pParent) {
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
}

CPelmoraDlg::~CPelmoraDlg() = default;

void CPelmoraDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MSCOMM1, m_comm);
}

BEGIN_MESSAGE_MAP(CPelmoraDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_MOUSEMOVE()
    ON_WM_TIMER()
    ON_WM_ACTIVATEAPP()
    ON_MESSAGE(WM_ENTERSIZEMOVE, OnEnterSizeMove)
    ON_MESSAGE(WM_EXITSIZEMOVE, OnExitSizeMove)
    ON_MESSAGE(WM_INITMENUPOPUP, OnInitMenuPopup)
    ON_MESSAGE(WM_GAMEPADSTEER, OnGamepadSteer)
    ON_MESSAGE(WM_GAMEPADBUTTON, OnGamepadButton)
    ON_MESSAGE(WM_GAMEPADSTOP, OnGamepadStop)
    ON_BN_CLICKED(IDC_STEER_BUTTON, OnSteerButton)
END_MESSAGE_MAP()

BEGIN_EVENTSINK_MAP(CPelmoraDlg, CDialog)
    ON_EVENT(CPelmoraDlg, IDC_MSCOMM1, 1 /* OnComm */, OnCommEvent, VTS_NONE)
END_EVENTSINK_MAP()

BOOL CPelmoraDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, ABOUT_COMMAND_ID, strAboutMenu);
        }
        const struct {
            UINT nString;
            UINT nCommand;
        } entries[] = {{IDS_SAVE_PICTURE, SAVE_PICTURE_COMMAND_ID},
                       {IDS_RECORD, RECORD_COMMAND_ID},
                       {IDS_PAUSE_STEERING, PAUSE_STEERING_COMMAND_ID},
                       {IDS_DEVICES, DEVICES_COMMAND_ID}};
        for (const auto& entry : entries) {
            CString strEntry;
            strEntry.LoadString(entry.nString);
            if (!strEntry.IsEmpty()) pSysMenu->AppendMenu(MF_STRING, entry.nCommand, strEntry);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_video.Create(m_hWnd);
    CreateStatusStrip();
    return TRUE;
}

// Not in the template: the strip takes no part in the dialog's keyboard
// interface. Disabled, it is no tab stop and no group item, and can never
// take the focus from the button; it only shows.
void CPelmoraDlg::CreateStatusStrip() {
    HWND strip = ::CreateWindowExA(0, WC_STATUSSTRIP, "", WS_CHILD | WS_VISIBLE | WS_DISABLED, STATUS_LEFT, STATUS_TOP,
                                   STATUS_RIGHT - STATUS_LEFT, STATUS_BOTTOM - STATUS_TOP, m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_STATUS_STRIP)), nullptr, nullptr);
    if (strip) ::SendMessageA(strip, WM_SETFONT, static_cast<WPARAM>(SendMessage(WM_GETFONT)), TRUE);
}

void CPelmoraDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == ABOUT_COMMAND_ID) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == SAVE_PICTURE_COMMAND_ID) {
        m_video.SavePicture();
    } else if ((nID & 0xFFF0) == RECORD_COMMAND_ID) {
        if (m_video.IsRecording())
            m_video.StopRecording();
        else
            m_video.StartRecording();
        ShowRecordingState();
    } else if ((nID & 0xFFF0) == PAUSE_STEERING_COMMAND_ID) {
        SetSteeringPaused(!m_bSteeringPaused);
    } else if ((nID & 0xFFF0) == DEVICES_COMMAND_ID) {
        CDevicesDlg dlgDevices;
        // A camera chosen there is connected anew: its preview starts now,
        // with no paint awaited, and with it the module's frames.
        if (dlgDevices.DoModal() == IDOK) m_video.StartPreview();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

// The menu's entries say what they do now: a recording may have ended on
// its own while steering, whose ticks look at it, was let go.
LRESULT CPelmoraDlg::OnInitMenuPopup(WPARAM, LPARAM) {
    ShowRecordingState();
    return 0;
}

void CPelmoraDlg::ShowRecordingState() {
    const BOOL bRecording = m_video.IsRecording();
    if (bRecording == m_bRecordingShown) return;
    m_bRecordingShown = bRecording;
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu == nullptr) return;
    CString strEntry;
    strEntry.LoadString(bRecording ? IDS_STOP_RECORDING : IDS_RECORD);
    if (!strEntry.IsEmpty())
        pSysMenu->ModifyMenu(RECORD_COMMAND_ID, MF_BYCOMMAND | MF_STRING, RECORD_COMMAND_ID, strEntry);
}

void CPelmoraDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        int cxIcon = GetSystemMetrics(SM_CXICON);
        int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        // Signed arithmetic; the division truncates toward zero.
        int x = (rect.Width() - cxIcon + 1) / 2;
        int y = (rect.Height() - cyIcon + 1) / 2;

        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
    ArmSteering();
}

HCURSOR CPelmoraDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

// The button's label says that Enter takes camera control: while steering
// is paused, it resumes it; otherwise it does nothing.
void CPelmoraDlg::OnSteerButton() {
    if (m_bSteeringPaused) SetSteeringPaused(FALSE);
}

void CPelmoraDlg::OnCommEvent() {}

// ---- pointer steering ---------------------------------------------------------------

void CPelmoraDlg::ArmSteering() {
    ++m_nSteeringArms;
    if (!SteeringMayHold()) {
        LetGoSteering();
        return;
    }
    m_bSteering = TRUE;
    SetCapture();
    CRect rect;
    GetWindowRect(&rect);
    ::ClipCursor(&rect);
    m_video.StartPreview();
    ::ShowCursor(FALSE);
    CentrePointer();
    SetTimer(STEER_TIMER_ID, STEER_PERIOD_MS, nullptr);
}

// Converted at every placement: the window may have moved since the last.
void CPelmoraDlg::CentrePointer() {
    POINT centre{STEER_CENTRE_X, STEER_CENTRE_Y};
    ::ClientToScreen(m_hWnd, &centre);
    ::SetCursorPos(centre.x, centre.y);
}

// The rest point must be on the screen too: where it is not (a window
// manager brings a restored window up from below the screen's edge), the
// pointer would be held at the edge, and every re-centring would send that
// edge's letter.
BOOL CPelmoraDlg::SteeringMayHold() const {
    if (m_bSteeringPaused || m_bMoving || IsIconic() || ::GetActiveWindow() == nullptr) return FALSE;
    POINT rest{STEER_CENTRE_X, STEER_CENTRE_Y};
    ::ClientToScreen(m_hWnd, &rest);
    return rest.x >= 0 && rest.y >= 0 && rest.x < GetSystemMetrics(SM_CXSCREEN) &&
           rest.y < GetSystemMetrics(SM_CYSCREEN);
}

// The pointer is shown where steering kept it, and left there.
void CPelmoraDlg::LetGoSteering() {
    if (!m_bSteering) return;
    m_bSteering = FALSE;
    DropQueuedSteering();
    KillTimer(STEER_TIMER_ID);
    CentrePointer();
    ::ClipCursor(nullptr);
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    // Every arming hid it once more.
    while (::ShowCursor(TRUE) < 0) {
    }
}

void CPelmoraDlg::FollowSteering() {
    if (m_nSteeringArms == 0) return;
    if (!SteeringMayHold())
        LetGoSteering();
    else if (!m_bSteering)
        ArmSteering();
}

void CPelmoraDlg::SetSteeringPaused(BOOL bPaused) {
    m_bSteeringPaused = bPaused;
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strEntry;
        strEntry.LoadString(bPaused ? IDS_RESUME_STEERING : IDS_PAUSE_STEERING);
        if (!strEntry.IsEmpty())
            pSysMenu->ModifyMenu(PAUSE_STEERING_COMMAND_ID, MF_BYCOMMAND | MF_STRING, PAUSE_STEERING_COMMAND_ID,
                                 strEntry);
    }
    CString strNote;
    if (bPaused) strNote.LoadString(IDS_STEERING_PAUSED);
    if (HWND strip = GetDlgItemHandle(IDC_STATUS_STRIP))
        ::SendMessageA(strip, SSM_SETNOTE, 0, reinterpret_cast<LPARAM>(strNote.GetString()));
    FollowSteering();
}

void CPelmoraDlg::OnActivateApp(BOOL, DWORD) { FollowSteering(); }

// The move runs a loop of its own, which takes the keys and the pointer.
LRESULT CPelmoraDlg::OnEnterSizeMove(WPARAM, LPARAM) {
    m_bMoving = TRUE;
    FollowSteering();
    return 0;
}

LRESULT CPelmoraDlg::OnExitSizeMove(WPARAM, LPARAM) {
    m_bMoving = FALSE;
    FollowSteering();
    return 0;
}

void CPelmoraDlg::OnTimer(UINT nIDEvent) {
    if (nIDEvent != STEER_TIMER_ID) return;
    KillTimer(STEER_TIMER_ID);
    if (SteeringLetGo()) return;  // a tick that was due as steering let go
    SetTimer(STEER_TIMER_ID, STEER_PERIOD_MS, nullptr);
    CentrePointer();
    ShowRecordingState();
    CDialog::OnTimer(nIDEvent);
}

namespace {

// Marks what the channel sends while it lives, by one of the channel's
// flags, and takes the mark away again.
class MarkedOutput {
public:
    using Setter = void (CMSComm::*)(BOOL);
    MarkedOutput(CMSComm& comm, Setter set, const char* where) : m_comm(comm), m_set(set), m_where(where) {
        (m_comm.*m_set)(TRUE);
    }
    ~MarkedOutput() {
        try {
            (m_comm.*m_set)(FALSE);
        } catch (...) {
            ReportHandlerFailure(m_where);
        }
    }
    MarkedOutput(const MarkedOutput&) = delete;
    MarkedOutput& operator=(const MarkedOutput&) = delete;

private:
    CMSComm& m_comm;
    Setter m_set;
    const char* m_where;
};

// Steering: a push is worth sending only while the hand pushes: on a
// saturated line the control drops one rather than let the mount move on
// long after the hand stopped. Keys are never marked, so they wait their
// turn.
class SteeringOutput : public MarkedOutput {
public:
    explicit SteeringOutput(CMSComm& comm, const char* where = "pointer steering")
        : MarkedOutput(comm, &CMSComm::SetDropLateOutput, where) {}
};

// What the game controller sends, so that the strip names its source.
class GamepadOutput : public MarkedOutput {
public:
    GamepadOutput(CMSComm& comm, const char* where) : MarkedOutput(comm, &CMSComm::SetFromGamepad, where) {}
};

}  // namespace

// A refused command leaves at once; the framework reports it.
void CPelmoraDlg::OnMouseMove(UINT nFlags, CPoint point) {
    if (SteeringLetGo()) {
        CDialog::OnMouseMove(nFlags, point);
        return;
    }
    SetCapture();
    {
        SteeringOutput steering(m_comm);
        if (point.x > STEER_RIGHT_X) m_comm.SendCommand("R");
        if (point.x < STEER_LEFT_X) m_comm.SendCommand("F");
        if (point.y < STEER_UP_Y) m_comm.SendCommand("H");
        if (point.y > STEER_DOWN_Y) m_comm.SendCommand("L");
    }
    CDialog::OnMouseMove(nFlags, point);
}

// ---- key relay ---------------------------------------------------------------------

namespace {

// The character whose code is the key code's low 8 bits, as UTF-8: codes
// 128 to 255 are U+0080 to U+00FF, which the line carries as that one byte.
CString KeyCommand(WPARAM keyCode) {
    const unsigned code = static_cast<unsigned>(keyCode) & 0xFFu;
    char text[3] = {0, 0, 0};
    if (code < 0x80) {
        text[0] = static_cast<char>(code);
    } else {
        text[0] = static_cast<char>(0xC0u | (code >> 6));
        text[1] = static_cast<char>(0x80u | (code & 0x3Fu));
    }
    return CString(text, code < 0x80 ? 1 : 2);
}

}  // namespace

BOOL CPelmoraDlg::PreTranslateMessage(MSG* pMsg) {
    // A refused command must not cost the key its dialog handling: with the
    // adapter unplugged Escape, Enter and Tab still work.
    if (pMsg->message == WM_KEYDOWN) RelayCommand(KeyCommand(pMsg->wParam), "key relay");
    return CDialog::PreTranslateMessage(pMsg);
}

void CPelmoraDlg::RelayCommand(const CString& command, const char* where) {
    CClientDC dc(this);
    dc.TextOut(KEY_ECHO_X, KEY_ECHO_Y, command);
    try {
        m_comm.SendCommand(command);
    } catch (...) {
        ReportHandlerFailure(where);
    }
}

// ---- game controller ---------------------------------------------------------------

// The menu holds the pointer while it is open: no push then, as for the mouse.
LRESULT CPelmoraDlg::OnGamepadSteer(WPARAM wParam, LPARAM) {
    if (!m_bSteering || ::GetCapture() != m_hWnd) return 0;
    const char letter[2] = {static_cast<char>(wParam & 0xFF), 0};
    GamepadOutput gamepad(m_comm, "gamepad steering");
    SteeringOutput steering(m_comm, "gamepad steering");
    m_comm.SendCommand(letter);
    return 0;
}

// As a key: also while steering is paused, not while the menu is open.
LRESULT CPelmoraDlg::OnGamepadButton(WPARAM wParam, LPARAM) {
    const HWND holder = ::GetCapture();
    if (holder != nullptr && holder != m_hWnd) return 0;
    GamepadOutput gamepad(m_comm, "gamepad button");
    RelayCommand(KeyCommand(wParam), "gamepad button");
    return 0;
}

LRESULT CPelmoraDlg::OnGamepadStop(WPARAM, LPARAM) {
    DropQueuedSteering();
    return 0;
}

void CPelmoraDlg::DropQueuedSteering() {
    try {
        m_comm.DropQueuedSteering();
    } catch (...) {
        ReportHandlerFailure("steering stop");
    }
}
