/*
 * Turns the bit rate into a byte slot and moves the ready time on as bytes are taken.
 */
#include "tools/mount-sim/LinePacer.h"

namespace mountsim {

LinePacer::LinePacer(unsigned bitsPerSecond, unsigned bitsPerByte)
    : m_slot(std::chrono::round<Clock::duration>(std::chrono::duration<double>(static_cast<double>(bitsPerByte) /
                                                                               static_cast<double>(bitsPerSecond)))) {}

void LinePacer::consumed(Clock::time_point now) {
    // At 2400 bit/s, a byte taken 3 ms late still counts from m_ready, so the delay is made up.
    Clock::time_point base = (now - m_ready > m_slot) ? now : m_ready;
    m_ready = base + m_slot;
}

}  // namespace mountsim
