// The message queue alone, with no window system around it: posts checked
// against its own handle set, the quit flag, filtered looks, and the wake,
// from other threads too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/unit/support/ThreadSupport.h"
#include "platform/window/MessageQueue.h"

namespace {

using plat::MessageFilter;
using plat::MessageQueue;
using Taken = MessageQueue::Taken;
using testsupport::Wakes;

// Lies in the range above WM_USER that is left to programs, so neither it nor the small offsets
// added below can be mistaken for WM_QUIT.
constexpr UINT WM_PING = WM_USER + 1;

HWND handle(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

// The default filter, for looks that must not skip a message.
MessageFilter any() { return MessageFilter{}; }

TEST(MessageQueue, APostIsTakenOnlyWhileItsWindowIsInTheSet) {
    MessageQueue q;
    const HWND w = handle(0x10000);
    EXPECT_FALSE(q.post(w, WM_PING, 1, 0)) << "a handle the tree never announced";
    q.addWindow(w);
    EXPECT_TRUE(q.post(w, WM_PING, 2, 0));
    q.removeWindow(w);
    EXPECT_FALSE(q.post(w, WM_PING, 3, 0)) << "a handle whose window is gone";
    EXPECT_TRUE(q.post(nullptr, WM_PING, 4, 0)) << "a thread message needs no window";
    // Of the four posts only those with wParam 2 and 4 were accepted; removing the window did not
    // take back the first of them.
    EXPECT_EQ(q.pending(), 2u);

    MSG m{};
    ASSERT_EQ(q.take(&m, any(), true), Taken::Posted);
    EXPECT_EQ(m.hwnd, w) << "what was posted while the window lived stays posted";
    EXPECT_EQ(m.wParam, 2u);
    ASSERT_EQ(q.take(&m, any(), true), Taken::Posted);
    EXPECT_EQ(m.wParam, 4u);
    EXPECT_EQ(q.take(&m, any(), true), Taken::Nothing);
}

TEST(MessageQueue, QuitComesAfterEveryPostedMessageWhateverTheFilterAndIsTakenOnce) {
    MessageQueue q;
    const HWND a = handle(0x10000), b = handle(0x10004);
    q.addWindow(a);
    q.addWindow(b);
    q.post(a, WM_PING, 1, 0);
    q.postQuit(7);
    q.post(b, WM_PING + 1, 2, 0);

    MessageFilter onlyB;
    onlyB.window = b;
    onlyB.family = {b};
    MSG m{};
    ASSERT_EQ(q.take(&m, onlyB, true), Taken::Posted);
    EXPECT_EQ(m.wParam, 2u) << "the filter skips a's message and leaves it in place";
    // The false leaves the quit in the queue, so the unfiltered takes below can still show that
    // a's older message goes before it.
    ASSERT_EQ(q.take(&m, onlyB, false), Taken::Quit) << "quit is not held back by a filter";
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    ASSERT_EQ(q.take(&m, any(), true), Taken::Posted) << "a peek at quit left the posted message first";
    EXPECT_EQ(m.wParam, 1u);

    MessageFilter range;
    // A range of one message number that nothing here posts, and WM_QUIT is outside it too, yet
    // the quit is still handed out.
    range.min = range.max = WM_PING + 5;
    ASSERT_EQ(q.take(&m, range, false), Taken::Quit);
    ASSERT_EQ(q.take(&m, any(), true), Taken::Quit);
    EXPECT_EQ(q.take(&m, any(), true), Taken::Nothing) << "taking quit clears it";
    q.postQuit(1);
    // Clearing drops a pending quit as well as posted messages.
    q.clear();
    EXPECT_EQ(q.take(&m, any(), true), Taken::Nothing);
}

TEST(MessageQueue, OnlyOtherThreadsWakeAndNeverTheReplacedWake) {
    MessageQueue q;
    Wakes first, second;
    // The thread id names the thread whose own posts do not call the wake; here it is the test's
    // thread.
    q.setWake([&] { first.wake(); }, std::this_thread::get_id());
    q.post(nullptr, WM_PING, 0, 0);
    q.postQuit(0);
    EXPECT_EQ(first.count(), 0) << "the UI thread is not asleep while it posts";

    // Joining before the count is read means the wake has already run; the post and the quit each
    // add one, which makes 2.
    std::thread([&] { q.post(nullptr, WM_PING, 0, 0); }).join();
    std::thread([&] { q.postQuit(0); }).join();
    EXPECT_EQ(first.count(), 2);

    q.setWake([&] { second.wake(); }, std::this_thread::get_id());
    std::thread([&] { q.post(nullptr, WM_PING, 0, 0); }).join();
    EXPECT_EQ(first.count(), 2) << "the old wake is not called once replaced";
    EXPECT_EQ(second.count(), 1);
}

// A backend is replaced while other threads post: once setWake returns, the
// old wake's owner may be destroyed, so no post may still be inside it.
TEST(MessageQueue, AReplacedWakeIsNeverEnteredAfterSetWakeReturns) {
    MessageQueue q;
    // The fields are atomic because posting threads use them inside the wake while the test's
    // thread sets and reads them.
    struct Target {
        std::atomic<int> calls{0};
        std::atomic<bool> retired{false};
        std::atomic<int> lateCalls{0};
    };
    auto current = std::make_unique<Target>();
    // The wake keeps only a raw pointer, so the target must stay alive for as long as a post could
    // still call it.
    auto install = [&](Target* t) {
        q.setWake(
            [t] {
                // The flag is set only after the setWake that replaced this target has returned,
                // so finding it set here means a post was inside the old wake too late.
                if (t->retired) ++t->lateCalls;
                ++t->calls;
            },
            std::this_thread::get_id());
    };
    install(current.get());
    testsupport::Posters posters(
        3, [&] { return q.pending(); }, [&] { return q.post(nullptr, WM_PING, 0, 0); });
    posters.waitUntilPosted(1);
    std::vector<std::unique_ptr<Target>> old;
    for (int i = 0; i < 300; ++i) {
        auto next = std::make_unique<Target>();
        install(next.get());
        // Must follow install(): set earlier, the flag would count calls made while this target
        // was still the rightful wake.
        current->retired = true;
        // Old targets are kept to the end so that a late call is counted instead of touching freed
        // memory.
        old.push_back(std::move(current));
        current = std::move(next);
        MSG m;
        // The posters go on posting while this drains the queue, so the number of takes is
        // bounded; without the bound the loop might not end. The limit is tested first, so no
        // message is taken once it is reached.
        for (std::size_t k = 0; k < 2 * testsupport::Posters::kBacklog && q.take(&m, any(), true) == Taken::Posted;
             ++k) {
        }
    }
    posters.stop();
    // The last target is still in current and not in old, so its calls start the sum; it was never
    // retired and cannot have late ones.
    int late = 0, calls = current->calls;
    for (const auto& t : old) {
        late += t->lateCalls;
        calls += t->calls;
    }
    EXPECT_EQ(late, 0) << "a post woke a wake after it was replaced";
    // Without this check the test would also pass if no wake had ever been called.
    EXPECT_GT(calls, 0) << "the posters never woke anything";
}

// The race of four posting threads against the queue alone: the UI thread
// takes until the quit that ends it, sleeping on the wake when nothing is
// there, and removes b from the set on b's first message.
TEST(MessageQueue, PostsFromSeveralThreadsArriveInOrderAndStopAtTheRemovedWindow) {
    MessageQueue q;
    Wakes wakes;
    q.setWake([&] { wakes.wake(); }, std::this_thread::get_id());
    const HWND a = handle(0x10000), b = handle(0x10004);
    q.addWindow(a);
    q.addWindow(b);
    testsupport::PostingRace race([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) { return q.post(h, msg, wp, lp); },
                                  [&] { q.postQuit(0); }, a, b, WM_PING, 2000);
    MSG m{};
    for (;;) {
        // The count is read before the queue is looked at. If it is 5 and a post arrives just
        // after an empty take, it becomes 6 and waitFor(6) returns at once; read after the take,
        // it would already be 6 and the wait would be for a seventh wake that might not come.
        const int seen = wakes.count();
        const Taken t = q.take(&m, any(), true);
        // Quit is handed out only when no posted message is left, so leaving here skips none.
        if (t == Taken::Quit) break;
        if (t == Taken::Nothing) {
            // A wake may belong to a message that an earlier take already fetched; the loop then
            // finds nothing, reads the new count and waits again.
            ASSERT_TRUE(wakes.waitFor(seen + 1)) << "a post did not wake the taker";
            continue;
        }
        if (race.seen(m)) {
            // The window leaves the set before the race is told, so a post to b that starts after
            // bGone() is refused.
            q.removeWindow(b);
            race.bGone();
        }
    }
    race.expectOutcome();
}

}  // namespace
