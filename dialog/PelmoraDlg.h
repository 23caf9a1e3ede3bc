// The main dialog: the program's one window, and the About box opened from
// its system menu.
#pragma once

#include "comm/MSComm.h"
#include "framework/Afx.h"
#include "res/resource.h"
#include "video/VedioModule.h"

// The About entry's system command. Its low four bits are the system's.
constexpr UINT ABOUT_COMMAND_ID = 0x0010;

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
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSteerButton();
    void OnCommEvent();

    // Where every paint ends: pointer steering is armed here.
    void ArmSteering();
    // How often ArmSteering ran, so that every paint can be seen to reach it.
    int m_nSteeringArms = 0;

    CVedioModule m_video;
    CMSComm m_comm;
    HICON m_hIcon;

    DECLARE_MESSAGE_MAP()
    DECLARE_EVENTSINK_MAP()
};
