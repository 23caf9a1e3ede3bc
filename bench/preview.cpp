// The live preview against ffplay showing the same synthetic source (FFmpeg's
// testsrc2, 640 x 480 at 40 frames a second), measured in the same run,
// alternating: frames that reach the screen per second, CPU seconds (user +
// system, the whole process) per displayed frame, and peak resident memory.
// A frame counts as displayed when the source's running timestamp, drawn in
// the picture's top-left corner, changes on the screen; both programs are
// watched the same way. Needs an X display and ffplay:
//
//   scripts/with-xvfb build/bench/preview [rounds] [seconds]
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
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using bench::findWindow;
using bench::endProgram;
using bench::median;
const char* kSource = "testsrc2=size=640x480:rate=40";

// A digest of the screen rectangle where testsrc2 draws its timestamp.
std::uint64_t stampDigest(Display* d, int x, int y) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 128, 32, AllPlanes, ZPixmap);
    if (!img) return 0;
    std::uint64_t h = 1469598103934665603ull;
    for (int r = 0; r < img->height; ++r) {
        const unsigned char* p = reinterpret_cast<unsigned char*>(img->data) + r * img->bytes_per_line;
        for (int i = 0; i < img->width * img->bits_per_pixel / 8; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    XDestroyImage(img);
    return h;
}

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double peakRssMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

struct Figures {
    double fps = -1;
    double cpuPerFrame = -1;
    double rssMb = -1;
};

Figures measure(Display* d, std::vector<std::string> argv, std::vector<std::string> env, const char* title,
                double seconds) {
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    for (auto& s : env) e.push_back(s.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    pid_t pid;
    Figures f;
    if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return f;
    int x = 0, y = 0;
    auto giveUp = Clock::now() + std::chrono::seconds(15);
    while (!findWindow(d, title, &x, &y) && Clock::now() < giveUp) usleep(1000);
    // Running: the timestamp has changed once.
    std::uint64_t last = stampDigest(d, x, y);
    while (Clock::now() < giveUp) {
        usleep(1000);
        std::uint64_t now = stampDigest(d, x, y);
        if (now != last) {
            last = now;
            break;
        }
    }
    if (Clock::now() < giveUp) {
        double cpu0 = cpuSeconds(pid);
        auto t0 = Clock::now(), end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        int frames = 0;
        while (Clock::now() < end) {
            std::uint64_t now = stampDigest(d, x, y);
            if (now != last) {
                ++frames;
                last = now;
            }
            usleep(1000);
        }
        double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        double cpu = cpuSeconds(pid) - cpu0;
        f.fps = frames / elapsed;
        f.cpuPerFrame = frames ? cpu / frames : -1;
        f.rssMb = peakRssMb(pid);
    }
    endProgram(d, pid, SIGKILL, 100000);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    Display* d = bench::openBenchDisplay("preview");
    if (!d) return 1;
    std::string self = argv[0];
    std::string program = self.substr(0, self.rfind('/') + 1) + "../pelmora";
    std::vector<Figures> ours, theirs;
    for (int i = 0; i < rounds; ++i) {
        Figures a = measure(d, {program}, {std::string("PELMORA_CAPTURE0=lavfi:") + kSource}, "Pelmora", seconds);
        Figures b = measure(d, {"ffplay", "-hide_banner", "-loglevel", "quiet", "-an", "-f", "lavfi", "-i", kSource},
                            {}, kSource, seconds);
        if (a.fps <= 0 || b.fps <= 0) {
            std::fprintf(stderr, "preview: round %d failed (pelmora %.1f fps, ffplay %.1f fps)\n", i, a.fps, b.fps);
            return 1;
        }
        std::printf("round %d: pelmora %.1f fps %.2f ms CPU/frame %.1f MB; ffplay %.1f fps %.2f ms CPU/frame %.1f MB\n",
                    i, a.fps, a.cpuPerFrame * 1000, a.rssMb, b.fps, b.cpuPerFrame * 1000, b.rssMb);
        ours.push_back(a);
        theirs.push_back(b);
    }
    auto med = [](const std::vector<Figures>& v, double Figures::*m) {
        std::vector<double> x;
        for (const Figures& f : v) x.push_back(f.*m);
        return median(x);
    };
    double fpsO = med(ours, &Figures::fps), fpsT = med(theirs, &Figures::fps);
    double cpuO = med(ours, &Figures::cpuPerFrame), cpuT = med(theirs, &Figures::cpuPerFrame);
    double rssO = med(ours, &Figures::rssMb), rssT = med(theirs, &Figures::rssMb);
    std::printf("%s for %.0f s, median of %d rounds:\n", kSource, seconds, rounds);
    std::printf("displayed: pelmora %.1f fps, ffplay %.1f fps (target: pelmora >= 39)\n", fpsO, fpsT);
    std::printf("CPU per displayed frame: pelmora %.2f ms, ffplay %.2f ms, ratio=%.2f (target <= 0.5)\n", cpuO * 1000,
                cpuT * 1000, cpuO / cpuT);
    std::printf("peak RSS: pelmora %.1f MB, ffplay %.1f MB, ratio=%.2f (target <= 0.3)\n", rssO, rssT, rssO / rssT);
    XCloseDisplay(d);
    return 0;
}
