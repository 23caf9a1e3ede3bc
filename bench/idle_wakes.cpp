// How often the program wakes at rest while another window is active: no
// camera, steering let go. Ours: the real program on the X display, its
// serial port a pseudo-terminal, first with steering armed (the steering
// tick, for comparison), then with a window of the benchmark's own given the
// keyboard focus, so that steering lets go. Peer: bench/startup_peer, the
// least an SDL program does to show a window and wait for its events, with
// the same window active. A wake is a thread put back on a CPU, by the
// scheduler's count (schedstat), summed over the threads.
//
// Prints each round's wakes a second, then over the rounds the median and
// the spread (lowest to highest) of each, and of ours let go less the peer
// (target: ours let go at most 1 a second).
//
//   scripts/with-xvfb build/bench/idle_wakes [rounds] [seconds]
// The program's constants before Xlib, whose macros would collide with them.
#include "dialog/PelmoraDlg.h"

#include "IdleBench.h"
#include "Median.h"
#include "SpawnedProgram.h"
#include "X11Bench.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/TempDir.h"

#include <X11/Xlib.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {


// No client holds the pointer: the benchmark can take it.
bool pointerFree(Display* d) {
    const int status = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                                    None, CurrentTime);
    if (status == GrabSuccess) XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    return status == GrabSuccess;
}

struct Round {
    double armed = -1, letGo = -1, peer = -1;
};

bool measureOurs(Display* d, const std::string& program, const bench::Line& line, int seconds, Round* r) {
    const pid_t pid = bench::spawn({program}, {"PELMORA_COMM1=" + line.link, "PELMORA_CAPTURE0=none"}, "/dev/null");
    if (pid < 0) return false;
    int x = 0, y = 0;
    bool ok = bench::waitForWindow(d, "Pelmora", &x, &y, std::chrono::seconds(10)) &&
              bench::waitPointerAt(d, x + STEER_CENTRE_X, y + STEER_CENTRE_Y, std::chrono::seconds(10));
    if (ok) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r->armed = bench::wakesPerSecond(pid, seconds);
        const Window other = bench::otherWindowActive(d);
        ok = bench::waitFor([&] { return pointerFree(d); }, std::chrono::seconds(5));
        if (ok) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            r->letGo = bench::wakesPerSecond(pid, seconds);
        } else {
            std::fprintf(stderr, "idle_wakes: steering did not let go with another window active\n");
        }
        XDestroyWindow(d, other);
    } else {
        std::fprintf(stderr, "idle_wakes: the program did not arm steering within 10 s\n");
    }
    bench::endProgram(d, pid, SIGTERM, 20000);
    return ok;
}

bool measurePeer(Display* d, const std::string& peer, int seconds, Round* r) {
    const pid_t pid = bench::spawn({peer}, {}, "/dev/null");
    if (pid < 0) return false;
    int x = 0, y = 0;
    const bool ok = bench::waitForWindow(d, "Peer", &x, &y, std::chrono::seconds(10));
    if (ok) {
        const Window other = bench::otherWindowActive(d);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        r->peer = bench::wakesPerSecond(pid, seconds);
        XDestroyWindow(d, other);
    }
    bench::endProgram(d, pid, SIGTERM, 20000);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (rounds < 1 || seconds < 1) return 2;
    Display* d = bench::openBenchDisplay("idle_wakes");
    if (!d) return 1;
    const testsupport::TempDir folder("pelmora-bench-idle");
    const char* dir = folder.c_str();
    bench::Line line;
    if (!bench::openLine(&line, dir)) return 1;
    const std::string self = argv[0];
    const std::string here = self.substr(0, self.rfind('/') + 1);
    std::vector<double> armed, letGo, peer, over;
    for (int i = 0; i < rounds; ++i) {
        Round r;
        // The order turns from round to round.
        const bool peerFirst = i % 2 == 1;
        if (peerFirst && !measurePeer(d, here + "startup_peer", seconds, &r)) return 1;
        if (!measureOurs(d, here + "../pelmora", line, seconds, &r)) return 1;
        if (!peerFirst && !measurePeer(d, here + "startup_peer", seconds, &r)) return 1;
        bench::drain(line.master);
        std::printf("round %d: pelmora let go %.2f wakes/s, armed %.1f wakes/s; peer %.2f wakes/s\n", i + 1, r.letGo,
                    r.armed, r.peer);
        armed.push_back(r.armed);
        letGo.push_back(r.letGo);
        peer.push_back(r.peer);
        over.push_back(r.letGo - r.peer);
    }
    const bench::Spread g = bench::spread(letGo), a = bench::spread(armed), p = bench::spread(peer),
                        o = bench::spread(over);
    std::printf("at rest, no camera, another window active, over %d rounds of %d s: median [lowest, highest]\n", rounds,
                seconds);
    std::printf("  pelmora, steering let go  %6.2f wakes/s [%.2f, %.2f] (target <= 1)\n", g.median, g.low, g.high);
    std::printf("  pelmora, steering armed   %6.1f wakes/s [%.1f, %.1f] (the 10 ms steering tick)\n", a.median, a.low,
                a.high);
    std::printf("  minimal SDL peer          %6.2f wakes/s [%.2f, %.2f]\n", p.median, p.low, p.high);
    std::printf("  pelmora let go - peer     %+6.2f wakes/s [%+.2f, %+.2f]\n", o.median, o.low, o.high);
    bench::closeLine(&line);
    XCloseDisplay(d);
    return g.median <= 1 ? 0 : 1;
}
