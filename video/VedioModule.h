// The video module: the capture window in the main dialog's top-left corner,
// connected to capture driver 0, and its live preview with a per-frame hook.
#pragma once

#include "framework/Afx.h"
#include "platform/capture/Capture.h"

class CVedioModule {
public:
    CVedioModule();
    virtual ~CVedioModule();

    // 2 ready, 1 no capture window, 0 driver connection or preview rate
    // refused. The parent is recorded whatever the result.
    int Create(HWND hWndParent);
    // true when the driver accepted 640 x 480.
    BOOL SetFormat();
    void StartPreview();
    void StopPreview();
    // The capture window's frame callback; finds its module through the
    // window's user data.
    static LRESULT FrameCallback(HWND hWnd, LPVIDEOHDR lpVHdr);
    void OnFrame(LPVIDEOHDR lpVHdr);

    HWND m_hWndCapture;
    HWND m_hWndParent;
    BYTE* m_pCompressed;
    BYTE* m_pDecoded;
    BITMAPINFO m_bmiIn;
    BITMAPINFO m_bmiOut;
    LONG m_nFrame;
    HIC m_hicCompress;
    HIC m_hicDecompress;

private:
    // A message to a capture window only while it is one; 0 otherwise.
    static LRESULT GuardedSend(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const;
};
