// From exec to the main window mapped and painted, against a minimal SDL
// program that opens a window of the same size (bench/startup_peer), both
// measured in the same run, alternating. Needs an X display (run it under
// scripts/with-xvfb). Prints the medians and their ratio.
//
//   scripts/with-xvfb build/bench/startup [runs]
#include "Median.h"
#include "X11Bench.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using bench::findWindow;
using bench::endProgram;
using bench::median;

unsigned long rootPixel(Display* d, int x, int y) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
}

// Milliseconds from spawning `path` until a window named `title` shows the
// dialog face colour low on its left, below where the preview stands and
// beside the button; negative on failure.
double measure(Display* d, const std::string& path, const char* title) {
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid;
    auto start = Clock::now();
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    double ms = -1;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        int x, y, w, h;
        if (findWindow(d, title, &x, &y, &w, &h) && rootPixel(d, x + w / 8, y + h * 7 / 8) == 0xD4D0C8) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        usleep(200);
    }
    endProgram(d, pid, SIGTERM, 20000);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    Display* d = bench::openBenchDisplay("startup");
    if (!d) return 1;
    std::string self = argv[0];
    std::string dir = self.substr(0, self.rfind('/') + 1);
    std::string program = dir + "../pelmora";
    std::string peer = dir + "startup_peer";
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        double a = measure(d, program, "Pelmora");
        double b = measure(d, peer, "Peer");
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "startup: run %d failed (pelmora %.1f ms, peer %.1f ms)\n", i, a, b);
            return 1;
        }
        ours.push_back(a);
        theirs.push_back(b);
    }
    double mo = median(ours), mt = median(theirs);
    std::printf("exec to painted window, median of %d: pelmora %.1f ms, minimal SDL %.1f ms\n", runs, mo, mt);
    std::printf("ratio=%.2f (target <= 2)\n", mo / mt);
    XCloseDisplay(d);
    return 0;
}
