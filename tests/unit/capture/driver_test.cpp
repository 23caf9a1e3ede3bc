// Capture drivers on FFmpeg's lavfi sources and on paths that are no video
// device: settings, the quick checks of connect and the refusals of the
// open on the reader, formats, conversion, the newest-picture hand-over,
// pacing, the end of a source, and sources that stall while opening or
// streaming.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>

#include "platform/capture/CaptureDriver.h"
#include "platform/capture/DriverSetting.h"
#include "platform/status/DeviceStatus.h"
#include "tests/unit/support/CaptureTestSupport.h"
#include "tests/support/Y4mFeed.h"
#include "tests/unit/support/StderrCapture.h"
#include "tests/support/TempDir.h"

namespace {

using plat::CaptureDriver;
using plat::CapturedFrame;
using plat::DriverSetting;

DriverSetting synthetic(const std::string& graph) { return DriverSetting::parse(0, ("lavfi:" + graph).c_str()); }

// Counts the driver's notifications and lets the test wait for them.
struct Signals {
    std::mutex lock;
    std::condition_variable changed;
    int ready = 0;
    int lost = 0;

    void hook(CaptureDriver& d) {
        d.setNotify(
            [this] {
                std::lock_guard<std::mutex> g(lock);
                ++ready;
                changed.notify_all();
            },
            [this] {
                std::lock_guard<std::mutex> g(lock);
                ++lost;
                changed.notify_all();
            });
    }
    template <class Pred>
    bool waitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, limit, pred);
    }
};

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Has the reader open the source and waits until it has, or gave up.
bool opens(CaptureDriver& d) {
    d.open();
    return eventually([&] { return d.opened() || d.lost(); }, std::chrono::seconds(20)) && d.opened();
}

// Streams and takes the first picture handed on; false when none came.
bool firstPicture(CaptureDriver& d, CapturedFrame* f) {
    Signals s;
    s.hook(d);
    const bool taken = d.startStreaming() && s.waitFor([&] { return s.ready > 0; }) && d.takeNewest(*f);
    d.setNotify(nullptr, nullptr);
    return taken;
}

// The driver tells width x height, and its first picture is of that size.
void expectDelivers(CaptureDriver& d, int width, int height) {
    EXPECT_EQ(d.width(), width);
    EXPECT_EQ(d.height(), height);
    CapturedFrame f;
    ASSERT_TRUE(firstPicture(d, &f));
    EXPECT_EQ(f.width, width);
    EXPECT_EQ(f.height, height);
    EXPECT_EQ(f.makeBits().size(), plat::DibImageBytes24(width, height));
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(CaptureSetting, FormsOfTheDeviceSetting) {
    struct Case {
        int index;
        const char* value;
        DriverSetting::Kind kind;
        const char* source;
        const char* text;
    };
    const Case cases[] = {
        {0, nullptr, DriverSetting::Kind::Device, "/dev/video0", "/dev/video0"},
        {3, "", DriverSetting::Kind::Device, "/dev/video3", "/dev/video3"},
        {1, "/dev/v4l/by-id/usb-cam-video-index0", DriverSetting::Kind::Device, "/dev/v4l/by-id/usb-cam-video-index0",
         "/dev/v4l/by-id/usb-cam-video-index0"},
        {0, "none", DriverSetting::Kind::None, "", "none"},
        {0, "lavfi:testsrc2=size=640x480:rate=40", DriverSetting::Kind::Synthetic, "testsrc2=size=640x480:rate=40",
         "lavfi:testsrc2=size=640x480:rate=40"},
        {0, "sim:/tmp/run/mount.state", DriverSetting::Kind::Simulated, "/tmp/run/mount.state",
         "sim:/tmp/run/mount.state"},
        {2, "sim:", DriverSetting::Kind::Simulated, "", "sim:"},
        {0, "simulator", DriverSetting::Kind::Device, "simulator", "simulator"},
        // Shown on one line, its control bytes spelled out.
        {0, "/tmp/cam\nera\x1b[2J\x7f", DriverSetting::Kind::Device, "/tmp/cam\nera\x1b[2J\x7f",
         "/tmp/cam\\x0Aera\\x1B[2J\\x7F"},
        // A camera's URL, of any scheme; its password never shown, the URL
        // kept whole to connect with.
        {0, "rtsp://cam.local:554/stream1", DriverSetting::Kind::Network, "rtsp://cam.local:554/stream1",
         "rtsp://cam.local:554/stream1"},
        {1, "rtsp://op:s3:cr@t@10.0.0.9/live", DriverSetting::Kind::Network, "rtsp://op:s3:cr@t@10.0.0.9/live",
         "rtsp://op:***@10.0.0.9/live"},
        {0, "HTTPS://admin:pw@[fe80::1]:8443/video.mjpg", DriverSetting::Kind::Network,
         "HTTPS://admin:pw@[fe80::1]:8443/video.mjpg", "HTTPS://admin:***@[fe80::1]:8443/video.mjpg"},
        {0, "http://viewer@cam/mjpg", DriverSetting::Kind::Network, "http://viewer@cam/mjpg", "http://viewer@cam/mjpg"},
        {0, "rtmp://op:pw@cam/live", DriverSetting::Kind::Network, "rtmp://op:pw@cam/live", "rtmp://op:***@cam/live"},
        // A password holding '/' or '?' (which FFmpeg would misread) is masked whole.
        {0, "rtsp://op:a/b?c@cam/live", DriverSetting::Kind::Network, "rtsp://op:a/b?c@cam/live",
         "rtsp://op:***@cam/live"},
        {0, "rtsp://op:pw\n@cam/live", DriverSetting::Kind::Network, "rtsp://op:pw\n@cam/live",
         "rtsp://op:***@cam/live"},
        // A URL inside a filter graph is masked too.
        {0, "lavfi:movie=filename='rtsp\\://op\\:pw@cam/live'", DriverSetting::Kind::Synthetic,
         "movie=filename='rtsp\\://op\\:pw@cam/live'", "lavfi:movie=filename='rtsp\\://op\\:***@cam/live'"},
    };
    for (const Case& c : cases) {
        DriverSetting s = DriverSetting::parse(c.index, c.value);
        EXPECT_EQ(s.kind, c.kind) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(s.source, c.source);
        EXPECT_EQ(s.text, c.text);
    }
    ::setenv("PELMORA_CAPTURE7", "lavfi:color", 1);
    EXPECT_EQ(DriverSetting::forDriver(7).source, "color");
    ::unsetenv("PELMORA_CAPTURE7");
    EXPECT_EQ(DriverSetting::forDriver(7).source, "/dev/video7");
    EXPECT_EQ(DriverSetting::forDriver(10).kind, DriverSetting::Kind::None);
}

TEST(CaptureConnect, WhatTheSettingTellsIsRefusedAtOnceWithOneLineNamingPathAndReason) {
    const testsupport::TempDir dir("pelmora-dir");
    const std::string notACamera = dir / "not-a-camera";
    std::ofstream(notACamera) << "not a camera\n";

    struct Case {
        std::string value;
        std::string reason;
        std::string cure;
        std::string shown = "";  // the value as the line shows it, when not as written
    };
    const std::string plugged =
        " — is the camera plugged in, and does PELMORA_CAPTURE0 name it? (v4l2-ctl --list-devices lists the cameras)";
    const std::string nameOne = " — name a camera in PELMORA_CAPTURE0 (v4l2-ctl --list-devices lists them), or none";
    const std::string urlForms =
        " — name the camera in PELMORA_CAPTURE0 as rtsp://, rtsps://, http:// or https://[user:password@]host[:port]/path";
    const std::string addPath =
        " — add the stream's path: rtsp://host[:port]/path (the camera's manual or web page names it)";
    const std::string brackets = " — write an IPv6 address in brackets: rtsp://[2001:db8::1]:554/path";
    const Case cases[] = {
        {"/dev/pelmora-no-such-camera", "No such file or directory", plugged},
        {notACamera, "is a regular file, not a video device", nameOne},
        {dir.path(), "is a directory, not a video device", nameOne},
        {"\x01\x7f%%garbage", "No such file or directory", plugged, "\\x01\\x7F%%garbage"},
        {"/dev/pelmora\ncamera", "No such file or directory", plugged, "/dev/pelmora\\x0Acamera"},
        {"lavfi:", "no filter graph named (lavfi:<graph>)", " — check the graph in PELMORA_CAPTURE0"},
        {"sim:", "no state file named", " — start the simulator with --state and name its file in PELMORA_CAPTURE0"},
        // A URL's form is checked at once; its password is never shown.
        {"rtmp://op:pw@cam/live", "unknown scheme rtmp://", urlForms, "rtmp://op:***@cam/live"},
        {"ftp://cam/x", "unknown scheme ftp://", urlForms},
        {"rtsp://op:pw@cam", "no stream path after the host", addPath, "rtsp://op:***@cam"},
        {"rtsp://cam:554/", "no stream path after the host", addPath},
        {"rtsp:///live", "no host named", urlForms},
        {"http://cam:0/x", "the port is not a number from 1 to 65535", urlForms},
        {"http://cam:65536/x", "the port is not a number from 1 to 65535", urlForms},
        {"http://cam:http/x", "the port is not a number from 1 to 65535", urlForms},
        {"rtsp://cam:/live", "the port is not a number from 1 to 65535", urlForms},
        {"rtsp://fe80::1:554/live", "an IPv6 address without brackets", brackets},
        {"rtsp://[fe80::1/live", "the IPv6 address has no closing bracket", brackets},
        {"rtsp://[fe80::1]x/live", "something other than :port follows the IPv6 address", brackets},
        {"rtsp://my cam/live", "the host name holds a space or a control character", urlForms},
    };
    for (const Case& c : cases) {
        plat::DeviceStatus::instance().reset();  // as at a start: the devices are named first
        testsupport::CaptureStderr();
        auto d = CaptureDriver::connect(0, DriverSetting::parse(0, c.value.c_str()));
        std::string err = testsupport::CapturedStderr();
        EXPECT_EQ(d, nullptr) << c.value;
        const std::string shown = c.shown.empty() ? c.value : c.shown;
        EXPECT_EQ(testsupport::TakeStartLine(&err), "pelmora: no mount line, camera " + shown);
        EXPECT_EQ(err.rfind("pelmora: camera 0 (" + shown + "): cannot open: " + c.reason, 0), 0u) << err;
        EXPECT_NE(err.find(c.cure), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }

    plat::DeviceStatus::instance().reset();
    testsupport::CaptureStderr();
    EXPECT_EQ(CaptureDriver::connect(0, DriverSetting::parse(0, "none")), nullptr);
    EXPECT_EQ(testsupport::CapturedStderr(), "pelmora: no mount line, no camera\n");
}

// Connecting opens nothing: what only the source can tell comes from the
// reader once asked to open, as one line, and the driver is lost.
TEST(CaptureConnect, WhatOnlyTheSourceTellsIsRefusedByTheReaderWithOneLine) {
    struct Case {
        std::string value;
        std::string reason;
    };
    const Case cases[] = {
        {"/dev/null", "is a character device, not a video device"},
        {"lavfi:nosuchsource=size=10x10", "cannot build the filter graph: "},
        {"lavfi:testsrc2=duration=0", "ended before its first picture"},
        {"lavfi:null", "the filter graph has an input left unconnected"},
        {"lavfi:anullsrc", "delivers no video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        plat::DeviceStatus::instance().reset();
        testsupport::CaptureStderr();
        Signals s;  // outlives the driver, whose reader calls it
        auto d = CaptureDriver::connect(0, DriverSetting::parse(0, c.value.c_str()));
        ASSERT_NE(d, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(d->opened());  // nobody asked
        EXPECT_FALSE(d->lost());
        s.hook(*d);
        EXPECT_TRUE(d->startStreaming());
        const bool lost = s.waitFor([&] { return s.lost > 0; }, std::chrono::seconds(20));
        std::string err = testsupport::CapturedStderr();
        ASSERT_TRUE(lost) << err;
        EXPECT_EQ(testsupport::TakeStartLine(&err), "pelmora: no mount line, camera " + c.value);
        EXPECT_EQ(err.rfind("pelmora: camera 0 (" + c.value + "): cannot open: " + c.reason, 0), 0u) << err;
        EXPECT_NE(err.find(" — "), std::string::npos) << "no cure: " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(d->opened());
        EXPECT_FALSE(d->startStreaming());
        EXPECT_EQ(d->width(), 0);
    }
}

TEST(CaptureFormat, DeliveredSizeRowsPaddedToFourBytes) {
    struct Case {
        const char* graph;
        int width, height, stride;
    };
    const Case cases[] = {
        {"testsrc2=size=640x480:rate=40", 640, 480, 1920},
        {"testsrc2=size=322x242:rate=40", 322, 242, 968},
        {"color=c=red:size=2x2", 2, 2, 8},
    };
    for (const Case& c : cases) {
        auto d = CaptureDriver::connect(0, synthetic(c.graph));
        ASSERT_NE(d, nullptr) << c.graph;
        EXPECT_EQ(d->width(), 0);  // not open yet
        ASSERT_TRUE(opens(*d)) << c.graph;
        EXPECT_EQ(d->width(), c.width);
        EXPECT_EQ(d->height(), c.height);
        EXPECT_EQ(d->stride(), c.stride);
        EXPECT_EQ(d->imageSize(), static_cast<std::size_t>(c.stride) * c.height);
    }
}

// Any size up to the largest: the graph's pictures are fitted into it.
TEST(CaptureFormat, SyntheticSourcesTakeAnySizeUpToTheLargest) {
    auto d = CaptureDriver::connect(0, synthetic("testsrc2=size=640x480:rate=40"));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(opens(*d));
    struct Case {
        int w, h;
        bool ok;
        int afterW, afterH;
    };
    const Case cases[] = {
        {320, 240, true, 320, 240},   {1281, 721, true, 1281, 721}, {8192, 16, true, 8192, 16},
        {8193, 480, false, 8192, 16}, {640, 8193, false, 8192, 16}, {0, 480, false, 8192, 16},
        {640, -480, false, 8192, 16}, {640, 480, true, 640, 480},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d->setSize(c.w, c.h), c.ok) << c.w << "x" << c.h;
        EXPECT_EQ(d->width(), c.afterW);
        EXPECT_EQ(d->height(), c.afterH);
    }
}

// A size asked before the source opened is tried when it opens, and
// delivered, larger or smaller than the source's own.
TEST(CaptureFormat, ASizeAskedWhileOpeningIsTriedAtTheOpen) {
    struct Case {
        const char* graph;
        int askW, askH;
        int width, height;
    };
    const Case cases[] = {
        {"testsrc2=size=640x480:rate=40", 320, 240, 320, 240},
        {"testsrc2=size=320x240:rate=40", 640, 480, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.graph);
        auto d = CaptureDriver::connect(0, synthetic(c.graph));
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->setSize(c.askW, c.askH));  // taken, to be tried
        ASSERT_TRUE(opens(*d));
        expectDelivers(*d, c.width, c.height);
    }
}

// A consumer that enlarges by whole steps (a window at scale 2 or 3) gets a
// picture such a step makes the size asked exactly at its own size, not
// scaled up on the reader; every other size is fitted into the size asked.
// Asked once open (answered at once) and while opening (tried at the open).
TEST(CaptureFormat, APictureAWholeStepEnlargesToTheSizeAskedComesAtItsOwnSize) {
    struct Case {
        const char* graph;
        int askW, askH, steps;
        bool taken;  // the answer once open
        int width, height;
    };
    const Case cases[] = {
        {"testsrc2=size=640x480:rate=40", 1280, 960, 2, false, 640, 480},
        {"testsrc2=size=640x480:rate=40", 1920, 1440, 3, false, 640, 480},
        {"testsrc2=size=640x480:rate=40", 1280, 960, 1, true, 1280, 960},
        {"testsrc2=size=640x480:rate=40", 1920, 1440, 2, true, 1920, 1440},
        {"testsrc2=size=320x240:rate=40", 1280, 960, 2, true, 1280, 960},
        {"testsrc2=size=1280x720:rate=40", 1280, 960, 2, true, 1280, 960},
        {"testsrc2=size=640x360:rate=40", 1280, 960, 2, true, 1280, 960},
        {"testsrc2=size=1280x960:rate=40", 1280, 960, 2, true, 1280, 960},
    };
    for (const Case& c : cases) {
        for (const bool whileOpening : {false, true}) {
            SCOPED_TRACE(std::string(c.graph) + " asked " + std::to_string(c.askW) + "x" + std::to_string(c.askH) +
                         " by steps up to " + std::to_string(c.steps) +
                         (whileOpening ? " while opening" : " once open"));
            auto d = CaptureDriver::connect(0, synthetic(c.graph));
            ASSERT_NE(d, nullptr);
            if (whileOpening) {
                EXPECT_TRUE(d->setSize(c.askW, c.askH, c.steps));
                ASSERT_TRUE(opens(*d));
            } else {
                ASSERT_TRUE(opens(*d));
                EXPECT_EQ(d->setSize(c.askW, c.askH, c.steps), c.taken);
            }
            expectDelivers(*d, c.width, c.height);
        }
    }
}

// The picture is blue on top and red below: in the bottom-up buffer the red
// rows come first, each pixel stored blue, green, red.
TEST(CaptureStream, PicturesAreBottomUpBgr) {
    auto d =
        CaptureDriver::connect(0,
                               synthetic("color=c=red:size=64x48:rate=40,drawbox=x=0:y=0:w=64:h=24:color=blue:t=fill"));
    ASSERT_NE(d, nullptr);
    CapturedFrame f;
    ASSERT_TRUE(firstPicture(*d, &f));
    ASSERT_EQ(f.width, 64);
    ASSERT_EQ(f.height, 48);
    ASSERT_EQ(f.makeBits().size(), d->imageSize());
    auto px = [&](int x, int rowFromBottom) { return &f.bits[rowFromBottom * d->stride() + x * 3]; };
    for (int row : {0, 10, 23}) {
        const std::uint8_t* p = px(5, row);
        EXPECT_LT(p[0], 30) << row;  // red below: little blue
        EXPECT_GT(p[2], 220) << row;
    }
    for (int row : {24, 40, 47}) {
        const std::uint8_t* p = px(60, row);
        EXPECT_GT(p[0], 220) << row;  // blue on top
        EXPECT_LT(p[2], 30) << row;
    }
}

TEST(CaptureStream, ConsumerGetsTheNewestPictureAndOneNoticeUntilItTakes) {
    Signals s;  // outlives the driver, whose reader calls it
    auto d = CaptureDriver::connect(0, synthetic("testsrc2=size=160x120:rate=40"));
    ASSERT_NE(d, nullptr);
    s.hook(*d);
    ASSERT_TRUE(d->startStreaming());
    ASSERT_TRUE(s.waitFor([&] { return s.ready > 0; }));
    ASSERT_TRUE(eventually([&] { return d->handedOn() >= 6; }));
    {
        std::lock_guard<std::mutex> g(s.lock);
        EXPECT_EQ(s.ready, 1);  // no notice per picture while nothing was taken
    }
    CapturedFrame f;
    ASSERT_TRUE(d->takeNewest(f));
    // Pictures 0..4 were replaced, not queued: the one taken is at least the sixth.
    EXPECT_GE(f.timeMs, 5u * 25u);
    EXPECT_FALSE(d->takeNewest(f) && f.timeMs < 5u * 25u);
    ASSERT_TRUE(s.waitFor([&] { return s.ready >= 2; }));  // the next picture is announced again
}

// However late the consumer comes to a notice, a picture waits for it: the
// reader never writes over the one it announced (a slow machine, valgrind,
// must not starve the preview).
TEST(CaptureStream, AnAnnouncedPictureIsThereHoweverLateTheConsumerComes) {
    // Pictures as fast as they come: the reader is converting much of the
    // time.
    Signals s;  // outlives the driver, whose reader calls it
    auto d = CaptureDriver::connect(0, synthetic("testsrc2=size=640x480:rate=1000"));
    ASSERT_NE(d, nullptr);
    s.hook(*d);
    ASSERT_TRUE(d->startStreaming());
    CapturedFrame f;
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(s.waitFor([&] { return s.ready > i; })) << i;
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 8)));
        EXPECT_TRUE(d->takeNewest(f)) << "picture " << i << " was announced but could not be taken";
    }
}

TEST(CaptureStream, SyntheticSourceIsPacedToItsFrameRate) {
    Signals s;  // outlives the driver, whose reader calls it
    auto d = CaptureDriver::connect(0, synthetic("testsrc2=size=160x120:rate=40"));
    ASSERT_NE(d, nullptr);
    s.hook(*d);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(d->startStreaming());
    ASSERT_TRUE(eventually([&] { return d->handedOn() >= 9; }));
    // Nine pictures at 40 a second end 200 ms after the first: an unpaced
    // source would hand them on within a few milliseconds.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
}

TEST(CaptureStream, MinimumIntervalThinsThePictures) {
    Signals s;  // outlives the driver, whose reader calls it
    auto d = CaptureDriver::connect(0, synthetic("testsrc2=size=160x120:rate=40"));
    ASSERT_NE(d, nullptr);
    d->setMinInterval(100);
    s.hook(*d);
    ASSERT_TRUE(d->startStreaming());
    CapturedFrame f;
    std::vector<std::uint32_t> times;
    while (times.size() < 4) {
        int seen = 0;
        {
            std::lock_guard<std::mutex> g(s.lock);
            seen = s.ready;
        }
        if (d->takeNewest(f))
            times.push_back(f.timeMs);
        else
            ASSERT_TRUE(s.waitFor([&] { return s.ready > seen; }));
    }
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 75u) << i;
}

// The times of the pictures each driver hands on, taken as they come,
// until each has handed on `wanted` or the limit passed.
std::vector<std::vector<std::uint32_t>> TimesTaken(const std::vector<std::unique_ptr<CaptureDriver>>& drivers,
                                                   std::size_t wanted, std::chrono::seconds limit) {
    std::vector<std::vector<std::uint32_t>> times(drivers.size());
    CapturedFrame f;
    eventually(
        [&] {
            bool all = true;
            for (std::size_t i = 0; i < drivers.size(); ++i) {
                if (drivers[i]->takeNewest(f)) times[i].push_back(f.timeMs);
                all = all && times[i].size() >= wanted;
            }
            return all;
        },
        limit);
    return times;
}

// A picture's time is its frame's time to the nearest millisecond: frame n
// of a 25 a second source at n * 40 ms, never 1 ms before it (the file a
// recording makes keeps these times, and a frame 1 ms early stands where
// the frame before it should). Sources of two rates side by side, on
// drivers of their own.
TEST(CaptureStream, PictureTimesAreTheFramesTimesToTheNearestMillisecond) {
    const int rates[] = {25, 30};
    constexpr std::size_t kWanted = 30;
    std::vector<std::unique_ptr<CaptureDriver>> drivers;
    for (int rate : rates) {
        drivers.push_back(CaptureDriver::connect(static_cast<int>(drivers.size()),
                                                 synthetic("testsrc2=size=160x120:rate=" + std::to_string(rate))));
        ASSERT_NE(drivers.back(), nullptr) << rate;
        ASSERT_TRUE(drivers.back()->startStreaming()) << rate;
    }
    const std::vector<std::vector<std::uint32_t>> times = TimesTaken(drivers, kWanted, std::chrono::seconds(10));
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        SCOPED_TRACE("rate " + std::to_string(rates[i]));
        EXPECT_GE(times[i].size(), kWanted);
        const double frameMs = 1000.0 / rates[i];
        for (std::uint32_t t : times[i]) {
            const long frame = std::lround(t / frameMs);
            EXPECT_EQ(t, static_cast<std::uint32_t>(std::lround(frame * frameMs))) << "frame " << frame;
        }
    }
}

// Pictures whose stamps jump keep coming at their rate, with times that go
// on from the last: a stamp 100 s ahead is not waited for, one 100 s behind
// is not thinned away by the interval the window asks (40 ms, as the
// program's preview does). Both side by side, on drivers of their own.
TEST(CaptureStream, PicturesWhoseStampsJumpKeepComingAtTheirRate) {
    struct Case {
        const char* what;
        std::string graph;
    };
    const Case cases[] = {
        {"100 s forward after the first second",
         "testsrc2=size=160x120:rate=30,setpts='(N+if(gt(N\\,30)\\,3000\\,0))/30/TB'"},
        {"100 s back after the first second",
         "testsrc2=size=160x120:rate=30,setpts='(N+if(gt(N\\,30)\\,0\\,3000))/30/TB'"},
    };
    constexpr std::size_t kWanted = 90;  // two seconds past the jump
    std::vector<std::unique_ptr<Signals>> signals;
    std::vector<std::unique_ptr<CaptureDriver>> drivers;
    for (const Case& c : cases) {
        signals.push_back(std::make_unique<Signals>());
        drivers.push_back(CaptureDriver::connect(static_cast<int>(drivers.size()) + 1, synthetic(c.graph)));
        ASSERT_NE(drivers.back(), nullptr) << c.what;
        signals.back()->hook(*drivers.back());
        drivers.back()->setMinInterval(40);
        ASSERT_TRUE(drivers.back()->startStreaming()) << c.what;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::vector<std::uint32_t>> times = TimesTaken(drivers, kWanted, std::chrono::seconds(12));
    const auto took = std::chrono::steady_clock::now() - t0;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_GE(times[i].size(), kWanted) << "pictures stopped coming after " << times[i].size();
        for (std::size_t k = 1; k < times[i].size(); ++k) {
            const long step = static_cast<long>(times[i][k]) - static_cast<long>(times[i][k - 1]);
            EXPECT_GT(step, 0) << "picture " << k;
            EXPECT_LT(step, 500) << "picture " << k;
        }
    }
    EXPECT_LT(took, std::chrono::seconds(8))
        << "three seconds of pictures took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
        << " ms";
}

TEST(CaptureStream, StopRestsTheReaderAndStartResumes) {
    Signals s;  // outlives the driver, whose reader calls it
    auto d = CaptureDriver::connect(0, synthetic("testsrc2=size=160x120:rate=40"));
    ASSERT_NE(d, nullptr);
    s.hook(*d);
    EXPECT_FALSE(d->reading());
    ASSERT_TRUE(d->startStreaming());
    ASSERT_TRUE(d->startStreaming());  // again: no change
    ASSERT_TRUE(eventually([&] { return d->handedOn() >= 3; }));
    d->stopStreaming();
    EXPECT_FALSE(d->streaming());
    ASSERT_TRUE(eventually([&] { return !d->reading(); }));
    std::uint64_t rested = d->handedOn();
    EXPECT_EQ(d->handedOn(), rested);
    ASSERT_TRUE(d->startStreaming());
    ASSERT_TRUE(eventually([&] { return d->handedOn() > rested; }));
    EXPECT_TRUE(d->streaming());
}

TEST(CaptureStream, SourceEndingMidStreamStopsStreamingWithOneLine) {
    Signals s;  // outlives the driver, whose reader calls it
    auto d = CaptureDriver::connect(0, synthetic("testsrc2=size=320x240:rate=40:duration=0.5"));
    ASSERT_NE(d, nullptr);
    s.hook(*d);
    testsupport::CaptureStderr();
    ASSERT_TRUE(d->startStreaming());
    bool lost = s.waitFor([&] { return s.lost > 0; });
    std::string err = testsupport::CapturedStderr();
    ASSERT_TRUE(lost);
    EXPECT_EQ(err, "pelmora: camera 0 (lavfi:testsrc2=size=320x240:rate=40:duration=0.5): end of stream; preview "
                   "stopped\n");
    EXPECT_TRUE(d->lost());
    EXPECT_FALSE(d->streaming());
    EXPECT_GE(d->handedOn(), 10u);  // the pictures before the end were delivered
    EXPECT_FALSE(d->startStreaming());
    CapturedFrame f;
    EXPECT_TRUE(d->takeNewest(f));  // the last picture is still there
}

TEST(CaptureStream, DestroyingWhileStreamingJoinsPromptly) {
    // One picture a minute: the reader is waiting for the second one.
    auto d = CaptureDriver::connect(0, synthetic("testsrc2=size=160x120:rate=1/60"));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->startStreaming());
    ASSERT_TRUE(eventually([&] { return d->handedOn() >= 1; }));
    auto t0 = std::chrono::steady_clock::now();
    d.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

// A slow graph's next picture is waited for before the graph is asked for
// it, in a wait that sees the stop: the reader ends with its driver instead
// of being left asleep in the pacing filter for the rest of the frame (that
// filter sleeps up to 2 s at once; a picture 1.9 s after the last).
TEST(CaptureStream, AReaderWaitingForASlowGraphEndsWithItsDriver) {
    auto threads = [] {
        int n = 0;
        if (DIR* dir = ::opendir("/proc/self/task")) {
            while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
            ::closedir(dir);
        }
        return n;
    };
    const int before = threads();
    auto d = CaptureDriver::connect(0, synthetic("testsrc2=size=160x120:rate=10/19"));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->startStreaming());
    ASSERT_TRUE(eventually([&] { return d->handedOn() >= 1; }));
    ASSERT_GT(threads(), before);
    d.reset();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (threads() != before && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(threads(), before) << "a reader still asleep a second after its driver ended";
}

// Sources that stall, all at once: each is told in one line, and none holds
// its consumer. Connecting and starting answer at once whatever the source
// does, and so does destruction, also of a reader held inside a call that no
// stop reaches (it is left to end on its own).
TEST(CaptureStall, StalledSourcesAreToldOnceAndHoldNobody) {
    using namespace std::chrono;
    const testsupport::TempDir dir("pelmora-stall");
    // Readers an earlier test left inside a call are not this one's.
    const int readersBefore = CaptureDriver::readersRunning();
    const std::string silentFifo = dir / "no-writer";
    ASSERT_EQ(::mkfifo(silentFifo.c_str(), 0600), 0);
    testsupport::Y4mFeed feed(dir / "feed.y4m");
    ASSERT_TRUE(feed.ready());
    testsupport::SilentListener listener;
    ASSERT_GT(listener.port(), 0);

    const std::string opening =
        "stalled while opening: no picture within 5 s; no preview — check the graph in PELMORA_CAPTURE0 (ffmpeg -f "
        "lavfi -i '<graph>' -f null - tells more)";
    struct Case {
        std::string name;
        std::string setting;
        std::string line;
        bool lost;  // given up (the open), or only told (a stream)
    };
    const Case cases[] = {
        {"a FIFO with no writer", "lavfi:movie=" + silentFifo, opening, true},
        {"a listener that accepts and never sends", "lavfi:" + testsupport::TcpMovieGraph(listener.port()), opening,
         true},
        // Ends after 9 s of its own time, so its reader, left inside the
        // graph, does not outlive the test.
        {"a graph that never yields a picture", "lavfi:testsrc2=size=64x48:rate=30:duration=9,select=0", opening, true},
        {"a stream that stops mid-stream", "lavfi:movie=" + feed.path(),
         "stalled: no picture for 5 s; the last one stays", false},
    };
    const std::size_t midStream = 3;

    testsupport::CaptureStderr();
    std::vector<std::unique_ptr<CaptureDriver>> drivers;
    std::vector<std::unique_ptr<Signals>> signals;
    for (const Case& c : cases) {
        const auto t0 = steady_clock::now();
        drivers.push_back(CaptureDriver::connect(0, DriverSetting::parse(0, c.setting.c_str())));
        ASSERT_NE(drivers.back(), nullptr) << c.name;
        signals.push_back(std::make_unique<Signals>());
        signals.back()->hook(*drivers.back());
        EXPECT_TRUE(drivers.back()->startStreaming()) << c.name;
        // Bounds far above what is needed, even under valgrind, and far below
        // a wait for the source, which would be for good.
        EXPECT_LT(steady_clock::now() - t0, seconds(2)) << c.name << ": connecting and starting waited";
    }
    // The stream delivers, then stalls with its FIFO still open.
    Signals& fed = *signals[midStream];
    ASSERT_TRUE(fed.waitFor([&] { return fed.ready > 0; }, seconds(20)));
    feed.pause();
    const auto pausedAt = steady_clock::now();
    for (std::size_t i = 0; i < midStream; ++i) {
        Signals& s = *signals[i];
        EXPECT_TRUE(s.waitFor([&] { return s.lost > 0; }, seconds(20))) << cases[i].name;
    }
    // Long enough past the stream's 5 s for a repeated line to show.
    std::this_thread::sleep_until(pausedAt + seconds(8));
    EXPECT_FALSE(drivers[midStream]->lost());
    EXPECT_TRUE(drivers[midStream]->streaming());
    const std::uint64_t before = drivers[midStream]->handedOn();
    feed.resume();
    EXPECT_TRUE(eventually([&] { return drivers[midStream]->handedOn() > before + 2; }, seconds(20)))
        << "pictures again once the stream goes on";

    for (std::size_t i = 0; i < drivers.size(); ++i) {
        const auto t0 = steady_clock::now();
        drivers[i].reset();
        EXPECT_LT(steady_clock::now() - t0, seconds(2)) << cases[i].name << ": destruction waited";
    }
    const std::string err = testsupport::CapturedStderr();
    testsupport::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(count(err, "pelmora: camera 0 (" + c.setting + "): " + c.line + "\n"), 1u) << err;
        EXPECT_EQ(count(err, "(" + c.setting + "): "), c.lost ? 1u : 2u) << err;
    }
    EXPECT_EQ(count(err, "(" + cases[midStream].setting + "): pictures again after "), 1u) << err;
    EXPECT_GE(listener.accepted(), 1);

    // The readers left inside their calls end now, quietly.
    const int writer = ::open(silentFifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    listener.hangUp();
    EXPECT_TRUE(eventually([&] { return CaptureDriver::readersRunning() <= readersBefore; }, seconds(30)));
    EXPECT_EQ(testsupport::CapturedStderr(), "") << "said after their drivers went";
}

// A stall is a time without a picture handed on, however busy the reader: a
// camera whose stamps run back 0.9 s a picture is read 30 times a second,
// and the interval the window asks thins every picture after the first
// away. It is told once, and the board shows it.
TEST(CaptureStall, PicturesReadButNeverHandedOnAreToldAsAStall) {
    auto& board = plat::DeviceStatus::instance();
    board.reset();
    const std::string graph = "testsrc2=size=160x120:rate=30,setpts='(3000-N*27)/30/TB'";
    Signals s;  // outlives the driver, whose reader calls it
    testsupport::CaptureStderr();
    auto d = CaptureDriver::connect(0, synthetic(graph));
    ASSERT_NE(d, nullptr);
    s.hook(*d);
    d->setMinInterval(40);
    ASSERT_TRUE(d->startStreaming());
    ASSERT_TRUE(s.waitFor([&] { return s.ready > 0; }, std::chrono::seconds(20)));
    const bool stalled = eventually([&] { return board.snapshot().camera.state == plat::CameraState::Stalled; },
                                    std::chrono::seconds(15));
    const std::uint64_t handed = d->handedOn();
    d.reset();
    const std::string err = testsupport::CapturedStderr();
    board.reset();
    EXPECT_TRUE(stalled) << "the board never showed the stall: " << err;
    EXPECT_EQ(handed, 1u);
    EXPECT_EQ(count(err, "pelmora: camera 0 (lavfi:" + graph + "): stalled: no picture for 5 s; the last one stays\n"),
              1u)
        << err;
}

}  // namespace
