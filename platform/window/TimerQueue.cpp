/*
 * Keeps the running timers in one list and turns those that are due into WM_TIMER messages. No
 * tick is ever queued: a tick is simply a timer whose due time has passed when take() looks, so
 * periods missed meanwhile collapse into one message. set() starts or restarts a timer, and
 * nextDue() and wakeDue() tell the caller how long it may sleep.
 */
#include "platform/window/TimerQueue.h"

#include <algorithm>

namespace plat {

UINT_PTR TimerQueue::set(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc, Clock::time_point now) {
    // A fresh id on each call means a second call starts another thread timer instead of replacing
    // the first.
    if (!hwnd) id = m_nextThreadTimer++;
    // The platform raises periods below its floor to the floor.
    UINT period = std::max<UINT>(periodMs, 1);
    auto due = now + std::chrono::milliseconds(period);
    // A restarted timer keeps its place in the list, which settles ties in take().
    for (Timer& t : m_timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.period = period;
            t.proc = proc;
            t.due = due;
            return hwnd ? 1 : id;
        }
    }
    m_timers.push_back(Timer{hwnd, id, period, proc, due});
    return hwnd ? 1 : id;
}

std::size_t TimerQueue::countOf(HWND hwnd) const {
    return static_cast<std::size_t>(std::count_if(m_timers.begin(), m_timers.end(),
                                                  [&](const Timer& t) { return t.hwnd == hwnd; }));
}

bool TimerQueue::kill(HWND hwnd, UINT_PTR id) {
    auto it =
        std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == m_timers.end()) return false;
    m_timers.erase(it);
    return true;
}

void TimerQueue::forget(HWND hwnd) {
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   m_timers.end());
}

Clock::time_point TimerQueue::nextDue() const {
    Clock::time_point best = Clock::time_point::max();
    for (const Timer& t : m_timers) best = std::min(best, t.due);
    return best;
}

Clock::time_point TimerQueue::latest(const Timer& t) {
    if (t.period < kLaxPeriodMs) return t.due;
    // A period of 250 ms may tick up to 25 ms late.
    return t.due + std::chrono::milliseconds(t.period / kLaxShare);
}

// The latest due among the timers due no later than the first of their
// latest times: no timer goes past its latest time, and one waits only when
// another one comes due within that time.
Clock::time_point TimerQueue::wakeDue() const {
    Clock::time_point bound = Clock::time_point::max();
    // Say A is due at 1000 with a latest time of 1050. If B, a short timer, is due at 1040, the
    // bound is 1040 and both share that wake; if B is due at 1060, the bound is 1050 and the wake
    // is 1000.
    for (const Timer& t : m_timers) bound = std::min(bound, latest(t));
    Clock::time_point wake = Clock::time_point::min();
    for (const Timer& t : m_timers)
        if (t.due <= bound) wake = std::max(wake, t.due);
    // Without timers wake is still the minimum, which would end a wait at once.
    return m_timers.empty() ? Clock::time_point::max() : wake;
}

bool TimerQueue::take(MSG* out, const MessageFilter& filter, bool remove, Clock::time_point now) {
    if (!filter.acceptsMessage(WM_TIMER)) return false;
    Timer* best = nullptr;
    for (Timer& t : m_timers) {
        if (t.due > now || !filter.acceptsWindow(t.hwnd)) continue;
        // The strict comparison keeps the earlier list entry when two are due at the same time.
        if (!best || t.due < best->due) best = &t;
    }
    if (!best) return false;
    MSG m{};
    m.hwnd = best->hwnd;
    m.message = WM_TIMER;
    m.wParam = best->id;
    m.lParam = reinterpret_cast<LPARAM>(best->proc);
    // Counted from now, not from the old due time: a 100 ms timer due at 1000 but taken at 1250 is
    // next due at 1350.
    if (remove) best->due = now + std::chrono::milliseconds(best->period);
    *out = m;
    return true;
}

}  // namespace plat
