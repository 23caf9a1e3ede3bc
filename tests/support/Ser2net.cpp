/*
 * Runs a ser2net process in front of a device and tells when it can be connected to. The
 * constructor picks a port, writes the configuration and calls start(), which polls the kernel's
 * socket tables until the port is listening. Port and configuration outlive kill(), so a later
 * start() serves the same URL again. A failed start throws nothing and shows only in ready() and
 * in start()'s answer.
 */
#include "tests/support/Ser2net.h"

#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/Spawn.h"

namespace testsupport {

// Binds to port 0, so the kernel picks a free one, and reads the choice back. The port is not
// reserved after the close; 0 means failure, which start() refuses.
std::uint16_t FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

bool ListensOn(std::uint16_t port) {
    // "sl local_address rem_address st ...": a local port in hex and st 0A
    // (LISTEN).
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string sl, local, remote, state;
            fields >> sl >> local >> remote >> state;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos || state != "0A") continue;
            // The table has the port in hex: "1F90" is 8080. Only port and state are compared, not
            // the address.
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) return true;
        }
    }
    return false;
}

namespace {

// Debian puts it in /usr/sbin, which a user's PATH may lack.
std::string Binary() {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (::access((std::string(dir) + "/ser2net").c_str(), X_OK) == 0) return std::string(dir) + "/ser2net";
    return {};
}

}  // namespace

bool Ser2net::Installed() { return !Binary().empty(); }

std::string Ser2net::Config(const std::string& device, Accepter accepter, std::uint16_t port,
                            const std::string& settings) {
    const std::string stack = accepter == Accepter::Rfc2217 ? "telnet(rfc2217),tcp" : "tcp";
    return "%YAML 1.1\n---\n"
           "connection: &line\n"
           "    accepter: " +
           stack + ",127.0.0.1," + std::to_string(port) +
           "\n"
           "    enable: on\n"
           "    connector: serialdev," +
           device + "," + settings + ",local\n";
}

Ser2net::Ser2net(const std::string& device, Accepter accepter, const std::string& settings) : m_accepter(accepter) {
    m_config = m_dir / "ser2net.yaml";
    m_port = FreeTcpPort();
    // The stream is a temporary, so the file is flushed and closed before start() has ser2net read
    // it.
    std::ofstream(m_config) << Config(device, accepter, m_port, settings);
    start();
}

Ser2net::~Ser2net() { kill(); }

std::string Ser2net::url() const {
    return (m_accepter == Accepter::Rfc2217 ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(m_port);
}

void Ser2net::kill() {
    if (m_pid <= 0) return;
    EndProcess(m_pid, SIGKILL, std::chrono::seconds(2));
    // Makes ready() false and a second kill() harmless.
    m_pid = -1;
}

bool Ser2net::start() {
    // A server still running would hold the port that the new one needs.
    kill();
    if (m_port == 0 || !Installed()) return false;
    SpawnOptions o;
    o.errPath = m_dir / "ser2net.log";
    o.outToErr = true;
    // -n: in the foreground; -u: no UUCP lock files.
    const pid_t pid = Spawn({Binary(), "-n", "-u", "-c", m_config, "-P", m_dir / "ser2net.pid"}, o);
    if (pid <= 0) return false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Having a pid does not mean it listens yet. The zero timeout only looks whether the process
    // has already ended, on a bad configuration for instance, which saves waiting out the five
    // seconds.
    while (!ListensOn(m_port)) {
        if (std::chrono::steady_clock::now() > giveUp || WaitExit(pid, std::chrono::milliseconds(0))) {
            EndProcess(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = pid;
    return true;
}

}  // namespace testsupport
