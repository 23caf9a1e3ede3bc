// A TCP server on 127.0.0.1 that plays a part for a test: it accepts one
// connection at a time and hands each to the test's function on a thread of
// its own (a server that answers with garbage, closes in the middle of a
// negotiation, or accepts and never reads).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FakeServer {
public:
    // serve(fd) runs for each connection accepted; the descriptor is closed
    // when it returns. receiveBuffer > 0 shrinks the accepted sockets'
    // receive buffer (a server that never reads fills up sooner).
    explicit FakeServer(std::function<void(int fd)> serve, int receiveBuffer = 0);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    std::uint16_t port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    // Whether the server is stopping: a serve() that waits should end.
    bool stopping() const { return m_stop.load(); }

    // For serve(): reads what comes within the window (less if the peer
    // closes); writes all of bytes.
    static std::vector<std::uint8_t> ReadFor(int fd, std::chrono::milliseconds window);
    static bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes);

private:
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

}  // namespace testsupport
