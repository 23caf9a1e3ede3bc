/*
 * Passes messages from posting threads to the UI loop in arrival order, under one lock. Quit is a
 * flag, not a queued entry: take() turns it into WM_QUIT only when no posted message passes the
 * filter.
 */
#include "platform/window/MessageQueue.h"

namespace plat {

bool MessageQueue::post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    std::lock_guard<std::mutex> g(m_lock);
    // Checked under the same lock as the push, so the window cannot be removed in between.
    if (hwnd && m_windows.count(hwnd) == 0) return false;
    m_posted.push_back(m);
    wakeForPoster();
    return true;
}

void MessageQueue::postQuit(int code) {
    std::lock_guard<std::mutex> g(m_lock);
    // A second quit before the first is taken replaces its code, and one WM_QUIT comes out.
    m_quit = true;
    m_quitCode = code;
    wakeForPoster();
}

void MessageQueue::wakeForPoster() {
    if (m_wake && std::this_thread::get_id() != m_uiThread) m_wake();
}

void MessageQueue::setWake(Wake wake, std::thread::id uiThread) {
    std::lock_guard<std::mutex> g(m_lock);
    m_wake = std::move(wake);
    m_uiThread = uiThread;
}

void MessageQueue::addWindow(HWND hwnd) {
    std::lock_guard<std::mutex> g(m_lock);
    m_windows.insert(hwnd);
}

void MessageQueue::removeWindow(HWND hwnd) {
    std::lock_guard<std::mutex> g(m_lock);
    m_windows.erase(hwnd);
}

MessageQueue::Taken MessageQueue::take(MSG* out, const MessageFilter& filter, bool remove) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
        if (!filter.accepts(*it)) continue;
        *out = *it;
        if (remove) m_posted.erase(it);
        return Taken::Posted;
    }
    if (!m_quit) return Taken::Nothing;
    MSG q{};
    q.message = WM_QUIT;
    q.wParam = static_cast<WPARAM>(m_quitCode);
    *out = q;
    // A look that does not remove leaves the flag, so WM_QUIT is answered again until it is taken.
    if (remove) m_quit = false;
    return Taken::Quit;
}

void MessageQueue::clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_posted.clear();
    m_quit = false;
}

std::size_t MessageQueue::pending() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_posted.size();
}

bool MessageQueue::hasAny() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_quit || !m_posted.empty();
}

}  // namespace plat
