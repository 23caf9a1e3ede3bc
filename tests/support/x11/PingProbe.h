// Asks a window whether its program's event loop is alive the way a window
// manager does: a _NET_WM_PING client message, answered by the program's
// toolkit from its event pump and sent back to the root window. The round
// trip is how long the program's UI thread went without looking at its
// events. A connection of its own, for a thread of its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct _XDisplay;

namespace e2e {

class PingProbe {
public:
    using Clock = std::chrono::steady_clock;

    explicit PingProbe(const std::string& display);
    ~PingProbe();
    PingProbe(const PingProbe&) = delete;
    PingProbe& operator=(const PingProbe&) = delete;
    bool ready() const { return m_dpy != nullptr; }

    // The round trip of one ping to the top-level window, or nothing when no
    // answer came within the timeout.
    std::optional<Clock::duration> ping(unsigned long window, std::chrono::milliseconds timeout);

private:
    _XDisplay* m_dpy = nullptr;
    unsigned long m_protocols = 0, m_ping = 0;
    long m_stamp = 0;
};

}  // namespace e2e
