// Implements the capture window of Capture.h on the window system: its
// class, its messages, the preview drawn into the window's client area and
// the frame callback. On a screen at scale s a size asked for is asked of
// the driver s times larger, so the picture fills the window pixel for
// pixel; a camera whose picture a whole step up to s makes that size keeps
// its own (the driver fits any other into it), and a smaller picture is
// enlarged by whole steps up to s while it fits. Does not: scale the
// picture to the window otherwise, overlay, capture to file, or show
// dialogs of a driver.
#include "platform/capture/CaptureWindow.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/capture/ffmpeg/Dib24Picture.h"
#include "platform/gdi/Gdi.h"
#include "platform/status/DeviceStatus.h"
#include "platform/window/WinApi.h"

namespace plat {

namespace {

std::map<HWND, std::unique_ptr<CaptureWindow>>& windows() {
    static std::map<HWND, std::unique_ptr<CaptureWindow>> all;
    return all;
}

// A minimised top-level shows its icon in its client area, not its children.
bool onScreen(HWND hwnd) { return IsWindowVisible(hwnd) && !IsIconic(GetAncestorTopLevel(hwnd)); }

// Screen pixels per logical pixel where the window is shown; 1 off screen.
int scaleOf(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    const int s = ContextScale(dc);
    ReleaseDC(hwnd, dc);
    return std::max(1, s);
}

BITMAPINFO formatOf(int width, int height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    bi.bmiHeader.biSizeImage = static_cast<DWORD>(DibImageBytes24(width, height));
    return bi;
}

}  // namespace

void RegisterCaptureWindowClass() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &CaptureWindow::proc;
    wc.lpszClassName = CaptureWindow::kClassName;
    RegisterClassA(&wc);
}

LRESULT CaptureWindow::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto& all = windows();
    auto it = all.find(hwnd);
    if (it == all.end()) {
        if (msg != WM_CREATE) return DefWindowProcA(hwnd, msg, wp, lp);
        it = all.emplace(hwnd, std::make_unique<CaptureWindow>(hwnd)).first;
    }
    if (msg == WM_NCDESTROY) {
        all.erase(it);
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    return it->second->handle(msg, wp, lp);
}

CaptureWindow::CaptureWindow(HWND hwnd) : m_hwnd(hwnd) {}
CaptureWindow::~CaptureWindow() = default;

LRESULT CaptureWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CAP_DRIVER_CONNECT: return connect(wp);
        case WM_CAP_DRIVER_DISCONNECT: return disconnect();
        case WM_CAP_SET_CALLBACK_FRAME: m_frameCallback = reinterpret_cast<CAPVIDEOCALLBACK>(lp); return TRUE;
        case WM_CAP_SET_FRAME_BYTES: m_frameBytes = wp != 0; return TRUE;
        case WM_CAP_SET_PICTURE_SINK:
            m_sink = reinterpret_cast<PictureSink*>(lp);
            if (!m_driver || m_driver->lost()) tellSourceEnded();
            return TRUE;
        case WM_CAP_GET_USER_DATA: return m_userData;
        case WM_CAP_SET_USER_DATA: m_userData = lp; return TRUE;
        case WM_CAP_GET_VIDEOFORMAT: return getFormat(wp, lp);
        case WM_CAP_SET_VIDEOFORMAT: return setFormat(wp, lp);
        case WM_CAP_SET_PREVIEW: return setPreview(wp != 0);
        case WM_CAP_SET_PREVIEWRATE: return setPreviewRate(wp);
        case WM_CAP_GET_SHOWN_FRAME: return lp && shownHeader(reinterpret_cast<VIDEOHDR*>(lp), true) ? TRUE : FALSE;
        case kFrameReady: showNewest(); return 0;
        case kDriverLost: driverLost(); return 0;
        case WM_RBUTTONUP: {
            // The picture has no menu of its own: the click belongs to the
            // window it is shown in, as a context-menu request would.
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            HWND parent = GetParent(m_hwnd);
            ClientToScreen(m_hwnd, &p);
            ScreenToClient(parent, &p);
            return SendMessageA(parent, msg, wp, MAKELPARAM(p.x, p.y));
        }
        case WM_SETFOCUS: {
            // A picture takes no keys: the focus goes on to the next control, so
            // an arrow key can never leave Enter without a button to click.
            HWND parent = GetParent(m_hwnd);
            HWND next = parent ? GetNextDlgTabItem(parent, m_hwnd, FALSE) : nullptr;
            SetFocus(next && next != m_hwnd ? next : parent);
            return 0;
        }
        case WM_ERASEBKGND: return TRUE;  // paint covers the whole client area
        case WM_PAINT: paint(); return 0;
        default: return DefWindowProcA(m_hwnd, msg, wp, lp);
    }
}

LRESULT CaptureWindow::connect(WPARAM index) {
    if (index > 9) return FALSE;
    if (m_driver && m_driver->index() == static_cast<int>(index) && !m_driver->lost()) return TRUE;
    disconnect();
    m_index = static_cast<int>(index);
    return attach(m_index) ? TRUE : FALSE;
}

bool CaptureWindow::attach(int index) {
    m_driver = CaptureDriver::connect(index);
    if (!m_driver) return false;
    HWND hwnd = m_hwnd;
    // The window system's post is the one call that is safe off the UI thread.
    m_driver->setNotify([hwnd] { ::PostMessageA(hwnd, kFrameReady, 0, 0); },
                        [hwnd] { ::PostMessageA(hwnd, kDriverLost, 0, 0); });
    m_driver->setMinInterval(m_previewRateMs);
    if (m_askedWidth > 0) m_driver->setSize(m_askedWidth, m_askedHeight);
    return true;
}

LRESULT CaptureWindow::disconnect() {
    if (!m_driver) return FALSE;
    m_driver.reset();
    m_preview = false;
    tellSourceEnded();
    return TRUE;
}

void CaptureWindow::tellSourceEnded() {
    if (m_sink) m_sink->sourceEnded();
}

void CaptureWindow::reconnect(int index) {
    if (m_index != index) return;
    const bool preview = m_preview;
    m_preview = false;
    // The old driver's reader may be inside a read for a while (up to
    // CaptureDriver::kStopWait): it is let go on a thread of its own, so
    // the window does not wait for it. Without a thread, here.
    if (std::unique_ptr<CaptureDriver> old = std::move(m_driver)) {
        try {
            std::thread([gone = std::move(old)]() mutable { gone.reset(); }).detach();
        } catch (const std::system_error&) {
        }
    }
    // The old source's last picture is no picture of the new one.
    m_shown = CapturedFrame{};
    InvalidateRect(m_hwnd, nullptr, FALSE);
    if (!attach(index)) {
        tellSourceEnded();
        return;
    }
    if (preview) m_preview = m_driver->startStreaming();
}

LRESULT CaptureWindow::getFormat(WPARAM size, LPARAM record) const {
    if (!m_driver) return 0;
    if (!record) return sizeof(BITMAPINFO);
    BITMAPINFO bi = formatOf(m_driver->width(), m_driver->height());
    std::size_t n = std::min<std::size_t>(size, sizeof bi);
    std::memcpy(reinterpret_cast<void*>(record), &bi, n);
    return static_cast<LRESULT>(n);
}

LRESULT CaptureWindow::setFormat(WPARAM size, LPARAM record) {
    if (!m_driver || !record || size < sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER h;
    std::memcpy(&h, reinterpret_cast<const void*>(record), sizeof h);
    // biSizeImage is not read: the size follows from width, height and depth.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 24 || h.biCompression != BI_RGB ||
        h.biWidth <= 0 || h.biHeight <= 0)
        return 0;
    // The window's own pixels: at scale s the window is s times the size asked for.
    const int s = scaleOf(m_hwnd);
    if (h.biWidth > std::numeric_limits<LONG>::max() / s || h.biHeight > std::numeric_limits<LONG>::max() / s) return 0;
    if (!m_driver->setSize(h.biWidth * s, h.biHeight * s, s)) return 0;
    m_askedWidth = h.biWidth * s;
    m_askedHeight = h.biHeight * s;
    InvalidateRect(m_hwnd, nullptr, FALSE);
    return 1;
}

LRESULT CaptureWindow::setPreview(bool on) {
    if (!m_driver) return FALSE;
    if (!on) {
        m_preview = false;
        m_driver->stopStreaming();
        return TRUE;
    }
    m_preview = m_driver->startStreaming();
    return m_preview ? TRUE : FALSE;
}

LRESULT CaptureWindow::setPreviewRate(WPARAM ms) {
    if (!m_driver) return FALSE;
    m_previewRateMs = static_cast<unsigned>(std::min<WPARAM>(ms, 60000));
    m_driver->setMinInterval(m_previewRateMs);
    return TRUE;
}

bool CaptureWindow::takeAndDrawNewest() {
    if (!m_driver || !m_driver->takeNewest(m_shown)) return false;
    if (onScreen(m_hwnd)) {
        HDC dc = GetDC(m_hwnd);
        drawPicture(dc);
        ReleaseDC(m_hwnd, dc);
        // The rate the operator sees is the rate of pictures drawn. The last
        // picture of a source that ended does not make it live again.
        if (m_driver->index() == 0 && !m_driver->lost())
            DeviceStatus::instance().cameraPicture(DeviceStatus::Clock::now());
    }
    return true;
}

bool CaptureWindow::shownHeader(VIDEOHDR* hdr, bool withBytes) {
    if (m_shown.width <= 0) return false;
    const std::vector<std::uint8_t>* bits = withBytes ? &m_shown.makeBits() : nullptr;
    if (bits && bits->empty()) return false;
    *hdr = VIDEOHDR{};
    if (bits) {
        hdr->lpData = const_cast<BYTE*>(bits->data());
        hdr->dwBufferLength = static_cast<DWORD>(bits->size());
        hdr->dwBytesUsed = hdr->dwBufferLength;
    }
    hdr->dwTimeCaptured = m_shown.timeMs;
    hdr->dwFlags = VHDR_DONE | VHDR_KEYFRAME;
    return true;
}

std::shared_ptr<const SourcePicture> CaptureWindow::shownPicture() {
    if (m_shown.width <= 0) return nullptr;
    if (!m_shown.picture) {
        // The bytes become the picture: nothing is copied.
        m_shown.picture = std::make_shared<Dib24Picture>(std::move(m_shown.bits), m_shown.width, m_shown.height);
        m_shown.bits.clear();
        m_shown.unconverted = true;
    }
    return m_shown.picture;
}

void CaptureWindow::showNewest() {
    if (!takeAndDrawNewest()) return;
    if (!m_preview) return;
    if (m_sink) {
        if (std::shared_ptr<const SourcePicture> picture = shownPicture())
            m_sink->takePicture(std::move(picture), m_shown.timeMs);
    }
    if (!m_frameCallback) return;
    VIDEOHDR hdr{};
    shownHeader(&hdr, m_frameBytes);
    // Last thing done: the callback may destroy this window and its object.
    m_frameCallback(m_hwnd, &hdr);
}

void CaptureWindow::driverLost() {
    if (!m_driver || !m_driver->lost()) return;
    m_preview = false;
    // The picture read just before the end is the one that stays.
    takeAndDrawNewest();
    tellSourceEnded();
}

int CaptureWindow::zoomFor(HDC hdc) const {
    const int s = std::max(1, ContextScale(hdc));
    RECT client{};
    GetClientRect(m_hwnd, &client);
    const long long w = static_cast<long long>(RectWidth(client)) * s,
                    h = static_cast<long long>(RectHeight(client)) * s;
    int zoom = s;
    while (zoom > 1 &&
           (static_cast<long long>(m_shown.width) * zoom > w || static_cast<long long>(m_shown.height) * zoom > h))
        --zoom;
    return zoom;
}

void CaptureWindow::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    if (onScreen(m_hwnd)) {
        RECT client{};
        GetClientRect(m_hwnd, &client);
        // The logical pixels the picture covers in part or whole are drawn
        // over by it; black where it does not reach: right of it, then below.
        const int s = std::max(1, ContextScale(dc)), zoom = zoomFor(dc);
        const RECT pic{0, 0, m_shown.width * zoom / s, m_shown.height * zoom / s};
        FillSolid(dc, RECT{pic.right, 0, client.right, client.bottom}, RGB(0, 0, 0));
        FillSolid(dc, RECT{0, pic.bottom, std::min(pic.right, client.right), client.bottom}, RGB(0, 0, 0));
        drawPicture(dc);
    }
    EndPaint(m_hwnd, &ps);
    // The source opens once the window has been painted: nothing of a
    // camera's libraries is loaded before the window first reaches the
    // screen.
    if (m_driver) m_driver->open();
}

void CaptureWindow::drawPicture(HDC hdc) {
    if (!hdc || m_shown.width <= 0) return;
    const RECT whole{0, 0, m_shown.width, m_shown.height};
    const int zoom = zoomFor(hdc);
    if (m_shown.unconverted && zoom == 1) {
        // Converted once, straight into the window's pixels, where the
        // window may draw on all of the picture.
        int pitch = 0;
        std::uint32_t* pixels = LendPixels(hdc, whole, &pitch);
        if (pixels && m_shown.picture->toXrgb(pixels, pitch)) return;
    }
    const std::vector<std::uint8_t>& bits = m_shown.makeBits();
    if (bits.empty()) return;
    BITMAPINFO bi = formatOf(m_shown.width, m_shown.height);
    DrawDibDevicePixels(hdc, 0, 0, zoom, bits.data(), &bi);
}

void ReconnectCaptureDriver(int index) {
    // A window may go while another reconnects (a callback of its own): the
    // handles first, each looked up again.
    std::vector<HWND> all;
    for (const auto& [hwnd, window] : windows()) all.push_back(hwnd);
    for (HWND hwnd : all) {
        auto it = windows().find(hwnd);
        if (it != windows().end()) it->second->reconnect(index);
    }
}

}  // namespace plat

HWND capCreateCaptureWindowA(LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent, int id) {
    if (!parent || !IsWindow(parent)) return nullptr;
    return CreateWindowExA(0, plat::CaptureWindow::kClassName, windowName ? windowName : "",
                           (style & ~WS_POPUP) | WS_CHILD, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
}
