// The capture window: a child window that connects to a capture driver,
// shows its live picture (the preview) and hands every previewed frame to a
// callback. The layers above use only what is declared here and talk to the
// window through its messages (SendMessageA, WinApi.h).
//
// Messages and their answers (wParam, lParam):
//   WM_CAP_DRIVER_CONNECT      driver index 0..9, 0       TRUE when the setting names a
//                              source that passes the quick checks (a device path is
//                              a character device); the source itself is opened on
//                              the driver's thread (see below)
//   WM_CAP_DRIVER_DISCONNECT   0, 0                       TRUE when one was connected
//   WM_CAP_SET_CALLBACK_FRAME  0, CAPVIDEOCALLBACK or 0    TRUE
//   WM_CAP_SET_FRAME_BYTES     TRUE / FALSE, 0            TRUE: whether the callback's
//                              header carries the picture's bytes (it does until told
//                              otherwise); without them lpData is null and both
//                              lengths 0, the time and flags as ever. A callback that
//                              reads the bytes only now and then spares the window
//                              making them for every picture
//   WM_CAP_SET_PICTURE_SINK    0, plat::PictureSink* or 0  TRUE: the sink (below) from
//                              now on; one set on a window without a usable driver
//                              is told the source's end at once
//   WM_CAP_GET_USER_DATA       0, 0                       the whole value stored, 0 if none
//   WM_CAP_SET_USER_DATA       0, any pointer-sized value TRUE
//   WM_CAP_GET_VIDEOFORMAT     record size, BITMAPINFO*   bytes filled (at most 44);
//                              with a null record the size needed; 0 without a driver.
//                              Width and height are 0 until the source has opened
//   WM_CAP_SET_VIDEOFORMAT     record size, BITMAPINFO*   1 when the driver takes that
//                              width and height at 24 bits BI_RGB, else 0 and the
//                              driver keeps its format. On a screen at scale s the
//                              driver is asked for s times that size, which the
//                              window covers pixel for pixel. The FFmpeg sources
//                              (devices, URLs, filter graphs) take any size up to
//                              8192 a side: a picture of another size or shape is
//                              scaled into it with its aspect kept, between black
//                              bars, on the driver's thread (a device is asked for
//                              the size first, reopened there); but one that a
//                              whole step up to s enlarges to that size exactly
//                              keeps its own (0 once open), and the window enlarges
//                              it. The simulated camera takes up to 640 x 480 and
//                              answers once open; a source still opening answers 1
//                              and is asked when it has opened. biSizeImage is
//                              ignored (the driver works the size out itself)
//   WM_CAP_SET_PREVIEW         1 on / 0 off, 0            TRUE, FALSE without a usable driver
//   WM_CAP_SET_PREVIEWRATE     milliseconds, 0            TRUE: at most one frame per interval
//   WM_CAP_GET_SHOWN_FRAME     0, VIDEOHDR*               TRUE when the window shows a
//                              picture: the header is filled as for the frame callback,
//                              always with its bytes (whatever WM_CAP_SET_FRAME_BYTES
//                              says), its data valid until the next message is dispatched;
//                              FALSE (header untouched) before the first picture
//
// No message waits for the source. The driver's thread opens it once the
// window has been painted or the preview is switched on, whichever comes
// first (FFmpeg is loaded there, on first use), then reads and converts
// frames while the preview is on; the newest one is drawn on the UI thread
// at the window's top-left corner as the driver delivered it (enlarged by
// whole steps up to the screen's scale while it fits), and the frame
// callback is called there with a VIDEOHDR for it. The driver delivers 24-bit BI_RGB
// bottom-up pictures, rows padded to 4 bytes. The picture stays until the
// next one; a window without a picture is black.
//
// Failures are one line each on standard error: a source that cannot be
// opened, or gives no picture within 5 s of opening, leaves the window
// black; a driver lost while streaming (unplugged, read error, end of a
// source) stops the preview and the window keeps its last picture; a source
// that gives no picture for 5 s while streaming is told as stalled (and
// when pictures come again), its last picture staying; a network camera
// whose connection is lost is told once and connected again, its last
// picture staying, until it sends again. Destroying the
// window disconnects the driver within 100 ms, whatever the source does.
//
// Thread: UI thread for everything here.
#pragma once

#include <memory>

#include "platform/base/GdiTypes.h"
#include "platform/base/WinTypes.h"

struct VIDEOHDR {
    BYTE* lpData;          // the frame's bytes
    DWORD dwBufferLength;  // the buffer's length
    DWORD dwBytesUsed;     // bytes of it in use
    DWORD dwTimeCaptured;  // milliseconds from the start of streaming
    DWORD_PTR dwUser;
    DWORD dwFlags;  // VHDR_ flags
    DWORD_PTR dwReserved[4];
};
using LPVIDEOHDR = VIDEOHDR*;

constexpr DWORD VHDR_DONE = 0x00000001;
constexpr DWORD VHDR_PREPARED = 0x00000002;
constexpr DWORD VHDR_INQUEUE = 0x00000004;
constexpr DWORD VHDR_KEYFRAME = 0x00000008;

// Called on the UI thread for each previewed frame; the header and its data
// are valid only during the call. The answer is not used.
using CAPVIDEOCALLBACK = LRESULT (*)(HWND hwnd, LPVIDEOHDR hdr);

constexpr UINT WM_CAP_START = WM_USER;
constexpr UINT WM_CAP_SET_CALLBACK_FRAME = WM_CAP_START + 5;
constexpr UINT WM_CAP_GET_USER_DATA = WM_CAP_START + 8;
constexpr UINT WM_CAP_SET_USER_DATA = WM_CAP_START + 9;
constexpr UINT WM_CAP_DRIVER_CONNECT = WM_CAP_START + 10;
constexpr UINT WM_CAP_DRIVER_DISCONNECT = WM_CAP_START + 11;
constexpr UINT WM_CAP_GET_VIDEOFORMAT = WM_CAP_START + 44;
constexpr UINT WM_CAP_SET_VIDEOFORMAT = WM_CAP_START + 45;
constexpr UINT WM_CAP_SET_PREVIEW = WM_CAP_START + 50;
constexpr UINT WM_CAP_SET_PREVIEWRATE = WM_CAP_START + 52;
constexpr UINT WM_CAP_GET_SHOWN_FRAME = WM_CAP_START + 100;
constexpr UINT WM_CAP_SET_FRAME_BYTES = WM_CAP_START + 101;
constexpr UINT WM_CAP_SET_PICTURE_SINK = WM_CAP_START + 102;

// Creates a capture window as a child of parent, at (x, y) in the parent's
// client area. Null when the parent is null or not a window, or when the
// window cannot be made. The class must be registered (at start-up).
HWND capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent, int id);

namespace plat {

class SourcePicture;

// Whoever takes a capture window's pictures as its driver delivered them
// (a recorder): each picture the window shows while its preview is on,
// shared, not copied or converted, handed on before the frame callback is
// called; and the end of its source: lost while streaming or opening,
// disconnected, or reconnected to none. Not told: a window destroyed.
// Called on the UI thread; each call must return at once.
class PictureSink {
public:
    // timeMs: the picture's time from the start of streaming.
    virtual void takePicture(std::shared_ptr<const SourcePicture> picture, DWORD timeMs) = 0;
    // No picture comes any more.
    virtual void sourceEnded() = 0;

protected:
    ~PictureSink() = default;
};

// Registers the capture window's class. Safe to call any number of times.
void RegisterCaptureWindowClass();

// A new choice of source for driver index takes hold: every capture window
// asked to connect to that driver (whether or not it could) disconnects
// and connects again with the setting chosen now, keeping what it was
// asked (preview on or off, rate, size, callback, user data); its picture
// goes black until the new source's first. The new source opens on the
// driver's thread; the old driver is let go on a thread of its own, so
// nothing here waits for its reader. UI thread.
void ReconnectCaptureDriver(int index);

}  // namespace plat
