/*
 * Runs ffmpeg as a child process that serves pictures on one loopback port, with a Python relay in
 * front of it for RTSP. The port is chosen at construction and kept, while start() ends any
 * earlier run, spawns the processes and waits until they are ready. Both process ids are -1 while
 * nothing runs, and stall(), goOn() and end() work through them. The children's error output goes
 * to files in m_dir, which log() joins and from which start() reads the relay's progress.
 */
#include "tests/support/CameraServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/Patience.h"
#include "tests/support/SourceFile.h"
#include "tests/support/Spawn.h"

namespace testsupport {

namespace {

// A file that cannot be opened gives an empty string, so a caller that polls a log before it
// exists simply tries again.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class Pred>
bool Within(std::chrono::seconds limit, Pred pred) {
    // The condition is tried before the clock is read, so one that already holds succeeds whatever
    // the limit.
    const auto end = std::chrono::steady_clock::now() + Patient(limit);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

CameraServer::CameraServer(Options options) : m_options(std::move(options)), m_port(FreePort()) {}

CameraServer::~CameraServer() { end(); }

// Binding to port 0 lets the kernel choose, and getsockname() tells which port it took. Closing
// the socket frees the port again, so nothing reserves it until the server binds. Answers 0 if a
// step fails.
int CameraServer::FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

std::string CameraServer::url(const std::string& credentials) const { return urlWithPath(m_options.path, credentials); }

std::string CameraServer::urlWithPath(const std::string& path, const std::string& credentials) const {
    const char* scheme = m_options.kind == Kind::HttpMjpeg ? "http" : "rtsp";
    return std::string(scheme) + "://" + (credentials.empty() ? "" : credentials + "@") +
           "127.0.0.1:" + std::to_string(m_port) + path;
}

std::string CameraServer::log() const { return FileText(m_dir / "encoder.log") + FileText(m_dir / "relay.log"); }

// Whether a socket listens on 127.0.0.1:port, as the kernel's table says:
// a connection to look would be the one client ffmpeg's server takes.
bool CameraServer::listening() const {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", m_port);
    std::istringstream table(FileText("/proc/net/tcp"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, here, there, state;
        fields >> slot >> here >> there >> state;
        // State 0A is TCP_LISTEN; connections on the same port have other states.
        if (here == local && state == "0A") return true;
    }
    return false;
}

bool CameraServer::start() {
    // Frees the port from an earlier run, so that start() can be called again.
    end();
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
    if (m_options.input.empty())
        args.insert(args.end(), {"-re", "-f", "lavfi", "-i", m_options.graph});
    else
        args.insert(args.end(), m_options.input.begin(), m_options.input.end());
    SpawnOptions o;
    o.searchPath = true;
    o.errPath = m_dir / "encoder.log";
    if (m_options.kind == Kind::HttpMjpeg) {
        // Each picture leaves as soon as it is made, as a camera's does (no
        // tail of it held back by Nagle's algorithm for the reader's ACK).
        args.insert(args.end(), {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p", "-flush_packets", "1",
                                 "-tcp_nodelay", "1", "-f", "mpjpeg", "-listen", "1", url()});
        m_encoder = Spawn(args, o);
        return m_encoder > 0 && Within(std::chrono::seconds(10), [&] { return listening(); });
    }
    SpawnOptions r;
    r.searchPath = true;
    r.errPath = m_dir / "relay.log";
    r.outToErr = true;
    std::vector<std::string> relay = {"python3", SourceFile("tests/support/rtsp_relay.py"), std::to_string(m_port)};
    relay.insert(relay.end(), m_options.relayArgs.begin(), m_options.relayArgs.end());
    // The relay goes first because ffmpeg publishes by connecting to it.
    m_relay = Spawn(relay, r);
    // The log must begin with "ready"; any output ahead of that word, errors included, keeps the
    // wait from succeeding.
    if (m_relay <= 0 || !Within(std::chrono::seconds(10), [&] { return FileText(r.errPath).find("ready") == 0; }))
        return false;
    // The pictures' own timestamps go out as they are: no picture repeated
    // or dropped to a constant rate.
    args.insert(args.end(), {"-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                             "zerolatency", "-g", "30", "-pix_fmt", "yuv420p", "-f", "rtsp", "-rtsp_transport", "tcp",
                             "rtsp://127.0.0.1:" + std::to_string(m_port) + m_options.path});
    m_encoder = Spawn(args, o);
    return m_encoder > 0 && Within(std::chrono::seconds(10), [&] {
               return FileText(r.errPath).find("publishing " + m_options.path) != std::string::npos;
           });
}

// Signals the process that holds the clients' connections: the relay for RTSP, ffmpeg itself for
// HTTP.
void CameraServer::stall() { ::kill(m_relay > 0 ? m_relay : m_encoder, SIGSTOP); }

void CameraServer::goOn() { ::kill(m_relay > 0 ? m_relay : m_encoder, SIGCONT); }

void CameraServer::end() {
    for (pid_t* p : {&m_encoder, &m_relay}) {
        // Skips what is not running, so end() may be called repeatedly, as start() and the
        // destructor both do.
        if (*p <= 0) continue;
        ::kill(*p, SIGCONT);
        // A process stopped by stall() would not act on a signal such as SIGTERM until continued,
        // hence the SIGCONT before this.
        EndProcess(*p);
        *p = -1;
    }
}

}  // namespace testsupport
