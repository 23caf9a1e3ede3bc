// The simulated camera: its view follows the state file's pan and tilt by
// the stated pixels per degree, stops at its tilt limit, wraps around in
// pan, falls back to the centre view on a missing or unusable file, and
// works as a capture driver (sizes, streaming, steering while streaming).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/capture/CaptureDriver.h"
#include "platform/capture/sim/MountStateFile.h"
#include "platform/capture/sim/SimSceneSource.h"
#include "tests/support/TempDir.h"

namespace {

using plat::MountState;
using plat::SimSceneSource;

constexpr int kW = SimSceneSource::kViewWidth;
constexpr int kH = SimSceneSource::kViewHeight;
constexpr int kPpd = SimSceneSource::kPixelsPerDegree;

// A 640 x 480 picture addressed from the top, as the viewer sees it.
struct Picture {
    std::vector<std::uint8_t> bits;
    int width = kW, height = kH;
    std::uint32_t at(int x, int y) const {
        const int stride = plat::DibStride24(width);
        const std::uint8_t* p = &bits[static_cast<std::size_t>(height - 1 - y) * stride + x * 3];
        return (p[2] << 16) | (p[1] << 8) | p[0];
    }
};

class SimScene : public testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir / "mount.state";
        std::string error;
        m_source = SimSceneSource::open(m_path, &error);
        ASSERT_NE(m_source, nullptr) << error;
    }
    void point(double pan, double tilt) {
        MountState s;
        s.pan = pan;
        s.tilt = tilt;
        ASSERT_TRUE(plat::writeMountState(m_path, s));
    }
    void writeRaw(const std::string& content) { std::ofstream(m_path, std::ios::trunc) << content; }
    Picture frame() {
        double t = 0;
        std::string error;
        EXPECT_EQ(m_source->next(&t, &error), plat::FrameSource::Read::Frame);
        Picture p;
        p.width = m_source->width();
        p.height = m_source->height();
        m_source->convert(p.bits);
        return p;
    }

    testsupport::TempDir m_dir{"pelmora-simcam"};
    std::string m_path;
    std::unique_ptr<SimSceneSource> m_source;
};

// Every pixel of b that a shift by (dx, dy) brings from a's picture equals
// it there; counted pixels that differ.
long mismatches(const Picture& a, const Picture& b, int dx, int dy) {
    long bad = 0;
    for (int y = 0; y < kH; ++y) {
        int ay = y + dy;
        if (ay < 0 || ay >= kH) continue;
        for (int x = 0; x < kW; ++x) {
            int ax = x + dx;
            if (ax < 0 || ax >= kW) continue;
            if (a.at(ax, ay) != b.at(x, y)) ++bad;
        }
    }
    return bad;
}

TEST_F(SimScene, PanAndTiltShiftTheViewByPixelsPerDegree) {
    struct Case {
        double pan, tilt;
    };
    // Pan right: the scene moves left (b's x is a's x + pan pixels). Tilt
    // up: the scene moves down (b's y is a's y - tilt pixels).
    const Case cases[] = {{5, 0}, {-12.5, 0}, {0, 10}, {0, -7.5}, {3, -4}, {-30, 20}, {60, 0}};
    for (const Case& base : {Case{0, 0}, Case{-100, 30}, Case{175, 0}}) {
        point(base.pan, base.tilt);
        Picture a = frame();
        for (const Case& c : cases) {
            point(base.pan + c.pan, base.tilt + c.tilt);
            Picture b = frame();
            int dx = static_cast<int>(c.pan * kPpd), dy = static_cast<int>(-c.tilt * kPpd);
            SCOPED_TRACE(testing::Message()
                         << "from " << base.pan << "/" << base.tilt << " by " << c.pan << "/" << c.tilt);
            EXPECT_EQ(mismatches(a, b, dx, dy), 0);
            // The scene is not so plain that an unshifted view would match too.
            EXPECT_GT(mismatches(a, b, 0, 0), kW * kH / 100);
        }
    }
}

TEST_F(SimScene, PanWrapsAroundAndTiltStopsAtTheLimit) {
    struct Case {
        double pan, tilt;            // as published
        double samePan, sameTilt;    // shows the same view as
        double otherPan, otherTilt;  // but not the same as
    };
    const Case cases[] = {
        {180, 0, -180, 0, 179, 0}, {200, 10, -160, 10, 199, 10}, {-350, 0, 10, 0, 0, 0},
        {0, 120, 0, 90, 0, 89},    {0, -200, 0, -90, 0, -89},    {45, 359, 45, 90, 45, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pan << "/" << c.tilt);
        point(c.pan, c.tilt);
        Picture a = frame();
        point(c.samePan, c.sameTilt);
        EXPECT_EQ(a.bits, frame().bits);
        point(c.otherPan, c.otherTilt);
        EXPECT_NE(a.bits, frame().bits);
    }
}

TEST_F(SimScene, MissingOrUnusableStateFileShowsTheCentreAndIsTriedAgain) {
    Picture centre = frame();  // no file yet
    EXPECT_EQ(m_source->viewState().pan, 0.0);
    point(0, 0);
    EXPECT_EQ(frame().bits, centre.bits);

    point(20, 5);
    Picture steered = frame();
    ASSERT_NE(steered.bits, centre.bits);
    const std::string bad[] = {"",
                               "pelmora-mount 1 pan=20.0 tilt=5.0 commands=3",  // no newline: half written
                               "pelmora-mount 2 pan=20.0 tilt=5.0 commands=3\n",
                               "pan=20 tilt=5\n",
                               "pelmora-mount 1 pan=nan tilt=5.0 commands=3\n",
                               std::string(4096, 'x')};
    for (const std::string& content : bad) {
        point(20, 5);
        ASSERT_EQ(frame().bits, steered.bits);
        writeRaw(content);
        EXPECT_EQ(frame().bits, centre.bits) << content.substr(0, 60);
    }
    // The simulator coming (back) is noticed on the next picture.
    point(20, 5);
    EXPECT_EQ(frame().bits, steered.bits);
    ::unlink(m_path.c_str());
    EXPECT_EQ(frame().bits, centre.bits);
    ASSERT_EQ(::mkdir(m_path.c_str(), 0700), 0);  // not a file at all
    EXPECT_EQ(frame().bits, centre.bits);
    ::rmdir(m_path.c_str());
    point(20, 5);
    EXPECT_EQ(frame().bits, steered.bits);
}

TEST_F(SimScene, ARewriteInPlaceOfTheSameSizeIsNoticed) {
    writeRaw("pelmora-mount 1 pan=10.0 tilt=0.0 commands=1\n");
    Picture a = frame();
    // Same length, same inode; only the content and the time change.
    struct timespec times[2] = {{0, UTIME_NOW}, {1, 0}};
    writeRaw("pelmora-mount 1 pan=20.0 tilt=0.0 commands=2\n");
    ASSERT_EQ(::utimensat(AT_FDCWD, m_path.c_str(), times, 0), 0);
    Picture b = frame();
    EXPECT_EQ(m_source->viewState().pan, 20.0);
    EXPECT_EQ(mismatches(a, b, 10 * kPpd, 0), 0);
}

TEST_F(SimScene, SmallerSizesShowTheSameViewScaledAndLargerAreRefused) {
    point(-40, 15);
    Picture full = frame();
    struct Case {
        int w, h;
        bool ok;
    };
    const Case cases[] = {{320, 240, true}, {160, 120, true}, {641, 480, false}, {640, 481, false},
                          {0, 10, false},   {1, 1, true},     {640, 480, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        int oldW = m_source->width(), oldH = m_source->height();
        ASSERT_EQ(m_source->resize(c.w, c.h), c.ok);
        if (!c.ok) {
            EXPECT_EQ(m_source->width(), oldW);
            EXPECT_EQ(m_source->height(), oldH);
            continue;
        }
        Picture p = frame();
        ASSERT_EQ(p.bits.size(), m_source->imageSize());
        long bad = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (p.at(x, y) != full.at(x * kW / c.w, y * kH / c.h)) ++bad;
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(SimScene, AsCaptureDriverItStreamsAndFollowsTheHeadWhileStreaming) {
    point(0, 0);
    Picture centre = frame();
    point(30, -10);
    Picture steered = frame();

    point(0, 0);
    auto d = plat::CaptureDriver::connect(0, plat::DriverSetting::parse(0, ("sim:" + m_path).c_str()));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->startStreaming());
    auto newest = [&](const std::vector<std::uint8_t>& want) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        plat::CapturedFrame f;
        while (std::chrono::steady_clock::now() < end) {
            if (d->takeNewest(f) && f.bits == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    EXPECT_TRUE(newest(centre.bits));
    EXPECT_EQ(d->width(), kW);
    EXPECT_EQ(d->height(), kH);
    point(30, -10);
    EXPECT_TRUE(newest(steered.bits));
    d->stopStreaming();
    ASSERT_TRUE(d->setSize(320, 240));
    EXPECT_FALSE(d->setSize(1280, 960));
    EXPECT_EQ(d->width(), 320);
}

}  // namespace
