// A YUV4MPEG stream of one plain colour written into a FIFO by a thread of
// its own, for a capture driver to read through a lavfi movie source
// (lavfi:movie=<path>). The writer can pause (the stream stalls with the
// FIFO still open), resume, or cut the stream in the middle of a picture and
// close it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Y, Cb, Cr of a picture: red in BT.601 studio range by default.
struct Y4mColour {
    unsigned char y = 81, cb = 90, cr = 240;
};

class Y4mFeed {
public:
    static constexpr int kWidth = 640, kHeight = 480;
    using Colour = Y4mColour;

    // Makes the FIFO at path and starts writing into it.
    explicit Y4mFeed(std::string path, Colour colour = Colour{});
    ~Y4mFeed();
    Y4mFeed(const Y4mFeed&) = delete;
    Y4mFeed& operator=(const Y4mFeed&) = delete;
    bool ready() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }

    // The writer stops after the picture it is writing, keeping the FIFO
    // open: a reader waits for more.
    void pause();
    void resume();
    // The writer writes half a picture and closes the stream.
    void cut();
    // The producer has written its half picture and closed the stream.
    bool gone() const { return m_gone; }
    // Whole pictures written so far.
    long pictures() const { return m_pictures; }

private:
    void run();
    bool put(const std::string& bytes);

    std::string m_path;
    Colour m_colour;
    int m_fd = -1;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_paused = false;
    std::atomic<bool> m_cut{false}, m_quit{false}, m_gone{false};
    std::atomic<long> m_pictures{0};
    std::thread m_thread;
};

// A TCP listener on 127.0.0.1 that accepts every connection and never
// sends a byte: an IP camera that answers and then stays silent.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }
    // Connections accepted so far.
    int accepted() const { return m_accepted; }
    // Closes every connection accepted: a reader waiting on one sees it end.
    void hangUp();

private:
    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_quit{false};
    std::mutex m_lock;
    std::vector<int> m_conns;
    std::thread m_thread;
};

// The lavfi graph that reads a TCP stream at 127.0.0.1:port through a movie
// source (the colons escaped for the option and quoted for the graph).
std::string TcpMovieGraph(int port);

}  // namespace testsupport
