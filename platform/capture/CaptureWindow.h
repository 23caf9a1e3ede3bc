// The state and window procedure behind one capture window (Capture.h has
// the messages and their answers). One object per window, made at
// WM_CREATE and destroyed at WM_NCDESTROY, which disconnects its driver.
//
// Thread: UI thread. The driver's thread reaches the window only through
// the window system's thread-safe post, with the two private messages below.
#pragma once

#include <memory>

#include "platform/capture/Capture.h"
#include "platform/capture/CaptureDriver.h"

namespace plat {

class CaptureWindow {
public:
    static constexpr const char* kClassName = "CaptureWindow";
    // Posted by the driver's thread: a picture waits / the driver was lost.
    static constexpr UINT kFrameReady = 0x8000 + 0x0C40;
    static constexpr UINT kDriverLost = 0x8000 + 0x0C41;

    static LRESULT proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    explicit CaptureWindow(HWND hwnd);
    ~CaptureWindow();
    CaptureWindow(const CaptureWindow&) = delete;
    CaptureWindow& operator=(const CaptureWindow&) = delete;

    // Connects again when index is the driver last asked for, as
    // ReconnectCaptureDriver says.
    void reconnect(int index);

private:
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT connect(WPARAM index);
    LRESULT disconnect();
    // Makes the driver of index and hands it what the window was asked.
    bool attach(int index);
    LRESULT getFormat(WPARAM size, LPARAM record) const;
    LRESULT setFormat(WPARAM size, LPARAM record);
    LRESULT setPreview(bool on);
    LRESULT setPreviewRate(WPARAM ms);
    // Takes the driver's newest picture, if any, and draws it; false without one.
    bool takeAndDrawNewest();
    void showNewest();
    // The header of the picture on screen, with its bytes (made if need be)
    // or without; false, the header untouched, without one.
    bool shownHeader(VIDEOHDR* hdr, bool withBytes);
    void driverLost();
    void paint();
    // Device pixels each picture pixel is drawn as: the screen's scale, or
    // less where the picture would not fit the window then.
    int zoomFor(HDC hdc) const;
    // Draws the picture on screen.
    void drawPicture(HDC hdc);
    // The picture on screen as a shared source picture, made from its bytes
    // (taken over) when it came as bytes.
    std::shared_ptr<const SourcePicture> shownPicture();
    void tellSourceEnded();

    HWND m_hwnd;
    std::unique_ptr<CaptureDriver> m_driver;
    CAPVIDEOCALLBACK m_frameCallback = nullptr;
    PictureSink* m_sink = nullptr;
    LONG_PTR m_userData = 0;  // pointer-sized: it holds the owner's address
    bool m_preview = false;
    bool m_frameBytes = true;  // the callback's header carries the bytes
    unsigned m_previewRateMs = 0;
    int m_index = -1;  // the driver last asked for, connected or not
    // The size last asked for, in the driver's pixels (0: none asked).
    int m_askedWidth = 0, m_askedHeight = 0;
    CapturedFrame m_shown;  // the picture on screen, kept when the driver goes
};

}  // namespace plat
