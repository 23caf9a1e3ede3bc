/*
 * Turns stick and D-pad states into letters on a schedule. axis() and button() store what changed
 * and call follow(), which works out the axis's letter, rate and due time; the caller then
 * collects letters with take() and learns from nextDue() how long it may wait. Each axis remembers
 * when its last letter was due, so a new rate moves the next letter instead of restarting the
 * schedule.
 */
#include "platform/window/StickSteering.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

using Clock = StickSteering::Clock;

// The rate must be above 0, which holds while an axis has a letter. A rate of 40 gives 25 ms.
Clock::duration PeriodOf(double rate) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

}  // namespace

// The clamp matters at one end: -32768 / 32767 lies just beyond -1.
double StickSteering::Deflection(int raw) { return std::clamp(raw / 32767.0, -1.0, 1.0); }

double StickSteering::Rescaled(double deflection, double deadZone) {
    const double d = std::min(std::fabs(deflection), 1.0);
    if (d <= deadZone || deadZone >= 1.0) return 0.0;
    // With a dead zone of 0.2, a deflection of 0.6 gives 0.4 / 0.8 = 0.5.
    return (d - deadZone) / (1.0 - deadZone);
}

double StickSteering::Rate(double s, double curve, bool precision) {
    if (s <= 0) return 0;
    // For s = 0.5 and a curve of 2 this is 2 + 38 * 0.25 = 11.5 pushes a second, or 2.3 with
    // precision.
    const double rate = kSlowest + (kFastest - kSlowest) * std::pow(std::min(s, 1.0), curve);
    return precision ? rate / kPrecisionDivisor : rate;
}

void StickSteering::setSettings(const GamepadSettings& settings, Clock::time_point now) {
    m_settings = settings;
    follow(0, now);
    follow(1, now);
}

void StickSteering::axis(PadAxis axis, int raw, Clock::time_point now) {
    if (axis != PadAxis::LeftX && axis != PadAxis::LeftY) return;
    const int i = axis == PadAxis::LeftX ? 0 : 1;
    m_axes[i].raw = raw;
    follow(i, now);
}

void StickSteering::button(PadButton button, bool down, Clock::time_point now) {
    // No return here: the precision button may also be a D-pad direction, which the switch below
    // still has to record.
    if (m_settings.precision && button == *m_settings.precision) {
        m_precisionHeld = down;
        follow(0, now);
        follow(1, now);
    }
    switch (button) {
        case PadButton::DpadLeft: m_axes[0].dpadLow = down; break;
        case PadButton::DpadRight: m_axes[0].dpadHigh = down; break;
        case PadButton::DpadUp: m_axes[1].dpadLow = down; break;
        case PadButton::DpadDown: m_axes[1].dpadHigh = down; break;
        default: return;
    }
    follow(button == PadButton::DpadLeft || button == PadButton::DpadRight ? 0 : 1, now);
}

void StickSteering::release() {
    for (Axis& a : m_axes) a = Axis{};
    m_precisionHeld = false;
}

// The axis's letter and rate as the stick and the D-pad stand now, and when
// its next letter is due.
void StickSteering::follow(int i, Clock::time_point now) {
    Axis& a = m_axes[i];
    double d = StickSteering::Deflection(a.raw);
    if (i == 0 ? m_settings.invertX : m_settings.invertY) d = -d;
    // The D-pad overrides the stick and, coming after the inversion, is never inverted. Opposite
    // directions held together cancel out and leave the stick in charge.
    if (a.dpadLow != a.dpadHigh) d = a.dpadLow ? -1.0 : 1.0;
    const double s = Rescaled(d, m_settings.deadZone);
    const char letter = s <= 0 ? 0 : i == 0 ? (d > 0 ? 'R' : 'F') : (d < 0 ? 'H' : 'L');
    a.rate = Rate(s, m_settings.curve, m_precisionHeld);
    // A new letter drops the old cadence and is due at once; no letter leaves due empty, which
    // stops the axis.
    if (letter != a.letter) {
        a.letter = letter;
        a.sent.reset();
        a.due.reset();
        if (letter) a.due = now;
        return;
    }
    // Counted from the last letter: going from 2 to 40 a second moves the next one from 500 ms to
    // 25 ms after it. A first letter not yet taken has no sent time and stays due as it was.
    if (letter && a.sent) a.due = *a.sent + PeriodOf(a.rate);
}

std::optional<char> StickSteering::take(Clock::time_point now) {
    int pick = -1;
    for (int i = 0; i < 2; ++i)
        if (m_axes[i].due && *m_axes[i].due <= now) {
            pick = i;
            break;  // horizontal first
        }
    if (pick < 0) return std::nullopt;
    Axis& a = m_axes[pick];
    const Clock::duration period = PeriodOf(a.rate);
    // Keeps the cadence when the loop was a little late; a loop that fell
    // behind by a whole period starts afresh rather than catching up.
    const Clock::time_point sent = now - *a.due < period ? *a.due : now;
    // With a period of 100 ms and a letter due at 1000, taking it at 1030 makes the next due at
    // 1100; taking it at 1150 makes it 1250.
    a.sent = sent;
    a.due = sent + period;
    return a.letter;
}

Clock::time_point StickSteering::nextDue() const {
    Clock::time_point next = Clock::time_point::max();
    for (const Axis& a : m_axes)
        if (a.due) next = std::min(next, *a.due);
    return next;
}

}  // namespace plat
