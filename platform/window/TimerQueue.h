// Window timers, and thread timers (no window; the id is made here). A timer
// ticks as WM_TIMER once due; taking the tick makes it due again one period
// later. Starting a running timer (same window, same id) replaces it: new
// period, new procedure, and the next tick one period after the restart.
//
// Time comes in from the caller, so the order and replacement of ticks can be
// checked without waiting.
//
// UI thread only. Windows are not checked here: the caller refuses a timer
// for a handle that is no window and calls forget() when a window goes.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/display/Backend.h"
#include "platform/window/MessageFilter.h"

namespace plat {

class TimerQueue {
public:
    // Periods below 1 ms are raised to 1 ms. Answers 1 for a window timer,
    // the new id for a thread timer (hwnd null: `id` is ignored).
    UINT_PTR set(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc, Clock::time_point now);
    bool kill(HWND hwnd, UINT_PTR id);
    // Every timer of the window goes.
    void forget(HWND hwnd);
    // The due timer the filter accepts that has been due longest (the one
    // started first among equals), as WM_TIMER: hwnd, id in wParam, the
    // procedure in lParam. remove: the timer is due again one period after
    // `now`; otherwise nothing changes. Time and pt are the caller's to stamp.
    bool take(MSG* out, const MessageFilter& filter, bool remove, Clock::time_point now);
    // When the next timer is due; Clock::time_point::max() when none runs.
    Clock::time_point nextDue() const;
    // When a wait for the timers should end. A timer of kLaxPeriodMs or
    // more may tick up to a kLaxShare-th of its period late to share the
    // wake of another timer due in that time (a status look shares the
    // steering tick's wake instead of making one of its own); shorter ones,
    // and one that has nothing to share with, tick when due.
    // Clock::time_point::max() when none runs.
    Clock::time_point wakeDue() const;
    static constexpr UINT kLaxPeriodMs = 100;
    static constexpr UINT kLaxShare = 10;
    std::size_t count() const { return m_timers.size(); }
    // The timers of one window.
    std::size_t countOf(HWND hwnd) const;
    void clear() { m_timers.clear(); }

private:
    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        UINT period;
        TIMERPROC proc;
        Clock::time_point due;
    };

    // The latest a timer may tick.
    static Clock::time_point latest(const Timer& t);

    std::vector<Timer> m_timers;  // in order of first start
    UINT_PTR m_nextThreadTimer = 0x7FFF0000;
};

}  // namespace plat
