// How fast a serial line delivers bytes, and when the next one may be taken.
// A byte of 8N1 is 10 bits on the wire (start, 8 data, stop), so at 2400
// bit/s one arrives every 4.1667 ms. The simulator reads one byte per slot,
// which leaves the rest in the writer's buffer, as a real line would.
#pragma once

#include <chrono>

namespace mountsim {

class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    // `bitsPerSecond` > 0; `bitsPerByte` is start + data + parity + stop.
    LinePacer(unsigned bitsPerSecond, unsigned bitsPerByte);

    static unsigned bitsPerByte(unsigned dataBits, bool parity, unsigned stopBits) {
        return 1 + dataBits + (parity ? 1 : 0) + stopBits;
    }

    Clock::duration slot() const { return m_slot; }
    // The earliest moment the next byte may be taken.
    Clock::time_point readyAt() const { return m_ready; }
    bool ready(Clock::time_point now) const { return now >= m_ready; }

    // A byte was taken at `now` (not before readyAt()). While the writer
    // keeps the line busy, slots follow each other back to back, so a late
    // wake-up does not slow the line below its rate; after an idle gap
    // longer than a slot the line starts afresh from `now`. Either way the
    // k-th byte of a burst is taken no earlier than k slots after the first.
    void consumed(Clock::time_point now);

private:
    Clock::duration m_slot;
    Clock::time_point m_ready{};
};

}  // namespace mountsim
