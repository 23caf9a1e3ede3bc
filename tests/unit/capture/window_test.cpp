// The capture window on the in-memory screen with lavfi drivers: creation,
// the capture messages and their answers, the preview drawn on the UI thread
// and handed to the frame callback, and a driver lost while streaming.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/unit/support/CaptureTestSupport.h"
#include "tests/support/Patience.h"
#include "platform/capture/CaptureDriver.h"
#include "platform/ffmpeg/FfmpegLibrary.h"
#include "tests/unit/support/StderrCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Dib24Header.h"

namespace {

using testsupport::dibPixel;

constexpr const char* kMoving = "lavfi:testsrc2=size=640x480:rate=40";

// What the frame callback saw, checked against the screen during the call.
struct Seen {
    int width = 640;  // the pictures the driver delivers
    int height = 480;
    int frames = 0;
    int mismatches = 0;  // frames whose picture was not what the window showed
    std::vector<DWORD> times;
    DWORD length = 0;
    DWORD used = 0;
    DWORD flags = 0;
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> last;
    std::function<std::uint32_t(int, int)> shown;  // the window's pixel
};
Seen* g_seen = nullptr;

LRESULT RecordingCallback(HWND hwnd, LPVIDEOHDR hdr) {
    Seen& s = *g_seen;
    ++s.frames;
    s.times.push_back(hdr->dwTimeCaptured);
    s.length = hdr->dwBufferLength;
    s.used = hdr->dwBytesUsed;
    s.flags = hdr->dwFlags;
    s.last.assign(hdr->lpData, hdr->lpData + hdr->dwBufferLength);
    if (s.first.empty()) s.first = s.last;
    if (hdr->dwBufferLength != static_cast<DWORD>(plat::DibImageBytes24(s.width, s.height))) {
        ++s.mismatches;
        return TRUE;
    }
    for (int y = 0; y < s.height; y += 7)
        for (int x = 0; x < s.width; x += 5)
            if (s.shown(x, y) != dibPixel(hdr->lpData, s.width, s.height, x, y)) {
                ++s.mismatches;
                return TRUE;
            }
    return TRUE;
}

class CaptureWindowTest : public testsupport::CaptureScreenTest {
protected:
    void SetUp() override {
        CaptureScreenTest::SetUp();
        parent = makeTopLevel(10, 10, 800, 600);
        seen.shown = [this](int x, int y) { return pixelOf(capture, x, y); };
        g_seen = &seen;
    }
    void TearDown() override {
        CaptureScreenTest::TearDown();
        g_seen = nullptr;
    }
    HWND make() {
        capture = capCreateCaptureWindowA("Capture", WS_CHILD | WS_VISIBLE, 0, 0, 640, 480, parent, 0);
        return capture;
    }
    LRESULT send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(capture, msg, wp, lp); }
    LRESULT connect() {
        testsupport::CaptureStderr();
        LRESULT r = send(WM_CAP_DRIVER_CONNECT, 0);
        stderrText = testsupport::CapturedStderr();
        return r;
    }
    // Connected, and the source opened: the window's first paint has the
    // driver open it, and the format read tells its size once it has.
    LRESULT connectAndOpen() {
        LRESULT r = connect();
        if (r != TRUE) return r;
        UpdateWindow(capture);
        EXPECT_TRUE(pumpUntil([&] {
            BITMAPINFO bi{};
            send(WM_CAP_GET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi));
            return bi.bmiHeader.biWidth > 0;
        })) << "the source never opened";
        return r;
    }
    // A capture window on the moving source, previewing with every frame
    // recorded in `seen`, once two frames have come. A failure is fatal:
    // callers return on HasFatalFailure().
    void startRecordedPreview() {
        useDriver(kMoving);
        ASSERT_NE(make(), nullptr);
        ASSERT_EQ(connect(), TRUE) << stderrText;
        send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordingCallback));
        send(WM_CAP_SET_PREVIEW, 1);
        ASSERT_TRUE(pumpUntil([&] { return seen.frames >= 2; }));
    }
    // Of the 640 x 480 picture on screen, the sampled pixels whose bytes
    // (WM_CAP_GET_SHOWN_FRAME) differ from the window's; -1 without them.
    int shownPictureMismatches() {
        VIDEOHDR hdr{};
        if (send(WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) != TRUE || hdr.dwBufferLength != 921600u)
            return -1;
        int mismatches = 0;
        for (int y = 0; y < 480; y += 7)
            for (int x = 0; x < 640; x += 5)
                if (pixelOf(capture, x, y) != dibPixel(hdr.lpData, 640, 480, x, y)) ++mismatches;
        return mismatches;
    }
    BITMAPINFO format() {
        BITMAPINFO bi;
        std::memset(&bi, 0xAB, sizeof bi);
        EXPECT_EQ(send(WM_CAP_GET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi)), 44);
        return bi;
    }

    HWND parent = nullptr;
    HWND capture = nullptr;
    std::string stderrText;
    Seen seen;
};

TEST_F(CaptureWindowTest, CreatedAsAVisibleChildOnlyForALiveParent) {
    EXPECT_EQ(capCreateCaptureWindowA("Capture", WS_CHILD | WS_VISIBLE, 0, 0, 640, 480, nullptr, 0), nullptr);
    HWND gone = makeTopLevel(0, 0, 100, 100);
    DestroyWindow(gone);
    EXPECT_EQ(capCreateCaptureWindowA("Capture", WS_CHILD | WS_VISIBLE, 0, 0, 640, 480, gone, 0), nullptr);

    ASSERT_NE(capCreateCaptureWindowA("Capture", WS_CHILD | WS_VISIBLE, 12, 34, 320, 240, parent, 7), nullptr);
    HWND c = GetDlgItem(parent, 7);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(GetParent(c), parent);
    EXPECT_TRUE(IsWindowVisible(c));
    char name[32] = {};
    GetWindowTextA(c, name, sizeof name);
    EXPECT_STREQ(name, "Capture");
    RECT r;
    GetWindowRect(c, &r);
    POINT o{0, 0};
    ClientToScreen(parent, &o);
    EXPECT_EQ(r.left - o.x, 12);
    EXPECT_EQ(r.top - o.y, 34);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 240);
}

TEST_F(CaptureWindowTest, UserDataHoldsAWholePointerSizedValue) {
    useDriver("none");
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(send(WM_CAP_GET_USER_DATA), 0);
    int local = 0;
    const LPARAM values[] = {
        1, 0x7FFFFFFF, static_cast<LPARAM>(0x123456789ABCDEF0LL), -1, reinterpret_cast<LPARAM>(&local), 0};
    for (LPARAM v : values) {
        send(WM_CAP_SET_USER_DATA, 0, v);
        EXPECT_EQ(send(WM_CAP_GET_USER_DATA), v);
    }
}

TEST_F(CaptureWindowTest, WithoutADriverEveryDriverMessageFails) {
    useDriver("none");
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(connect(), 0);
    // The start line says there is none, and nothing else is said.
    EXPECT_EQ(stderrText, "pelmora: no mount line, no camera (none, set by PELMORA_CAPTURE0)\n");
    EXPECT_EQ(send(WM_CAP_DRIVER_CONNECT, 10), 0);
    BITMAPINFO bi{};
    EXPECT_EQ(send(WM_CAP_GET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi)), 0);
    EXPECT_EQ(send(WM_CAP_SET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi)), 0);
    EXPECT_EQ(send(WM_CAP_SET_PREVIEWRATE, 25), 0);
    EXPECT_EQ(send(WM_CAP_SET_PREVIEW, 1), 0);
    UpdateWindow(parent);
    EXPECT_TRUE(areaIs(capture, 640, 480, 0x000000));
}

TEST_F(CaptureWindowTest, ARegularFileAsDevicePathIsRefusedWithOneLine) {
    char path[] = "/tmp/pelmora-video-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    useDriver(path);
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(connect(), 0);
    EXPECT_EQ(stderrText,
              std::string("pelmora: no mount line, camera ") + path +
                  " (set by PELMORA_CAPTURE0)\npelmora: camera 0 (" + path +
                  "): cannot open: is a regular file, not a video device — name a camera in PELMORA_CAPTURE0 "
                  "(v4l2-ctl --list-devices lists them), or none\n");
    EXPECT_TRUE(IsWindow(capture));
    ::unlink(path);
}

TEST_F(CaptureWindowTest, FormatReadFillsTheRecordWithTheTrueSize) {
    useDriver(kMoving);
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connectAndOpen(), TRUE) << stderrText;
    BITMAPINFO expect{};
    expect.bmiHeader = testsupport::Dib24Header(640, 480);
    expect.bmiHeader.biSizeImage = 921600;
    BITMAPINFO got = format();
    EXPECT_EQ(std::memcmp(&got, &expect, sizeof got), 0);
    EXPECT_EQ(send(WM_CAP_GET_VIDEOFORMAT, 0, 0), 44);  // no record: the size needed

    unsigned char shortRecord[44];
    std::memset(shortRecord, 0xAB, sizeof shortRecord);
    EXPECT_EQ(send(WM_CAP_GET_VIDEOFORMAT, 20, reinterpret_cast<LPARAM>(shortRecord)), 20);
    EXPECT_EQ(std::memcmp(shortRecord, &expect, 20), 0);
    EXPECT_EQ(shortRecord[20], 0xAB);  // nothing written past the size given
}

TEST_F(CaptureWindowTest, FormatNegotiationAnswersExactlyOneOrZeroAndKeepsTheOldFormat) {
    useDriver(kMoving);
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connectAndOpen(), TRUE) << stderrText;
    struct Case {
        const char* what;
        BITMAPINFOHEADER h;
        WPARAM size;
        LRESULT answer;
        int width, height;
        DWORD image;
    };
    const Case cases[] = {
        {"smaller", {40, 320, 240, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, 44, 1, 320, 240, 230400},
        {"bogus biSizeImage", {40, 640, 480, 1, 24, BI_RGB, 5, 0, 0, 0, 0}, 44, 1, 640, 480, 921600},
        {"odd width", {40, 322, 240, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, 44, 1, 322, 240, 968 * 240},
        {"16 bits", {40, 320, 240, 1, 16, BI_RGB, 0, 0, 0, 0, 0}, 44, 0, 322, 240, 968 * 240},
        {"compressed", {40, 320, 240, 1, 24, BI_RLE8, 0, 0, 0, 0, 0}, 44, 0, 322, 240, 968 * 240},
        {"no planes", {40, 320, 240, 0, 24, BI_RGB, 0, 0, 0, 0, 0}, 44, 0, 322, 240, 968 * 240},
        {"top-down", {40, 320, -240, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, 44, 0, 322, 240, 968 * 240},
        {"zeroed", {0, 640, 480, 0, 0, 0, 0, 0, 0, 0, 0}, 44, 0, 322, 240, 968 * 240},
        {"record too short", {40, 320, 240, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, 20, 0, 322, 240, 968 * 240},
        // The source's pictures are fitted into any size.
        {"larger than the source", {40, 1280, 960, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, 44, 1, 1280, 960, 3840 * 960},
        {"beyond the largest", {40, 8193, 960, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, 44, 0, 1280, 960, 3840 * 960},
        {"back to 640 x 480", {40, 640, 480, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, 44, 1, 640, 480, 921600},
    };
    for (const Case& c : cases) {
        BITMAPINFO bi{};
        bi.bmiHeader = c.h;
        EXPECT_EQ(send(WM_CAP_SET_VIDEOFORMAT, c.size, reinterpret_cast<LPARAM>(&bi)), c.answer) << c.what;
        BITMAPINFO now = format();
        EXPECT_EQ(now.bmiHeader.biWidth, c.width) << c.what;
        EXPECT_EQ(now.bmiHeader.biHeight, c.height) << c.what;
        EXPECT_EQ(now.bmiHeader.biSizeImage, c.image) << c.what;
    }
    EXPECT_EQ(send(WM_CAP_SET_VIDEOFORMAT, 44, 0), 0);
}

TEST_F(CaptureWindowTest, PreviewDrawsTheNewestFrameThenCallsTheCallbackWithIt) {
    useDriver(kMoving);
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connect(), TRUE) << stderrText;
    EXPECT_EQ(send(WM_CAP_SET_PREVIEWRATE, 25), TRUE);
    EXPECT_EQ(send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordingCallback)), TRUE);
    EXPECT_EQ(send(WM_CAP_SET_PREVIEW, 1), TRUE);
    ASSERT_TRUE(pumpUntil([&] { return seen.frames >= 12; }));
    EXPECT_EQ(seen.mismatches, 0);
    EXPECT_EQ(seen.length, 921600u);
    EXPECT_EQ(seen.used, 921600u);
    EXPECT_TRUE(seen.flags & VHDR_DONE);
    EXPECT_NE(seen.first, seen.last);  // the picture moves
    for (std::size_t i = 1; i < seen.times.size(); ++i) EXPECT_GT(seen.times[i], seen.times[i - 1]) << i;

    // testsrc2's colour bars: the window shows the source's colours, not a
    // grey or a byte-swapped version of them.
    int saturated = 0;
    for (int x = 0; x < 640; x += 4) {
        std::uint32_t p = pixelOf(capture, x, 460);
        int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (std::max({r, g, b}) - std::min({r, g, b}) > 150) ++saturated;
    }
    EXPECT_GT(saturated, 40);
}

// The bytes of the picture on screen are there for whoever asks, however it
// was drawn: with no frame callback (the picture drawn straight from the
// source, its bytes made only when asked), and with the window partly
// outside its parent (drawn from the bytes, clipped), where the callback's
// bytes are the whole picture and its visible part is what the window shows.
TEST_F(CaptureWindowTest, TheShownPicturesBytesMatchTheWindowHoweverItWasDrawn) {
    useDriver(kMoving);
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connect(), TRUE) << stderrText;
    send(WM_CAP_SET_PREVIEW, 1);
    VIDEOHDR hdr{};
    ASSERT_TRUE(pumpUntil([&] { return send(WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) == TRUE; }));
    send(WM_CAP_SET_PREVIEW, 0);
    drain();
    EXPECT_EQ(shownPictureMismatches(), 0);

    // Now 200 pixels left of the parent's edge, and the callback on.
    ASSERT_TRUE(SetWindowPos(capture, nullptr, -200, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    seen.frames = 0;  // (its own check, made for a window wholly shown, is not read here)
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordingCallback));
    send(WM_CAP_SET_PREVIEW, 1);
    ASSERT_TRUE(pumpUntil([&] { return seen.frames >= 3; }));
    send(WM_CAP_SET_PREVIEW, 0);
    ASSERT_EQ(seen.last.size(), 921600u);
    int mismatches = 0;
    int dark = 0;
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5) {
            const std::uint32_t byte = dibPixel(seen.last.data(), 640, 480, x, y);
            if (x >= 200 && pixelOf(capture, x, y) != byte) ++mismatches;
            if (x < 200 && byte == 0) ++dark;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LT(dark, 100) << "the hidden part of the picture is missing from its bytes";
}

// A callback that reads the bytes only now and then can say so: its headers
// then carry none, and the window makes none for them, while the shown
// picture's bytes are still there for whoever asks. Asked for again, every
// header carries the picture shown.
TEST_F(CaptureWindowTest, TheCallbacksHeadersCarryTheBytesOnlyWhileTheyAreWanted) {
    useDriver(kMoving);
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connect(), TRUE) << stderrText;
    EXPECT_EQ(send(WM_CAP_SET_FRAME_BYTES, FALSE), TRUE);
    struct Bare {
        int frames = 0;
        int withBytes = 0;
        int unfinished = 0;
        std::vector<DWORD> times;
    };
    static Bare* bare = nullptr;
    Bare b;
    bare = &b;
    auto counting = [](HWND, LPVIDEOHDR hdr) -> LRESULT {
        ++bare->frames;
        if (hdr->lpData || hdr->dwBufferLength || hdr->dwBytesUsed) ++bare->withBytes;
        if (!(hdr->dwFlags & VHDR_DONE)) ++bare->unfinished;
        bare->times.push_back(hdr->dwTimeCaptured);
        return TRUE;
    };
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(static_cast<CAPVIDEOCALLBACK>(counting)));
    send(WM_CAP_SET_PREVIEW, 1);
    ASSERT_TRUE(pumpUntil([&] { return b.frames >= 6; }));
    send(WM_CAP_SET_PREVIEW, 0);
    drain();
    EXPECT_EQ(b.withBytes, 0);
    EXPECT_EQ(b.unfinished, 0);
    for (std::size_t i = 1; i < b.times.size(); ++i) EXPECT_GT(b.times[i], b.times[i - 1]) << i;
    EXPECT_EQ(shownPictureMismatches(), 0);

    EXPECT_EQ(send(WM_CAP_SET_FRAME_BYTES, TRUE), TRUE);
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordingCallback));
    send(WM_CAP_SET_PREVIEW, 1);
    ASSERT_TRUE(pumpUntil([&] { return seen.frames >= 4; }));
    EXPECT_EQ(seen.mismatches, 0);
    EXPECT_EQ(seen.length, 921600u);
    bare = nullptr;
}

TEST_F(CaptureWindowTest, RepeatedPreviewOnAndTheSameCallbackChangeNothing) {
    useDriver(kMoving);
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connect(), TRUE) << stderrText;
    send(WM_CAP_SET_PREVIEWRATE, 25);
    for (int round = 0; seen.frames < 10; ++round) {
        ASSERT_LT(round, 100000);
        EXPECT_EQ(send(WM_CAP_SET_PREVIEW, 1), TRUE);
        send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordingCallback));
        ASSERT_TRUE(pumpUntil([&, n = seen.frames] { return seen.frames > n || round % 3; }));
    }
    // Streaming was never restarted: capture times go on rising from the
    // first frame, each frame is reported once.
    for (std::size_t i = 1; i < seen.times.size(); ++i) EXPECT_GT(seen.times[i], seen.times[i - 1]) << i;
    EXPECT_EQ(seen.mismatches, 0);
}

TEST_F(CaptureWindowTest, PreviewOffCallsNoMoreCallbacks) {
    startRecordedPreview();
    if (HasFatalFailure()) return;
    EXPECT_EQ(send(WM_CAP_SET_PREVIEW, 0), TRUE);
    int at = seen.frames;
    drain();  // frame notices already queued deliver nothing now
    EXPECT_EQ(seen.frames, at);
    // On again: frames flow again.
    send(WM_CAP_SET_PREVIEW, 1);
    ASSERT_TRUE(pumpUntil([&] { return seen.frames >= at + 2; }));
    send(WM_CAP_SET_CALLBACK_FRAME, 0, 0);
    at = seen.frames;
    drain();
    EXPECT_EQ(seen.frames, at);
}

TEST_F(CaptureWindowTest, ASourceEndingMidStreamStopsThePreviewAndKeepsTheLastPicture) {
    useDriver("lavfi:testsrc2=size=320x240:rate=40:duration=0.5");
    seen.width = 320;
    seen.height = 240;
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connect(), TRUE) << stderrText;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordingCallback));
    testsupport::CaptureStderr();
    send(WM_CAP_SET_PREVIEW, 1);
    bool ended = pumpUntil([&] { return send(WM_CAP_SET_PREVIEW, 1) == FALSE; });
    drain();
    std::string err = testsupport::CapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(err, "pelmora: camera 0 (lavfi:testsrc2=size=320x240:rate=40:duration=0.5): end of stream; "
                   "preview stopped\n");
    EXPECT_GT(seen.frames, 0);
    EXPECT_EQ(seen.mismatches, 0);
    InvalidateRect(capture, nullptr, TRUE);
    UpdateWindow(parent);
    EXPECT_FALSE(areaIs(capture, 320, 240, 0x000000));  // the last picture, repainted
    EXPECT_EQ(pixelOf(capture, 400, 300), 0x000000u);   // beyond the picture
    EXPECT_TRUE(IsWindow(capture));
    BITMAPINFO bi = format();
    EXPECT_EQ(bi.bmiHeader.biWidth, 320);
}

TEST_F(CaptureWindowTest, DestroyedWhileStreamingGoesQuietly) {
    startRecordedPreview();
    if (HasFatalFailure()) return;
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(capture));
    int at = seen.frames;
    drain();  // notices posted before the driver stopped reach no window
    EXPECT_EQ(seen.frames, at);
}

// A source that blocks (a FIFO nobody writes) holds neither the connection,
// nor the paint, nor the window's destruction.
TEST_F(CaptureWindowTest, ASourceThatBlocksHoldsNoMessage) {
    const testsupport::TempDir dir("pelmora-capture-fifo");
    const std::string fifo = dir / "no-writer";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Readers an earlier test left inside a call are not this one's.
    const int readersBefore = plat::CaptureDriver::readersRunning();
    useDriver("lavfi:movie=" + fifo);
    ASSERT_NE(make(), nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(connect(), TRUE) << stderrText;
    EXPECT_EQ(send(WM_CAP_SET_PREVIEWRATE, 25), TRUE);
    EXPECT_EQ(send(WM_CAP_SET_PREVIEW, 1), TRUE);
    BITMAPINFO bi{};
    EXPECT_EQ(send(WM_CAP_GET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi)), 44);
    EXPECT_EQ(bi.bmiHeader.biWidth, 0);  // not open: no size yet
    UpdateWindow(parent);
    drain();
    EXPECT_TRUE(areaIs(capture, 640, 480, 0x000000));
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(capture));
    // Not held for good (a hang, not a speed bound: valgrind may take longer).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, testsupport::Patient(std::chrono::seconds(2)));
    // The reader left in its open ends once someone opens the other end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    EXPECT_TRUE(pumpUntil([&] { return plat::CaptureDriver::readersRunning() <= readersBefore; }));
}

// Who asked for FFmpeg, and whether the test's (UI) thread had pumped the
// window's first paint by then.
struct Loads {
    std::mutex lock;
    std::vector<std::thread::id> threads;
};
Loads* g_loads = nullptr;

void RecordLoad(plat::ffmpeg::Use) {
    std::lock_guard<std::mutex> g(g_loads->lock);
    g_loads->threads.push_back(std::this_thread::get_id());
}

// Connecting loads nothing; the source is opened, and FFmpeg asked for, on
// the driver's thread once the window has been painted.
TEST_F(CaptureWindowTest, FfmpegIsAskedForOnTheDriversThreadAfterTheFirstPaint) {
    Loads loads;
    g_loads = &loads;
    plat::ffmpeg::SetLoadObserver(&RecordLoad);
    useDriver(kMoving);
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(connect(), TRUE) << stderrText;
    send(WM_CAP_SET_PREVIEWRATE, 25);
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordingCallback));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> g(loads.lock);
        EXPECT_TRUE(loads.threads.empty()) << "FFmpeg asked for before the window was painted";
    }
    UpdateWindow(parent);  // the first paint
    send(WM_CAP_SET_PREVIEW, 1);
    EXPECT_TRUE(pumpUntil([&] { return seen.frames >= 2; }));
    plat::ffmpeg::SetLoadObserver(nullptr);
    std::lock_guard<std::mutex> g(loads.lock);
    ASSERT_FALSE(loads.threads.empty());
    for (std::thread::id t : loads.threads) EXPECT_NE(t, std::this_thread::get_id()) << "asked for on the UI thread";
    g_loads = nullptr;
}

}  // namespace

namespace {

// The same window on a screen at scale 2: 640 x 480 logical pixels are
// 1280 x 960 of the screen's.
class CaptureWindowAtScale2 : public CaptureWindowTest {
protected:
    int screenScale() const override { return 2; }
    // The preview's size asked, as the dialog asks it: its answer.
    LRESULT askFor640x480() {
        BITMAPINFO bi = format();
        bi.bmiHeader.biWidth = 640;
        bi.bmiHeader.biHeight = 480;
        return send(WM_CAP_SET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi));
    }
};

// What a picture sink is told: each picture shown while the preview is on,
// shared, with the time its header says; and the source's end.
struct CountingSink : plat::PictureSink {
    HWND window = nullptr;
    int pictures = 0;
    int unlike = 0;  // pictures other than the one on screen, or at another time
    int ended = 0;
    void takePicture(std::shared_ptr<const plat::SourcePicture> picture, DWORD timeMs) override {
        ++pictures;
        VIDEOHDR hdr{};
        std::vector<std::uint8_t> bits(plat::DibImageBytes24(picture->width(), picture->height()));
        if (!SendMessageA(window, WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) ||
            !picture->toDib24(bits.data()) || hdr.dwBufferLength != bits.size() ||
            std::memcmp(bits.data(), hdr.lpData, bits.size()) != 0 || hdr.dwTimeCaptured != timeMs)
            ++unlike;
    }
    void sourceEnded() override { ++ended; }
};

TEST_F(CaptureWindowTest, ThePictureSinkGetsThePictureShownAndHearsOfTheSourcesEnd) {
    const struct {
        const char* name;
        const char* setting;
        bool pictures;    // the source gives some before its end
        bool disconnect;  // the end is a disconnection; else the source's own
    } cases[] = {
        {"a source that ends", "lavfi:testsrc2=size=640x480:rate=40:duration=0.5", true, false},
        {"a source disconnected", kMoving, true, true},
        {"a source that cannot open", "lavfi:nosuchfilter", false, false},
        {"no source", "none", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDriver(c.setting);
        ASSERT_NE(make(), nullptr);
        connect();
        CountingSink sink;
        sink.window = capture;
        send(WM_CAP_SET_PICTURE_SINK, 0, reinterpret_cast<LPARAM>(static_cast<plat::PictureSink*>(&sink)));
        send(WM_CAP_SET_PREVIEW, 1);
        if (c.pictures) {
            ASSERT_TRUE(pumpUntil([&] { return sink.pictures >= 3 || sink.ended > 0; }));
            if (c.disconnect) {
                EXPECT_EQ(sink.ended, 0);
                send(WM_CAP_DRIVER_DISCONNECT);
            }
        }
        ASSERT_TRUE(pumpUntil([&] { return sink.ended > 0; })) << "the end was not told";
        drain();
        EXPECT_EQ(sink.ended, 1) << "told once";
        EXPECT_EQ(sink.pictures > 0, c.pictures);
        EXPECT_EQ(sink.unlike, 0);
        send(WM_CAP_SET_PICTURE_SINK, 0, 0);
        DestroyWindow(capture);
        capture = nullptr;
    }
}

}  // namespace

// Asked for 640 x 480, the window asks its driver for the 1280 x 960 it
// covers on the screen, and shows every pixel of that picture: the frame
// callback's bytes are the window's pixels one for one.
TEST_F(CaptureWindowAtScale2, TheDriverIsAskedForTheWindowsScreenSizeAndItsPictureShownPixelForPixel) {
    useDriver("lavfi:testsrc2=size=1280x960:rate=40");
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connectAndOpen(), TRUE) << stderrText;
    EXPECT_EQ(askFor640x480(), 1);
    BITMAPINFO now = format();
    EXPECT_EQ(now.bmiHeader.biWidth, 1280);
    EXPECT_EQ(now.bmiHeader.biHeight, 960);
    EXPECT_EQ(now.bmiHeader.biSizeImage, 1280u * 960u * 3u);

    seen.width = 1280;
    seen.height = 960;
    send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&RecordingCallback));
    send(WM_CAP_SET_PREVIEW, 1);
    ASSERT_TRUE(pumpUntil([&] { return seen.frames >= 4; }));
    send(WM_CAP_SET_PREVIEW, 0);
    EXPECT_EQ(seen.mismatches, 0);
    EXPECT_EQ(seen.length, 1280u * 960u * 3u);
    // Detail finer than two pixels is on the screen: the picture is not a
    // 640 x 480 one enlarged.
    int fine = 0;
    for (int y = 0; y < 960; y += 2)
        for (int x = 0; x < 1280; x += 2) fine += pixelOf(capture, x, y) != pixelOf(capture, x + 1, y);
    EXPECT_GT(fine, 1000);
}

// A camera of another shape is fitted into the window's screen size, not
// into the 640 x 480 asked: a 1920 x 1080 picture fills 1280 x 720 of the
// screen's pixels between bars 120 high, drawn one for one.
TEST_F(CaptureWindowAtScale2, AWideCameraIsFittedIntoTheWindowsScreenSizeBetweenBars) {
    useDriver("lavfi:color=c=0x20C040:size=1920x1080:rate=30");
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connectAndOpen(), TRUE) << stderrText;
    EXPECT_EQ(askFor640x480(), 1);
    EXPECT_EQ(format().bmiHeader.biWidth, 1280);
    auto green = [&](int x, int y) {
        const std::uint32_t p = pixelOf(capture, x, y);
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return std::abs(r - 0x20) <= 3 && std::abs(g - 0xC0) <= 3 && std::abs(b - 0x40) <= 3;
    };
    send(WM_CAP_SET_PREVIEW, 1);
    ASSERT_TRUE(pumpUntil([&] { return green(640, 480); }));
    send(WM_CAP_SET_PREVIEW, 0);
    drain();
    for (int x : {0, 640, 1279}) {
        EXPECT_EQ(pixelOf(capture, x, 0), 0u) << x;
        EXPECT_EQ(pixelOf(capture, x, 119), 0u) << x;
        EXPECT_TRUE(green(x, 121)) << x;
        EXPECT_TRUE(green(x, 838)) << x;
        EXPECT_EQ(pixelOf(capture, x, 840), 0u) << x;
        EXPECT_EQ(pixelOf(capture, x, 959), 0u) << x;
    }
}

// A camera that cannot deliver the larger size keeps its own, enlarged by
// whole steps up to the scale while it fits: a 640 x 480 picture at scale 2
// fills the window, each pixel two by two.
TEST_F(CaptureWindowAtScale2, ASmallerPictureIsEnlargedByTheScaleWhileItFits) {
    useDriver(kMoving);
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(connectAndOpen(), TRUE) << stderrText;
    BITMAPINFO bi = format();
    EXPECT_EQ(send(WM_CAP_SET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi)), 0)
        << "a 640 x 480 graph is not scaled up to 1280 x 960";
    send(WM_CAP_SET_PREVIEW, 1);
    VIDEOHDR hdr{};
    ASSERT_TRUE(pumpUntil([&] { return send(WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) == TRUE; }));
    send(WM_CAP_SET_PREVIEW, 0);
    drain();
    ASSERT_EQ(send(WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)), TRUE);
    ASSERT_EQ(hdr.dwBufferLength, 921600u);
    int mismatches = 0;
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 3) {
            const std::uint32_t want = dibPixel(hdr.lpData, 640, 480, x, y);
            for (int d = 0; d < 4; ++d) mismatches += pixelOf(capture, 2 * x + d % 2, 2 * y + d / 2) != want;
        }
    EXPECT_EQ(mismatches, 0);

    // Moved half out of its parent, it is drawn the same way, clipped.
    ASSERT_TRUE(SetWindowPos(capture, nullptr, 0, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    InvalidateRect(capture, nullptr, FALSE);
    drain();
    EXPECT_EQ(pixelOf(capture, 201, 101), dibPixel(hdr.lpData, 640, 480, 100, 50));
}
