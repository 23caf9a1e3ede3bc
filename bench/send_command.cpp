// How long one command takes from the call to the byte being readable at the
// far end of the line: the steering sends a letter on every pointer move
// past a threshold, and the mount should see it as soon as a bare write
// would deliver it.
//
// Ours: CMSComm::SendCommand("R") on a control whose port is a
// pseudo-terminal's slave (read PortOpen, write Output, the transmit buffer
// and its writer thread), timed until poll() on the master reports the byte.
// Peer: write() of one byte to the same slave through a descriptor of its
// own, timed the same way. Alternating, one of each per round, in one
// process. Prints median and 99th percentile of both and the ratio of the
// medians (target: at most 1.5).
// The line is set to 921600 bit/s: the control paces its writes to the line,
// and at the mount's 2400 bit/s commands back to back would wait their turn
// (one every 4.17 ms) by design. At this speed the line is idle for every
// command, as it is for a push of the hand at 2400, and what is timed is the
// command's own way to the line.
//   build/bench/send_command [rounds]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Median.h"
#include "comm/MSComm.h"
#include "platform/display/memory/MemoryBackend.h"
#include "platform/PlatformTesting.h"
#include "platform/window/WinApi.h"

namespace {

using BenchClock = std::chrono::steady_clock;

// Waits until the master has the byte and takes it; false after a second.
bool Arrived(int master) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return false;
    char c;
    return ::read(master, &c, 1) == 1 && c == 'R';
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 2000;

    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "send_command: no pseudo-terminal\n");
        return 2;
    }
    const std::string slave = ::ptsname(master);
    ::setenv("PELMORA_COMM1", slave.c_str(), 1);
    // Opened before the control takes the line, which it then holds alone.
    int bare = ::open(slave.c_str(), O_WRONLY | O_NOCTTY);
    if (bare < 0) {
        std::perror("send_command: opening the slave");
        return 2;
    }

    std::string error;
    if (!plat::StartOn(std::make_unique<plat::MemoryBackend>(SIZE{1024, 768}), &error)) {
        std::fprintf(stderr, "send_command: %s\n", error.c_str());
        return 2;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "BenchParent";
    RegisterClassA(&wc);
    HWND parentHandle =
        CreateWindowExA(0, "BenchParent", "bench", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    CWnd parent;
    parent.Attach(parentHandle);
    CMSComm comm;
    if (!comm.Create(nullptr, "", WS_CHILD, RECT{0, 0, 25, 25}, &parent, 1001)) {
        std::fprintf(stderr, "send_command: the control was not created\n");
        return 2;
    }
    try {
        comm.SetSettings("921600,n,8,1");
        comm.SendCommand("R");  // opens the port
    } catch (COleDispatchException& e) {
        std::fprintf(stderr, "send_command: %s\n", e.m_strDescription.GetString());
        return 2;
    }
    if (!Arrived(master)) {
        std::fprintf(stderr, "send_command: the first command never arrived\n");
        return 2;
    }

    std::vector<double> ours, peer;
    ours.reserve(rounds);
    peer.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        auto t0 = BenchClock::now();
        comm.SendCommand("R");
        if (!Arrived(master)) {
            std::fprintf(stderr, "send_command: command %d never arrived\n", i);
            return 1;
        }
        ours.push_back(std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count());

        t0 = BenchClock::now();
        if (::write(bare, "R", 1) != 1 || !Arrived(master)) {
            std::fprintf(stderr, "send_command: bare write %d never arrived\n", i);
            return 1;
        }
        peer.push_back(std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count());
    }

    const double om = bench::percentile(ours, 0.5), o99 = bench::percentile(ours, 0.99);
    const double pm = bench::percentile(peer, 0.5), p99 = bench::percentile(peer, 0.99);
    std::printf("send_command: %d commands, call to byte readable on the pseudo-terminal's master\n", rounds);
    std::printf("  SendCommand(\"R\")  median %8.1f us   p99 %8.1f us\n", om, o99);
    std::printf("  bare write()      median %8.1f us   p99 %8.1f us\n", pm, p99);
    std::printf("  ratio of medians  %.2f (target <= 1.5)   ratio of p99  %.2f\n", om / pm, o99 / p99);
    comm.DestroyWindow();
    parent.Detach();
    plat::Stop();
    ::close(bare);
    ::close(master);
    return 0;
}
