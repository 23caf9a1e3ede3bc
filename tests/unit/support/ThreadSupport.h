// Helpers for tests in which other threads post and wake: a wake counter to
// sleep on, threads that post until stopped, and the race of four posting
// threads that the message queue must win alone and through the API.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/WinTypes.h"

namespace testsupport {

// Counts wakes; the test sleeps until enough have come.
class Wakes {
public:
    void wake() {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    // False when fewer than `count` came within ten seconds.
    bool waitFor(int count) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_changed.wait_for(g, std::chrono::seconds(10), [&] { return m_count >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

// Threads that call `post` until stopped, counting the posts it accepted.
// They post only while fewer than kBacklog posts wait to be taken (`backlog`
// tells how many), so a taker slowed down (valgrind runs one thread at a
// time) is not buried under a queue that grows without bound.
class Posters {
public:
    static constexpr std::size_t kBacklog = 64;

    Posters(int threads, std::function<std::size_t()> backlog, std::function<bool()> post)
        : m_backlog(std::move(backlog)), m_post(std::move(post)) {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                while (!m_stop) {
                    if (m_backlog() >= kBacklog)
                        std::this_thread::yield();
                    else if (m_post())
                        ++m_posted;
                }
            });
    }
    ~Posters() { stop(); }
    Posters(const Posters&) = delete;
    Posters& operator=(const Posters&) = delete;

    long posted() const { return m_posted; }
    // n at most kBacklog, unless the caller takes posts meanwhile.
    void waitUntilPosted(long n) const {
        while (m_posted < n) std::this_thread::yield();
    }
    void stop() {
        m_stop = true;
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
    }

private:
    std::function<std::size_t()> m_backlog;
    std::function<bool()> m_post;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_posted{0};
    std::vector<std::thread> m_threads;
};

// Four threads each post `each` messages to window a (wParam: the thread,
// lParam: its count); a fifth posts to window b until a post is refused; once
// all have stopped, quit is posted. The UI thread hands every message it takes
// to seen(), removes or destroys b when seen() says so (the first message
// for b) and then calls bGone(), and checks the outcome after the quit.
class PostingRace {
public:
    static constexpr int kThreads = 4;
    using Post = std::function<bool(HWND, UINT, WPARAM, LPARAM)>;

    PostingRace(Post post, std::function<void()> quit, HWND a, HWND b, UINT msg, int each)
        : m_a(a), m_b(b), m_each(each), m_next(kThreads, 0) {
        for (int t = 0; t < kThreads; ++t)
            m_posters.emplace_back([=] {
                for (int i = 0; i < m_each; ++i)
                    if (!post(m_a, msg, static_cast<WPARAM>(t), i)) ++m_refusedOnA;
            });
        m_doomed = std::thread([=] {
            // Bounded: a queue that never refuses fails the test instead of hanging it.
            for (int n = 0; n < 1000000; ++n) {
                const bool goneBefore = m_bGone;
                if (!post(m_b, msg, kThreads, 0)) {
                    m_bRefused = true;
                    return;
                }
                ++m_acceptedOnB;
                if (goneBefore) ++m_acceptedAfterGone;
                std::this_thread::yield();
            }
        });
        m_ender = std::thread([this, quit] {
            for (auto& p : m_posters) p.join();
            m_doomed.join();
            quit();
        });
    }
    ~PostingRace() {
        if (m_ender.joinable()) m_ender.join();
    }
    PostingRace(const PostingRace&) = delete;
    PostingRace& operator=(const PostingRace&) = delete;

    // A message the UI thread took. True for the first one to b: the moment
    // to remove b.
    bool seen(const MSG& m) {
        if (m.hwnd == m_b) return ++m_onB == 1;
        if (m.hwnd != m_a) return false;
        ++m_onA;
        if (m.lParam != m_next[m.wParam]) ++m_outOfOrder;
        m_next[m.wParam] = static_cast<int>(m.lParam) + 1;
        return false;
    }
    void bGone() { m_bGone = true; }

    void expectOutcome() {
        if (m_ender.joinable()) m_ender.join();
        EXPECT_EQ(m_refusedOnA, 0);
        EXPECT_EQ(m_onA, kThreads * m_each) << "every post to a live window arrives";
        EXPECT_EQ(m_outOfOrder, 0) << "each thread's posts keep their order";
        EXPECT_TRUE(m_bGone);
        EXPECT_TRUE(m_bRefused) << "posts to the window that went are refused";
        EXPECT_EQ(m_onB, m_acceptedOnB) << "every accepted post to b arrives, gone or not";
        EXPECT_EQ(m_acceptedAfterGone, 0) << "a post begun after b went was accepted";
    }

private:
    const HWND m_a, m_b;
    const int m_each;
    std::vector<int> m_next;
    int m_onA = 0, m_onB = 0, m_outOfOrder = 0;
    std::atomic<int> m_refusedOnA{0}, m_acceptedOnB{0}, m_acceptedAfterGone{0};
    std::atomic<bool> m_bGone{false}, m_bRefused{false};
    std::vector<std::thread> m_posters;
    std::thread m_doomed, m_ender;
};

}  // namespace testsupport
