// How long a push of the mouse takes to become a byte on the serial line:
// a pointer move injected through XTest past the right threshold, timed until
// poll() on the pseudo-terminal's master reports the byte.
//
// Ours: the program itself (build/pelmora, started as the README says, its
// serial port 1 this pseudo-terminal's slave, its driver 0 a lavfi source so
// the preview runs as it does for the operator): each push goes from the
// steering centre 200 pixels to the right and sends "R"; the next tick puts
// the pointer back, and the next push waits for that.
// Peer: bench/steer_peer, a plain SDL program that writes one byte to the same
// slave for every pointer move it sees; each push moves the pointer by 20
// pixels over its window.
// Pushes come 1 to 8 ms after the previous one settled, as a hand's come at
// any moment of the tick period (right after a re-centring the program is
// still taking the warp's echo). One process at a time (the program holds
// the pointer), alternating in blocks. Prints median and 99th percentile of both and the ratio of the
// medians (target: at most 1.3).
// STEER_LATENCY_CAPTURE replaces the program's driver-0 setting (e.g. "none"
// to see what the preview costs).
//   scripts/with-xvfb build/bench/steer_latency [pushes, at least 500]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "Median.h"
#include "SpawnedProgram.h"
#include "X11Bench.h"

namespace {

using BenchClock = std::chrono::steady_clock;
constexpr int kWarmUp = 20;
constexpr int kBlocks = 2;

bool ByteWithin(int master, int ms) {
    pollfd p{master, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

// A hand pushes at any moment of the tick period, not right after the
// re-centring: pushes come 1 to 8 ms after the previous one settled, the same
// spread for both sides.
void Pause(int i) { std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 7919) % 7000)); }

void Move(Display* dpy, int x, int y) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XFlush(dpy);
}

// One block of the program: pushes right from the centre and back.
bool RunOurs(Display* dpy, const bench::Line& line, const std::string& binary, int pushes, std::vector<double>* out,
             int* missed) {
    const char* capture = std::getenv("STEER_LATENCY_CAPTURE");
    pid_t pid = bench::spawn({binary}, {"PELMORA_COMM1=" + line.link,
                                 std::string("PELMORA_CAPTURE0=") +
                                     (capture ? capture : "lavfi:testsrc2=size=640x480:rate=40")});
    if (pid <= 0) return false;
    int x = 0, y = 0;
    bool ok = bench::waitForWindow(dpy, "Pelmora", &x, &y, std::chrono::seconds(10));
    const int cx = x + 383, cy = y + 200;
    ok = ok && bench::waitPointerAt(dpy, cx, cy, std::chrono::seconds(10));
    if (!ok) std::fprintf(stderr, "steer_latency: the program did not arm steering\n");
    for (int i = 0; ok && i < kWarmUp + pushes; ++i) {
        Pause(i);
        bench::drain(line.master);
        const auto t0 = BenchClock::now();
        Move(dpy, cx + 200, cy);
        const bool came = ByteWithin(line.master, 1000);
        const auto t1 = BenchClock::now();
        if (!came) ++*missed;
        else if (i >= kWarmUp) out->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        // The next push starts from the centre, where the next tick puts it.
        ok = bench::waitPointerAt(dpy, cx, cy, std::chrono::seconds(2));
    }
    bench::stop(pid);
    return ok;
}

bool RunPeer(Display* dpy, const bench::Line& line, const std::string& binary, int pushes, std::vector<double>* out,
             int* missed) {
    pid_t pid = bench::spawn({binary, line.link}, {});
    if (pid <= 0) return false;
    int x = 0, y = 0;
    bool ok = bench::waitForWindow(dpy, "Peer", &x, &y, std::chrono::seconds(10));
    if (ok) {
        Move(dpy, x + 300, y + 300);
        ByteWithin(line.master, 2000);
    }
    for (int i = 0; ok && i < kWarmUp + pushes; ++i) {
        Pause(i);
        bench::drain(line.master);
        const auto t0 = BenchClock::now();
        Move(dpy, x + 300 + (i % 2 ? 0 : 20), y + 300);
        const bool came = ByteWithin(line.master, 1000);
        const auto t1 = BenchClock::now();
        if (!came) ++*missed;
        else if (i >= kWarmUp) out->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    bench::stop(pid);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int pushes = std::max(500, argc > 1 ? std::atoi(argv[1]) : 500);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "steer_latency: no display (run under scripts/with-xvfb)\n");
        return 2;
    }
    int ev, er, major, minor;
    if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "steer_latency: the X server has no XTest\n");
        return 2;
    }
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string ours = (self.parent_path() / "pelmora").string(), peer = (self / "steer_peer").string();
    char dirTemplate[] = "/tmp/pelmora-steer-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    bench::Line line;
    if (!dir || !bench::openLine(&line, dir)) {
        std::fprintf(stderr, "steer_latency: no pseudo-terminal\n");
        return 2;
    }

    std::vector<double> o, p;
    int missedOurs = 0, missedPeer = 0;
    bool ok = true;
    for (int b = 0; ok && b < kBlocks; ++b) {
        const int n = pushes / kBlocks + (b == 0 ? pushes % kBlocks : 0);
        ok = RunPeer(dpy, line, peer, n, &p, &missedPeer) && RunOurs(dpy, line, ours, n, &o, &missedOurs);
    }
    std::filesystem::remove_all(dir);
    if (!ok || o.empty() || p.empty()) {
        std::fprintf(stderr, "steer_latency: a run did not complete\n");
        return 1;
    }
    const double mo = bench::percentile(o, 0.5), mp = bench::percentile(p, 0.5);
    std::printf("steer_latency: pointer move (XTest) to byte readable on the pseudo-terminal\n");
    std::printf("  pelmora (OnMouseMove, SendCommand): median %.1f us, p99 %.1f us over %zu pushes (%d without a byte)\n",
                mo, bench::percentile(o, 0.99), o.size(), missedOurs);
    std::printf("  plain SDL peer (write per motion):  median %.1f us, p99 %.1f us over %zu pushes (%d without a byte)\n",
                mp, bench::percentile(p, 0.99), p.size(), missedPeer);
    std::printf("ratio=%.2f (median, ours / peer; target: at most 1.3)\n", mo / mp);
    return 0;
}
