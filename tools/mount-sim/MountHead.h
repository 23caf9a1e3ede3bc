// The simulated pan/tilt head: which byte moves it where, by how much, and
// where its mechanics stop it. No I/O and no clock, so tests drive it
// directly.
#pragma once

#include <array>
#include <cstdint>

namespace mountsim {

enum class HeadCommand { PanRight, PanLeft, TiltUp, TiltDown };

struct HeadLimits {
    double step = 0.5;  // degrees per command, > 0
    double panMin = -170.0;
    double panMax = 170.0;
    double tiltMin = -30.0;
    double tiltMax = 90.0;
};

class MountHead {
public:
    struct Result {
        bool known = false;     // the byte is a head command
        HeadCommand command{};  // valid when known
        bool blocked = false;   // known, but a mechanical limit kept the head where it was
    };

    // `limits` must be valid (see validLimits); the head starts at 0/0, or
    // at the nearest limit when a range does not include 0.
    explicit MountHead(const HeadLimits& limits);

    // True when the step is positive and finite and each range is not
    // empty and lies within one turn either way (what the state file carries).
    static bool validLimits(const HeadLimits& limits);
    // "R", "F", "H" and "L"; every other byte is no command.
    static bool commandFor(std::uint8_t byte, HeadCommand* command);
    static char letterFor(HeadCommand command);
    static const char* nameFor(HeadCommand command);

    // Takes one byte off the line. Unknown bytes are counted and change
    // nothing else.
    Result apply(std::uint8_t byte);

    double pan() const { return m_pan; }
    double tilt() const { return m_tilt; }
    const HeadLimits& limits() const { return m_limits; }
    // Head commands taken, blocked ones included: the line delivered them.
    std::uint64_t commands() const { return m_commands; }
    std::uint64_t commandCount(HeadCommand command) const { return m_perCommand[static_cast<int>(command)]; }
    std::uint64_t blocked() const { return m_blocked; }
    std::uint64_t unknownBytes() const { return m_unknown; }

private:
    static double moveWithin(double position, double delta, double lo, double hi);

    HeadLimits m_limits;
    double m_pan = 0.0;
    double m_tilt = 0.0;
    std::uint64_t m_commands = 0;
    std::array<std::uint64_t, 4> m_perCommand{};
    std::uint64_t m_blocked = 0;
    std::uint64_t m_unknown = 0;
};

}  // namespace mountsim
