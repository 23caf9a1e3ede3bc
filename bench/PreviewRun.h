// What bench/preview and bench/picture_cost share: a program showing a live
// source in its window, measured from outside. A frame counts as displayed
// when a 128 x 32 rectangle of the picture's top-left corner (where
// testsrc2 draws its running timestamp) changes on the screen.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "X11Bench.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/Spawn.h"

namespace bench {

struct Figures {
    double fps = -1;
    double cpuPerFrame = -1;
    double rssMb = -1;
};

inline pid_t spawnWith(std::vector<std::string> argv, std::vector<std::string> env) {
    testsupport::SpawnOptions o;
    o.env = std::move(env);
    o.searchPath = true;
    return testsupport::Spawn(argv, o);
}

// Runs the program for `seconds` once its picture moves, watching the
// picture's corner `top` pixels below its window's top-left: frames
// displayed a second, CPU seconds (user + system, every thread) per
// displayed frame, peak resident memory. Negative figures when its window
// or picture never came.
inline Figures measure(Display* d, std::vector<std::string> argv, std::vector<std::string> env, const char* title,
                       double seconds, int top = 0) {
    using Clock = std::chrono::steady_clock;
    Figures f;
    const pid_t pid = spawnWith(std::move(argv), std::move(env));
    if (pid < 0) return f;
    int x = 0, y = 0;
    auto giveUp = Clock::now() + std::chrono::seconds(15);
    while (!findWindow(d, title, &x, &y) && Clock::now() < giveUp) usleep(1000);
    // Running: the timestamp has changed once.
    std::uint64_t last = screenDigest(d, x, y + top);
    while (Clock::now() < giveUp) {
        usleep(1000);
        std::uint64_t now = screenDigest(d, x, y + top);
        if (now != last) {
            last = now;
            break;
        }
    }
    if (Clock::now() < giveUp) {
        double cpu0 = testsupport::ThreadsCpuSeconds(pid);
        auto t0 = Clock::now(),
             end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        int frames = 0;
        while (Clock::now() < end) {
            std::uint64_t now = screenDigest(d, x, y + top);
            if (now != last) {
                ++frames;
                last = now;
            }
            usleep(1000);
        }
        double cpu1 = testsupport::ThreadsCpuSeconds(pid);
        double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        double cpu = cpu0 >= 0 && cpu1 >= cpu0 ? cpu1 - cpu0 : -1;
        f.fps = frames / elapsed;
        f.cpuPerFrame = frames && cpu >= 0 ? cpu / frames : -1;
        f.rssMb = testsupport::ProcessPeakRssMb(pid);
    }
    endProgram(d, pid, SIGKILL, 100000);
    return f;
}

}  // namespace bench
