// Posted messages and the quit flag: the one part of the window system that
// other threads reach, and the only one that is thread-safe. One lock of its
// own guards the posted queue, the quit flag, the set of live window handles
// posts are checked against, and the wake; it guards nothing else, and
// nothing else is read under it.
//
// Threads:
// - post(), postQuit(): any thread. They hold the lock for a push and a wake
//   and never wait for anything else.
// - addWindow(), removeWindow(): the UI thread, from the window tree, as a
//   handle comes into being (before its first message) and as it goes; so a
//   post from any thread sees exactly the windows the tree holds.
// - take(), clear(), setWake(): the UI thread.
//
// The wake: a post from a thread other than the UI thread calls the wake
// function, under the lock, so a loop asleep in the backend returns to take
// it. setWake() replaces the function under the same lock: once it returns,
// no post is still inside the old one, and what it wakes may be destroyed.
// The function must not block and must not call back into the queue.
//
// Failure: post() answers false, and queues nothing, for a handle that is no
// live window. A null handle is a thread message and is always accepted.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/WinTypes.h"
#include "platform/window/MessageFilter.h"

namespace plat {

class MessageQueue {
public:
    using Wake = std::function<void()>;
    enum class Taken { Nothing, Posted, Quit };

    // Any thread.
    bool post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void postQuit(int code);

    // UI thread. `uiThread` is the thread whose own posts need no wake (its
    // loop is not asleep while it posts); a default id wakes for every post.
    void setWake(Wake wake, std::thread::id uiThread);
    void addWindow(HWND hwnd);
    void removeWindow(HWND hwnd);
    // The oldest posted message the filter accepts, as posted (time 0, no
    // pt: the caller stamps them); failing that, WM_QUIT with its code when
    // quit was asked, whatever the filter. remove false leaves it in place.
    Taken take(MSG* out, const MessageFilter& filter, bool remove);
    // Drops the posted messages and the quit flag. The handle set stays: it
    // follows the tree.
    void clear();
    std::size_t pending() const;
    // A posted message or a quit waits, for any window.
    bool hasAny() const;

private:
    void wakeForPoster();  // with the lock held

    mutable std::mutex m_lock;
    std::deque<MSG> m_posted;
    std::set<HWND> m_windows;
    bool m_quit = false;
    int m_quitCode = 0;
    Wake m_wake;
    std::thread::id m_uiThread;
};

}  // namespace plat
