// Network cameras under the program itself, served by ffmpeg (MJPEG over
// HTTP from its own server; H.264 over RTSP through the test relay, which
// asks for credentials): the 1280 x 720 picture live and letterboxed in the
// preview, the password shown nowhere, a server that stalls, one that dies
// and comes back, and the settings and servers that cannot give a picture.
// Each time the program stays up, says what happened in one line, keeps
// relaying keys and ends on Escape. And cameras of other sizes, local ones
// too, shown whole in the preview with their aspect kept.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/X11Fixture.h"
#include "tests/support/CameraServer.h"

using namespace std::chrono_literals;

namespace {

using testsupport::CameraServer;

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class NetworkCameraE2E : public e2e::ProgramFixture {
protected:
    void start(const std::string& capture) { ProgramFixture::start(line.link(), capture, "e2e-network-stderr.txt"); }
    RECT screenRect(const RECT& client) const {
        return clientRect(client.left, client.top, client.right, client.bottom);
    }
    std::vector<std::uint32_t> picture() { return rootPixels(screenRect(kPicture)); }
    bool black(const RECT& client) {
        std::string diff;
        return waitForColour(screenRect(client), 0x000000, 100ms, &diff);
    }
    // The picture changes within a second: it is live.
    bool moving() {
        return e2e::WaitUntil(
            [&] {
                const auto a = picture();
                std::this_thread::sleep_for(150ms);
                return !a.empty() && picture() != a && !black(kPicture);
            },
            10s);
    }
    // Nothing in the picture changes for a second, within 3 s: the picture
    // handed on just before the line that tells it stopped may reach the
    // screen just after that line (by ~100 ms under AddressSanitizer); a
    // live picture is never a second without a change.
    bool still() {
        return e2e::WaitUntil(
            [&] {
                const auto a = picture();
                std::this_thread::sleep_for(1s);
                return !a.empty() && picture() == a;
            },
            3s);
    }
    std::string relayed() {
        e2e::Xdotool("key a");
        return lineUpToMarker();
    }
    std::uint32_t pixelAt(POINT client) {
        const POINT p = screenPoint(client);
        return rootPixel(p.x, p.y).value_or(0xFFFFFFFF);
    }
    bool said(const std::string& text, std::size_t times = 1) {
        return e2e::WaitUntil([&] { return occurrences(stderrText(), text) >= times; }, 20s);
    }

    // A 1280 x 720 camera in the 640 x 480 preview: rows 60 to 419.
    static constexpr RECT kPicture{100, 120, 600, 400};
    static constexpr RECT kBarAbove{100, 0, 640, 58};  // right of the key echo
    static constexpr RECT kBarBelow{0, 422, 640, 480};
};

TEST_F(NetworkCameraE2E, ACameraIsLiveLetterboxedAndRidesOutAStallAndItsServersDeath) {
    struct Case {
        const char* name;
        CameraServer::Kind kind;
    };
    for (const Case& c : {Case{"MJPEG over HTTP", CameraServer::Kind::HttpMjpeg},
                          Case{"H.264 over RTSP", CameraServer::Kind::RtspH264}}) {
        SCOPED_TRACE(c.name);
        CameraServer::Options o;
        o.kind = c.kind;
        o.graph = "testsrc2=size=1280x720:rate=30";
        if (c.kind == CameraServer::Kind::RtspH264) o.relayArgs = {"--auth", "op:s3cret"};
        CameraServer server(o);
        ASSERT_TRUE(server.start()) << server.log();
        start(server.url("op:s3cret"));
        if (HasFatalFailure()) return;
        EXPECT_NE(startLine().find(", camera " + server.url("op:***")), std::string::npos) << startLine();

        EXPECT_TRUE(moving()) << "no live picture";
        EXPECT_TRUE(black(kBarAbove)) << "the bar above the picture";
        EXPECT_TRUE(black(kBarBelow)) << "the bar below it";
        e2e::SaveScreenshot(std::string("network-camera-live-") +
                            (c.kind == CameraServer::Kind::HttpMjpeg ? "http" : "rtsp"));

        const std::string name = "pelmora: camera 0 (" + server.url("op:***") + "): ";
        server.stall();
        EXPECT_TRUE(said(name + "stalled: no picture for 5 s; the last one stays\n")) << stderrText();
        EXPECT_TRUE(still()) << "the last picture stays";
        EXPECT_FALSE(black(kPicture));
        EXPECT_EQ(relayed(), "A") << "keys while the camera stalls";
        server.goOn();
        EXPECT_TRUE(said(name + "pictures again after ")) << stderrText();
        EXPECT_TRUE(moving()) << "live again after the stall";

        server.end();
        EXPECT_TRUE(said(name + "connection lost: ")) << stderrText();
        EXPECT_TRUE(still()) << "the last picture stays";
        EXPECT_FALSE(black(kPicture));
        EXPECT_EQ(relayed(), "A") << "keys while the server is gone";
        ASSERT_TRUE(server.start()) << server.log();
        EXPECT_TRUE(said(name + "pictures again after ", 2)) << stderrText();
        EXPECT_TRUE(moving()) << "live again once the server is back";

        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(), 0);
        endProgram();
        const std::string err = stderrText();
        EXPECT_EQ(occurrences(err, "\n"), 4u) << err;
        EXPECT_EQ(occurrences(err, "; connecting again, the last picture stays\n"), 1u) << err;
        EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
    }
}

// What cannot give a picture: the preview stays black, one line says why and
// what to do, and the program runs on.
TEST_F(NetworkCameraE2E, ACameraThatCannotBeHadIsOneLineAndTheProgramRunsOn) {
    CameraServer::Options o;
    o.kind = CameraServer::Kind::RtspH264;
    o.relayArgs = {"--auth", "op:s3cret"};
    CameraServer server(o);
    ASSERT_TRUE(server.start()) << server.log();
    const std::string refused = "http://127.0.0.1:" + std::to_string(CameraServer::FreePort()) + "/video.mjpg";
    const std::string forms =
        " — name the camera in PELMORA_CAPTURE0 as rtsp://, rtsps://, http:// or https://[user:password@]host[:port]/path";
    struct Case {
        std::string name, capture, shown, line;
    };
    const Case cases[] = {
        {"a wrong path", server.urlWithPath("/nope", "op:s3cret"), server.urlWithPath("/nope", "op:***"),
         "cannot open: Server returned 404 Not Found — check the path in PELMORA_CAPTURE0: the camera's manual or web "
         "page names its stream's path"},
        {"a refused port", refused, refused,
         "cannot open: Connection refused — is the camera on, and is that its port? (RTSP is mostly 554, HTTP 80; the "
         "camera's web page names them)"},
        {"a wrong password", server.url("op:wrong"), server.url("op:***"),
         "cannot open: Server returned 401 Unauthorized (authorization failed) — check the user name and password in "
         "PELMORA_CAPTURE0 (scheme://user:password@host/path)"},
        {"an unknown scheme", "rtmp://op:s3cret@127.0.0.1/live", "rtmp://op:***@127.0.0.1/live",
         "cannot open: unknown scheme rtmp://" + forms},
        {"a host that does not resolve", "rtsp://no-such-camera.invalid/live", "rtsp://no-such-camera.invalid/live",
         "cannot open: the host name no-such-camera.invalid does not resolve (Name or service not known) — check the "
         "host name in PELMORA_CAPTURE0, or name the camera by its IP address"},
        {"an RTSP URL without a path", "rtsp://op:s3cret@127.0.0.1:" + std::to_string(server.port()),
         "rtsp://op:***@127.0.0.1:" + std::to_string(server.port()),
         "cannot open: no stream path after the host — add the stream's path: rtsp://host[:port]/path (the camera's "
         "manual or web page names it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.capture);
        if (HasFatalFailure()) return;
        const std::string lineText = "pelmora: camera 0 (" + c.shown + "): " + c.line + "\n";
        EXPECT_TRUE(said(lineText)) << stderrText();
        EXPECT_TRUE(black(RECT{0, 100, 640, 480})) << "a black preview";
        EXPECT_EQ(relayed(), "A");
        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(), 0);
        endProgram();
        EXPECT_EQ(stderrText(), lineText);
        EXPECT_EQ(startLine().find("s3cret"), std::string::npos) << startLine();
    }
}

// A camera smaller or of another shape than the preview fills it as far as
// its aspect allows, between black bars.
TEST_F(NetworkCameraE2E, ACameraOfAnotherSizeIsShownWholeWithItsAspectKept) {
    struct Case {
        const char* graph;
        RECT picture;            // inside the picture, its colour
        std::vector<RECT> bars;  // black
    };
    const Case cases[] = {
        {"color=c=0x2040A0:size=320x240:rate=30", {100, 100, 640, 480}, {}},
        {"color=c=0x2040A0:size=1920x1080:rate=30", {100, 62, 640, 418}, {{100, 0, 640, 58}, {0, 422, 640, 480}}},
        {"color=c=0x2040A0:size=240x480:rate=30", {202, 100, 438, 480}, {{0, 100, 198, 480}, {442, 0, 640, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graph);
        start(std::string("lavfi:") + c.graph);
        if (HasFatalFailure()) return;
        std::string diff;
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                const auto px = rootPixels(screenRect(c.picture));
                return !px.empty() && std::all_of(px.begin(), px.end(), [](std::uint32_t p) {
                    return std::abs(static_cast<int>(p >> 16) - 0x20) < 12 &&
                           std::abs(static_cast<int>((p >> 8) & 0xFF) - 0x40) < 12 &&
                           std::abs(static_cast<int>(p & 0xFF) - 0xA0) < 12;
                });
            },
            10s))
            << "the picture, not " << std::hex << pixelAt({c.picture.right - 1, c.picture.bottom - 1});
        for (const RECT& bar : c.bars) EXPECT_TRUE(black(bar)) << bar.left << "," << bar.top;
        e2e::SaveScreenshot(std::string("fitted-") + std::to_string(&c - cases));
        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(), 0);
        endProgram();
        EXPECT_EQ(stderrText(), "");
    }
}

}  // namespace
