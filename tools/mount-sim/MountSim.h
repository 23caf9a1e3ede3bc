// The simulator's run: serves one serial line with the head model, paced at
// the line's byte rate, publishes the head's state, shows and logs what
// arrives, and ends on SIGINT/SIGTERM/SIGHUP or, if so chosen, when the peer
// hangs up. Single-threaded: one poll loop, signals come in through a pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/capture/sim/MountStateFile.h"
#include "tools/mount-sim/ByteLog.h"
#include "tools/mount-sim/CommandRate.h"
#include "tools/mount-sim/LinePacer.h"
#include "tools/mount-sim/MountHead.h"
#include "tools/mount-sim/SerialLine.h"
#include "tools/mount-sim/SimOptions.h"
#include "tools/mount-sim/StatusView.h"

namespace mountsim {

class MountSim {
public:
    using Clock = std::chrono::steady_clock;

    explicit MountSim(const SimOptions& options);
    ~MountSim();
    MountSim(const MountSim&) = delete;
    MountSim& operator=(const MountSim&) = delete;

    // Runs until the end; the process's exit status: 0 after a clean end, 1
    // when the line, link, log or state file could not be set up.
    int run();

private:
    bool setUp();
    void loop();
    void takeByte(std::uint8_t byte, Clock::time_point now);
    void hungUp(Clock::time_point now);
    void publishIfDue(Clock::time_point now, bool force);
    void watchPeerSettings(Clock::time_point now);
    bool waitForSignal(Clock::time_point until, int lineFd, bool* lineReady);
    std::string statusText(Clock::time_point now);
    std::string summary() const;
    void event(const std::string& text, bool onScreen);
    double elapsed(Clock::time_point now) const;
    void tearDown();

    SimOptions m_options;
    MountHead m_head;
    LinePacer m_pacer;
    StatusView m_status;
    CommandRate m_rate;
    std::unique_ptr<SerialLine> m_line;
    std::unique_ptr<ByteLog> m_log;

    Clock::time_point m_start{};
    std::chrono::system_clock::time_point m_wallStart{};
    std::uint64_t m_bytes = 0;
    std::uint64_t m_hangups = 0;
    char m_lastCommand = 0;
    bool m_lineUp = true;
    int m_stopSignal = 0;
    bool m_endedByHangup = false;

    bool m_stateDirty = false;
    bool m_statePublished = false;
    bool m_stateFailing = false;
    std::uint64_t m_stateFailures = 0;
    Clock::time_point m_lastPublish{};

    std::string m_peerSettings;
    Clock::time_point m_lastSettingsCheck{};
};

}  // namespace mountsim
