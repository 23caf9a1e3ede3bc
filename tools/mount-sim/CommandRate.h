// Commands per second over the last second, for the status line.
#pragma once

#include <chrono>
#include <deque>

namespace mountsim {

class CommandRate {
public:
    using Clock = std::chrono::steady_clock;

    void add(Clock::time_point at);
    // Commands taken in the second before `now`.
    unsigned perSecond(Clock::time_point now);

private:
    void expire(Clock::time_point now);
    // At most one second of commands: a few hundred at the fastest line.
    std::deque<Clock::time_point> m_times;
};

}  // namespace mountsim
