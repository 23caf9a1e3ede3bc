/*
 * Starts and stops the window system's timers, which are kept in m_timers with the time each is
 * next due. Window and id together identify a timer.
 */
#include "platform/window/WindowSystem.h"

#include <algorithm>

namespace plat {

// ---- timers -------------------------------------------------------------------------

UINT_PTR WindowSystem::setTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc) {
    // A null window is allowed and means a thread timer; a handle that is no window is refused
    // with 0.
    if (hwnd && !find(hwnd)) return 0;
    if (!hwnd) id = m_nextTimerId++;
    // The platform raises periods below its floor to the floor.
    UINT period = std::max<UINT>(periodMs, 1);
    auto due = Clock::now() + std::chrono::milliseconds(period);
    // Restarting a timer replaces its period, procedure and due time and adds no second entry.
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

bool WindowSystem::killTimer(HWND hwnd, UINT_PTR id) {
    auto it = std::find_if(m_timers.begin(), m_timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == m_timers.end()) return false;
    m_timers.erase(it);
    return true;
}

}  // namespace plat
