// The timer queue alone, on a clock the test moves: which tick comes first,
// what a restart does, and what a filter lets through.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/window/TimerQueue.h"

namespace {

using plat::Clock;
using plat::MessageFilter;
using plat::TimerQueue;
using std::chrono::milliseconds;

HWND handle(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

void Proc(HWND, UINT, UINT_PTR, DWORD) {}

// The ids of the ticks taken at each of these times, "-" for none.
std::vector<std::string> ticksAt(TimerQueue& q, Clock::time_point t0, const std::vector<int>& atMs,
                                 const MessageFilter& filter = {}) {
    std::vector<std::string> out;
    for (int ms : atMs) {
        MSG m{};
        out.push_back(q.take(&m, filter, true, t0 + milliseconds(ms)) ? std::to_string(m.wParam) : "-");
    }
    return out;
}

TEST(TimerQueue, TheLongestDueTickComesFirstAndEachIsDueAgainOnePeriodAfterItWasTaken) {
    TimerQueue q;
    const HWND w = handle(0x10000);
    const Clock::time_point t0{};
    q.set(w, 1, 30, nullptr, t0);  // due 30
    q.set(w, 2, 10, nullptr, t0);  // due 10
    q.set(w, 3, 10, nullptr, t0);  // due 10, started after 2
    EXPECT_EQ(q.nextDue(), t0 + milliseconds(10));
    // At 9 nothing is due. At 35 all three are; 2 and 3 have been due longest
    // (2 started first), then 1. Taken at 35, 2 and 3 are due again at 45.
    EXPECT_EQ(ticksAt(q, t0, {9, 35, 35, 35, 35, 44, 45, 45}),
              (std::vector<std::string>{"-", "2", "3", "1", "-", "-", "2", "3"}));
    MSG m{};
    ASSERT_TRUE(q.take(&m, {}, false, t0 + milliseconds(65)));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.wParam, 2u) << "2 has been due since 55, 1 only since 65";
    ASSERT_TRUE(q.take(&m, {}, false, t0 + milliseconds(65))) << "a look without removing leaves it due";
    EXPECT_EQ(m.wParam, 2u);
}

TEST(TimerQueue, ARestartReplacesTheTimerAndMovesItsTick) {
    TimerQueue q;
    const HWND w = handle(0x10000), other = handle(0x10004);
    const Clock::time_point t0{};
    EXPECT_EQ(q.set(w, 2, 200, nullptr, t0), 1u);
    EXPECT_EQ(q.set(w, 2, 200, &Proc, t0 + milliseconds(150)), 1u);  // the restart
    q.set(other, 2, 1000, nullptr, t0);
    EXPECT_EQ(q.count(), 2u) << "same window and id: one timer";
    EXPECT_EQ(ticksAt(q, t0, {200, 349}), (std::vector<std::string>{"-", "-"})) << "the first start's tick never comes";
    MSG m{};
    ASSERT_TRUE(q.take(&m, {}, true, t0 + milliseconds(350)));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&Proc)) << "the restart's procedure";

    EXPECT_TRUE(q.kill(w, 2));
    EXPECT_FALSE(q.kill(w, 2));
    q.set(w, 5, 0, nullptr, t0);
    EXPECT_TRUE(q.take(&m, {}, true, t0 + milliseconds(1))) << "a period of 0 runs at the 1 ms floor";
    q.forget(w);
    EXPECT_EQ(q.count(), 1u) << "only the forgotten window's timers go";
}

TEST(TimerQueue, ThreadTimersGetIdsOfTheirOwnAndFiltersSeeOnlyTheirWindows) {
    TimerQueue q;
    const HWND w = handle(0x10000), child = handle(0x10004), other = handle(0x10008);
    const Clock::time_point t0{};
    const UINT_PTR a = q.set(nullptr, 2, 10, &Proc, t0);
    const UINT_PTR b = q.set(nullptr, 2, 10, &Proc, t0);
    EXPECT_NE(a, b) << "the id asked for is not used";
    EXPECT_NE(a, 0u);
    q.set(child, 7, 10, nullptr, t0);
    q.set(other, 8, 5, nullptr, t0);
    MessageFilter family;
    family.window = w;
    family.family = {w, child};
    EXPECT_EQ(ticksAt(q, t0, {20, 20}, family), (std::vector<std::string>{"7", "-"}))
        << "the window's family only: no other window, no thread timer";
    MessageFilter noTimers;
    noTimers.min = WM_KEYDOWN;
    noTimers.max = WM_KEYUP;
    MSG m{};
    EXPECT_FALSE(q.take(&m, noTimers, true, t0 + milliseconds(20)));
    q.clear();
    EXPECT_EQ(q.nextDue(), Clock::time_point::max());
}

// When the loop's wait ends for timers started at 0 with these periods and
// then restarted (killed and set again, as the steering timer is) at these
// times: a long timer may wait a tenth of its period for another's tick.
TEST(TimerQueue, ALongTimerSharesTheWakeOfAnotherDueSoonAfterItAndNoOtherWaits) {
    struct Timer {
        UINT period;
        int restartMs;  // the timer is due period ms after this
    };
    struct Case {
        const char* what;
        std::vector<Timer> timers;
        int wakeMs;
    };
    const std::vector<Case> cases = {
        {"a long timer alone ticks when due", {{100, 0}}, 100},
        {"short timers alone tick when due", {{10, 0}, {25, 0}}, 10},
        {"a status look 3 ms before the steering tick shares its wake", {{100, -2}, {10, 91}}, 101},
        {"a tick exactly a tenth of the period later is shared", {{100, 0}, {10, 100}}, 110},
        {"a tick further off is not waited for", {{100, 0}, {10, 101}}, 100},
        {"a short timer never waits for a long one", {{10, 0}, {100, -88}}, 10},
        {"the first latest time bounds every wait", {{100, 0}, {200, -90}, {10, 105}}, 110},
    };
    for (const Case& c : cases) {
        TimerQueue q;
        const Clock::time_point t0{};
        UINT_PTR id = 1;
        for (const Timer& t : c.timers) q.set(handle(0x10000), id++, t.period, nullptr, t0 + milliseconds(t.restartMs));
        EXPECT_EQ(q.wakeDue(), t0 + milliseconds(c.wakeMs)) << c.what;
        MSG m{};
        EXPECT_TRUE(q.take(&m, {}, true, q.wakeDue())) << c.what << ": a tick is due at the wake";
    }
    EXPECT_EQ(TimerQueue().wakeDue(), Clock::time_point::max()) << "no timer: no wake";
}

}  // namespace
