/*
 * Gives a test a pseudo-terminal in place of a serial line, child processes that own a terminal,
 * and a symlink that names the slave to open. Pty works on a non-blocking master, so its reads are
 * poll loops against a steady-clock end. A slave's number stays taken while a descriptor of it is
 * open, so held descriptors are set aside rather than closed early. The child-process helpers fork
 * and hear back through a pipe.
 */
#include "tests/support/PtySupport.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace testsupport {

// Close-on-exec, so that a program the test starts does not inherit the master and keep the line
// up after hangUp().
Pty::Pty() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    m_slave = ::ptsname(m_master);
}

namespace {

bool g_keepNumbers = false;

}  // namespace

void KeepPtyNumbersTaken() { g_keepNumbers = true; }

Pty::~Pty() {
    // A descriptor of the slave outlives the master, so that the number is
    // not handed to another pseudo-terminal while a program that names it
    // may still open it.
    if (g_keepNumbers && m_held < 0 && m_master >= 0)
        m_held = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Comes after the open above: once the master is closed, the slave's path opens nothing.
    hangUp();
    if (g_keepNumbers) {
        // Kept open until the process ends, on purpose.
        static std::vector<int>* kept = new std::vector<int>;
        kept->insert(kept->end(), m_oldHeld.begin(), m_oldHeld.end());
        if (m_held >= 0) kept->push_back(m_held);
        return;
    }
    for (int fd : m_oldHeld) ::close(fd);
    if (m_held >= 0) ::close(m_held);
}

void Pty::holdSlave() {
    if (m_held < 0) m_held = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_held < 0) throw std::runtime_error("cannot hold the slave");
}

// The old descriptor is set aside before the new open, so the number is not free in between, and
// the destructor still finds it if that open throws.
void Pty::reholdSlave() {
    if (m_held >= 0) m_oldHeld.push_back(m_held);
    m_held = -1;
    holdSlave();
}

void Pty::hangUp() {
    if (m_master >= 0) ::close(m_master);
    // Makes a second call, such as the destructor's after a test's own hangUp(), do nothing
    // instead of closing a number that may be in use again.
    m_master = -1;
}

// One write must take everything: the master does not block, so a full buffer gives a short count
// or an error, and both throw.
void Pty::send(const std::vector<std::uint8_t>& bytes) {
    if (::write(m_master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("writing the master failed");
}

std::vector<std::uint8_t> Pty::read(std::size_t n, std::chrono::milliseconds deadline) {
    std::vector<std::uint8_t> out;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{m_master, POLLIN, 0};
        // With no slave open the master reports a hangup; that is not an
        // end here, the slave may come.
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 20))) <= 0 || !(p.revents & POLLIN))
            continue;
        std::uint8_t buf[4096];
        // The cap leaves bytes beyond n for the next call: with n = 5000 and 4096 bytes already
        // in, at most 904 are asked for.
        ssize_t got = ::read(m_master, buf, std::min(sizeof buf, n - out.size()));
        if (got > 0) out.insert(out.end(), buf, buf + got);
    }
    return out;
}

std::string Pty::readFor(std::chrono::milliseconds window) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + window;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return got;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) == 1) {
            char buf[64];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
    }
}

// Takes one byte at a time, so that whatever follows the marker stays unread for the next call.
std::string Pty::readUpTo(char marker, std::chrono::milliseconds deadline) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return got + "<timeout>";
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) != 1) continue;
        char c;
        if (::read(m_master, &c, 1) != 1) continue;
        if (c == marker) return got;
        got.push_back(c);
    }
}

namespace {

// In the child: a session of its own whose controlling terminal is the
// slave (a session leader without one gets the first terminal it opens).
bool TakeAsControllingTerminal(const std::string& slave) {
    if (::setsid() < 0) return false;
    // No O_NOCTTY here, unlike Pty's own opens of the slave: this open is what attaches the
    // terminal to the new session.
    const int fd = ::open(slave.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0;
}

}  // namespace

SessionOn::SessionOn(const std::string& slave) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("no pipe");
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("no fork");
    if (m_pid == 0) {
        const char ok = TakeAsControllingTerminal(slave) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    // Blocks until the child reports, so the terminal is taken once the constructor returns. A
    // child that dies first closes the last write end, and read() answers 0.
    const bool told = ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    if (!told || ok != '1') throw std::runtime_error("the session did not take the terminal");
}

SessionOn::~SessionOn() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

std::string InChildProcess(const std::function<std::string()>& body) {
    int answer[2];
    if (::pipe(answer) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("no fork");
    if (child == 0) {
        const std::string text = body();
        (void)!::write(answer[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    // The pipe is drained before waitpid(): a child with more text than the pipe holds would block
    // in write() while the parent waited for it.
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(answer[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

std::string InSessionOn(const std::string& slave, const std::function<std::string()>& body) {
    return InChildProcess([&] { return TakeAsControllingTerminal(slave) ? body() : std::string("no-session"); });
}

CommLink::CommLink() : m_link(m_dir / "comm1") { ::setenv("PELMORA_COMM1", m_link.c_str(), 1); }

CommLink::~CommLink() { ::unsetenv("PELMORA_COMM1"); }

void CommLink::pointAt(const std::string& target) {
    // The link is made under a second name and renamed over the old one, so whoever opens the path
    // meanwhile does not find it missing.
    std::string tmp = m_link + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), m_link.c_str()) != 0)
        throw std::runtime_error("symlink failed");
}

}  // namespace testsupport
