/*
 * Prints a changing status without flooding the output. update() remembers each status it is
 * offered but calls show() only when the text differs from the one shown and the interval has
 * passed. message() writes in between and makes the next update redraw, and finish() brings out a
 * status that was still held back.
 */
#include "tools/mount-sim/StatusView.h"

namespace mountsim {

StatusView::StatusView(std::FILE* out, bool terminal)
    : m_out(out),
      m_terminal(terminal),
      m_interval(terminal ? Clock::duration(std::chrono::milliseconds(100))
                          : Clock::duration(std::chrono::seconds(1))) {}

void StatusView::update(const std::string& status, Clock::time_point now) {
    m_latest = status;
    if (status != m_shown && now - m_lastShown >= m_interval) show(status, now);
}

StatusView::Clock::time_point StatusView::nextDue() const { return m_lastShown + m_interval; }

void StatusView::show(const std::string& status, Clock::time_point now) {
    if (m_terminal) {
        std::fprintf(m_out, "\r%s\x1b[K", status.c_str());
        m_lineOpen = true;
    } else {
        std::fprintf(m_out, "%s\n", status.c_str());
    }
    std::fflush(m_out);
    m_shown = status;
    m_lastShown = now;
}

void StatusView::message(const std::string& text) {
    if (m_terminal && m_lineOpen) std::fputs("\r\x1b[K", m_out);
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
    m_lineOpen = false;
    // Redraw the status under the message at the next update.
    m_shown.clear();
    // Goes back to the clock's epoch, so the redraw need not wait out the interval since the last
    // showing.
    m_lastShown = {};
}

void StatusView::finish() {
    if (!m_latest.empty() && m_latest != m_shown) show(m_latest, Clock::now());
    if (m_terminal && m_lineOpen) std::fputs("\n", m_out);
    std::fflush(m_out);
    m_lineOpen = false;
}

}  // namespace mountsim
