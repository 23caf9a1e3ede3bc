/*
 * Feeds a reader endless one-coloured video through a FIFO, and offers a TCP port that accepts
 * connections but sends nothing. Each runs a thread that waits in slices of at most 50 ms where it
 * polls, so that it notices m_quit and the destructor can join it. The feed can be paused,
 * resumed, or cut off in the middle of a picture.
 */
#include "tests/support/Y4mFeed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace testsupport {

Y4mFeed::Y4mFeed(std::string path, Colour colour) : m_path(std::move(path)), m_colour(colour) {
    if (::mkfifo(m_path.c_str(), 0600) != 0) return;
    // Read-write: neither the reader's open nor the writer's waits for the
    // other end.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd >= 0) m_thread = std::thread([this] { run(); });
}

Y4mFeed::~Y4mFeed() {
    m_quit = true;
    {
        // Taking the lock after m_quit is set means run() either sees the flag or is already
        // waiting, so the wake-up cannot fall in between.
        std::lock_guard<std::mutex> g(m_lock);
        m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
    ::unlink(m_path.c_str());
}

void Y4mFeed::pause() {
    std::lock_guard<std::mutex> g(m_lock);
    m_paused = true;
}

void Y4mFeed::resume() {
    std::lock_guard<std::mutex> g(m_lock);
    m_paused = false;
    m_wake.notify_all();
}

void Y4mFeed::cut() {
    // Set before resume(), so that a paused run() wakes to find it and sends no further whole
    // picture.
    m_cut = true;
    resume();
}

void Y4mFeed::run() {
    std::string frame = "FRAME\n";
    // 4:2:0 layout: a full luma plane, then two chroma planes of a quarter each, so W x H x 3/2
    // bytes follow the "FRAME" line.
    frame.append(kWidth * kHeight, static_cast<char>(m_colour.y));
    frame.append(kWidth * kHeight / 4, static_cast<char>(m_colour.cb));
    frame.append(kWidth * kHeight / 4, static_cast<char>(m_colour.cr));
    if (!put("YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) + " F25:1 Ip A1:1 C420jpeg\n"))
        return;
    while (!m_cut) {
        {
            std::unique_lock<std::mutex> g(m_lock);
            m_wake.wait(g, [this] { return !m_paused || m_quit; });
        }
        if (m_quit) return;
        if (m_cut) break;
        if (!put(frame)) return;
        ++m_pictures;
    }
    // Half a picture and then the close: the reader meets the end of the stream inside a frame.
    if (!put(frame.substr(0, frame.size() / 2))) return;
    ::close(m_fd);
    // Keeps the destructor from closing the descriptor a second time.
    m_fd = -1;
    m_gone = true;
}

bool Y4mFeed::put(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (m_quit) return false;
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The FIFO is full because the reader is slow or absent; wait for room, then look at
        // m_quit again.
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return true;
}

SilentListener::SilentListener() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return;
    }
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] {
        while (!m_quit) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::lock_guard<std::mutex> g(m_lock);
            m_conns.push_back(c);
            ++m_accepted;
        }
    });
}

SilentListener::~SilentListener() {
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
    // After the join, so that the thread cannot add a connection once the list has been closed.
    hangUp();
    if (m_listen >= 0) ::close(m_listen);
}

void SilentListener::hangUp() {
    std::lock_guard<std::mutex> g(m_lock);
    for (int c : m_conns) ::close(c);
    m_conns.clear();
}

// A colon separates filter options, so those in the URL are escaped: port 5000 ends the text with
// \:5000 and a quote.
std::string TcpMovieGraph(int port) { return "movie=filename='tcp\\://127.0.0.1\\:" + std::to_string(port) + "'"; }

}  // namespace testsupport
