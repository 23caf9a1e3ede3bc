// The live preview of a synthetic source (FFmpeg's testsrc2, 640 x 480 at
// 40 frames a second) against two programs showing the same source,
// measured in the same run, alternating, their order turning from round to
// round: the equal-work peer (bench/preview_peer: lavfi read on a thread of
// its own and handed over, libswscale, an SDL window with the status
// strip's text drawn in the program's font and the pointer put back every
// 10 ms, the least that does the program's job on the same libraries) and
// ffplay, the tool a user would pick. Figures: frames that reach the screen
// per second, CPU seconds (user + system, every thread, by the scheduler's
// account to the nanosecond) per displayed frame, and peak resident memory
// (VmHWM). A frame counts as displayed when the source's running timestamp,
// drawn in the picture's top-left corner, changes on the screen; all three
// are watched the same way. Beside them, the program's peak resident memory
// with the simulated camera (sim:) and with no camera (none), over as long
// a run.
//
// Two figures explain the CPU ratio and have no target. The same pair run
// on one CPU (taskset), where the program's two threads (the window's and
// the camera reader's) hand each picture over without waking a second CPU:
// the work itself, against the peer's one thread. And the program at rest
// with no camera: the CPU its 100 Hz steering tick costs each second,
// shown also as its share of one displayed frame at the source's rate.
//
// Prints each round's figures, then over the rounds the median and the
// spread (lowest to highest) of each ratio. Needs an X display and ffplay.
// A third argument runs everything at that scale: the program at
// PELMORA_SCALE, the source as many times larger each way (1280 x 960 at
// scale 2), which all three show pixel for pixel, the peer in a window of
// the program's size on the screen; the screen must hold it:
//
//   scripts/with-xvfb build/bench/preview [rounds] [seconds]
//   PELMORA_DESKTOP_SCREEN=3840x2160 scripts/with-desktop x build/bench/preview 3 10 2
#include "Median.h"
#include "PreviewRun.h"
#include "X11Bench.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/TempDir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Figures;
using bench::findWindow;
using bench::measure;
using bench::endProgram;
using bench::median;
using bench::Spread;
using bench::spread;

using testsupport::ProcessPeakRssMb;
using testsupport::ThreadsCpuSeconds;

struct IdleFigures {
    double rssMb = -1;
    double cpuPerSecond = -1;  // seconds of CPU per second, after a second's settling
};

// The program's peak resident memory after it has run for `seconds` with
// its window up, and the CPU it used meanwhile; negative when the window
// never came.
IdleFigures idleRun(Display* d, const std::string& program, const std::string& capture, const std::string& scale,
                    double seconds) {
    IdleFigures f;
    const pid_t pid = bench::spawnWith({program}, {"PELMORA_CAPTURE0=" + capture, scale});
    if (pid < 0) return f;
    int x = 0, y = 0;
    if (bench::waitForWindow(d, "Pelmora", &x, &y, std::chrono::seconds(15))) {
        usleep(1000000);
        const double cpu0 = ThreadsCpuSeconds(pid);
        const auto t0 = Clock::now();
        usleep(static_cast<useconds_t>(std::max(0.0, seconds - 1) * 1e6));
        const double cpu1 = ThreadsCpuSeconds(pid);
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        if (cpu0 >= 0 && cpu1 >= cpu0 && elapsed > 0) f.cpuPerSecond = (cpu1 - cpu0) / elapsed;
        f.rssMb = ProcessPeakRssMb(pid);
    }
    endProgram(d, pid, SIGKILL, 100000);
    return f;
}

// The highest CPU this process may run on: the one both programs share
// when they are measured on one CPU. -1 when the mask cannot be read.
int lastAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int c = CPU_SETSIZE - 1; c >= 0; --c)
        if (CPU_ISSET(c, &set)) return c;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    const int scale = argc > 3 ? std::atoi(argv[3]) : 1;
    if (rounds < 1 || seconds <= 0 || scale < 1) return 2;
    const std::string source =
        "testsrc2=size=" + std::to_string(640 * scale) + "x" + std::to_string(480 * scale) + ":rate=40";
    const char* kSource = source.c_str();
    const std::string scaleSetting = "PELMORA_SCALE=" + std::to_string(scale);
    Display* d = bench::openBenchDisplay("preview");
    if (!d) return 1;
    const testsupport::TempDir folder("pelmora-bench-preview");
    const char* dir = folder.c_str();
    const std::string self = argv[0];
    const std::string here = self.substr(0, self.rfind('/') + 1);
    const std::string program = here + "../pelmora";
    const std::string sim = std::string("sim:") + dir + "/mount.state";
    const int oneCpu = lastAllowedCpu();
    if (oneCpu < 0) return 1;
    const std::vector<std::string> onOneCpu = {"taskset", "-c", std::to_string(oneCpu)};
    auto pinned = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), onOneCpu.begin(), onOneCpu.end());
        return argv;
    };
    std::vector<Figures> ours, peer, ffplay, oursPinned, peerPinned;
    std::vector<double> simRss, noneRss, restCpu;
    for (int i = 0; i < rounds; ++i) {
        Figures a, b, c, ap, bp;
        IdleFigures s, n;
        for (int k = 0; k < 7; ++k) {
            switch ((k + i) % 7) {
                case 0:
                    a = measure(d, {program}, {std::string("PELMORA_CAPTURE0=lavfi:") + kSource, scaleSetting},
                                "Pelmora", seconds);
                    break;
                case 1:
                    b = measure(d, {here + "preview_peer", kSource, std::to_string(scale)}, {}, "Preview peer",
                                seconds);
                    break;
                case 2:
                    c = measure(d,
                                {"ffplay", "-hide_banner", "-loglevel", "quiet", "-an", "-f", "lavfi", "-i", kSource},
                                {}, kSource, seconds);
                    break;
                case 3: s = idleRun(d, program, sim, scaleSetting, seconds); break;
                case 4: n = idleRun(d, program, "none", scaleSetting, seconds); break;
                case 5:
                    ap = measure(d, pinned({program}), {std::string("PELMORA_CAPTURE0=lavfi:") + kSource, scaleSetting},
                                 "Pelmora", seconds);
                    break;
                case 6:
                    bp = measure(d, pinned({here + "preview_peer", kSource, std::to_string(scale)}), {}, "Preview peer",
                                 seconds);
                    break;
            }
        }
        if (a.fps <= 0 || b.fps <= 0 || c.fps <= 0 || a.cpuPerFrame < 0 || b.cpuPerFrame < 0 || c.cpuPerFrame < 0 ||
            ap.cpuPerFrame < 0 || bp.cpuPerFrame < 0 || s.rssMb <= 0 || n.rssMb <= 0 || n.cpuPerSecond < 0 ||
            ap.fps <= 0 || bp.fps <= 0) {
            std::fprintf(stderr,
                         "preview: round %d failed (pelmora %.1f fps, peer %.1f fps, ffplay %.1f fps, sim %.1f MB, "
                         "none %.1f MB, on one CPU: pelmora %.1f fps, peer %.1f fps)\n",
                         i, a.fps, b.fps, c.fps, s.rssMb, n.rssMb, ap.fps, bp.fps);
            return 1;
        }
        std::printf("round %d: pelmora %.1f fps %.2f ms CPU/frame %.1f MB; peer %.1f fps %.2f ms %.1f MB; "
                    "ffplay %.1f fps %.2f ms %.1f MB; pelmora sim: %.1f MB, none %.1f MB and %.2f ms CPU/s; "
                    "on CPU %d: pelmora %.2f ms CPU/frame, peer %.2f ms\n",
                    i + 1, a.fps, a.cpuPerFrame * 1000, a.rssMb, b.fps, b.cpuPerFrame * 1000, b.rssMb, c.fps,
                    c.cpuPerFrame * 1000, c.rssMb, s.rssMb, n.rssMb, n.cpuPerSecond * 1000, oneCpu,
                    ap.cpuPerFrame * 1000, bp.cpuPerFrame * 1000);
        ours.push_back(a);
        peer.push_back(b);
        ffplay.push_back(c);
        oursPinned.push_back(ap);
        peerPinned.push_back(bp);
        simRss.push_back(s.rssMb);
        noneRss.push_back(n.rssMb);
        restCpu.push_back(n.cpuPerSecond);
    }
    auto each = [](const std::vector<Figures>& v, double Figures::*m) {
        std::vector<double> x;
        for (const Figures& f : v) x.push_back(f.*m);
        return x;
    };
    auto ratiosOf = [&](const std::vector<Figures>& mine, const std::vector<Figures>& other, double Figures::*m) {
        std::vector<double> x;
        for (std::size_t i = 0; i < mine.size(); ++i) x.push_back(mine[i].*m / other[i].*m);
        return spread(x);
    };
    auto ratios = [&](const std::vector<Figures>& other, double Figures::*m) { return ratiosOf(ours, other, m); };
    const Spread fpsO = spread(each(ours, &Figures::fps)), fpsP = spread(each(peer, &Figures::fps)),
                 fpsF = spread(each(ffplay, &Figures::fps));
    const Spread cpuO = spread(each(ours, &Figures::cpuPerFrame)), cpuP = spread(each(peer, &Figures::cpuPerFrame)),
                 cpuF = spread(each(ffplay, &Figures::cpuPerFrame));
    const Spread rssO = spread(each(ours, &Figures::rssMb)), rssP = spread(each(peer, &Figures::rssMb)),
                 rssF = spread(each(ffplay, &Figures::rssMb));
    const Spread cpuRatio = ratios(peer, &Figures::cpuPerFrame), rssRatio = ratios(peer, &Figures::rssMb);
    const Spread cpuFfplay = ratios(ffplay, &Figures::cpuPerFrame), rssFfplay = ratios(ffplay, &Figures::rssMb);
    const Spread simS = spread(simRss), noneS = spread(noneRss), restS = spread(restCpu);
    const Spread cpuOP = spread(each(oursPinned, &Figures::cpuPerFrame)),
                 cpuPP = spread(each(peerPinned, &Figures::cpuPerFrame));
    const Spread pinnedRatio = ratiosOf(oursPinned, peerPinned, &Figures::cpuPerFrame);
    // The tick's share of a frame: its CPU a second over the frames shown a second.
    const double tickPerFrame = restS.median / fpsO.median;
    std::printf("%s at scale %d for %.0f s, %d rounds: median [lowest, highest]\n", kSource, scale, seconds, rounds);
    std::printf(
        "displayed: pelmora %.1f fps [%.1f, %.1f] (target >= 39), peer %.1f fps, ffplay %.1f fps [%.1f, %.1f]\n",
        fpsO.median, fpsO.low, fpsO.high, fpsP.median, fpsF.median, fpsF.low, fpsF.high);
    std::printf("CPU per displayed frame: pelmora %.2f ms, peer %.2f ms, ffplay %.2f ms\n", cpuO.median * 1000,
                cpuP.median * 1000, cpuF.median * 1000);
    std::printf("  pelmora / peer ratio=%.2f [%.2f, %.2f] (target <= 1.2); pelmora / ffplay %.2f [%.2f, %.2f]\n",
                cpuRatio.median, cpuRatio.low, cpuRatio.high, cpuFfplay.median, cpuFfplay.low, cpuFfplay.high);
    std::printf("  on one CPU (taskset -c %d): pelmora %.2f ms, peer %.2f ms, ratio=%.2f [%.2f, %.2f] (no target)\n",
                oneCpu, cpuOP.median * 1000, cpuPP.median * 1000, pinnedRatio.median, pinnedRatio.low,
                pinnedRatio.high);
    std::printf("  pelmora at rest with no camera: %.2f ms CPU a second [%.2f, %.2f] (the steering tick), "
                "%.3f ms of each displayed frame (no target)\n",
                restS.median * 1000, restS.low * 1000, restS.high * 1000, tickPerFrame * 1000);
    std::printf("peak RSS: pelmora %.1f MB, peer %.1f MB, ffplay %.1f MB\n", rssO.median, rssP.median, rssF.median);
    std::printf("  pelmora / peer ratio=%.3f [%.3f, %.3f] (target <= 1.05); pelmora / ffplay %.2f [%.2f, %.2f]\n",
                rssRatio.median, rssRatio.low, rssRatio.high, rssFfplay.median, rssFfplay.low, rssFfplay.high);
    std::printf("peak RSS without FFmpeg: sim: %.1f MB [%.1f, %.1f], none %.1f MB [%.1f, %.1f] (target <= 25)\n",
                simS.median, simS.low, simS.high, noneS.median, noneS.low, noneS.high);
    XCloseDisplay(d);
    return 0;
}
