#include "dialog/PelmoraDlg.h"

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
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_video.Create(m_hWnd);
    return TRUE;
}

void CPelmoraDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == ABOUT_COMMAND_ID) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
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

void CPelmoraDlg::OnSteerButton() {}

void CPelmoraDlg::OnCommEvent() {}

void CPelmoraDlg::ArmSteering() {
    ++m_nSteeringArms;
    m_video.StartPreview();
}
