/*
 * Refuses a window by reporting it through Tell, and makes pumpEvents a sleep on a condition
 * variable, with a flag that wake() sets under the mutex.
 */
#include "platform/display/NullBackend.h"

#include "platform/tell/Tell.h"

namespace plat {

bool NullBackend::createTopLevel(HWND, const TopLevelDesc& desc) {
    Tell(Part::display(), Severity::Error,
         "window \"" + desc.titleUtf8 + "\" refused: the platform is not started (no display)");
    return false;
}

void NullBackend::pumpEvents(Clock::time_point deadline, const std::function<void(const InputEvent&)>&) {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_woken && deadline > Clock::now()) {
        if (deadline == Clock::time_point::max())
            m_cv.wait(g, [&] { return m_woken; });
        else
            m_cv.wait_until(g, deadline, [&] { return m_woken; });
    }
    // Cleared on the way out, so a wake() that came before the wait still ends one pumpEvents, and
    // several wakes before it count as one.
    m_woken = false;
}

void NullBackend::wake() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_woken = true;
    }
    m_cv.notify_all();
}

}  // namespace plat
