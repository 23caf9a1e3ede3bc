// The main dialog: the program's one window, and the About box opened from
// its system menu.
#pragma once

#include "comm/MSComm.h"
#include "framework/Afx.h"
#include "res/resource.h"
#include "video/VedioModule.h"

// The About entry's system command. Its low four bits are the system's.
constexpr UINT ABOUT_COMMAND_ID = 0x0010;
// The picture and recording entries' system commands, after About's.
constexpr UINT SAVE_PICTURE_COMMAND_ID = 0x0030;
constexpr UINT RECORD_COMMAND_ID = 0x0040;
// The entry that pauses steering, and resumes it.
constexpr UINT PAUSE_STEERING_COMMAND_ID = 0x0050;
// The entry that opens the Devices dialog.
constexpr UINT DEVICES_COMMAND_ID = 0x0060;

// Pointer steering. The centre is a point of the client area, so the
// re-centred pointer rests in the dead zone wherever the window stands, and
// midway between the thresholds, so that a push the same length either way
// sends: 201 px left or right, 101 px up or down. The thresholds are client
// coordinates compared strictly.
constexpr UINT STEER_TIMER_ID = 2;
constexpr UINT STEER_PERIOD_MS = 10;
constexpr int STEER_CENTRE_X = 283;
constexpr int STEER_CENTRE_Y = 200;
constexpr int STEER_RIGHT_X = 483;
constexpr int STEER_LEFT_X = 83;
constexpr int STEER_UP_Y = 100;
constexpr int STEER_DOWN_Y = 300;

// The strip of device states: the band below the preview, left of the
// steer button (client pixels).
constexpr int STATUS_LEFT = 4;
constexpr int STATUS_TOP = 494;
constexpr int STATUS_RIGHT = 318;
constexpr int STATUS_BOTTOM = 588;

// Where the key relay echoes the key's character, in client coordinates.
constexpr int KEY_ECHO_X = 30;
constexpr int KEY_ECHO_Y = 40;

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;
    enum { IDD = IDD_ABOUTBOX };

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()
};

class CPelmoraDlg : public CDialog {
public:
    explicit CPelmoraDlg(CWnd* pParent = nullptr);
    ~CPelmoraDlg() override;
    enum { IDD = IDD_PELMORA_DIALOG };

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // The key relay: every key-down of the dialog or a child is echoed and
    // sent, then gets the dialog's keyboard handling all the same.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSteerButton();
    void OnCommEvent();
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnTimer(UINT nIDEvent);
    void OnActivateApp(BOOL bActive, DWORD dwThreadID);
    LRESULT OnEnterSizeMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnExitSizeMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM lParam);
    // The game controller: its stick's and D-pad's letters steer as the
    // mouse's pushes do, while steering holds and no menu has the pointer;
    // its buttons' bytes are relayed as keys are; when the stick comes to
    // rest (or its controller goes) what it sent and still waits is dropped.
    LRESULT OnGamepadSteer(WPARAM wParam, LPARAM lParam);
    LRESULT OnGamepadButton(WPARAM wParam, LPARAM lParam);
    LRESULT OnGamepadStop(WPARAM wParam, LPARAM lParam);
    // The key relay's echo and send of one command; a refusal is reported
    // for `where` and costs nothing else.
    void RelayCommand(const CString& command, const char* where);
    // Steering no longer wanted still waiting on the line is dropped.
    void DropQueuedSteering();

    // Where every paint ends: pointer steering is armed here, while it may
    // hold, and let go otherwise.
    void ArmSteering();
    // How often ArmSteering ran, so that every paint can be seen to reach it.
    int m_nSteeringArms = 0;
    // Steering holds while the dialog or a window of its own (the About
    // box, the menu) is the active window, the dialog is not minimised, and
    // neither the operator's pause nor a move of the window holds it back,
    // and the rest point is on the screen.
    // A mount moved by a hand that works in another window would be input
    // handled unsafely.
    BOOL SteeringMayHold() const;
    // Steering was armed and is let go: the pointer free and shown, no
    // timer 2, and no pointer move sends.
    BOOL SteeringLetGo() const { return m_nSteeringArms > 0 && !m_bSteering; }
    void LetGoSteering();
    // Arms steering again as a paint does, or lets it go, as SteeringMayHold
    // says now; nothing before the first paint armed it.
    void FollowSteering();
    void SetSteeringPaused(BOOL bPaused);
    BOOL m_bSteering = FALSE;
    BOOL m_bSteeringPaused = FALSE;
    BOOL m_bMoving = FALSE;
    // Puts the pointer on the steering centre of the client area.
    void CentrePointer();
    // Makes the strip that tells the operator what the devices are doing.
    void CreateStatusStrip();
    // The Record entry reads "Stop recording" while a recording runs; a
    // recording that ends on its own turns it back at the next tick.
    void ShowRecordingState();
    BOOL m_bRecordingShown = FALSE;

    CVedioModule m_video;
    CMSComm m_comm;
    HICON m_hIcon;

    DECLARE_MESSAGE_MAP()
    DECLARE_EVENTSINK_MAP()
};
