// The simulator's live status on standard output. On a terminal one line is
// redrawn in place (carriage return, erase to end of line); elsewhere (a
// pipe, a file) a plain line is printed at most once a second and only when
// it changed, so a log of the output stays readable.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace mountsim {

class StatusView {
public:
    using Clock = std::chrono::steady_clock;

    StatusView(std::FILE* out, bool terminal);

    bool terminal() const { return m_terminal; }
    // Offers the current status; shows it when it is due.
    void update(const std::string& status, Clock::time_point now);
    // When the next update could show a changed status.
    Clock::time_point nextDue() const;
    // A line of its own (an event); the status line is redrawn after it.
    void message(const std::string& text);
    // Shows the last status and leaves the cursor on a fresh line.
    void finish();

private:
    void show(const std::string& status, Clock::time_point now);

    std::FILE* m_out;
    bool m_terminal;
    Clock::duration m_interval;
    std::string m_shown;
    std::string m_latest;
    bool m_lineOpen = false;
    Clock::time_point m_lastShown{};
};

}  // namespace mountsim
