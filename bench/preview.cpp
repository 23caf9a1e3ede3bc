// The live preview of a synthetic source (FFmpeg's testsrc2, 640 x 480 at
// 40 frames a second) against two programs showing the same source,
// measured in the same run, alternating, their order turning from round to
// round: the equal-work peer (bench/preview_peer: lavfi, libswscale, an SDL
// window, the least that does the same job on the same libraries) and
// ffplay, the tool a user would pick. Figures: frames that reach the screen
// per second, CPU seconds (user + system, the whole process) per displayed
// frame, and peak resident memory (VmHWM). A frame counts as displayed when
// the source's running timestamp, drawn in the picture's top-left corner,
// changes on the screen; all three are watched the same way. Beside them,
// the program's peak resident memory with the simulated camera (sim:) and
// with no camera (none), over as long a run.
//
// Prints each round's figures, then over the rounds the median and the
// spread (lowest to highest) of each ratio. Needs an X display and ffplay:
//
//   scripts/with-xvfb build/bench/preview [rounds] [seconds]
#include "Median.h"
#include "X11Bench.h"
#include "tests/support/ProcessFigures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
using bench::findWindow;
using bench::endProgram;
using bench::median;
using bench::Spread;
using bench::spread;
const char* kSource = "testsrc2=size=640x480:rate=40";

using testsupport::ProcessCpuSeconds;
using testsupport::ProcessPeakRssMb;

struct Figures {
    double fps = -1;
    double cpuPerFrame = -1;
    double rssMb = -1;
};

pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env) {
    testsupport::SpawnOptions o;
    o.env = std::move(env);
    o.searchPath = true;
    return testsupport::Spawn(argv, o);
}

Figures measure(Display* d, std::vector<std::string> argv, std::vector<std::string> env, const char* title,
                double seconds) {
    Figures f;
    const pid_t pid = spawn(std::move(argv), std::move(env));
    if (pid < 0) return f;
    int x = 0, y = 0;
    auto giveUp = Clock::now() + std::chrono::seconds(15);
    while (!findWindow(d, title, &x, &y) && Clock::now() < giveUp) usleep(1000);
    // Running: the timestamp has changed once.
    std::uint64_t last = bench::screenDigest(d, x, y);
    while (Clock::now() < giveUp) {
        usleep(1000);
        std::uint64_t now = bench::screenDigest(d, x, y);
        if (now != last) {
            last = now;
            break;
        }
    }
    if (Clock::now() < giveUp) {
        double cpu0 = ProcessCpuSeconds(pid);
        auto t0 = Clock::now(), end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        int frames = 0;
        while (Clock::now() < end) {
            std::uint64_t now = bench::screenDigest(d, x, y);
            if (now != last) {
                ++frames;
                last = now;
            }
            usleep(1000);
        }
        double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        double cpu = ProcessCpuSeconds(pid) - cpu0;
        f.fps = frames / elapsed;
        f.cpuPerFrame = frames ? cpu / frames : -1;
        f.rssMb = ProcessPeakRssMb(pid);
    }
    endProgram(d, pid, SIGKILL, 100000);
    return f;
}

// The program's peak resident memory after it has run for `seconds` with
// its window up; negative when the window never came.
double peakRssOnly(Display* d, const std::string& program, const std::string& capture, double seconds) {
    const pid_t pid = spawn({program}, {"PELMORA_CAPTURE0=" + capture});
    if (pid < 0) return -1;
    int x = 0, y = 0;
    double rss = -1;
    if (bench::waitForWindow(d, "Pelmora", &x, &y, std::chrono::seconds(15))) {
        usleep(static_cast<useconds_t>(seconds * 1e6));
        rss = ProcessPeakRssMb(pid);
    }
    endProgram(d, pid, SIGKILL, 100000);
    return rss;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    if (rounds < 1 || seconds <= 0) return 2;
    Display* d = bench::openBenchDisplay("preview");
    if (!d) return 1;
    char dir[] = "/tmp/pelmora-bench-preview-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const std::string self = argv[0];
    const std::string here = self.substr(0, self.rfind('/') + 1);
    const std::string program = here + "../pelmora";
    const std::string sim = std::string("sim:") + dir + "/mount.state";
    std::vector<Figures> ours, peer, ffplay;
    std::vector<double> simRss, noneRss;
    for (int i = 0; i < rounds; ++i) {
        Figures a, b, c;
        double s = -1, n = -1;
        for (int k = 0; k < 5; ++k) {
            switch ((k + i) % 5) {
                case 0:
                    a = measure(d, {program}, {std::string("PELMORA_CAPTURE0=lavfi:") + kSource}, "Pelmora", seconds);
                    break;
                case 1:
                    b = measure(d, {here + "preview_peer", kSource}, {}, "Preview peer", seconds);
                    break;
                case 2:
                    c = measure(d, {"ffplay", "-hide_banner", "-loglevel", "quiet", "-an", "-f", "lavfi", "-i", kSource},
                                {}, kSource, seconds);
                    break;
                case 3:
                    s = peakRssOnly(d, program, sim, seconds);
                    break;
                case 4:
                    n = peakRssOnly(d, program, "none", seconds);
                    break;
            }
        }
        if (a.fps <= 0 || b.fps <= 0 || c.fps <= 0 || s <= 0 || n <= 0) {
            std::fprintf(stderr,
                         "preview: round %d failed (pelmora %.1f fps, peer %.1f fps, ffplay %.1f fps, sim %.1f MB, "
                         "none %.1f MB)\n",
                         i, a.fps, b.fps, c.fps, s, n);
            return 1;
        }
        std::printf("round %d: pelmora %.1f fps %.2f ms CPU/frame %.1f MB; peer %.1f fps %.2f ms %.1f MB; "
                    "ffplay %.1f fps %.2f ms %.1f MB; pelmora sim: %.1f MB, none %.1f MB\n",
                    i + 1, a.fps, a.cpuPerFrame * 1000, a.rssMb, b.fps, b.cpuPerFrame * 1000, b.rssMb, c.fps,
                    c.cpuPerFrame * 1000, c.rssMb, s, n);
        ours.push_back(a);
        peer.push_back(b);
        ffplay.push_back(c);
        simRss.push_back(s);
        noneRss.push_back(n);
    }
    auto each = [](const std::vector<Figures>& v, double Figures::*m) {
        std::vector<double> x;
        for (const Figures& f : v) x.push_back(f.*m);
        return x;
    };
    auto ratios = [&](const std::vector<Figures>& other, double Figures::*m) {
        std::vector<double> x;
        for (std::size_t i = 0; i < ours.size(); ++i) x.push_back(ours[i].*m / other[i].*m);
        return spread(x);
    };
    const Spread fpsO = spread(each(ours, &Figures::fps)), fpsP = spread(each(peer, &Figures::fps)),
                 fpsF = spread(each(ffplay, &Figures::fps));
    const Spread cpuO = spread(each(ours, &Figures::cpuPerFrame)), cpuP = spread(each(peer, &Figures::cpuPerFrame)),
                 cpuF = spread(each(ffplay, &Figures::cpuPerFrame));
    const Spread rssO = spread(each(ours, &Figures::rssMb)), rssP = spread(each(peer, &Figures::rssMb)),
                 rssF = spread(each(ffplay, &Figures::rssMb));
    const Spread cpuRatio = ratios(peer, &Figures::cpuPerFrame), rssRatio = ratios(peer, &Figures::rssMb);
    const Spread cpuFfplay = ratios(ffplay, &Figures::cpuPerFrame), rssFfplay = ratios(ffplay, &Figures::rssMb);
    const Spread simS = spread(simRss), noneS = spread(noneRss);
    std::printf("%s for %.0f s, %d rounds: median [lowest, highest]\n", kSource, seconds, rounds);
    std::printf("displayed: pelmora %.1f fps [%.1f, %.1f] (target >= 39), peer %.1f fps, ffplay %.1f fps [%.1f, %.1f]\n",
                fpsO.median, fpsO.low, fpsO.high, fpsP.median, fpsF.median, fpsF.low, fpsF.high);
    std::printf("CPU per displayed frame: pelmora %.2f ms, peer %.2f ms, ffplay %.2f ms\n", cpuO.median * 1000,
                cpuP.median * 1000, cpuF.median * 1000);
    std::printf("  pelmora / peer ratio=%.2f [%.2f, %.2f] (target <= 1.3); pelmora / ffplay %.2f [%.2f, %.2f]\n",
                cpuRatio.median, cpuRatio.low, cpuRatio.high, cpuFfplay.median, cpuFfplay.low, cpuFfplay.high);
    std::printf("peak RSS: pelmora %.1f MB, peer %.1f MB, ffplay %.1f MB\n", rssO.median, rssP.median, rssF.median);
    std::printf("  pelmora / peer ratio=%.3f [%.3f, %.3f] (target <= 1.05); pelmora / ffplay %.2f [%.2f, %.2f]\n",
                rssRatio.median, rssRatio.low, rssRatio.high, rssFfplay.median, rssFfplay.low, rssFfplay.high);
    std::printf("peak RSS without FFmpeg: sim: %.1f MB [%.1f, %.1f], none %.1f MB [%.1f, %.1f] (target <= 25)\n",
                simS.median, simS.low, simS.high, noneS.median, noneS.low, noneS.high);
    ::rmdir(dir);
    XCloseDisplay(d);
    return 0;
}
