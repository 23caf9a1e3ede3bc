// Network cameras served by ffmpeg (MJPEG over HTTP from its own server,
// H.264 over RTSP through the test relay), and pictures of any size fitted
// into the size asked: the URL's checks, what each failure says, the live
// stream, its own timestamps, a connection lost and made anew, and the
// letterbox, as the driver delivers it and as a capture window shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/CaptureTestSupport.h"
#include "platform/capture/CameraUrl.h"
#include "platform/capture/CaptureDriver.h"
#include "platform/capture/DriverSetting.h"
#include "platform/capture/ffmpeg/FittedPicture.h"
#include "platform/status/DeviceStatus.h"
#include "tests/support/CameraServer.h"
#include "tests/support/Patience.h"
#include "tests/unit/support/StderrCapture.h"

namespace {

using plat::CameraUrl;
using plat::CapturedFrame;
using plat::CaptureDriver;
using plat::DriverSetting;
using plat::FittedPicture;
using testsupport::CameraServer;
using namespace std::chrono_literals;

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + testsupport::Patient(limit);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The pictures a driver hands on, taken as they come, on a thread of the
// test's own (the driver's notifications only tell that one waits). Made
// before the driver it hooks, which calls it until it goes.
class Taker {
public:
    void hook(CaptureDriver& d) {
        d.setNotify(
            [this] {
                std::lock_guard<std::mutex> g(m_lock);
                ++m_ready;
                m_wake.notify_all();
            },
            [this] {
                std::lock_guard<std::mutex> g(m_lock);
                m_lost = true;
                m_wake.notify_all();
            });
    }
    // Waits for the next picture and takes it; false when none came.
    bool next(CaptureDriver& d, CapturedFrame* f, std::chrono::seconds limit = 15s) {
        std::unique_lock<std::mutex> g(m_lock);
        if (!m_wake.wait_for(g, testsupport::Patient(limit), [&] { return m_ready > 0 || m_lost; }) || m_ready == 0)
            return false;
        m_ready = 0;
        g.unlock();
        return d.takeNewest(*f);
    }
    bool lost() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lost;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_ready = 0;
    bool m_lost = false;
};

std::unique_ptr<CaptureDriver> connectTo(const std::string& value) {
    plat::DeviceStatus::instance().reset();
    return CaptureDriver::connect(0, DriverSetting::parse(0, value.c_str()));
}

// The server's camera connected as driver 0, hooked to `take` and
// streaming; null (the test failed) when it could not be.
std::unique_ptr<CaptureDriver> streamFrom(CameraServer& server, Taker& take, const std::string& credentials = "") {
    auto d = connectTo(server.url(credentials));
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    take.hook(*d);
    EXPECT_TRUE(d->startStreaming());
    return d;
}

// The 0x00RRGGBB pixel of a delivered picture, counted from its top.
std::uint32_t at(CapturedFrame& f, int x, int y) {
    return testsupport::dibPixel(f.makeBits().data(), f.width, f.height, x, y);
}

bool near(std::uint32_t p, std::uint32_t q, int tolerance = 24) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

TEST(CameraUrl, TheFormsOfACameraUrl) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"rtsp://cam.local/stream1", "rtsp", "cam.local", 0, "/stream1"},
        {"RTSPS://op:pw@10.0.0.9:322/live?channel=1", "rtsps", "10.0.0.9", 322, "/live?channel=1"},
        {"http://cam:8080", "http", "cam", 8080, ""},
        {"https://[fe80::1]:8443/video.mjpg", "https", "fe80::1", 8443, "/video.mjpg"},
        {"http://[::1]/x", "http", "::1", 0, "/x"},
        {"rtsp://op:p@ss@cam/x", "rtsp", "cam", 0, "/x"},
        {"http://cam:65535/", "http", "cam", 65535, "/"},
        {"http://cam:1/?q", "http", "cam", 1, "/?q"},
    };
    for (const Case& c : cases) {
        CameraUrl u;
        std::string error;
        ASSERT_TRUE(CameraUrl::parse(c.text, &u, &error)) << c.text << ": " << error;
        EXPECT_EQ(u.scheme, c.scheme) << c.text;
        EXPECT_EQ(u.host, c.host) << c.text;
        EXPECT_EQ(u.port, c.port) << c.text;
        EXPECT_EQ(u.path, c.path) << c.text;
    }
    // The refusals are in the driver's table (capture_driver_test); none
    // quotes the password.
    for (const char* bad : {"rtsp://op:hunter2@cam", "rtsp://op:hunter2@cam:99999/x", "ftp://op:hunter2@cam/x",
                            "rtsp://op:hunter2@/x", "rtsp://op:hunter2@a::b/x"}) {
        CameraUrl u;
        std::string error;
        EXPECT_FALSE(CameraUrl::parse(bad, &u, &error)) << bad;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}

TEST(CameraUrl, EveryPasswordIsMaskedAndNothingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"rtsp://op:pw@cam/x", "rtsp://op:***@cam/x"},
        {"rtsp://op:@cam/x", "rtsp://op:***@cam/x"},
        {"rtsp://op@cam/x", "rtsp://op@cam/x"},
        {"rtsp://cam:554/x", "rtsp://cam:554/x"},
        {"/dev/video0", "/dev/video0"},
        {"http://a:1@h/x and http://b:2@k/y", "http://a:***@h/x and http://b:***@k/y"},
        {"rtsp://op:p@ss@cam/x", "rtsp://op:***@cam/x"},
        {"", ""},
        {"://", "://"},
        {"x://:@", "x://:***@"},
    };
    for (const auto& c : cases) EXPECT_EQ(CameraUrl::masked(c.first), c.second) << c.first;
}

TEST(PictureFit, TheWholePictureAsLargeAsFitsCentredWithItsShapeKept) {
    struct Case {
        int w, h;
        AVRational pixel;
        int intoW, intoH;
        FittedPicture::Placement at;
    };
    const Case cases[] = {
        {1280, 720, {0, 1}, 640, 480, {0, 60, 640, 360}},
        {1920, 1080, {1, 1}, 640, 480, {0, 60, 640, 360}},
        {320, 240, {1, 1}, 640, 480, {0, 0, 640, 480}},
        {640, 480, {1, 1}, 640, 480, {0, 0, 640, 480}},
        {1280, 1024, {1, 1}, 640, 480, {20, 0, 600, 480}},
        {480, 640, {1, 1}, 640, 480, {140, 0, 360, 480}},
        {1920, 1080, {1, 1}, 1280, 960, {0, 120, 1280, 720}},
        // Pixels twice as wide as high: a 320 x 240 picture shown 8:3.
        {320, 240, {2, 1}, 640, 480, {0, 120, 640, 240}},
        {720, 576, {16, 15}, 640, 480, {0, 0, 640, 480}},
        {1, 1000, {1, 1}, 640, 480, {319, 0, 1, 480}},
        {1000, 1, {1, 1}, 640, 480, {0, 239, 640, 1}},
    };
    for (const Case& c : cases) {
        const auto p = FittedPicture::place(c.w, c.h, c.pixel, c.intoW, c.intoH);
        EXPECT_TRUE(p == c.at) << c.w << "x" << c.h << " into " << c.intoW << "x" << c.intoH << ": " << p.x << ","
                               << p.y << " " << p.width << "x" << p.height;
    }
}

// A picture of another size or shape reaches the consumer at the size asked
// for, whole, centred between black bars.
TEST(PictureFit, TheDriverDeliversThePictureFittedBetweenBlackBars) {
    struct Case {
        const char* graph;
        int w, h;
        // Inside the bars and just inside the picture, top or left, then
        // bottom or right.
        POINT bar1, in1, in2, bar2;
    };
    const Case cases[] = {
        {"color=c=red:size=1280x720:rate=30", 640, 480, {320, 59}, {320, 61}, {320, 418}, {320, 420}},
        {"color=c=red:size=320x240:rate=30", 640, 480, {-1, -1}, {0, 0}, {639, 479}, {-1, -1}},
        {"color=c=red:size=240x480:rate=30", 640, 480, {199, 240}, {201, 240}, {438, 240}, {440, 240}},
        {"color=c=red:size=320x240:rate=30,setsar=2", 640, 480, {320, 119}, {320, 121}, {320, 358}, {320, 360}},
        {"color=c=red:size=1920x1080:rate=30", 1280, 960, {640, 119}, {640, 121}, {640, 838}, {640, 840}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graph);
        Taker take;
        auto d = connectTo(std::string("lavfi:") + c.graph);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->setSize(c.w, c.h));
        take.hook(*d);
        ASSERT_TRUE(d->startStreaming());
        CapturedFrame f;
        ASSERT_TRUE(take.next(*d, &f));
        ASSERT_EQ(f.width, c.w);
        ASSERT_EQ(f.height, c.h);
        ASSERT_EQ(f.makeBits().size(), plat::DibImageBytes24(c.w, c.h));
        for (POINT p : {c.in1, c.in2}) EXPECT_TRUE(near(at(f, p.x, p.y), 0xFE0000)) << p.x << "," << p.y;
        for (POINT p : {c.bar1, c.bar2})
            if (p.x >= 0) {
                EXPECT_EQ(at(f, p.x, p.y), 0x000000u) << p.x << "," << p.y;
            }
    }
}

class NetworkCameraWindowTest : public testsupport::CaptureScreenTest {};

// The window draws the whole fitted picture, bars and all, straight from
// what the reader made.
TEST_F(NetworkCameraWindowTest, AWideCameraIsShownWholeInTheWindow) {
    useDriver("lavfi:color=c=0x20C040:size=1280x720:rate=30");
    HWND parent = makeTopLevel(0, 0, 700, 560);
    HWND capture = capCreateCaptureWindowA("Capture", WS_CHILD | WS_VISIBLE, 0, 0, 640, 480, parent, 0);
    ASSERT_NE(capture, nullptr);
    ASSERT_EQ(SendMessageA(capture, WM_CAP_DRIVER_CONNECT, 0, 0), TRUE);
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, 640, 480, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_EQ(SendMessageA(capture, WM_CAP_SET_VIDEOFORMAT, sizeof bi, reinterpret_cast<LPARAM>(&bi)), 1);
    SendMessageA(capture, WM_CAP_SET_PREVIEW, 1, 0);
    ASSERT_TRUE(pumpUntil([&] { return near(pixelOf(capture, 320, 240), 0x20C040); }));
    EXPECT_TRUE(areaIs(capture, 640, 59, 0x000000));
    EXPECT_TRUE(near(pixelOf(capture, 0, 61), 0x20C040));
    EXPECT_TRUE(near(pixelOf(capture, 639, 418), 0x20C040));
    EXPECT_EQ(pixelOf(capture, 639, 420), 0x000000u);
    EXPECT_EQ(pixelOf(capture, 0, 479), 0x000000u);
    DestroyWindow(parent);
}

struct Served {
    const char* name;
    CameraServer::Kind kind;
};
const Served kServed[] = {{"MJPEG over HTTP", CameraServer::Kind::HttpMjpeg},
                          {"H.264 over RTSP", CameraServer::Kind::RtspH264}};

// The stream's pictures come at their rate, fitted into the size asked, and
// the line names the camera with its password masked.
TEST(NetworkCamera, AServedStreamIsLiveAtTheSizeAsked) {
    for (const Served& s : kServed) {
        SCOPED_TRACE(s.name);
        CameraServer::Options o;
        o.kind = s.kind;
        o.graph = "testsrc2=size=1280x720:rate=30";
        if (s.kind == CameraServer::Kind::RtspH264) o.relayArgs = {"--auth", "op:s3cret"};
        CameraServer server(o);
        ASSERT_TRUE(server.start()) << server.log();
        testsupport::CaptureStderr();
        Taker take;
        auto d = connectTo(server.url("op:s3cret"));
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->setSize(640, 480));
        take.hook(*d);
        ASSERT_TRUE(d->startStreaming());
        CapturedFrame f;
        ASSERT_TRUE(take.next(*d, &f)) << server.log();
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 480);
        EXPECT_EQ(at(f, 320, 30), 0x000000u);  // the bar above a 16:9 picture
        const std::uint64_t first = d->handedOn();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(2s);
        const double rate =
            (d->handedOn() - first) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        d.reset();
        const std::string err = testsupport::CapturedStderr();
        // A run slowed many times over (valgrind) decodes below the stream's
        // rate; it must still be live, and never above it.
        EXPECT_GT(rate, testsupport::PatienceFactor() == 1 ? 20.0 : 1.0);
        EXPECT_LT(rate, 40.0);
        EXPECT_EQ(err, "pelmora: no mount line, camera " + server.url("op:***") + "\n");
        EXPECT_EQ(err.find("s3cret"), std::string::npos);
    }
}

// A camera whose clock runs twice as slow as the wall clock: its pictures
// come 1/30 s apart and are stamped 1/15 s apart. The times handed on are
// the stamps', not the arrivals'.
TEST(NetworkCamera, ThePicturesTimesAreTheStreamsOwn) {
    CameraServer::Options o;
    o.kind = CameraServer::Kind::RtspH264;
    o.input = {"-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-vf", "setpts=2*PTS"};
    CameraServer server(o);
    ASSERT_TRUE(server.start()) << server.log();
    Taker take;
    auto d = streamFrom(server, take);
    ASSERT_NE(d, nullptr);
    std::vector<std::uint32_t> times;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    CapturedFrame f;
    while (times.size() < 40 && take.next(*d, &f)) {
        times.push_back(f.timeMs);
        arrivals.push_back(std::chrono::steady_clock::now());
    }
    ASSERT_EQ(times.size(), 40u) << server.log();
    const double stamped = (times.back() - times[10]) / 29.0;
    const double arrived = std::chrono::duration<double, std::milli>(arrivals.back() - arrivals[10]).count() / 29.0;
    EXPECT_NEAR(stamped, 1000.0 / 15, 2.0) << "arrived " << arrived << " ms apart";
    EXPECT_NEAR(arrived, 1000.0 / 30, 8.0);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << i;
}

// A server that goes away while the camera streams: one line, the driver is
// not lost and its last picture stays; when the server is back, the
// pictures come again, told once, their times going on from the last.
TEST(NetworkCamera, AConnectionLostIsMadeAnewAndTheLastPictureStays) {
    for (const Served& s : kServed) {
        SCOPED_TRACE(s.name);
        CameraServer::Options o;
        o.kind = s.kind;
        o.graph = "testsrc2=size=320x240:rate=30";
        CameraServer server(o);
        ASSERT_TRUE(server.start()) << server.log();
        const int readers = CaptureDriver::readersRunning();
        testsupport::CaptureStderr();
        Taker take;
        auto d = streamFrom(server, take);
        ASSERT_NE(d, nullptr);
        CapturedFrame f;
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(take.next(*d, &f)) << server.log();
        const std::uint32_t before = f.timeMs;
        server.end();
        ASSERT_TRUE(eventually([&] {
            return plat::DeviceStatus::instance().snapshot().camera.state == plat::CameraState::Stalled;
        }));
        EXPECT_FALSE(d->lost());
        std::this_thread::sleep_for(1s);  // a try or two refused
        const std::uint64_t handed = d->handedOn();
        ASSERT_TRUE(server.start()) << server.log();
        ASSERT_TRUE(eventually([&] { return d->handedOn() > handed; }, 20s)) << server.log();
        ASSERT_TRUE(take.next(*d, &f));
        EXPECT_GT(f.timeMs, before + 1000) << "the times go on across the gap";
        EXPECT_TRUE(eventually([&] {
            return plat::DeviceStatus::instance().snapshot().camera.state == plat::CameraState::Live;
        }));
        EXPECT_FALSE(take.lost());
        d.reset();
        const std::string err = testsupport::CapturedStderr();
        const std::string name = "pelmora: camera 0 (" + server.url() + "): ";
        const std::size_t lostAt = err.find(name + "connection lost: ");
        ASSERT_NE(lostAt, std::string::npos) << err;
        EXPECT_NE(err.find("; connecting again, the last picture stays\n", lostAt), std::string::npos) << err;
        EXPECT_NE(err.find(name + "pictures again after ", lostAt), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
        EXPECT_TRUE(eventually([&] { return CaptureDriver::readersRunning() == readers; }, 5s));
    }
}

// Whatever keeps a camera from being had at the start costs its preview
// alone, with one line saying why and what to do; no line holds the
// password.
TEST(NetworkCamera, EachFailureToConnectIsOneLineWithItsCure) {
    CameraServer::Options rtsp;
    rtsp.kind = CameraServer::Kind::RtspH264;
    rtsp.relayArgs = {"--auth", "op:s3cret"};
    CameraServer server(rtsp);
    ASSERT_TRUE(server.start()) << server.log();
    const int refused = CameraServer::FreePort();
    struct Case {
        std::string name, url, shown, line;
    };
    const Case cases[] = {
        {"a wrong password", server.url("op:wrong"), server.url("op:***"),
         "cannot open: Server returned 401 Unauthorized (authorization failed) — check the user name and password "
         "in PELMORA_CAPTURE0 (scheme://user:password@host/path)"},
        {"no credentials", server.url(), server.url(),
         "cannot open: Server returned 401 Unauthorized (authorization failed) — check the user name and password "
         "in PELMORA_CAPTURE0 (scheme://user:password@host/path)"},
        {"a wrong path", server.urlWithPath("/nope", "op:s3cret"), server.urlWithPath("/nope", "op:***"),
         "cannot open: Server returned 404 Not Found — check the path in PELMORA_CAPTURE0: the camera's manual or web "
         "page names its stream's path"},
        {"a refused port", "http://op:s3cret@127.0.0.1:" + std::to_string(refused) + "/cam",
         "http://op:***@127.0.0.1:" + std::to_string(refused) + "/cam",
         "cannot open: Connection refused — is the camera on, and is that its port? (RTSP is mostly 554, HTTP 80; "
         "the camera's web page names them)"},
        {"a host that does not resolve", "rtsp://op:s3cret@no-such-camera.invalid/live",
         "rtsp://op:***@no-such-camera.invalid/live",
         "cannot open: the host name no-such-camera.invalid does not resolve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::CaptureStderr();
        auto d = connectTo(c.url);
        ASSERT_NE(d, nullptr);
        d->open();
        EXPECT_TRUE(eventually([&] { return d->lost(); }));
        EXPECT_FALSE(d->startStreaming());
        d.reset();
        std::string err = testsupport::CapturedStderr();
        EXPECT_EQ(testsupport::TakeStartLine(&err), "pelmora: no mount line, camera " + c.shown);
        EXPECT_EQ(err.rfind("pelmora: camera 0 (" + c.shown + "): " + c.line, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
        EXPECT_EQ(err.find("wrong"), std::string::npos) << err;
        const auto board = plat::DeviceStatus::instance().snapshot().camera;
        EXPECT_EQ(board.state, plat::CameraState::Refused);
        EXPECT_EQ(board.source, c.shown);
    }
}

// A camera that offers RTP over UDP only is read over UDP.
TEST(NetworkCamera, ACameraWithoutTcpIsReadOverUdp) {
    CameraServer::Options o;
    o.kind = CameraServer::Kind::RtspH264;
    o.relayArgs = {"--refuse-tcp"};
    CameraServer server(o);
    ASSERT_TRUE(server.start()) << server.log();
    Taker take;
    auto d = streamFrom(server, take);
    ASSERT_NE(d, nullptr);
    CapturedFrame f;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(take.next(*d, &f)) << server.log();
    EXPECT_EQ(f.width, 640);
}

}  // namespace
