// The video module against real capture windows with lavfi drivers: its
// fields and format records, Create's three results, SetFormat, the preview
// messages and the frame callback. A recording procedure put in front of the
// capture window shows which messages the module sends and in what order.
#include <cstring>
#include <map>

#include "tests/unit/support/CaptureTestSupport.h"
#include "video/VedioModule.h"
#include "tests/unit/support/StderrCapture.h"

namespace {

// The tests drive a CVedioModule and judge it by its public fields, by the state of its capture
// window and by the messages that window receives. For the messages, record() swaps in
// RecordingProc, which passes each one on to the window's former procedure and appends the capture
// messages to the fixture's list through g_sent. It needs an existing window, so it comes after
// create(), and what Create sends is not in the list. Globals carry this state because a window
// procedure gets no fixture pointer.
struct Sent {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT answer;
    std::vector<std::uint8_t> record;  // the format record a SET_VIDEOFORMAT carried
};
std::vector<Sent>* g_sent = nullptr;
// The procedure RecordingProc forwards to. There is one slot, so a test records one window, once:
// a second record() on it would store RecordingProc here and make it call itself without end.
WNDPROC g_captureProc = nullptr;
bool g_failFormatRead = false;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The simulated failure never reaches the driver: the caller's buffer stays untouched and the
    // answer is 0, but the attempt is still listed.
    if (msg == WM_CAP_GET_VIDEOFORMAT && g_failFormatRead) {
        g_sent->push_back(Sent{msg, wp, lp, 0, {}});
        return 0;
    }
    Sent s{msg, wp, lp, 0, {}};
    if (msg == WM_CAP_SET_VIDEOFORMAT && lp) {
        auto* p = reinterpret_cast<const std::uint8_t*>(lp);
        // 44 bytes are a whole BITMAPINFO: the 40-byte header and one 4-byte colour entry. They
        // are copied because lp points into the sender's memory, which may be gone when the test
        // looks.
        s.record.assign(p, p + 44);
    }
    s.answer = CallWindowProcA(g_captureProc, hwnd, msg, wp, lp);
    // Appended after the forwarded call has answered, so a capture message sent from inside that
    // call is listed before the one that caused it. Painting and other ordinary window messages
    // are passed on but not listed.
    if (msg >= WM_CAP_START && msg <= WM_CAP_START + 100) g_sent->push_back(s);
    return s.answer;
}

class VideoModuleTest : public testsupport::CaptureScreenTest {
protected:
    void SetUp() override {
        CaptureScreenTest::SetUp();
        parent = makeTopLevel(10, 10, 800, 600);
        g_sent = &sent;
        // A global outlives the test that set it; without this reset a simulated failure would
        // carry over into the next test.
        g_failFormatRead = false;
    }
    void TearDown() override {
        CaptureScreenTest::TearDown();
        // Cleared after the base tear-down, so a message that reaches a recorded window during it
        // still has a list to go into.
        g_sent = nullptr;
    }
    int create(CVedioModule& m, HWND p) {
        testsupport::CaptureStderr();
        int r = m.Create(p);
        stderrText = testsupport::CapturedStderr();
        return r;
    }
    void record(HWND capture) {
        g_captureProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(capture, GWLP_WNDPROC,
                                                                    reinterpret_cast<LONG_PTR>(&RecordingProc)));
        // Emptied once the procedure is in place, so indexes and counts start at the test's next
        // action.
        sent.clear();
    }
    std::vector<UINT> messages() const {
        std::vector<UINT> out;
        for (const Sent& s : sent) out.push_back(s.msg);
        return out;
    }
    // Counts frames indirectly: FrameCallback asks the window for its user data to find the
    // module, so each answer equal to the module's address stands for one frame delivered. A test
    // that counts must not send WM_CAP_GET_USER_DATA to the recorded window itself.
    int framesFound(const CVedioModule& m) const {
        int n = 0;
        for (const Sent& s : sent)
            if (s.msg == WM_CAP_GET_USER_DATA && s.answer == reinterpret_cast<LRESULT>(&m)) ++n;
        return n;
    }
    BITMAPINFO formatOf(HWND capture) {
        // Zeroed first, so a read that fills in nothing gives width 0, which opened() takes as
        // "not open yet".
        BITMAPINFO bi{};
        SendMessageA(capture, WM_CAP_GET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi));
        return bi;
    }
    // The capture window painted, and its driver's source opened (its size
    // known) on the driver's thread.
    bool opened(HWND capture) {
        UpdateWindow(capture);
        return pumpUntil([&] { return formatOf(capture).bmiHeader.biWidth > 0; });
    }

    HWND parent = nullptr;
    std::vector<Sent> sent;
    std::string stderrText;
};

TEST_F(VideoModuleTest, ConstructedWithNullHandlesAndTheTwoFormatRecords) {
    CVedioModule m;
    EXPECT_EQ(m.m_hWndCapture, nullptr);
    EXPECT_EQ(m.m_hWndParent, nullptr);
    EXPECT_EQ(m.m_pCompressed, nullptr);
    EXPECT_EQ(m.m_pDecoded, nullptr);
    EXPECT_EQ(m.m_hicCompress, nullptr);
    EXPECT_EQ(m.m_hicDecompress, nullptr);

    const std::uint8_t in[44] = {40, 0, 0, 0, 0x80, 2, 0, 0, 0xE0, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0,   0,   0x00, 0x84,
                                 3,  0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0, 0, 0, 0,  0, 0, 0, 204, 204, 204,  204};
    std::uint8_t out[44];
    std::memcpy(out, in, 44);
    // The output record differs from the input one in two fields only: the compression code at
    // offset 16 and the image size at offset 20, where 0x00, 0x20 in little-endian order is 8192.
    std::memcpy(out + 16, "M263", 4);
    const std::uint8_t size8192[4] = {0x00, 0x20, 0, 0};
    std::memcpy(out + 20, size8192, 4);
    EXPECT_EQ(std::memcmp(&m.m_bmiIn, in, 44), 0);
    EXPECT_EQ(std::memcmp(&m.m_bmiOut, out, 44), 0);
    EXPECT_EQ(m.m_bmiIn.bmiHeader.biSizeImage, 230400u);

    // Declaration order, which later parts of the module rely on.
    auto at = [&](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    std::uintptr_t order[] = {at(&m.m_hWndCapture), at(&m.m_hWndParent),  at(&m.m_pCompressed),
                              at(&m.m_pDecoded),    at(&m.m_bmiIn),       at(&m.m_bmiOut),
                              at(&m.m_nFrame),      at(&m.m_hicCompress), at(&m.m_hicDecompress)};
    for (std::size_t i = 1; i < sizeof order / sizeof order[0]; ++i) EXPECT_LT(order[i - 1], order[i]) << i;
}

TEST_F(VideoModuleTest, ReadyWithASyntheticDriverAcceptingTheFormat) {
    useDriver("lavfi:testsrc2=size=640x480:rate=40");
    CVedioModule m;
    EXPECT_EQ(create(m, parent), 2) << stderrText;
    EXPECT_EQ(m.m_hWndParent, parent);
    ASSERT_TRUE(IsWindow(m.m_hWndCapture));
    EXPECT_EQ(GetParent(m.m_hWndCapture), parent);
    EXPECT_TRUE(IsWindowVisible(m.m_hWndCapture));
    RECT r;
    GetWindowRect(m.m_hWndCapture, &r);
    POINT o{0, 0};
    // GetWindowRect answers in screen coordinates, so the parent's client origin is converted
    // before the two are compared.
    ClientToScreen(parent, &o);
    EXPECT_EQ(r.left, o.x);
    EXPECT_EQ(r.top, o.y);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    // The whole 64-bit address comes back.
    EXPECT_EQ(SendMessageA(m.m_hWndCapture, WM_CAP_GET_USER_DATA, 0, 0), reinterpret_cast<LRESULT>(&m));
    ASSERT_TRUE(opened(m.m_hWndCapture));
    EXPECT_EQ(formatOf(m.m_hWndCapture).bmiHeader.biWidth, 640);
    EXPECT_EQ(m.SetFormat(), TRUE);
}

TEST_F(VideoModuleTest, ACameraOfAnotherSizeIsDeliveredAt640x480) {
    useDriver("lavfi:testsrc2=size=320x240:rate=40");
    CVedioModule m;
    // Asked while the source opens, 640 x 480 is tried when it has opened.
    EXPECT_EQ(create(m, parent), 2) << stderrText;
    ASSERT_TRUE(opened(m.m_hWndCapture));
    EXPECT_EQ(m.SetFormat(), TRUE);
    // Read again after SetFormat, because the size in force is what counts, not the answer TRUE
    // alone.
    BITMAPINFO bi = formatOf(m.m_hWndCapture);
    EXPECT_EQ(bi.bmiHeader.biWidth, 640);  // the camera's picture fitted into it
    EXPECT_EQ(bi.bmiHeader.biHeight, 480);
    EXPECT_EQ(SendMessageA(m.m_hWndCapture, WM_CAP_GET_USER_DATA, 0, 0), reinterpret_cast<LRESULT>(&m));
}

TEST_F(VideoModuleTest, NoDriverLeavesAVisibleEmptyWindowAndTheTwoPreviewMessagesChangeNothing) {
    useDriver("none");
    CVedioModule m;
    EXPECT_EQ(create(m, parent), 0);
    EXPECT_EQ(m.m_hWndParent, parent);
    ASSERT_TRUE(IsWindow(m.m_hWndCapture));
    EXPECT_TRUE(IsWindowVisible(m.m_hWndCapture));
    // With no driver the module's address is not stored in the window, so a frame callback would
    // find no module.
    EXPECT_EQ(SendMessageA(m.m_hWndCapture, WM_CAP_GET_USER_DATA, 0, 0), 0);
    record(m.m_hWndCapture);
    m.StartPreview();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].msg, WM_CAP_SET_PREVIEW);
    EXPECT_EQ(sent[0].wp, 1u);
    EXPECT_EQ(sent[1].msg, WM_CAP_SET_CALLBACK_FRAME);
    EXPECT_EQ(sent[1].lp, reinterpret_cast<LPARAM>(&CVedioModule::FrameCallback));
    // Forces a repaint, so the black area is what the window paints and not what was on the screen
    // before.
    InvalidateRect(parent, nullptr, TRUE);
    UpdateWindow(parent);
    drain();
    EXPECT_TRUE(areaIs(m.m_hWndCapture, 640, 480, 0x000000));
}

TEST_F(VideoModuleTest, AParentThatIsNoWindowGivesOneAndIsRecorded) {
    HWND gone = makeTopLevel(0, 0, 100, 100);
    DestroyWindow(gone);
    // Three kinds of bad parent: null, the handle of a destroyed window, and an arbitrary number.
    const HWND parents[] = {nullptr, gone, reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7777))};
    for (HWND p : parents) {
        CVedioModule m;
        EXPECT_EQ(create(m, p), 1);
        EXPECT_EQ(m.m_hWndCapture, nullptr);
        EXPECT_EQ(m.m_hWndParent, p);
        m.StartPreview();  // guarded: nothing to send to
        m.StopPreview();
    }
}

TEST_F(VideoModuleTest, DriverConnectionRefusedGivesZeroAndSkipsTheRest) {
    char path[] = "/tmp/pelmora-video-XXXXXX";
    // Makes a real, empty file, so the driver is refused for what the path is and not because it
    // is missing.
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    useDriver(path);
    CVedioModule m;
    EXPECT_EQ(create(m, parent), 0);
    EXPECT_NE(stderrText.find("is a regular file"), std::string::npos);
    EXPECT_EQ(SendMessageA(m.m_hWndCapture, WM_CAP_GET_USER_DATA, 0, 0), 0);
    EXPECT_EQ(m.m_hWndParent, parent);
    ::unlink(path);
}

// A format read that fails must not send whatever the stack held: the record
// sent is zero but for the size asked, and the driver refuses it.
TEST_F(VideoModuleTest, SetFormatAfterAFailedReadSendsAZeroedRecord) {
    useDriver("lavfi:testsrc2=size=640x480:rate=40");
    CVedioModule m;
    ASSERT_EQ(create(m, parent), 2) << stderrText;
    record(m.m_hWndCapture);
    // Set only after Create has succeeded, so the failure hits SetFormat's own read alone.
    g_failFormatRead = true;
    {
        // Leave a valid-looking record where SetFormat's local will live.
        volatile BITMAPINFO bait;
        std::memset(const_cast<BITMAPINFO*>(&bait), 0, sizeof bait);
        // The volatile stores stay in the program although nothing reads them. If SetFormat left
        // its local unset, these plausible values could reach the driver.
        bait.bmiHeader.biSize = 40;
        bait.bmiHeader.biPlanes = 1;
        bait.bmiHeader.biBitCount = 24;
    }
    EXPECT_EQ(m.SetFormat(), FALSE);
    ASSERT_EQ(messages(), (std::vector<UINT>{WM_CAP_GET_VIDEOFORMAT, WM_CAP_SET_VIDEOFORMAT}));
    // biSize stays 0 here too: only width and height are filled in before the record is sent.
    BITMAPINFO expect{};
    expect.bmiHeader.biWidth = 640;
    expect.bmiHeader.biHeight = 480;
    ASSERT_EQ(sent[1].record.size(), 44u);
    EXPECT_EQ(std::memcmp(sent[1].record.data(), &expect, 44), 0);
    EXPECT_EQ(sent[1].wp, 44u);
    EXPECT_EQ(sent[1].answer, 0);
}

TEST_F(VideoModuleTest, FramesReachTheModuleThroughTheCallbackOnceThePreviewIsOn) {
    useDriver("lavfi:testsrc2=size=640x480:rate=40");
    CVedioModule m;
    ASSERT_EQ(create(m, parent), 2) << stderrText;
    record(m.m_hWndCapture);
    drain();
    EXPECT_EQ(framesFound(m), 0);  // no preview yet, no frames
    m.StartPreview();
    m.StartPreview();  // every paint does it again
    ASSERT_TRUE(pumpUntil([&] { return framesFound(m) >= 5; }));
    EXPECT_FALSE(areaIs(m.m_hWndCapture, 640, 480, 0x000000));
}

TEST_F(VideoModuleTest, StopPreviewRemovesTheCallbackFirst) {
    useDriver("lavfi:testsrc2=size=640x480:rate=40");
    CVedioModule m;
    ASSERT_EQ(create(m, parent), 2) << stderrText;
    m.StartPreview();
    // Recording begins after StartPreview, so the list holds StopPreview's two messages alone.
    record(m.m_hWndCapture);
    m.StopPreview();
    ASSERT_EQ(messages(), (std::vector<UINT>{WM_CAP_SET_CALLBACK_FRAME, WM_CAP_SET_PREVIEW}));
    EXPECT_EQ(sent[0].lp, 0);
    EXPECT_EQ(sent[1].wp, 0u);
    drain();
    // Frames still under way when the preview stopped must not reach the module either, hence the
    // drain before counting.
    EXPECT_EQ(framesFound(m), 0);
}

// Under the sanitizers, a call on a null module would be reported.
TEST_F(VideoModuleTest, ACallbackForAGoneWindowOrNoUserDataReachesNoModuleAndAnswersTrue) {
    useDriver("none");
    CVedioModule m;
    create(m, parent);
    VIDEOHDR hdr{};
    record(m.m_hWndCapture);
    EXPECT_EQ(CVedioModule::FrameCallback(m.m_hWndCapture, &hdr), TRUE);  // user data 0
    ASSERT_EQ(messages(), (std::vector<UINT>{WM_CAP_GET_USER_DATA}));
    EXPECT_EQ(sent[0].answer, 0);
    HWND capture = m.m_hWndCapture;
    DestroyWindow(capture);
    // Drops whatever the destruction itself sent, so the list shows only what the second callback
    // sends.
    sent.clear();
    EXPECT_EQ(CVedioModule::FrameCallback(capture, &hdr), TRUE);
    EXPECT_TRUE(sent.empty());  // a gone window is sent nothing
}

}  // namespace
