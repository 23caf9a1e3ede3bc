/*
 * Accepts loopback connections on a worker thread and passes them one by one to the test's
 * function, closing each before the next is taken. The constructor lets the kernel pick the port
 * and starts the thread only when listening works; otherwise the port stays 0. The destructor
 * waits for the thread, so a function that blocks has to watch stopping().
 */
#include "tests/support/FakeServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

FakeServer::FakeServer(std::function<void(int fd)> serve, int receiveBuffer) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Inherited by the accepted sockets; set before listen() so that the
    // window is small from the first segment.
    if (receiveBuffer > 0) ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this, serve = std::move(serve)] {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 50 ms timeout lets the loop notice m_stop while no client comes.
            if (::poll(&p, 1, 50) != 1) continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Counted before serving, so a test sees a connection that is still open.
            ++m_connections;
            serve(fd);
            ::close(fd);
        }
    });
}

FakeServer::~FakeServer() {
    m_stop = true;
    // Joined before the listening socket is closed, since the thread polls it until it ends.
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) ::close(m_listen);
}

std::vector<std::uint8_t> FakeServer::ReadFor(int fd, std::chrono::milliseconds window) {
    std::vector<std::uint8_t> out;
    const auto end = std::chrono::steady_clock::now() + window;
    for (;;) {
        // Worked out anew each round, so a peer that sends in drips cannot stretch the window.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
        std::uint8_t buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool FakeServer::WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into a false answer instead of a SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace testsupport
