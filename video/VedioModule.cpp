#include "video/VedioModule.h"

#include <cstring>

namespace {
constexpr int PREVIEW_WIDTH = 640;
constexpr int PREVIEW_HEIGHT = 480;
constexpr WPARAM PREVIEW_RATE_MS = 25;
}  // namespace

CVedioModule::CVedioModule()
    : m_hWndCapture(nullptr),
      m_hWndParent(nullptr),
      m_pCompressed(nullptr),
      m_pDecoded(nullptr),
      m_nFrame(0),
      m_hicCompress(nullptr),
      m_hicDecompress(nullptr) {
    std::memset(&m_bmiIn, 0, sizeof m_bmiIn);
    m_bmiIn.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    m_bmiIn.bmiHeader.biWidth = PREVIEW_WIDTH;
    m_bmiIn.bmiHeader.biHeight = PREVIEW_HEIGHT;
    m_bmiIn.bmiHeader.biPlanes = 1;
    m_bmiIn.bmiHeader.biBitCount = 24;
    m_bmiIn.bmiHeader.biCompression = BI_RGB;
    m_bmiIn.bmiHeader.biSizeImage = 230400;
    m_bmiIn.bmiHeader.biXPelsPerMeter = 0;
    m_bmiIn.bmiHeader.biYPelsPerMeter = 0;
    m_bmiIn.bmiHeader.biClrUsed = 0;
    m_bmiIn.bmiHeader.biClrImportant = 0;
    m_bmiIn.bmiColors[0].rgbBlue = 204;
    m_bmiIn.bmiColors[0].rgbGreen = 204;
    m_bmiIn.bmiColors[0].rgbRed = 204;
    m_bmiIn.bmiColors[0].rgbReserved = 204;

    std::memcpy(&m_bmiOut, &m_bmiIn, sizeof m_bmiOut);
    m_bmiOut.bmiHeader.biCompression = mmioFOURCC('M', '2', '6', '3');
    m_bmiOut.bmiHeader.biSizeImage = 8192;
}

// Releases nothing: the capture window goes with the dialog's window.
CVedioModule::~CVedioModule() = default;

LRESULT CVedioModule::GuardedSend(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!::IsWindow(hWnd)) return 0;
    return ::SendMessageA(hWnd, message, wParam, lParam);
}

LRESULT CVedioModule::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
    return GuardedSend(m_hWndCapture, message, wParam, lParam);
}

int CVedioModule::Create(HWND hWndParent) {
    int nResult = 0;
    m_hWndCapture =
        capCreateCaptureWindowA("Capture", WS_CHILD | WS_VISIBLE, 0, 0, PREVIEW_WIDTH, PREVIEW_HEIGHT, hWndParent, 0);
    if (m_hWndCapture == nullptr) {
        nResult = 1;
    } else if (Send(WM_CAP_DRIVER_CONNECT, 0, 0) != 0 && Send(WM_CAP_SET_PREVIEWRATE, PREVIEW_RATE_MS, 0) != 0) {
        SetFormat();
        // The whole address: it must come back intact on a 64-bit system.
        Send(WM_CAP_SET_USER_DATA, 0, reinterpret_cast<LPARAM>(this));
        nResult = 2;
    }
    m_hWndParent = hWndParent;
    return nResult;
}

BOOL CVedioModule::SetFormat() {
    // Zeroed, so a failed read sends a record the driver refuses rather than
    // whatever the stack held.
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    Send(WM_CAP_GET_VIDEOFORMAT, sizeof bmi, reinterpret_cast<LPARAM>(&bmi));
    bmi.bmiHeader.biWidth = PREVIEW_WIDTH;
    bmi.bmiHeader.biHeight = PREVIEW_HEIGHT;
    return Send(WM_CAP_SET_VIDEOFORMAT, sizeof bmi, reinterpret_cast<LPARAM>(&bmi)) == 1 ? TRUE : FALSE;
}

void CVedioModule::StartPreview() {
    Send(WM_CAP_SET_PREVIEW, TRUE, 0);
    Send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&CVedioModule::FrameCallback));
}

void CVedioModule::StopPreview() {
    Send(WM_CAP_SET_CALLBACK_FRAME, 0, 0);
    Send(WM_CAP_SET_PREVIEW, FALSE, 0);
}

LRESULT CVedioModule::FrameCallback(HWND hWnd, LPVIDEOHDR lpVHdr) {
    auto* pModule = reinterpret_cast<CVedioModule*>(GuardedSend(hWnd, WM_CAP_GET_USER_DATA, 0, 0));
    if (pModule != nullptr) pModule->OnFrame(lpVHdr);
    return TRUE;
}

void CVedioModule::OnFrame(LPVIDEOHDR lpVHdr) {}
