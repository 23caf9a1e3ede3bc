// From exec to the main window mapped and painted, for the program with no
// camera (none), the simulated camera (sim:) and a filter graph (lavfi:),
// against two peers measured in the same run: a minimal SDL program that
// opens a window of the same size (bench/startup_peer), and the fair peer,
// which does the font lookup first as every program drawing Chinese text
// must (bench/startup_font_peer). All five alternate within each run, their
// order turning from run to run. The bench sets PELMORA_CAPTURE0 itself.
// Needs an X display (run it under scripts/with-xvfb).
//
// Prints, for each round, the medians of its runs; then, over the rounds,
// the median and the spread (lowest to highest) of each ratio and of each
// difference in milliseconds.
//
//   scripts/with-xvfb build/bench/startup [runs per round] [rounds]
#include "Median.h"
#include "X11Bench.h"
#include "tests/support/TempDir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::endProgram;
using bench::findWindow;
using bench::median;
using bench::Spread;
using bench::spread;

struct Program {
    std::string label;
    std::string path;
    const char* title;
    std::string capture;  // PELMORA_CAPTURE0, empty for the peers
};

// Milliseconds from spawning the program until a window of its title shows
// the dialog face colour low on its right, below where the preview stands,
// right of the button and clear of the status strip; negative on failure.
double measure(Display* d, const Program& p) {
    testsupport::SpawnOptions o;
    if (!p.capture.empty()) o.env.push_back("PELMORA_CAPTURE0=" + p.capture);
    auto start = Clock::now();
    const pid_t pid = testsupport::Spawn({p.path}, o);
    if (pid < 0) return -1;
    double ms = -1;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        int x, y, w, h;
        if (findWindow(d, p.title, &x, &y, &w, &h) &&
            testsupport::RootPixel(d, x + w * 15 / 16, y + h * 15 / 16) == 0xD4D0C8u) {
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
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (runs < 1 || rounds < 1) return 2;
    Display* d = bench::openBenchDisplay("startup");
    if (!d) return 1;
    const testsupport::TempDir folder("pelmora-bench-startup");
    const char* dir = folder.c_str();
    const std::string self = argv[0];
    const std::string here = self.substr(0, self.rfind('/') + 1);
    const std::string program = here + "../pelmora";
    // The peers first, then the program with each camera setting.
    const std::vector<Program> programs = {
        {"minimal SDL", here + "startup_peer", "Peer", ""},
        {"SDL + font lookup", here + "startup_font_peer", "Peer", ""},
        {"pelmora none", program, "Pelmora", "none"},
        {"pelmora sim:", program, "Pelmora", std::string("sim:") + dir + "/mount.state"},
        {"pelmora lavfi:", program, "Pelmora", "lavfi:testsrc2=size=640x480:rate=40"},
    };
    const std::size_t n = programs.size();
    // Per program, its median in each round.
    std::vector<std::vector<double>> medians(n);
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::vector<double>> times(n);
        for (int i = 0; i < runs; ++i) {
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t at = (k + static_cast<std::size_t>(i)) % n;
                const double ms = measure(d, programs[at]);
                if (ms < 0) {
                    std::fprintf(stderr, "startup: %s did not paint within 10 s\n", programs[at].label.c_str());
                    return 1;
                }
                times[at].push_back(ms);
            }
        }
        std::printf("round %d, median of %d runs:", r + 1, runs);
        for (std::size_t k = 0; k < n; ++k) {
            medians[k].push_back(median(times[k]));
            std::printf("  %s %.1f ms", programs[k].label.c_str(), medians[k].back());
        }
        std::printf("\n");
    }
    std::printf("exec to painted window, over %d rounds: median [lowest, highest]\n", rounds);
    for (std::size_t k = 0; k < n; ++k) {
        const Spread s = spread(medians[k]);
        std::printf("  %-18s %6.1f ms [%.1f, %.1f]\n", programs[k].label.c_str(), s.median, s.low, s.high);
    }
    for (std::size_t k = 2; k < n; ++k) {
        for (std::size_t peer = 0; peer < 2; ++peer) {
            std::vector<double> ratio, diff;
            for (int r = 0; r < rounds; ++r) {
                ratio.push_back(medians[k][r] / medians[peer][r]);
                diff.push_back(medians[k][r] - medians[peer][r]);
            }
            const Spread q = spread(ratio), m = spread(diff);
            std::printf("%s / %s: ratio=%.2f [%.2f, %.2f] (target <= %s), %+.1f ms [%+.1f, %+.1f]\n",
                        programs[k].label.c_str(), programs[peer].label.c_str(), q.median, q.low, q.high,
                        peer == 0 ? "1.5" : "1.2", m.median, m.low, m.high);
        }
    }
    XCloseDisplay(d);
    return 0;
}
