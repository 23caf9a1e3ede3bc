// Stop signals over POSIX sigaction and a self-pipe. Implements: catching
// SIGINT, SIGTERM and SIGHUP once each, recording the first stop (a signal's
// or one asked without a signal), and waking the UI thread through a watcher
// thread; ignoring SIGPIPE. Does not: block signals in threads,
// handle any other signal, or end anything itself.
#include "platform/signal/StopSignals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

namespace plat {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler: plain lock-free atomics only. g_status is the
// first stop's exit status; g_received its signal, when it was one.
std::atomic<int> g_status{0};
std::atomic<int> g_received{0};
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free atomic");

constexpr char kSignalled = 's';
constexpr char kStopWatch = 'q';

// Async-signal-safe: records the first stop and wakes the watcher.
void recordStop(int status, int sig) {
    const int savedErrno = errno;
    int none = 0;
    if (g_status.compare_exchange_strong(none, status) && sig != 0) g_received.store(sig);
    const int fd = g_writeEnd.load();
    // Non-blocking: with nobody reading, a full pipe drops the byte, and the
    // stop is recorded anyway.
    if (fd >= 0) {
        ssize_t n = write(fd, &kSignalled, 1);
        (void)n;
    }
    errno = savedErrno;
}

extern "C" void onStopSignal(int sig) { recordStop(StopSignals::exitStatus(sig), sig); }

// What each signal did before; restored when the watch ends.
struct sigaction g_previous[3];
bool g_caught[3] = {false, false, false};

bool installHandlers(std::string* error) {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    // SA_RESTART: a read or write interrupted by the signal goes on, so no
    // call elsewhere in the program sees a stray EINTR. SA_RESETHAND: the
    // second delivery of the same signal takes its default action.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 3; ++i) {
        const int s = kSignals[i];
        if (sigaction(s, nullptr, &g_previous[i]) != 0) {
            *error = std::string("cannot read the action of ") + strsignal(s) + ": " + strerror(errno);
            return false;
        }
        // A signal the starter chose to ignore (nohup ignores SIGHUP) stays
        // ignored.
        if (g_previous[i].sa_handler == SIG_IGN) continue;
        if (sigaction(s, &sa, nullptr) != 0) {
            *error = std::string("cannot catch ") + strsignal(s) + ": " + strerror(errno);
            return false;
        }
        g_caught[i] = true;
    }
    return true;
}

void restorePrevious() {
    for (int i = 0; i < 3; ++i) {
        if (g_caught[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
        g_caught[i] = false;
    }
}

int g_readEnd = -1;
// A watch is running: a second would share its pipe, and each watcher could
// take the other's stop byte.
bool g_watching = false;

}  // namespace

StopSignals::StopSignals(std::function<void()> wake) : m_wake(std::move(wake)) {
    if (g_watching) {
        m_error = "the stop signals are already caught by another watch";
        return;
    }
    if (g_readEnd < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            m_error = std::string("no pipe for stop signals: ") + strerror(errno);
            return;
        }
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        g_readEnd = fds[0];
        g_writeEnd.store(fds[1]);
    }
    if (!installHandlers(&m_error)) {
        restorePrevious();
        return;
    }
    try {
        m_watcher = std::thread([this] { watch(); });
    } catch (const std::system_error& e) {
        m_error = std::string("no thread for stop signals: ") + e.what();
        restorePrevious();
        return;
    }
    m_ok = true;
    g_watching = true;
    // A stop that came before the watcher ran still reaches the loop.
    if (g_status.load() != 0 && m_wake) m_wake();
}

StopSignals::~StopSignals() {
    if (!m_watcher.joinable()) return;
    restorePrevious();
    // Blocking write of the stop byte: the watcher reads until it sees it,
    // so it must arrive even when signal bytes fill the pipe.
    const int fd = g_writeEnd.load();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ssize_t n;
    do {
        n = write(fd, &kStopWatch, 1);
    } while (n < 0 && errno == EINTR);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_watcher.join();
    g_watching = false;
}

void StopSignals::watch() {
    for (;;) {
        char c = 0;
        const ssize_t n = read(g_readEnd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == kStopWatch) return;
        if (m_wake) m_wake();
    }
}

int StopSignals::received() { return g_received.load(); }

void StopSignals::requestStop(int status) { recordStop(status, 0); }

int StopSignals::requested() { return g_status.load(); }

void IgnoreBrokenPipes() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

void StopSignals::resetForTest() {
    g_status.store(0);
    g_received.store(0);
    if (g_readEnd >= 0) {
        // Drop bytes of earlier deliveries nobody read.
        const int flags = fcntl(g_readEnd, F_GETFL);
        fcntl(g_readEnd, F_SETFL, flags | O_NONBLOCK);
        char buf[64];
        while (read(g_readEnd, buf, sizeof buf) > 0) {
        }
        fcntl(g_readEnd, F_SETFL, flags);
    }
}

}  // namespace plat
