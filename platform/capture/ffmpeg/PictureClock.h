// A source's picture timestamps turned into the time of each picture from
// the first one read, on a timeline that never jumps. A camera whose clock
// is set, a stream that wraps or is cut together, or a filter that shifts
// its stamps would otherwise have its pictures waited for (a stamp far
// ahead) or thinned away (a stamp far behind).
//
// A step from one stamp to the next is taken as it came while it is within
// kJumpSeconds of one frame (the source's frame time, when it tells its
// rate) or of the time that passed between the two reads: jitter, a slow
// camera, a gap the camera really had, a burst of pictures held up on the
// way. Any other step is a jump, either way, and re-bases the timeline: the
// picture comes one frame after the last (the time between the reads, when
// the rate is not told). So does a picture without a stamp.
//
// Pure: the read times are handed in. One thread at a time (a source's
// reader).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/ffmpeg/FfmpegTypes.h"

namespace plat {

// A picture's stamp in its stream's time base, in seconds: what
// PictureClock::place takes. None for a picture without a stamp.
inline std::optional<double> StampSeconds(std::int64_t pts, AVRational timeBase) {
    if (pts == AV_NOPTS_VALUE) return std::nullopt;
    return static_cast<double>(pts) * av_q2d(timeBase);
}

class PictureClock {
public:
    using Clock = std::chrono::steady_clock;
    // How far a step may stray from what was expected and be taken as it came.
    static constexpr double kJumpSeconds = 1.0;

    // The next picture is the first: its time is 0. rate: pictures a second
    // as the source says, 0 when it does not say.
    void restart(double rate);
    // The time of the next picture, in seconds: from its stamp in seconds
    // on the source's own clock (none when it has none), read at readAt.
    double place(std::optional<double> stamp, Clock::time_point readAt);
    // Re-basings since the last restart.
    std::uint64_t rebases() const { return m_rebases; }

private:
    double m_rate = 0;
    bool m_any = false;                 // a picture was placed since the restart
    double m_last = 0;                  // its time
    std::optional<double> m_lastStamp;  // its stamp, if it had one
    Clock::time_point m_lastRead{};     // when it was read
    double m_offset = 0;                // time = stamp + offset
    std::uint64_t m_rebases = 0;
};

}  // namespace plat
