// The picture clock alone, on read times the test hands in: which steps of a
// source's stamps are taken as they came and which re-base the timeline.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/ffmpeg/PictureClock.h"

namespace {

using plat::PictureClock;

// One call to place(): the first two fields go in, the third is the expected answer. Answers count
// from the first picture, so a first stamp of 500.0 gives 0, and a later stamp below the first
// gives a negative time, as 5.0 then 4.5 gives -0.5.
struct Picture {
    std::optional<double> stamp;  // seconds on the source's clock
    double readAt;                // seconds after the first read
    double time;                  // what the clock must answer
};

struct Case {
    const char* what;
    double rate;  // as the source says; 0: it does not
    std::vector<Picture> pictures;
    // Total expected once the whole list has been placed, not a count per picture.
    std::uint64_t rebases;
};

constexpr double kFrame = 1.0 / 30;
// Empty, which differs from a stamp of 0: several rows begin with a real stamp of 0.
const std::optional<double> kNone;

TEST(PictureClock, JumpsOfMoreThanASecondEitherWayReBaseTheTimelineAndSmallerStepsPassAsTheyCame) {
    const std::vector<Case> cases = {
        {"steady pictures keep their own times, from the first",
         30,
         {{500.0, 0, 0}, {500.0 + kFrame, kFrame, kFrame}, {500.0 + 2 * kFrame, 2 * kFrame, 2 * kFrame}},
         0},
        {"a jump of 100 s forward: the next picture comes one frame on, and so do its followers",
         30,
         {{3.0, 0, 0}, {103.0, kFrame, kFrame}, {103.0 + kFrame, 2 * kFrame, 2 * kFrame}},
         1},
        {"a jump of 1.5 s forward", 30, {{0, 0, 0}, {1.5, kFrame, kFrame}}, 1},
        {"a jump of 100 s back",
         30,
         {{100.0, 0, 0},
          {100.0 + kFrame, kFrame, kFrame},
          {1.0, 2 * kFrame, 2 * kFrame},
          {1.0 + kFrame, 3 * kFrame, 3 * kFrame}},
         1},
        {"a jump of 1.5 s back", 30, {{10.0, 0, 0}, {8.5, kFrame, kFrame}}, 1},
        {"jitter of a few milliseconds is kept",
         30,
         {{0, 0, 0}, {0.040, 0.033, 0.040}, {0.061, 0.067, 0.061}, {0.101, 0.100, 0.101}},
         0},
        {"a step back within a second is kept", 30, {{5.0, 0, 0}, {4.5, kFrame, -0.5}}, 0},
        {"a gap the camera really had (the reads waited as long) is kept",
         30,
         {{0, 0, 0}, {1.5, 1.5, 1.5}, {1.5 + kFrame, 1.5 + kFrame, 1.5 + kFrame}},
         0},
        {"pictures held up on the way and read in a burst keep their stamps",
         30,
         {{0, 0, 0}, {kFrame, 3.0, kFrame}, {2 * kFrame, 3.001, 2 * kFrame}},
         0},
        {"a source of one picture a minute steps a frame at a time",
         1.0 / 60,
         {{0, 0, 0}, {60, 60, 60}, {120, 120, 120}},
         0},
        {"a slow camera that tells no rate is followed by its reads",
         0,
         {{0, 0, 0}, {2.0, 2.0, 2.0}, {4.0, 4.0, 4.0}},
         0},
        {"a camera that tells no rate and jumps follows its last read", 0, {{7.0, 0, 0}, {70.0, 0.05, 0.05}}, 1},
        {"pictures without stamps come a frame apart",
         30,
         {{kNone, 0, 0}, {kNone, 0.2, kFrame}, {2.0, 0.3, 2 * kFrame}},
         0},
    };
    const auto t0 = PictureClock::Clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock carries its timeline from picture to picture, so each case gets its own and
        // sets its rate before the first place().
        PictureClock clock;
        clock.restart(c.rate);
        for (std::size_t i = 0; i < c.pictures.size(); ++i) {
            const Picture& p = c.pictures[i];
            // Read times are computed, never waited for, so the 120 s case runs at once. Chrono
            // needs an explicit cast from floating-point seconds to whole ticks.
            const auto at =
                t0 + std::chrono::duration_cast<PictureClock::Clock::duration>(std::chrono::duration<double>(p.readAt));
            // Sums such as 500.0 + 1/30 round in binary, so the times are compared with a
            // tolerance.
            EXPECT_NEAR(clock.place(p.stamp, at), p.time, 1e-9) << "picture " << i;
        }
        // Times alone can't always show a rebase: in the one-a-minute case, keeping the stamp and
        // stepping one frame both give 60. Only the count tells them apart.
        EXPECT_EQ(clock.rebases(), c.rebases);
    }
}

TEST(PictureClock, ARestartBeginsAgainAtNought) {
    const auto t0 = PictureClock::Clock::now();
    PictureClock clock;
    clock.restart(25);
    clock.place(10.0, t0);
    clock.place(10.04, t0 + std::chrono::milliseconds(40));
    // A step of about 390 s read 40 ms later is a jump, so the restart below has both an old
    // timeline and a rebase count to clear.
    clock.place(400.0, t0 + std::chrono::milliseconds(80));
    clock.restart(25);
    EXPECT_EQ(clock.rebases(), 0u);
    // Neither the 500 s step from the last stamp nor the late read counts after a restart: the
    // first picture is exactly 0, hence no tolerance.
    EXPECT_EQ(clock.place(900.0, t0 + std::chrono::seconds(5)), 0.0);
    EXPECT_NEAR(clock.place(900.04, t0 + std::chrono::milliseconds(5040)), 0.04, 1e-9);
}

// A stamp is taken in its stream's own time base; a picture without one
// has none, whatever its time base.
TEST(PictureClock, AStampIsSecondsInItsStreamsTimeBase) {
    // Seconds are pts times the base's numerator over its denominator: 3 * 1 / 25 = 0.12.
    const struct {
        std::int64_t pts;
        AVRational timeBase;
        std::optional<double> seconds;
    } cases[] = {
        {90000, {1, 90000}, 1.0},  // an MPEG stream's 90 kHz clock
        {3, {1, 25}, 0.12},        // a filter graph's frame count
        {-40, {1, 1000}, -0.04},   // a stamp before the first
        {AV_NOPTS_VALUE, {1, 90000}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pts);
        const std::optional<double> got = plat::StampSeconds(c.pts, c.timeBase);
        // ASSERT leaves the test on a mismatch, so below this line both optionals are full or both
        // empty, and checking got alone makes both dereferences valid.
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.seconds);
        }
    }
}

}  // namespace
