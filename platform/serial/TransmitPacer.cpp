/*
 * Keeps the line fed only slightly ahead of the wire and judges writes against what is already
 * waiting. admit() decides first; a taken write then goes to the line, reported through handed(),
 * or into the buffer through append(), which peek() and consume() later empty as room() allows.
 * Two things tie the calls together: m_lineFreeAt, the account that handed() moves forward, and
 * m_consumed, which numbers bytes so that marks still find their writes after the front has gone.
 * nextLook() turns this state into the time of the writer's next turn.
 */
#include "platform/serial/TransmitPacer.h"

#include <algorithm>

namespace plat {

namespace {

// A later burst joins one nobody has taken yet.
void Join(std::optional<Saturation>* into, const Saturation& later) {
    if (!*into) {
        *into = later;
        return;
    }
    (*into)->writes += later.writes;
    (*into)->bytes += later.bytes;
    (*into)->last = later.last;
}

}  // namespace

TransmitPacer::TransmitPacer(std::size_t capacity, Clock::duration characterTime, bool lineTells, Clock::time_point now)
    : m_capacity(capacity), m_charTime(characterTime), m_lineTells(lineTells), m_lineFreeAt(now) {}

std::size_t TransmitPacer::perishableBytes() const {
    // Rounded down to stay inside the bound: 1 ms a character gives 500. At 600 ms the quotient is
    // 0 and becomes 1, or no perishable write could pass.
    return static_cast<std::size_t>(std::max<long long>(1, kPerishableBound / m_charTime));
}

std::size_t TransmitPacer::leadBytes() const {
    // Rounded up: at 3 ms a character, 20 ms gives 7 bytes. The floor of two lets nextLook() wake
    // the writer while one byte is still on its way.
    const long long n =
        (std::chrono::duration_cast<Clock::duration>(kDriverLead) + m_charTime - Clock::duration(1)) / m_charTime;
    return static_cast<std::size_t>(std::max(2LL, n));
}

TransmitPacer::Clock::duration TransmitPacer::heldAfter() const {
    return std::max<Clock::duration>(kStallTime, m_charTime * 4);
}

std::chrono::milliseconds TransmitPacer::fullBufferTime() const {
    const auto line = m_charTime * static_cast<long long>(m_capacity);
    return std::chrono::ceil<std::chrono::milliseconds>(line) + std::chrono::milliseconds(20);
}

std::size_t TransmitPacer::accountInLine(Clock::time_point now) const {
    if (m_lineFreeAt <= now) return 0;
    return static_cast<std::size_t>((m_lineFreeAt - now + m_charTime - Clock::duration(1)) / m_charTime);
}

std::size_t TransmitPacer::inLine(Clock::time_point now) const {
    const std::size_t counted = accountInLine(now);
    // The line's word stands as last told, while the account shrinks with time; the larger still
    // shows bytes that a stopped line has not sent.
    return m_lineTells ? std::max(counted, m_lineSaid) : counted;
}

WriteResult TransmitPacer::admit(std::size_t size, WriteKind kind, Clock::time_point now, bool* burstOpened) {
    const bool fits = m_buffer.size() + size <= m_capacity;
    if (kind == WriteKind::Perishable) {
        // The write's own size counts too. With a bound of 500 bytes, 300 buffered and 190 in
        // line, 10 more are taken and 11 are dropped.
        if (m_buffer.size() + inLine(now) + size > perishableBytes() || !fits) {
            drop(size, now, burstOpened);
            return WriteResult::Dropped;
        }
        return WriteResult::Taken;
    }
    return fits ? WriteResult::Taken : WriteResult::Refused;
}

std::size_t TransmitPacer::room(Clock::time_point now) const {
    const std::size_t queued = inLine(now), lead = leadBytes();
    return queued >= lead ? 0 : lead - queued;
}

void TransmitPacer::handed(std::size_t n, Clock::time_point now) {
    // A busy line queues the bytes behind the rest, an idle one starts now: with the wire free at
    // 10 ms and 5 bytes of 1 ms, handing over at 4 ms gives 15, at 12 ms gives 17.
    m_lineFreeAt = std::max(m_lineFreeAt, now) + m_charTime * static_cast<Clock::rep>(n);
}

void TransmitPacer::append(const std::uint8_t* data, std::size_t size, WriteKind kind, Clock::time_point now) {
    // Must run before the insert, since the buffer's old size gives the number: 100 consumed and
    // 20 buffered start the mark at 120.
    if (kind == WriteKind::Perishable && size > 0) m_marks.push_back({m_consumed + m_buffer.size(), size, now});
    m_buffer.insert(m_buffer.end(), data, data + size);
}

std::size_t TransmitPacer::peek(std::uint8_t* out, std::size_t max) const {
    const std::size_t n = std::min(max, m_buffer.size());
    std::copy(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(n), out);
    return n;
}

// A mark starting exactly at the new m_consumed is kept, as none of its bytes has gone.
void TransmitPacer::consume(std::size_t n) {
    n = std::min(n, m_buffer.size());
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(n));
    m_consumed += n;
    // A write the line has begun leaves whole.
    while (!m_marks.empty() && m_marks.front().start < m_consumed) m_marks.pop_front();
}

template <class Picks>
std::size_t TransmitPacer::dropMarked(Picks picks, Clock::time_point now, bool* burstOpened) {
    std::size_t writes = 0, removed = 0;
    std::deque<Mark> kept;
    for (Mark m : m_marks) {
        // Earlier removals shift later writes: marks at 10 and 20, 5 bytes each, leave the second
        // at 15 once the first is out.
        m.start -= removed;
        if (!picks(m)) {
            kept.push_back(m);
            continue;
        }
        const auto at = m_buffer.begin() + static_cast<std::ptrdiff_t>(m.start - m_consumed);
        m_buffer.erase(at, at + static_cast<std::ptrdiff_t>(m.size));
        removed += m.size;
        ++writes;
        drop(m.size, now, burstOpened);
    }
    m_marks = std::move(kept);
    return writes;
}

std::size_t TransmitPacer::released(Clock::time_point now, bool* burstOpened) {
    if (!m_holding) return 0;
    m_holding = false;
    return dropMarked([&](const Mark& m) { return now - m.at > kPerishableBound; }, now, burstOpened);
}

// With 80 bytes at the last look and 30 dropped, an unchanged m_lastPending would make the
// remaining 50 look like progress and put off held().
std::size_t TransmitPacer::dropQueuedSteering(Clock::time_point now, bool* burstOpened) {
    const std::size_t writes = dropMarked([](const Mark&) { return true; }, now, burstOpened);
    // Bytes taken out are no progress: what is left is judged against what
    // of it waited at the last look.
    m_lastPending = std::min(m_lastPending, pending());
    return writes;
}

TransmitPacer::Loss TransmitPacer::lose(Clock::time_point now) {
    Loss l;
    l.buffered = m_buffer.size();
    const std::size_t counted = accountInLine(now);
    const std::size_t told = m_lineTells ? m_lineSaid : 0;
    l.inLine = std::max(counted, told);
    l.lineToldIt = m_lineTells && told >= counted;
    consume(m_buffer.size());
    m_marks.clear();
    return l;
}

void TransmitPacer::discard(Clock::time_point now) {
    consume(m_buffer.size());
    m_marks.clear();
    m_lineFreeAt = now;
    m_lineSaid = 0;
}

bool TransmitPacer::restartProgress(Clock::time_point now) {
    m_progressAt = now;
    m_lastPending = 0;
    const bool was = m_held;
    m_held = false;
    return was;
}

std::size_t TransmitPacer::pending() const {
    // What the line took counts as waiting only where it says it holds it:
    // a pseudo-terminal hands it on at once, or refuses it.
    return m_buffer.size() + (m_lineTells ? m_lineSaid : 0);
}

bool TransmitPacer::lookAtProgress(Clock::time_point now) {
    const std::size_t pending = this->pending();
    // Growth is no progress: 40 bytes at 0 ms and 55 at 100 ms, with nothing less seen between,
    // count as held at a stall time of 100 ms.
    if (pending == 0 || pending < m_lastPending || m_lastPending == 0) m_progressAt = now;
    m_lastPending = pending;
    const bool held = pending > 0 && now - m_progressAt >= heldAfter();
    if (held == m_held) return false;
    m_held = held;
    return true;
}

void TransmitPacer::drop(std::size_t size, Clock::time_point now, bool* burstOpened) {
    ++m_dropped;
    const bool opens = !m_burst;
    if (opens) m_burst = Saturation{0, 0, now, now};
    ++m_burst->writes;
    m_burst->bytes += size;
    m_burst->last = now;
    // Only ever set to true, so the caller clears it beforehand.
    if (opens && burstOpened) *burstOpened = true;
}

bool TransmitPacer::burstOver(Clock::time_point now) {
    if (!m_burst || now - m_burst->last < kBurstQuiet) return false;
    Join(&m_finishedBurst, *m_burst);
    m_burst.reset();
    return true;
}

std::optional<Saturation> TransmitPacer::takeSaturation(bool evenIfOpen) {
    std::optional<Saturation> out = std::move(m_finishedBurst);
    // A moved-from optional still holds a value, so without the reset the burst would be answered
    // again.
    m_finishedBurst.reset();
    if (evenIfOpen && m_burst) {
        Join(&out, *m_burst);
        m_burst.reset();
    }
    return out;
}

TransmitPacer::Look TransmitPacer::nextLook(Clock::time_point now, bool blocked, bool lineCarries) const {
    // Once the line has room for more of the buffer (by the account, or a
    // character time on where its word says more than the account); at once
    // when it refused (and, since a pseudo-terminal may not wake a writer
    // that waits for room, after a character time); when the burst ends;
    // while the line reports bytes, a character time on, so that its last
    // word stays fresh for the count of a loss; when what waits would count
    // as held.
    const auto charMs = std::chrono::ceil<std::chrono::milliseconds>(m_charTime);
    const auto step =
        std::clamp<std::chrono::milliseconds>(charMs, std::chrono::milliseconds(1), std::chrono::milliseconds(20));
    Look look;
    auto soonest = [&](Clock::time_point t) { look.at = look.at ? std::min(*look.at, t) : t; };
    if (!lineCarries) {
        if (m_burst) soonest(m_burst->last + kBurstQuiet);
        return look;
    }
    if (!m_buffer.empty()) {
        if (blocked) {
            look.forRoom = true;
            soonest(now + step);
        } else {
            // The time when room() becomes one byte: with a lead of 20, 1 ms a character and the
            // wire free at 50 ms, that is 31 ms, 19 bytes being left.
            const auto roomAt = m_lineFreeAt - m_charTime * static_cast<Clock::rep>(leadBytes() - 1);
            // The millisecond keeps the writer from spinning when that time has passed.
            soonest(std::max(roomAt, now + std::chrono::milliseconds(1)));
            if (m_lineTells && m_lineSaid > accountInLine(now)) soonest(now + step);
        }
    } else if (m_lineTells && m_lineSaid > 0) {
        soonest(now + step);
    }
    if (m_burst) soonest(m_burst->last + kBurstQuiet);
    if (m_lastPending > 0 && !m_held) soonest(m_progressAt + heldAfter());
    return look;
}

}  // namespace plat
