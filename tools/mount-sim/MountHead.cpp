/*
 * Models the head as two clamped angles and a set of counters. A byte goes through apply(), which
 * looks it up with commandFor(), picks the axis and its limits, and lets moveWithin() work out the
 * new angle. The limits are fixed at construction and must already have passed validLimits(),
 * since std::clamp needs its lower bound not to exceed its upper one.
 */
#include "tools/mount-sim/MountHead.h"

#include <algorithm>
#include <cmath>

namespace mountsim {

MountHead::MountHead(const HeadLimits& limits)
    : m_limits(limits),
      m_pan(std::clamp(0.0, limits.panMin, limits.panMax)),
      m_tilt(std::clamp(0.0, limits.tiltMin, limits.tiltMax)) {}

bool MountHead::validLimits(const HeadLimits& l) {
    auto angle = [](double v) { return std::isfinite(v) && std::fabs(v) <= 360.0; };
    // The strict comparisons reject a range of zero width, so each axis has room to move.
    return std::isfinite(l.step) && l.step > 0.0 && angle(l.panMin) && angle(l.panMax) && angle(l.tiltMin) &&
           angle(l.tiltMax) && l.panMin < l.panMax && l.tiltMin < l.tiltMax;
}

bool MountHead::commandFor(std::uint8_t byte, HeadCommand* command) {
    switch (byte) {
        case 'R': *command = HeadCommand::PanRight; return true;
        case 'F': *command = HeadCommand::PanLeft; return true;
        case 'H': *command = HeadCommand::TiltUp; return true;
        case 'L': *command = HeadCommand::TiltDown; return true;
        default: return false;
    }
}

char MountHead::letterFor(HeadCommand command) {
    switch (command) {
        case HeadCommand::PanRight: return 'R';
        case HeadCommand::PanLeft: return 'F';
        case HeadCommand::TiltUp: return 'H';
        case HeadCommand::TiltDown: return 'L';
    }
    return '?';
}

const char* MountHead::nameFor(HeadCommand command) {
    switch (command) {
        case HeadCommand::PanRight: return "pan-right";
        case HeadCommand::PanLeft: return "pan-left";
        case HeadCommand::TiltUp: return "tilt-up";
        case HeadCommand::TiltDown: return "tilt-down";
    }
    return "?";
}

double MountHead::moveWithin(double position, double delta, double lo, double hi) {
    double next = std::clamp(position + delta, lo, hi);
    // Whole steps from a round start should stay round: 0.1 added thirty
    // times reads 3.0, not 3.0000000000000013.
    double snapped = std::round(next * 1e9) / 1e9;
    // Rounding to nine decimals can carry a value just past a limit that has more decimals, hence
    // the second clamp: with hi = 0.1234567896 the rounded value is 0.123456790.
    return std::clamp(snapped, lo, hi);
}

MountHead::Result MountHead::apply(std::uint8_t byte) {
    Result r;
    if (!commandFor(byte, &r.command)) {
        ++m_unknown;
        return r;
    }
    r.known = true;
    ++m_commands;
    // The enum value is the index, so a fifth HeadCommand would also need a larger m_perCommand.
    ++m_perCommand[static_cast<int>(r.command)];
    const double step = m_limits.step;
    double* axis = nullptr;
    double delta = 0.0, lo = 0.0, hi = 0.0;
    switch (r.command) {
        case HeadCommand::PanRight:
            axis = &m_pan;
            delta = step;
            lo = m_limits.panMin;
            hi = m_limits.panMax;
            break;
        case HeadCommand::PanLeft:
            axis = &m_pan;
            delta = -step;
            lo = m_limits.panMin;
            hi = m_limits.panMax;
            break;
        case HeadCommand::TiltUp:
            axis = &m_tilt;
            delta = step;
            lo = m_limits.tiltMin;
            hi = m_limits.tiltMax;
            break;
        case HeadCommand::TiltDown:
            axis = &m_tilt;
            delta = -step;
            lo = m_limits.tiltMin;
            hi = m_limits.tiltMax;
            break;
    }
    double next = moveWithin(*axis, delta, lo, hi);
    // A shortened step still counts as a move. With step 0.5 and a limit of 170, a head at 169.8
    // goes to 170 unblocked; the next PanRight leaves it at 170 and is blocked. The exact
    // comparison works because moveWithin() returns the limit itself.
    if (next == *axis) {
        r.blocked = true;
        ++m_blocked;
    }
    *axis = next;
    return r;
}

}  // namespace mountsim
