/*
 * Holds the offset between the source's stamps and the output timeline: a believable step is
 * placed through it, and a jump or missing stamp makes place() advance by one frame instead and
 * work the offset out anew.
 */
#include "platform/capture/ffmpeg/PictureClock.h"

#include <algorithm>
#include <cmath>

namespace plat {

void PictureClock::restart(double rate) {
    *this = PictureClock{};
    m_rate = rate > 0 && std::isfinite(rate) ? rate : 0;
}

double PictureClock::place(std::optional<double> stamp, Clock::time_point readAt) {
    if (stamp && !std::isfinite(*stamp)) stamp.reset();
    const double between = std::chrono::duration<double>(readAt - m_lastRead).count();
    m_lastRead = readAt;
    if (!m_any) {
        m_any = true;
        m_last = 0;
        m_lastStamp = stamp;
        if (stamp) m_offset = -*stamp;
        return m_last;
    }
    const double frame = m_rate > 0 ? 1.0 / m_rate : std::max(0.0, between);
    bool follow = !stamp || !m_lastStamp;
    if (!follow) {
        const double step = *stamp - *m_lastStamp;
        const bool likeAFrame = m_rate > 0 && std::fabs(step - frame) <= kJumpSeconds;
        const bool likeTheReads = std::fabs(step - between) <= kJumpSeconds;
        if (!likeAFrame && !likeTheReads) {
            follow = true;
            ++m_rebases;
        }
    }
    m_lastStamp = stamp;
    if (follow) {
        m_last += frame;
        // Later stamps carry on from here. At 25 pictures a second with the last time 2.00, a leap
        // to stamp 100.00 gives 2.04 and offset -97.96, so 100.04 lands at 2.08.
        if (stamp) m_offset = m_last - *stamp;
        return m_last;
    }
    m_last = *stamp + m_offset;
    return m_last;
}

}  // namespace plat
