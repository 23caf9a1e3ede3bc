// A network camera for the tests and the benchmarks, served by ffmpeg:
// MJPEG over HTTP from ffmpeg's own server (one client a run, as
// `-listen 1` serves), or H.264 over RTSP, ffmpeg publishing to
// tests/support/rtsp_relay.py, which serves the clients as a camera does
// (and can ask for credentials, or refuse TCP). Its pictures come from a
// lavfi graph, or from whatever other input ffmpeg is given (a FIFO of raw
// pictures, for one). Everything listens on 127.0.0.1 only.
//
// Thread: one at a time. The destructor ends every process it started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace testsupport {

class CameraServer {
public:
    enum class Kind { HttpMjpeg, RtspH264 };
    struct Options {
        Kind kind = Kind::HttpMjpeg;
        // ffmpeg's input, as its arguments; empty: the graph, read in real time.
        std::vector<std::string> input;
        std::string graph = "testsrc2=size=640x480:rate=30";
        std::string path = "/cam";
        // The relay's own arguments (--auth USER:PASSWORD, --refuse-tcp).
        std::vector<std::string> relayArgs;
    };

    explicit CameraServer(Options options);
    ~CameraServer();
    CameraServer(const CameraServer&) = delete;
    CameraServer& operator=(const CameraServer&) = delete;

    // Starts serving (again, after end()) on the same port; answers once a
    // client can connect and be served, false when that did not come
    // within ten seconds (the server's output is in log()).
    bool start();
    // The server stops in its tracks (SIGSTOP) and goes on (SIGCONT):
    // connections stay open, nothing is sent meanwhile.
    void stall();
    void goOn();
    // Every process of the server ends: its connections close, the port
    // refuses.
    void end();

    int port() const { return m_port; }
    // scheme://[credentials@]127.0.0.1:port<path>.
    std::string url(const std::string& credentials = "") const;
    // A URL of this server with another path.
    std::string urlWithPath(const std::string& path, const std::string& credentials = "") const;
    std::string log() const;
    // A port on 127.0.0.1 that nothing listens on now.
    static int FreePort();

private:
    bool listening() const;

    Options m_options;
    int m_port = 0;
    pid_t m_encoder = -1;
    pid_t m_relay = -1;
    TempDir m_dir{"pelmora-camera"};
};

}  // namespace testsupport
