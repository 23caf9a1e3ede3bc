/*
 * Runs the simulator as one loop around ppoll. Each turn publishes a due state, checks the peer's
 * line settings, redraws the status, and then waits for a stop signal, a line byte or the next
 * deadline. A byte passes through the pacer, the head model, the rate counter, the log and the
 * state file, in that order. setUp() must succeed before loop() runs, and tearDown() publishes the
 * last position before it removes the file and the line.
 */
#include "tools/mount-sim/MountSim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace mountsim {

namespace {

using namespace std::chrono_literals;

// Shortest time between two writes of the state file; commands that arrive in between are merged
// into the next write.
constexpr auto kPublishInterval = 10ms;
constexpr auto kHangupPoll = 100ms;
constexpr auto kSettingsCheck = 500ms;

// Global because a signal handler gets no object pointer, so only one MountSim can run at a time
// in a process. -1 marks an end that is not open.
int g_signalPipe[2] = {-1, -1};

// Only passes the signal number on through the pipe, as write() may be called from a handler.
// errno is put back because the handler can interrupt code that is about to read it.
extern "C" void onStopSignal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &b, 1);
    errno = saved;
}

bool installSignals(std::string* error) {
    // Non-blocking at both ends: the handler can't hang on a full pipe, and the drain loop in
    // waitForSignal() ends when the pipe is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("cannot make the signal pipe: ") + std::strerror(errno);
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    // A status line to a closed pipe must not kill the head mid-run.
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

// The handlers go first, so that no later signal writes to a closed descriptor. Calling this twice
// does no harm, which matters because run() calls it after a failed setup and the destructor calls
// it again.
void restoreSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    for (int& fd : g_signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

// Nanosecond timeouts: a line slot is 4.17 ms, too fine for poll's
// milliseconds. Capped at a second so the status keeps up.
timespec pollTimeout(std::chrono::steady_clock::duration d) {
    using namespace std::chrono;
    d = std::clamp<steady_clock::duration>(d, steady_clock::duration::zero(), seconds(1));
    const auto ns = duration_cast<nanoseconds>(d).count();
    // A slot of 4.166667 ms becomes 0 s and 4166667 ns.
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

// 8N1 gives the pacer 1 + 8 + 0 + 1 = 10 bits per byte.
MountSim::MountSim(const SimOptions& options)
    : m_options(options),
      m_head(options.limits),
      m_pacer(options.baud, LinePacer::bitsPerByte(8, false, 1)),
      m_status(stdout, ::isatty(STDOUT_FILENO) == 1) {}

MountSim::~MountSim() { restoreSignals(); }

double MountSim::elapsed(Clock::time_point now) const { return std::chrono::duration<double>(now - m_start).count(); }

void MountSim::event(const std::string& text, bool onScreen) {
    const auto now = Clock::now();
    if (m_log) m_log->event(std::chrono::system_clock::now(), elapsed(now), text);
    if (onScreen) m_status.message("mount-sim: " + text);
}

// Each step runs only if those before it succeeded, so `error` holds the reason of the first
// failure. A failed link drops m_line, which also keeps the log from being opened.
bool MountSim::setUp() {
    std::string error;
    m_line = m_options.device.empty() ? SerialLine::openPty(m_options.baud, &error)
                                      : SerialLine::openDevice(m_options.device, m_options.baud, &error);
    if (m_line && !m_options.link.empty() && !m_line->makeLink(m_options.link, &error)) m_line.reset();
    if (m_line && !m_options.logPath.empty()) m_log = ByteLog::open(m_options.logPath, &error);
    if (!m_line || (!m_options.logPath.empty() && !m_log) || !installSignals(&error)) {
        std::fprintf(stderr, "mount-sim: %s\n", error.c_str());
        return false;
    }
    m_start = Clock::now();
    m_wallStart = std::chrono::system_clock::now();
    if (!m_options.statePath.empty()) {
        // A reader finds the starting position, with a command count of 0, before the first byte
        // arrives.
        const plat::MountState state{m_head.pan(), m_head.tilt(), 0};
        if (!plat::writeMountState(m_options.statePath, state)) {
            std::fprintf(stderr, "mount-sim: cannot write the state file %s: %s\n", m_options.statePath.c_str(),
                         std::strerror(errno));
            return false;
        }
        m_statePublished = true;
        m_lastPublish = m_start;
    }
    // The line was set to the expected settings when it was opened; a peer
    // that changed them since, even before this first look, is reported by
    // the first check.
    m_peerSettings = m_line->expectedSettings();
    const HeadLimits& l = m_options.limits;
    // The first line names the line alone, so a script can take the path.
    std::printf("mount-sim: line %s\n", m_line->path().c_str());
    std::printf("mount-sim: %s, %s, step %g deg, pan %g..%g, tilt %g..%g, on hangup %s%s%s\n",
                m_line->isPty() ? "pseudo-terminal" : "device", m_line->expectedSettings().c_str(), l.step, l.panMin,
                l.panMax, l.tiltMin, l.tiltMax, m_options.onHangup == HangupPolicy::Wait ? "wait" : "exit",
                m_options.link.empty() ? "" : (", link " + m_options.link).c_str(),
                m_options.statePath.empty() ? "" : (", state " + m_options.statePath).c_str());
    // Output to a pipe is buffered in blocks, so without the flush a script waiting for the path
    // would not see it yet.
    std::fflush(stdout);
    event("started on " + m_line->path() + " at " + m_line->expectedSettings(), false);
    return true;
}

int MountSim::run() {
    if (!setUp()) {
        // Dropping the line also takes away a link that setUp() had already made before a later
        // step failed.
        m_line.reset();
        restoreSignals();
        return 1;
    }
    loop();
    tearDown();
    return 0;
}

// True only when a stop signal has come in; a timeout, a ready line and a failed poll all return
// false. `lineFd` of -1 leaves the line out of the wait, and `lineReady` may then be null.
bool MountSim::waitForSignal(Clock::time_point until, int lineFd, bool* lineReady) {
    pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {lineFd, POLLIN, 0}};
    const nfds_t count = lineFd >= 0 ? 2 : 1;
    if (lineReady != nullptr) *lineReady = false;
    const timespec timeout = pollTimeout(until - Clock::now());
    int r = ::ppoll(fds, count, &timeout, nullptr);
    // A signal can interrupt ppoll itself. Its byte is then in the pipe, and the next wait finds
    // it there.
    if (r <= 0) return false;
    if (fds[0].revents & POLLIN) {
        // The pipe is emptied and the last number read wins: SIGINT followed by SIGTERM is
        // reported as SIGTERM.
        unsigned char sig = 0;
        while (::read(g_signalPipe[0], &sig, 1) == 1) m_stopSignal = sig;
        if (m_stopSignal != 0) return true;
    }
    // Any event counts, not just POLLIN, so that a hangup also reaches readByte(), which tells the
    // two apart.
    if (count == 2 && lineReady != nullptr && fds[1].revents != 0) *lineReady = true;
    return false;
}

void MountSim::loop() {
    for (;;) {
        const Clock::time_point now = Clock::now();
        publishIfDue(now, false);
        watchPeerSettings(now);
        m_status.update(statusText(now), now);

        // A terminal gets a fresh status ten times a second, other output once a second.
        Clock::time_point wake = now + (m_status.terminal() ? Clock::duration(100ms) : Clock::duration(1s));
        // Without this, a position left unpublished by the interval would stay in memory until the
        // next byte or status update.
        if (m_stateDirty) wake = std::min(wake, m_lastPublish + kPublishInterval);

        if (!m_lineUp) {
            if (m_options.onHangup == HangupPolicy::Exit) {
                m_endedByHangup = true;
                return;
            }
            // The line is left out of this wait: a descriptor that has hung up reports that at
            // once, and the loop would spin. peerBack() is asked every 100 ms at the latest
            // instead.
            if (waitForSignal(std::min(wake, now + kHangupPoll), -1, nullptr)) return;
            if (m_line->peerBack()) {
                m_lineUp = true;
                event("peer is back on " + m_line->path(), true);
            }
            continue;
        }
        // Until the slot is over only signals are watched. A waiting byte would make ppoll return
        // immediately, again and again.
        if (!m_pacer.ready(now)) {
            // The byte now on the wire has not arrived yet.
            if (waitForSignal(std::min(wake, m_pacer.readyAt()), -1, nullptr)) return;
            continue;
        }
        bool lineReady = false;
        if (waitForSignal(wake, m_line->fd(), &lineReady)) return;
        if (!lineReady) continue;
        std::uint8_t byte = 0;
        // The wait may have lasted up to a second, so the clock is read again. With the old `now`
        // the pacer could put the next slot in the past and let bytes through too fast.
        switch (m_line->readByte(&byte)) {
            case SerialLine::Read::Byte: takeByte(byte, Clock::now()); break;
            case SerialLine::Read::HungUp: hungUp(Clock::now()); break;
            case SerialLine::Read::Nothing: break;
        }
    }
}

// Unknown bytes use up a slot too, since they took their time on the wire. The log line is written
// after apply(), so it shows the position the byte led to.
void MountSim::takeByte(std::uint8_t byte, Clock::time_point now) {
    m_pacer.consumed(now);
    ++m_bytes;
    const MountHead::Result result = m_head.apply(byte);
    if (result.known) {
        m_rate.add(now);
        m_lastCommand = MountHead::letterFor(result.command);
        // Dirty only where there is a file to publish to: the loop wakes
        // for a dirty state.
        m_stateDirty = !m_options.statePath.empty();
    }
    if (m_log) m_log->byte(std::chrono::system_clock::now(), elapsed(now), byte, result, m_head);
    publishIfDue(now, false);
}

void MountSim::hungUp(Clock::time_point now) {
    // Only the flag changes here; the next turn of loop() ends the run or starts waiting for the
    // peer.
    m_lineUp = false;
    ++m_hangups;
    const bool wait = m_options.onHangup == HangupPolicy::Wait;
    event(std::string("peer hung up") + (wait ? "; waiting for it to come back" : "; ending"), true);
}

// After a write at 0 ms, bytes taken at 4.17 and 8.33 ms only leave the state dirty; the loop
// wakes at 10 ms and one write carries both. `force` skips the interval but not the dirty check.
void MountSim::publishIfDue(Clock::time_point now, bool force) {
    if (m_options.statePath.empty() || !m_stateDirty) return;
    if (!force && now - m_lastPublish < kPublishInterval) return;
    // Set before the write, so a failing file is also tried at most once per interval instead of
    // on every turn.
    m_lastPublish = now;
    const plat::MountState state{m_head.pan(), m_head.tilt(), m_head.commands()};
    if (plat::writeMountState(m_options.statePath, state)) {
        m_stateDirty = false;
        if (m_stateFailing) event("the state file is written again", true);
        m_stateFailing = false;
        return;
    }
    ++m_stateFailures;
    // Said once per run of failures; the next write retries a slot later.
    if (!m_stateFailing) {
        // Copied now because the output calls below may change errno.
        const std::string why = std::strerror(errno);
        std::fprintf(stderr, "mount-sim: cannot write the state file %s: %s\n", m_options.statePath.c_str(),
                     why.c_str());
        event("cannot write the state file: " + why, false);
    }
    m_stateFailing = true;
}

// Compares with the settings last seen, not with the expected ones, so each change is reported
// once, including a change back.
void MountSim::watchPeerSettings(Clock::time_point now) {
    if (!m_line->isPty() || !m_lineUp || now - m_lastSettingsCheck < kSettingsCheck) return;
    m_lastSettingsCheck = now;
    const std::string settings = m_line->settings();
    if (settings == m_peerSettings) return;
    m_peerSettings = settings;
    if (settings == m_line->expectedSettings())
        event("the peer set the line to " + settings, true);
    else
        event("the peer set the line to " + settings + ", not " + m_line->expectedSettings() +
                  ": a real head would read garbage",
              true);
}

std::string MountSim::statusText(Clock::time_point now) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "pan %+8.2f  tilt %+7.2f  last %c  %3u cmd/s  commands %" PRIu64 "  unknown %" PRIu64 "  line %s",
                  m_head.pan(), m_head.tilt(), m_lastCommand != 0 ? m_lastCommand : '-', m_rate.perSecond(now),
                  m_head.commands(), m_head.unknownBytes(), m_peerSettings.c_str());
    std::string text = buf;
    if (m_peerSettings != m_line->expectedSettings()) text += " (expected " + m_line->expectedSettings() + ")";
    if (!m_lineUp) text += m_options.onHangup == HangupPolicy::Wait ? "  [peer hung up, waiting]" : "  [peer hung up]";
    return text;
}

std::string MountSim::summary() const {
    char buf[512];
    const double secs = std::chrono::duration<double>(Clock::now() - m_start).count();
    std::snprintf(buf, sizeof buf,
                  "mount-sim: ended by %s | pan %+.2f tilt %+.2f | commands %" PRIu64 " (R %" PRIu64 " F %" PRIu64
                  " H %" PRIu64 " L %" PRIu64 "), %" PRIu64 " at a limit | unknown bytes %" PRIu64 " | %" PRIu64
                  " bytes in %.2f s | hangups %" PRIu64,
                  m_endedByHangup ? "the peer hanging up" : signalName(m_stopSignal), m_head.pan(), m_head.tilt(),
                  m_head.commands(), m_head.commandCount(HeadCommand::PanRight),
                  m_head.commandCount(HeadCommand::PanLeft), m_head.commandCount(HeadCommand::TiltUp),
                  m_head.commandCount(HeadCommand::TiltDown), m_head.blocked(), m_head.unknownBytes(), m_bytes, secs,
                  m_hangups);
    std::string text = buf;
    if (m_stateFailures != 0) text += " | state file write failures " + std::to_string(m_stateFailures);
    return text;
}

void MountSim::tearDown() {
    const Clock::time_point now = Clock::now();
    // The last position goes out before the file is taken away, for a reader
    // that samples it in between.
    publishIfDue(now, true);
    m_status.update(statusText(now), now);
    m_status.finish();
    const std::string text = summary();
    // The log line goes without the program name, so summary() must keep starting with exactly
    // this prefix.
    event(text.substr(std::strlen("mount-sim: ")), false);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    // The state file and the link exist exactly while the head does: a
    // camera that finds no file knows nobody is steering it.
    if (m_statePublished) ::unlink(m_options.statePath.c_str());
    // The line's destructor removes the link. The log is closed after the last event has been
    // written.
    m_line.reset();
    m_log.reset();
}

}  // namespace mountsim
