// How long a push of the mouse takes to become a byte on the serial line:
// a pointer move injected through XTest past a threshold, timed until poll()
// on the pseudo-terminal's master reports the byte.
//
// Ours: the program itself (build/pelmora, started as the README says, its
// serial port 1 this pseudo-terminal's slave, its driver 0 a lavfi source the
// size of the preview so the preview runs as it does for the operator): the
// pushes go from the rest point past the right threshold and past the left
// one in turn and send "R" and "F"; the next tick puts the pointer back, and
// the next push waits for that.
// Peer: bench/steer_peer, a plain SDL program that writes one byte to the same
// slave for every pointer move it sees; each push moves the pointer by 20
// pixels over its window.
// Pushes come 1 to 8 ms after the previous one settled, as a hand's come at
// any moment of the tick period (right after a re-centring the program is
// still taking the warp's echo). One process at a time (the program holds
// the pointer), alternating in blocks. Prints median and 99th percentile of both and the ratio of the
// medians (target: at most 1.3).
// On a desktop of scripts/with-desktop the hand is DesktopInput's: the moves
// go in on the server the rig names, through the compositor where one is
// nested, so both sides pay for the way a push takes there.
// STEER_LATENCY_CAPTURE replaces the program's driver-0 setting (e.g. "none"
// to see what the preview costs). A second argument runs the program at that
// scale (PELMORA_SCALE), its pushes as many screen pixels times longer; the
// screen must hold the window at that scale.
// STEER_LATENCY_LINE=rfc2217 (or socket) measures the program over a
// network line instead: ser2net in front of the same pseudo-terminal, the
// program's port rfc2217://127.0.0.1:<port>, against the program on the
// pseudo-terminal itself, alternating in blocks (target: at most 1.3).
//   scripts/with-desktop sway build/bench/steer_latency [pushes, at least 500]
//   scripts/with-xvfb build/bench/steer_latency [pushes, at least 500]
//   PELMORA_DESKTOP_SCREEN=3840x2160 scripts/with-desktop x build/bench/steer_latency 500 2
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

// Before the X headers: their macros would collide with the platform's names.
#include "dialog/PelmoraDlg.h"
#include "tests/support/x11/DesktopInput.h"

#include <X11/Xlib.h>

#include "Median.h"
#include "SpawnedProgram.h"
#include "X11Bench.h"
#include "tests/support/Ser2net.h"
#include "tests/support/TempDir.h"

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

// A push right and one left in turn, each at least 40 pixels past its
// threshold; the same length both ways, so a hand whose moves the compositor
// adds up comes back to where it started.
constexpr int kPush = std::max(STEER_RIGHT_X - STEER_CENTRE_X, STEER_CENTRE_X - STEER_LEFT_X) + 40;

// The hand onto the window: it rests in the middle of the screen while the
// window opens, then comes beside the rest point, clicks where the
// compositor wants a click before it lends the pointer, and learns where a
// compositor holds its cursor.
bool Arm(Display* dpy, e2e::DesktopInput& hand, pid_t pid, int cx, int cy) {
    hand.place(POINT{cx - 60, cy + 60});
    if (hand.clickToLock()) hand.click(1);
    hand.sync();
    if (!bench::waitPointerAt(dpy, cx, cy, std::chrono::seconds(5))) return false;
    hand.findHeldCursor(pid, dpy, POINT{cx, cy});
    return bench::waitPointerAt(dpy, cx, cy, std::chrono::seconds(5));
}

// One block of the program: pushes past the right and the left threshold.
bool RunOurs(Display* dpy, e2e::DesktopInput& hand, const bench::Line& line, const std::string& comm,
             const std::string& binary, int pushes, int scale, std::vector<double>* out, int* missed) {
    const char* capture = std::getenv("STEER_LATENCY_CAPTURE");
    hand.place(POINT{DisplayWidth(dpy, DefaultScreen(dpy)) / 2, DisplayHeight(dpy, DefaultScreen(dpy)) / 2});
    // The camera fills the preview pixel for pixel, at any scale.
    const std::string camera =
        "lavfi:testsrc2=size=" + std::to_string(640 * scale) + "x" + std::to_string(480 * scale) + ":rate=40";
    pid_t pid = bench::spawn({binary}, {"PELMORA_COMM1=" + comm,
                                        std::string("PELMORA_CAPTURE0=") + (capture ? capture : camera.c_str()),
                                        "PELMORA_SCALE=" + std::to_string(scale)});
    if (pid <= 0) return false;
    int x = 0, y = 0;
    bool ok = bench::waitForWindow(dpy, "Pelmora", &x, &y, std::chrono::seconds(10));
    // A compositor may place the window again once it is shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ok = ok && bench::waitForWindow(dpy, "Pelmora", &x, &y, std::chrono::seconds(1));
    // At a scale the window stands, for the program, on the logical pixel it begins in.
    const int cx = x / scale * scale + STEER_CENTRE_X * scale, cy = y / scale * scale + STEER_CENTRE_Y * scale;
    ok = ok && bench::waitPointerAt(dpy, cx, cy, std::chrono::seconds(10)) && Arm(dpy, hand, pid, cx, cy);
    if (!ok) std::fprintf(stderr, "steer_latency: the program did not arm steering\n");
    for (int i = 0; ok && i < kWarmUp + pushes; ++i) {
        Pause(i);
        bench::drain(line.master);
        const int dx = (i % 2 ? -kPush : kPush) * scale;
        const POINT rest{cx, cy};
        const auto t0 = BenchClock::now();
        hand.push(dx, 0, &rest);
        const bool came = ByteWithin(line.master, 1000);
        const auto t1 = BenchClock::now();
        if (!came)
            ++*missed;
        else if (i >= kWarmUp)
            out->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        // The next push starts from the rest point, where the next tick puts it.
        ok = bench::waitPointerAt(dpy, cx, cy, std::chrono::seconds(2));
    }
    bench::stop(pid);
    return ok;
}

bool RunPeer(Display* dpy, e2e::DesktopInput& hand, const bench::Line& line, const std::string& binary, int pushes,
             std::vector<double>* out, int* missed) {
    pid_t pid = bench::spawn({binary, line.link}, {});
    if (pid <= 0) return false;
    int x = 0, y = 0;
    bool ok = bench::waitForWindow(dpy, "Peer", &x, &y, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ok = ok && bench::waitForWindow(dpy, "Peer", &x, &y, std::chrono::seconds(1));
    const POINT at{x + 300, y + 300};
    if (ok) {
        hand.place(at);
        ByteWithin(line.master, 2000);
    }
    for (int i = 0; ok && i < kWarmUp + pushes; ++i) {
        Pause(i);
        bench::drain(line.master);
        const auto t0 = BenchClock::now();
        // The peer leaves its pointer where the hand put it.
        const POINT from{at.x + (i % 2 ? 20 : 0), at.y};
        hand.push(i % 2 ? -20 : 20, 0, &from);
        const bool came = ByteWithin(line.master, 1000);
        const auto t1 = BenchClock::now();
        if (!came)
            ++*missed;
        else if (i >= kWarmUp)
            out->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    bench::stop(pid);
    return ok;
}

// The program over a network line against the program on the local line,
// alternating in blocks.
int NetworkLine(Display* dpy, e2e::DesktopInput& hand, const bench::Line& line, const std::string& ours, int pushes,
                int scale, const std::string& kind, const std::string& dir) {
    const auto accepter = kind == "socket" ? testsupport::Ser2net::Accepter::Raw
                                           : testsupport::Ser2net::Accepter::Rfc2217;
    testsupport::Ser2net server(std::filesystem::read_symlink(line.link).string(), accepter);
    if (!server.ready()) {
        std::fprintf(stderr, "steer_latency: ser2net did not start (scripts/deps installs it)\n");
        return 2;
    }
    std::vector<double> net, local;
    int missedNet = 0, missedLocal = 0;
    bool ok = true;
    for (int b = 0; ok && b < kBlocks; ++b) {
        const int n = pushes / kBlocks + (b == 0 ? pushes % kBlocks : 0);
        ok = RunOurs(dpy, hand, line, line.link, ours, n, scale, &local, &missedLocal) &&
             RunOurs(dpy, hand, line, server.url(), ours, n, scale, &net, &missedNet);
    }
    if (!ok || net.empty() || local.empty()) {
        std::fprintf(stderr, "steer_latency: a run did not complete\n");
        return 1;
    }
    const double mn = bench::percentile(net, 0.5), ml = bench::percentile(local, 0.5);
    std::printf("steer_latency (%s, scale %d): pointer move to byte readable on the pseudo-terminal, over %s vs on "
                "it\n",
                hand.desktop().c_str(), scale, server.url().c_str());
    std::printf("  over %s (ser2net): median %.1f us, p25 %.1f, p75 %.1f, p99 %.1f us over %zu pushes (%d without a "
                "byte)\n",
                kind.c_str(), mn, bench::percentile(net, 0.25), bench::percentile(net, 0.75),
                bench::percentile(net, 0.99), net.size(), missedNet);
    std::printf(
        "  on the local port:      median %.1f us, p25 %.1f, p75 %.1f, p99 %.1f us over %zu pushes (%d without a "
        "byte)\n",
        ml, bench::percentile(local, 0.25), bench::percentile(local, 0.75), bench::percentile(local, 0.99),
        local.size(), missedLocal);
    std::printf("ratio=%.2f (median, network / local; target: at most 1.3)\n", mn / ml);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int pushes = std::max(500, argc > 1 ? std::atoi(argv[1]) : 500);
    const int scale = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "steer_latency: no display (run under scripts/with-xvfb)\n");
        return 2;
    }
    e2e::DesktopInput hand;
    if (!hand.ready()) {
        std::fprintf(stderr, "steer_latency: no XTest on %s\n", hand.inputDisplay().c_str());
        return 2;
    }
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string ours = (self.parent_path() / "pelmora").string(), peer = (self / "steer_peer").string();
    const testsupport::TempDir folder("pelmora-steer");
    const char* dir = folder.c_str();
    bench::Line line;
    if (!bench::openLine(&line, dir)) {
        std::fprintf(stderr, "steer_latency: no pseudo-terminal\n");
        return 2;
    }

    if (const char* kind = std::getenv("STEER_LATENCY_LINE"))
        return NetworkLine(dpy, hand, line, ours, pushes, scale, kind, dir);

    std::vector<double> o, p;
    int missedOurs = 0, missedPeer = 0;
    bool ok = true;
    for (int b = 0; ok && b < kBlocks; ++b) {
        const int n = pushes / kBlocks + (b == 0 ? pushes % kBlocks : 0);
        ok = RunPeer(dpy, hand, line, peer, n, &p, &missedPeer) &&
             RunOurs(dpy, hand, line, line.link, ours, n, scale, &o, &missedOurs);
    }
    if (!ok || o.empty() || p.empty()) {
        std::fprintf(stderr, "steer_latency: a run did not complete\n");
        return 1;
    }
    const double mo = bench::percentile(o, 0.5), mp = bench::percentile(p, 0.5);
    std::printf("steer_latency (%s, scale %d): pointer move (XTest on %s) to byte readable on the pseudo-terminal\n",
                hand.desktop().c_str(), scale, hand.inputDisplay().c_str());
    std::printf(
        "  pelmora (OnMouseMove, SendCommand): median %.1f us, p99 %.1f us over %zu pushes (%d without a byte)\n", mo,
        bench::percentile(o, 0.99), o.size(), missedOurs);
    std::printf(
        "  plain SDL peer (write per motion):  median %.1f us, p99 %.1f us over %zu pushes (%d without a byte)\n", mp,
        bench::percentile(p, 0.99), p.size(), missedPeer);
    std::printf("ratio=%.2f (median, ours / peer; target: at most 1.3)\n", mo / mp);
    return 0;
}
