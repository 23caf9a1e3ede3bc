// Camera to screen: the time from making a picture to showing it, for the
// program and the players a user would compare it with, on the same stream
// from a local ffmpeg server (tests/support/CameraServer): MJPEG over HTTP
// and H.264 over RTSP, at 640 x 480 and 1280 x 720, 30 frames a second.
//
// The bench makes the pictures itself: grey frames, each with the time it
// was made (24 bits of milliseconds and an 8-bit check) as a grid of 8 x 4
// black and white blocks, written into a FIFO that ffmpeg encodes from
// (MJPEG, or H.264 with x264's ultrafast zerolatency preset, one key frame
// a second) and serves. It reads the blocks back from the screen in a tight
// loop (one XGetImage line through each row of blocks) and counts, for
// every new time that shows with its check right, now minus that time.
// Each player shows the picture in a 640 x 480 area (the program its
// preview, the others a window of that size), fitted with its aspect kept.
//
// Peers: ffplay -fflags nobuffer -flags low_delay -framedrop, and mpv
// --profile=low-latency (--vo=x11: the virtual screen has no GPU); every
// player takes RTSP over TCP. Rounds alternate the players, their order
// turning; each run skips its first 2 s. Prints each run's median and 95th
// percentile, then over the rounds the medians and spread. Targets: the
// program's median no higher than the better peer's, and its 95th
// percentile within one frame (33.3 ms) of its median.
//
//   scripts/with-xvfb build/bench/latency [rounds] [seconds]
#include "Median.h"
#include "X11Bench.h"
#include "tests/support/CameraServer.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::CameraServer;

const Clock::time_point kEpoch = Clock::now();

std::uint32_t nowMs() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - kEpoch).count());
}

constexpr int kCols = 8, kRows = 4;

std::uint32_t withCheck(std::uint32_t ms) {
    const std::uint32_t v = ms & 0xFFFFFF;
    const std::uint32_t check = ((v & 0xFF) + ((v >> 8) & 0xFF) * 3 + ((v >> 16) & 0xFF) * 7) & 0xFF;
    return v << 8 | (check ^ 0xA5);
}

// Where the blocks are in a w x h picture: a block is w/16 square, the grid
// one block in from the top-left corner.
struct Layout {
    int w, h, block;
    explicit Layout(int width, int height) : w(width), h(height), block(width / 16) {}
};

void drawCode(std::vector<std::uint8_t>& frame, const Layout& l, std::uint32_t word) {
    std::fill(frame.begin(), frame.end(), 128);
    for (int i = 0; i < kCols * kRows; ++i) {
        const std::uint8_t v = (word >> (31 - i)) & 1 ? 255 : 0;
        const int bx = (1 + i % kCols) * l.block, by = (1 + i / kCols) * l.block;
        for (int y = by; y < by + l.block; ++y) std::fill_n(frame.begin() + y * l.w + bx, l.block, v);
    }
}

// Writes pictures into the FIFO 30 times a second, each stamped as it is
// made; a writer held up (nobody reads yet) goes on from now, not behind.
class Maker {
public:
    Maker(std::string fifo, Layout l) : m_fifo(std::move(fifo)), m_layout(l), m_thread([this] { run(); }) {}
    ~Maker() {
        m_quit = true;
        // A writer still waiting for its reader is let go.
        const int fd = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK);
        m_thread.join();
        if (fd >= 0) ::close(fd);
    }

private:
    void run() {
        const int fd = ::open(m_fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(m_layout.w) * m_layout.h);
        auto next = Clock::now();
        while (!m_quit) {
            drawCode(frame, m_layout, withCheck(nowMs()));
            std::size_t done = 0;
            while (done < frame.size() && !m_quit) {
                const ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            if (done < frame.size()) break;
            next += std::chrono::microseconds(33333);
            if (next < Clock::now()) next = Clock::now();
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }

    std::string m_fifo;
    Layout m_layout;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// The time the screen shows in the picture at (px, py), pw wide; false when
// the blocks do not read as a time with its check (torn, or not there).
bool readCode(Display* d, const Layout& l, int px, int py, int pw, std::uint32_t* ms) {
    const double scale = static_cast<double>(pw) / l.w;
    std::uint32_t word = 0;
    for (int r = 0; r < kRows; ++r) {
        const int y = py + static_cast<int>((1 + r + 0.5) * l.block * scale);
        const int x0 = px + static_cast<int>(l.block * scale);
        const int width = static_cast<int>(kCols * l.block * scale);
        XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
        if (!img) return false;
        for (int c = 0; c < kCols; ++c) {
            const int x = static_cast<int>((c + 0.5) * l.block * scale);
            const unsigned long p = XGetPixel(img, x, 0);
            const int luma = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
            word = word << 1 | (luma > 128 ? 1u : 0u);
        }
        XDestroyImage(img);
    }
    if (withCheck(word >> 8) != word) return false;
    *ms = word >> 8;
    return true;
}

struct Run {
    double median = -1, p95 = -1;
    std::size_t samples = 0;
};

enum class Player { Pelmora, Ffplay, Mpv };
const char* nameOf(Player p) { return p == Player::Pelmora ? "pelmora" : p == Player::Ffplay ? "ffplay" : "mpv"; }

Run measure(Display* d, const std::string& program, Player player, CameraServer::Kind kind, Layout l, double seconds,
            const std::string& dir) {
    Run run;
    const std::string fifo = dir + "/frames";
    std::filesystem::remove(fifo);
    if (::mkfifo(fifo.c_str(), 0600) != 0) return run;
    Maker maker(fifo, l);
    CameraServer::Options o;
    o.kind = kind;
    o.input = {
        "-f",         "rawvideo", "-pix_fmt", "gray", "-video_size", std::to_string(l.w) + "x" + std::to_string(l.h),
        "-framerate", "30",       "-i",       fifo};
    CameraServer server(o);
    if (!server.start()) {
        std::fprintf(stderr, "latency: the server did not start: %s\n", server.log().c_str());
        return run;
    }
    std::vector<std::string> argv;
    std::vector<std::string> env;
    const char* title = "LatencyPeer";
    switch (player) {
        case Player::Pelmora:
            argv = {program};
            env = {"PELMORA_CAPTURE0=" + server.url()};
            title = "Pelmora";
            break;
        case Player::Ffplay:
            argv = {"ffplay", "-hide_banner", "-loglevel",     "quiet", "-fflags", "nobuffer",
                    "-flags", "low_delay",    "-framedrop",    "-an",   "-x",      "640",
                    "-y",     "480",          "-window_title", title};
            if (kind == CameraServer::Kind::RtspH264) argv.insert(argv.end(), {"-rtsp_transport", "tcp"});
            argv.push_back(server.url());
            break;
        case Player::Mpv:
            argv = {"mpv",
                    "--profile=low-latency",
                    "--no-audio",
                    "--vo=x11",
                    "--osd-level=0",
                    "--no-osc",
                    "--geometry=640x480",
                    "--title=" + std::string(title),
                    "--really-quiet",
                    "--rtsp-transport=tcp",
                    server.url()};
            break;
    }
    testsupport::SpawnOptions so;
    so.env = env;
    so.searchPath = true;
    so.errPath = dir + "/player.log";
    const pid_t pid = testsupport::Spawn(argv, so);
    int x = 0, y = 0, w = 0, h = 0;
    const auto giveUp = Clock::now() + std::chrono::seconds(15);
    while (!bench::findWindow(d, title, &x, &y, &w, &h) && Clock::now() < giveUp) usleep(2000);
    if (player == Player::Pelmora) w = 640, h = 480;
    // The picture fitted into the area, as each player fits it.
    int pw = w, ph = static_cast<int>(std::lround(w * static_cast<double>(l.h) / l.w));
    if (ph > h) ph = h, pw = static_cast<int>(std::lround(h * static_cast<double>(l.w) / l.h));
    const int px = x + (w - pw) / 2, py = y + (h - ph) / 2;
    std::vector<double> latencies;
    std::uint32_t last = 0, ms = 0;
    const auto warm = Clock::now() + std::chrono::seconds(2);
    const auto end = warm + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (pid > 0 && Clock::now() < end && Clock::now() < giveUp + std::chrono::seconds(60)) {
        if (!readCode(d, l, px, py, pw, &ms) || ms == last) continue;
        last = ms;
        const std::uint32_t seen = nowMs() & 0xFFFFFF;
        const double latency = static_cast<double>((seen - ms) & 0xFFFFFF);
        if (Clock::now() >= warm && latency < 5000) latencies.push_back(latency);
    }
    bench::endProgram(d, pid, SIGKILL, 100000);
    run.samples = latencies.size();
    if (run.samples >= 30) {
        run.median = bench::median(latencies);
        run.p95 = bench::percentile(latencies, 0.95);
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    if (rounds < 1 || seconds <= 0) return 2;
    // The picture maker writes into a FIFO whose reader an ended server leaves.
    ::signal(SIGPIPE, SIG_IGN);
    Display* d = bench::openBenchDisplay("latency");
    if (!d) return 1;
    const testsupport::TempDir folder("pelmora-bench-latency");
    const char* dir = folder.c_str();
    const std::string self = argv[0];
    const std::string program = self.substr(0, self.rfind('/') + 1) + "../pelmora";
    struct Stream {
        const char* name;
        CameraServer::Kind kind;
        int w, h;
    };
    const Stream streams[] = {{"MJPEG over HTTP", CameraServer::Kind::HttpMjpeg, 640, 480},
                              {"MJPEG over HTTP", CameraServer::Kind::HttpMjpeg, 1280, 720},
                              {"H.264 over RTSP", CameraServer::Kind::RtspH264, 640, 480},
                              {"H.264 over RTSP", CameraServer::Kind::RtspH264, 1280, 720}};
    const Player players[] = {Player::Pelmora, Player::Ffplay, Player::Mpv};
    int met = 0, targets = 0;
    for (const Stream& s : streams) {
        std::vector<double> medians[3], p95s[3], tails[3];
        for (int r = 0; r < rounds; ++r)
            for (int k = 0; k < 3; ++k) {
                const int i = (k + r) % 3;
                const Run run = measure(d, program, players[i], s.kind, Layout(s.w, s.h), seconds, dir);
                std::printf("%s %dx%d round %d: %s median %.1f ms, 95th %.1f ms (%zu pictures)\n", s.name, s.w, s.h,
                            r + 1, nameOf(players[i]), run.median, run.p95, run.samples);
                std::fflush(stdout);
                if (run.median < 0) continue;
                medians[i].push_back(run.median);
                p95s[i].push_back(run.p95);
                tails[i].push_back(run.p95 - run.median);
            }
        std::printf("%s %dx%d at 30 fps, %d rounds of %.0f s: median [lowest, highest]\n", s.name, s.w, s.h, rounds,
                    seconds);
        for (int i = 0; i < 3; ++i) {
            const bench::Spread m = bench::spread(medians[i]), p = bench::spread(p95s[i]);
            std::printf("  %-7s median %.1f ms [%.1f, %.1f], 95th percentile %.1f ms [%.1f, %.1f]\n",
                        nameOf(players[i]), m.median, m.low, m.high, p.median, p.low, p.high);
        }
        const double best = std::min(bench::median(medians[1]), bench::median(medians[2]));
        const double ours = bench::median(medians[0]);
        const double tail = bench::median(tails[0]);
        const bool fast = !medians[0].empty() && ours <= best, steady = !tails[0].empty() && tail <= 1000.0 / 30;
        met += fast + steady;
        targets += 2;
        std::printf("  target: pelmora's median <= the better peer's (%.1f ms): %s; its 95th within one frame of its "
                    "median (+%.1f ms <= 33.3): %s\n",
                    best, fast ? "met" : "NOT met", tail, steady ? "met" : "NOT met");
    }
    std::printf("%d of %d targets met\n", met, targets);
    XCloseDisplay(d);
    return 0;
}
