// The message queue alone, with no window system around it: posts checked
// against its own handle set, the quit flag, filtered looks, and the wake,
// from other threads too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window/MessageQueue.h"

namespace {

using plat::MessageFilter;
using plat::MessageQueue;
using Taken = MessageQueue::Taken;

constexpr UINT WM_PING = WM_USER + 1;

// There is no window behind the number; the tests use such handles only as names to post to and
// compare.
HWND handle(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

MessageFilter any() { return MessageFilter{}; }

// A wake the test can wait on, as a backend's pump would.
class Alarm {
public:
    // Counting under the lock is what keeps a waiter from missing a ring: it either sees the new
    // count before it sleeps or is notified after.
    void ring() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            ++m_rings;
        }
        m_cv.notify_all();
    }
    // Waits for a ring past `seen`, at most `limit`.
    bool waitPast(int seen, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(m_lock);
        // The count, not the notification, decides. With seen at 4 and a ring that made it 5
        // before the call, this returns at once; a spurious wake-up goes back to sleep. False
        // means the limit passed with no new ring.
        return m_cv.wait_for(g, limit, [&] { return m_rings > seen; });
    }
    int rings() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_rings;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_rings = 0;
};

TEST(MessageQueue, APostIsTakenOnlyWhileItsWindowIsInTheSet) {
    MessageQueue q;
    const HWND w = handle(0x10000);
    EXPECT_FALSE(q.post(w, WM_PING, 1, 0)) << "a handle the tree never announced";
    q.addWindow(w);
    EXPECT_TRUE(q.post(w, WM_PING, 2, 0));
    q.removeWindow(w);
    EXPECT_FALSE(q.post(w, WM_PING, 3, 0)) << "a handle whose window is gone";
    EXPECT_TRUE(q.post(nullptr, WM_PING, 4, 0)) << "a thread message needs no window";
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
    // The quit is posted between the two messages, so taking b's first shows that its place in the
    // order of posting does not count.
    q.postQuit(7);
    q.post(b, WM_PING + 1, 2, 0);

    MessageFilter onlyB;
    onlyB.window = b;
    onlyB.family = {b};
    MSG m{};
    ASSERT_EQ(q.take(&m, onlyB, true), Taken::Posted);
    EXPECT_EQ(m.wParam, 2u) << "the filter skips a's message and leaves it in place";
    ASSERT_EQ(q.take(&m, onlyB, false), Taken::Quit) << "quit is not held back by a filter";
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    ASSERT_EQ(q.take(&m, any(), true), Taken::Posted) << "a peek at quit left the posted message first";
    EXPECT_EQ(m.wParam, 1u);

    MessageFilter range;
    // No message here has this number, so the look can only find the quit; it is left in place by
    // false and taken by the next call.
    range.min = range.max = WM_PING + 5;
    ASSERT_EQ(q.take(&m, range, false), Taken::Quit);
    ASSERT_EQ(q.take(&m, any(), true), Taken::Quit);
    EXPECT_EQ(q.take(&m, any(), true), Taken::Nothing) << "taking quit clears it";
    q.postQuit(1);
    q.clear();
    EXPECT_EQ(q.take(&m, any(), true), Taken::Nothing);
}

TEST(MessageQueue, OnlyOtherThreadsWakeAndNeverTheReplacedWake) {
    MessageQueue q;
    Alarm first, second;
    q.setWake([&] { first.ring(); }, std::this_thread::get_id());
    q.post(nullptr, WM_PING, 0, 0);
    q.postQuit(0);
    EXPECT_EQ(first.rings(), 0) << "the UI thread is not asleep while it posts";

    // The thread is joined before the count is read, so its ring is already in. The queue holds
    // messages by now, and each post still rings, not only the first into an empty queue.
    std::thread([&] { q.post(nullptr, WM_PING, 0, 0); }).join();
    std::thread([&] { q.postQuit(0); }).join();
    EXPECT_EQ(first.rings(), 2);

    q.setWake([&] { second.ring(); }, std::this_thread::get_id());
    std::thread([&] { q.post(nullptr, WM_PING, 0, 0); }).join();
    EXPECT_EQ(first.rings(), 2) << "the old wake is not called once replaced";
    EXPECT_EQ(second.rings(), 1);
}

// A backend is replaced while other threads post: once setWake returns, the
// old wake's owner may be destroyed, so no post may still be inside it.
TEST(MessageQueue, AReplacedWakeIsNeverEnteredAfterSetWakeReturns) {
    MessageQueue q;
    struct Target {
        std::atomic<int> calls{0};
        // Set only once install for the next target has returned, so a call that sees it set came
        // too late.
        std::atomic<bool> retired{false};
        std::atomic<int> lateCalls{0};
    };
    auto current = std::make_unique<Target>();
    auto install = [&](Target* t) {
        q.setWake(
            [t] {
                if (t->retired) ++t->lateCalls;
                ++t->calls;
            },
            std::this_thread::get_id());
    };
    install(current.get());
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i)
        posters.emplace_back([&] {
            while (!stop)
                if (q.post(nullptr, WM_PING, 0, 0)) ++posted;
        });
    while (posted < 100) std::this_thread::yield();
    // Replaced targets stay alive to the end, so a late call is counted instead of touching freed
    // memory.
    std::vector<std::unique_ptr<Target>> old;
    for (int i = 0; i < 300; ++i) {
        auto next = std::make_unique<Target>();
        install(next.get());
        current->retired = true;
        old.push_back(std::move(current));
        current = std::move(next);
        MSG m;
        // Keeps the queue from growing while the posters run; the bound of 50 keeps them from
        // holding this thread in the loop by refilling it.
        for (int k = 0; k < 50 && q.take(&m, any(), true) == Taken::Posted; ++k) {
        }
    }
    stop = true;
    for (auto& t : posters) t.join();
    int late = 0, calls = current->calls;
    for (const auto& t : old) {
        late += t->lateCalls;
        calls += t->calls;
    }
    EXPECT_EQ(late, 0) << "a post woke a wake after it was replaced";
    EXPECT_GT(calls, 0) << "the posters never woke anything";
}

// Four threads post to one window while a fifth posts to another that the
// UI thread removes on its first message; the UI thread takes until the quit
// that ends it, sleeping on the wake when nothing is there.
TEST(MessageQueue, PostsFromSeveralThreadsArriveInOrderAndStopAtTheRemovedWindow) {
    MessageQueue q;
    Alarm alarm;
    q.setWake([&] { alarm.ring(); }, std::this_thread::get_id());
    const HWND a = handle(0x10000), b = handle(0x10004);
    q.addWindow(a);
    q.addWindow(b);
    constexpr int kThreads = 4, kEach = 2000;
    std::atomic<int> refusedOnA{0};
    std::atomic<bool> bRemoved{false};
    std::atomic<int> acceptedOnB{0}, acceptedAfterRemoval{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            // wParam says which thread posted and lParam counts its posts from 0, which is what
            // the order check reads.
            for (int i = 0; i < kEach; ++i)
                if (!q.post(a, WM_PING, static_cast<WPARAM>(t), i)) ++refusedOnA;
        });
    std::thread doomed([&] {
        for (int n = 0; n < 1000000; ++n) {  // bounded: a queue that never refuses fails, not hangs
            // Read before the post: only a post begun after the removal must be refused. One that
            // overlaps it may still be accepted and is no error.
            const bool removedBefore = bRemoved;
            if (!q.post(b, WM_PING, kThreads, 0)) break;
            ++acceptedOnB;
            if (removedBefore) ++acceptedAfterRemoval;
            std::this_thread::yield();
        }
    });
    // Quit is posted only after each poster is done, so once the taker sees it, all accepted
    // messages have been taken.
    std::thread ender([&] {
        for (auto& p : posters) p.join();
        doomed.join();
        q.postQuit(0);
    });

    std::vector<int> next(kThreads, 0);
    int onA = 0, onB = 0, outOfOrder = 0;
    MSG m{};
    for (;;) {
        // Read before the take. A post that lands between an empty take and the wait raises the
        // count past seen, so the wait ends at once and the post is not slept through.
        const int seen = alarm.rings();
        const Taken t = q.take(&m, any(), true);
        if (t == Taken::Quit) break;
        if (t == Taken::Nothing) {
            ASSERT_TRUE(alarm.waitPast(seen, std::chrono::seconds(10))) << "a post did not wake the taker";
            continue;
        }
        if (m.hwnd == b) {
            ++onB;
            if (!bRemoved) {
                // Removal first, flag second: whoever reads the flag as true knows that b has
                // already left the set.
                q.removeWindow(b);
                bRemoved = true;
            }
            // Messages to b carry wParam 4, one past the end of next, so they must not reach the
            // check below.
            continue;
        }
        ++onA;
        // next holds the lParam due from each thread. If 3 is due and 5 comes, that is one error
        // and 6 is due next.
        if (m.lParam != next[m.wParam]) ++outOfOrder;
        next[m.wParam] = static_cast<int>(m.lParam) + 1;
    }
    ender.join();
    EXPECT_EQ(refusedOnA, 0);
    EXPECT_EQ(onA, kThreads * kEach) << "every post to a live window arrives";
    EXPECT_EQ(outOfOrder, 0) << "each thread's posts keep their order";
    EXPECT_TRUE(bRemoved);
    EXPECT_EQ(onB, acceptedOnB) << "every accepted post to b arrives, removed or not";
    EXPECT_EQ(acceptedAfterRemoval, 0) << "a post begun after b left the set was accepted";
}

}  // namespace
