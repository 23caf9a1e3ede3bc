// Steering from one game controller, as pure logic: where its left stick
// and D-pad stand becomes, for each axis, a letter and a rate, and the rate
// a schedule of pushes. Right "R", left "F", up "H", down "L".
//
// Each axis has its own dead zone: a push a few degrees off one axis must
// not send the other axis's letter, which a round dead zone would let
// through at the slowest rate; a diagonal sends both letters once each axis
// is out of its dead zone (at full travel on a diagonal each axis stands at
// 0.71, out of the largest dead zone of 0.6). Out of it, the deflection is
// rescaled to 0..1 from the dead zone's edge, and the rate is
//   kSlowest + (kFastest - kSlowest) * s^curve   pushes a second,
// a fifth of that while the precision button is held. A D-pad direction is
// that axis at full travel.
//
// A letter goes out at once when its axis leaves the dead zone (or turns
// round), then one period after the last, the period following the rate as
// it changes. Of two letters due together the horizontal one goes first.
//
// Time comes from the caller; nothing here reads a clock.
#pragma once

#include <chrono>
#include <optional>

#include "platform/base/Gamepad.h"
#include "platform/settings/GamepadSettings.h"

namespace plat {

class StickSteering {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kSlowest = 2.0;
    static constexpr double kFastest = 40.0;
    static constexpr double kPrecisionDivisor = 5.0;

    // A raw axis value (-32768..32767) as a deflection -1..1.
    static double Deflection(int raw);
    // |deflection| rescaled from the dead zone's edge: 0 inside the dead
    // zone (its edge included), 1 at full travel.
    static double Rescaled(double deflection, double deadZone);
    // Pushes a second for a rescaled deflection s in (0, 1]; 0 for s = 0.
    static double Rate(double s, double curve, bool precision);

    explicit StickSteering(const GamepadSettings& settings = {}) : m_settings(settings) {}
    // New settings take effect at once, the schedule kept.
    void setSettings(const GamepadSettings& settings, Clock::time_point now);

    void axis(PadAxis axis, int raw, Clock::time_point now);
    void button(PadButton button, bool down, Clock::time_point now);
    // Everything back at rest (the controller is gone).
    void release();

    // The letter due at `now`, taken: due again one period on.
    std::optional<char> take(Clock::time_point now);
    // When the next letter is due; max while the stick rests.
    Clock::time_point nextDue() const;
    // Some axis is out of its dead zone.
    bool steering() const { return m_axes[0].letter != 0 || m_axes[1].letter != 0; }
    // The rate an axis (0 horizontal, 1 vertical) pushes at now, and its letter (0: none).
    double rate(int axis) const { return m_axes[axis].rate; }
    char letter(int axis) const { return m_axes[axis].letter; }

private:
    struct Axis {
        int raw = 0;
        bool dpadLow = false, dpadHigh = false;  // left/up, right/down
        char letter = 0;
        double rate = 0;
        std::optional<Clock::time_point> sent;  // when the last letter was due
        std::optional<Clock::time_point> due;
    };
    void follow(int index, Clock::time_point now);

    GamepadSettings m_settings;
    Axis m_axes[2];
    bool m_precisionHeld = false;
};

}  // namespace plat
