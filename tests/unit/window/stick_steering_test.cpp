// The game controller's steering as pure logic: the dead zone, the rate
// curve and the schedule of letters, on a clock the test turns.
#include <gtest/gtest.h>

#include <string>

#include "platform/window/StickSteering.h"

using plat::GamepadSettings;
using plat::PadAxis;
using plat::PadButton;
using plat::StickSteering;
using namespace std::chrono_literals;

namespace {

using Clock = StickSteering::Clock;
const Clock::time_point t0 = Clock::time_point() + 1000s;

int Raw(double d) { return static_cast<int>(d * 32767); }

// What the steering sends over `span`, taking every letter when it is due.
std::string Steer(StickSteering& s, Clock::time_point from, Clock::duration span, Clock::time_point* last = nullptr) {
    std::string out;
    for (Clock::time_point t = from; (t = std::max(t, s.nextDue())) < from + span;) {
        const auto letter = s.take(t);
        if (!letter) break;
        out += *letter;
        if (last) *last = t;
    }
    return out;
}

GamepadSettings With(double deadZone, double curve) {
    GamepadSettings g;
    g.deadZone = deadZone;
    g.curve = curve;
    return g;
}

}  // namespace

TEST(StickSteering, TheDeadZoneIsRescaledFromItsEdge) {
    struct Case {
        double deflection, deadZone, rescaled;
    } cases[] = {
        {0.0, 0.25, 0}, {0.25, 0.25, 0}, {-0.25, 0.25, 0},   {0.24, 0.25, 0}, {0.625, 0.25, 0.5}, {-0.625, 0.25, 0.5},
        {1.0, 0.25, 1}, {1.5, 0.25, 1},  {0.525, 0.05, 0.5}, {0.8, 0.6, 0.5}, {0.59, 0.6, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StickSteering::Rescaled(c.deflection, c.deadZone), c.rescaled, 1e-9)
            << c.deflection << " in a dead zone of " << c.deadZone;
    EXPECT_DOUBLE_EQ(StickSteering::Deflection(-32768), -1.0);
    EXPECT_DOUBLE_EQ(StickSteering::Deflection(32767), 1.0);
}

TEST(StickSteering, TheRateRisesAlongTheCurveFromTwoToForty) {
    struct Case {
        double s, curve;
        bool precision;
        double rate;
    } cases[] = {
        {0, 2, false, 0},
        {1e-9, 2, false, 2},
        {0.5, 2, false, 11.5},
        {1, 2, false, 40},
        {0.5, 1, false, 21},
        {0.5, 3, false, 6.75},
        {0.5, 0.5, false, 2 + 38 * 0.70710678},
        {1, 2, true, 8},
        {1e-9, 2, true, 0.4},
        {0.5, 2, true, 2.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StickSteering::Rate(c.s, c.curve, c.precision), c.rate, 1e-6)
            << "s " << c.s << " curve " << c.curve << (c.precision ? " precision" : "");
}

// The letters of a held stick over 2 s: the first at once, then one a
// period, the period the curve's.
TEST(StickSteering, AHeldStickSendsItsLetterAtTheRateOfItsDeflection) {
    struct Case {
        PadAxis axis;
        double deflection;
        char letter;  // 0: none
        int count;    // in 2 s, the first at 0 s included
    } cases[] = {
        {PadAxis::LeftX, 0.2, 0, 0},     {PadAxis::LeftX, 0.25, 0, 0},     {PadAxis::LeftX, 1.0, 'R', 80},
        {PadAxis::LeftX, -1.0, 'F', 80}, {PadAxis::LeftX, 0.625, 'R', 23}, {PadAxis::LeftY, -1.0, 'H', 80},
        {PadAxis::LeftY, 1.0, 'L', 80},  {PadAxis::LeftY, 0.26, 'L', 5},   {PadAxis::RightX, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        StickSteering s;
        s.axis(c.axis, Raw(c.deflection), t0);
        const std::string sent = Steer(s, t0, 2s);
        EXPECT_EQ(sent, std::string(c.count, c.letter)) << "deflection " << c.deflection;
    }
}

TEST(StickSteering, OfTwoLettersDueTogetherTheHorizontalGoesFirst) {
    StickSteering s;
    s.axis(PadAxis::LeftY, Raw(-1.0), t0);
    s.axis(PadAxis::LeftX, Raw(1.0), t0);
    EXPECT_EQ(Steer(s, t0, 60ms), "RHRHRH");
}

// The period follows the rate from the last letter: a slowed push does not
// wait out the old period, nor does a quickened one send two at once.
TEST(StickSteering, ARateThatChangesKeepsTheLastLetterAsItsStart) {
    StickSteering s;
    s.axis(PadAxis::LeftX, Raw(1.0), t0);
    ASSERT_EQ(s.take(t0), 'R');
    EXPECT_EQ(s.nextDue(), t0 + 25ms);
    s.axis(PadAxis::LeftX, Raw(0.625), t0 + 10ms);  // 11.5 a second
    EXPECT_NEAR(std::chrono::duration<double>(s.nextDue() - t0).count(), 1 / 11.5, 1e-4);
    s.button(PadButton::LeftShoulder, true, t0 + 20ms);  // 2.3 a second
    EXPECT_NEAR(std::chrono::duration<double>(s.nextDue() - t0).count(), 1 / 2.3, 1e-4);
    s.button(PadButton::LeftShoulder, false, t0 + 30ms);
    s.axis(PadAxis::LeftX, Raw(1.0), t0 + 30ms);
    EXPECT_EQ(s.nextDue(), t0 + 25ms);  // due at once: one letter, not a burst
    EXPECT_EQ(s.take(t0 + 30ms), 'R');
    EXPECT_EQ(s.take(t0 + 30ms), std::nullopt);
}

TEST(StickSteering, TheStickTurnedRoundOrLetGoStartsAfresh) {
    StickSteering s;
    s.axis(PadAxis::LeftX, Raw(1.0), t0);
    ASSERT_EQ(s.take(t0), 'R');
    s.axis(PadAxis::LeftX, Raw(-1.0), t0 + 5ms);
    EXPECT_EQ(s.take(t0 + 5ms), 'F');
    s.axis(PadAxis::LeftX, Raw(0.1), t0 + 6ms);
    EXPECT_FALSE(s.steering());
    EXPECT_EQ(s.nextDue(), Clock::time_point::max());
    EXPECT_EQ(s.take(t0 + 1s), std::nullopt);
    s.axis(PadAxis::LeftX, Raw(1.0), t0 + 7ms);
    s.release();
    EXPECT_FALSE(s.steering());
    EXPECT_EQ(s.take(t0 + 1s), std::nullopt);
}

// A loop that fell behind by more than a period sends one letter and goes
// on from there; a little late keeps the cadence.
TEST(StickSteering, ALateLoopNeitherBurstsNorDrifts) {
    StickSteering s;
    s.axis(PadAxis::LeftX, Raw(1.0), t0);
    ASSERT_EQ(s.take(t0 + 1s), 'R');
    EXPECT_EQ(s.take(t0 + 1s), std::nullopt);
    EXPECT_EQ(s.nextDue(), t0 + 1s + 25ms);
    ASSERT_EQ(s.take(t0 + 1s + 30ms), 'R');
    EXPECT_EQ(s.nextDue(), t0 + 1s + 50ms);
}

TEST(StickSteering, TheDpadIsItsAxisAtFullTravel) {
    StickSteering s;
    s.axis(PadAxis::LeftX, Raw(-0.5), t0);
    s.button(PadButton::DpadRight, true, t0);
    EXPECT_EQ(s.letter(0), 'R');
    EXPECT_DOUBLE_EQ(s.rate(0), 40);
    s.button(PadButton::DpadLeft, true, t0);  // both: neither
    EXPECT_EQ(s.letter(0), 'F');              // the stick's own again
    s.button(PadButton::DpadUp, true, t0);
    EXPECT_EQ(s.letter(1), 'H');
    s.button(PadButton::DpadUp, false, t0);
    EXPECT_EQ(s.letter(1), 0);
}

TEST(StickSteering, InvertedAxesAndSettingsTakeEffectAtOnce) {
    GamepadSettings g;
    g.invertY = true;
    StickSteering s(g);
    s.axis(PadAxis::LeftY, Raw(-1.0), t0);
    EXPECT_EQ(s.letter(1), 'L');
    s.axis(PadAxis::LeftX, Raw(1.0), t0);
    EXPECT_EQ(s.letter(0), 'R');
    g.invertX = true;
    s.setSettings(g, t0);
    EXPECT_EQ(s.letter(0), 'F');
    s.setSettings(With(0.6, 1.0), t0);
    s.axis(PadAxis::LeftX, Raw(0.8), t0);
    EXPECT_NEAR(s.rate(0), 21, 1e-2);
    EXPECT_EQ(s.letter(1), 'H');
    g.precision = PadButton::A;
    s.setSettings(g, t0);
    s.button(PadButton::LeftShoulder, true, t0);
    EXPECT_DOUBLE_EQ(s.rate(1), 40);
    s.button(PadButton::A, true, t0);
    EXPECT_DOUBLE_EQ(s.rate(1), 8);
}
