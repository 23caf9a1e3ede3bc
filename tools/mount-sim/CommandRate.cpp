/*
 * Keeps the times of recent commands in a one-second window, so the window's size is the rate.
 */
#include "tools/mount-sim/CommandRate.h"

namespace mountsim {

void CommandRate::add(Clock::time_point at) {
    m_times.push_back(at);
    expire(at);
}

unsigned CommandRate::perSecond(Clock::time_point now) {
    expire(now);
    return static_cast<unsigned>(m_times.size());
}

// Times must be added in ascending order, since the scan stops at the first recent one.
void CommandRate::expire(Clock::time_point now) {
    while (!m_times.empty() && now - m_times.front() >= std::chrono::seconds(1)) m_times.pop_front();
}

}  // namespace mountsim
