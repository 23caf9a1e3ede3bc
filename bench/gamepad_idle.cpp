// How often the program wakes at rest with a game controller connected
// and its stick at rest, against the same program without one: no camera,
// serial port 1 a pseudo-terminal, first with steering armed (the 10 ms
// steering tick), then with a window of the benchmark's own given the
// keyboard focus, so that steering lets go. Ours: bench/gamepad_ours with
// SDL's virtual controller attached, and with none ("nopad"). A wake is a
// thread put back on a CPU, by the scheduler's count, summed over the
// threads.
//
// Prints each round's wakes a second and, over the rounds, the median and
// spread of each, and of the controller's extra (target: none, within the
// noise of a wake a second).
//   scripts/with-xvfb build/bench/gamepad_idle [rounds] [seconds]
#include "dialog/PelmoraDlg.h"

#include "GamepadBench.h"
#include "IdleBench.h"
#include "Median.h"
#include "SpawnedProgram.h"
#include "X11Bench.h"

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Figures {
    double armed = -1, letGo = -1;
};

bool measure(Display* d, const std::vector<std::string>& args, const std::string& fifo, const std::string& err,
             const bench::Line& line, int seconds, Figures* f) {
    const pid_t pid = bench::spawn(args, {"PELMORA_COMM1=" + line.link, "PELMORA_CAPTURE0=none"}, err);
    if (pid < 0) return false;
    const int cmd = bench::openCommands(fifo, std::chrono::seconds(15));
    bool ok = cmd >= 0 && bench::waitArmed(err, std::chrono::seconds(15));
    if (ok) {
        // Past the strip's notice of the controller's connection (5 s), whose
        // end is one repaint of its own.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        f->armed = bench::wakesPerSecond(pid, seconds);
        const Window other = bench::otherWindowActive(d);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        f->letGo = bench::wakesPerSecond(pid, seconds);
        XDestroyWindow(d, other);
        XSync(d, False);
    }
    bench::endHelper(cmd, pid);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (rounds < 1 || seconds < 1) return 2;
    Display* d = bench::openBenchDisplay("gamepad_idle");
    if (!d) return 1;
    const std::string dir =
        std::filesystem::temp_directory_path() / ("pelmora-gamepad-idle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    bench::Line line;
    if (!bench::openLine(&line, dir)) return 1;
    const std::string fifo = dir + "/pad", err = dir + "/stderr";
    ::mkfifo(fifo.c_str(), 0600);
    const std::string helper = std::filesystem::absolute(argv[0]).parent_path() / "gamepad_ours";
    std::vector<double> armedPad, armedNone, letGoPad, letGoNone, extraArmed, extraLetGo;
    for (int i = 0; i < rounds; ++i) {
        Figures pad, none;
        // The order turns from round to round.
        const bool padFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool withPad = (k == 0) == padFirst;
            std::vector<std::string> args = {helper, fifo};
            if (!withPad) args.push_back("nopad");
            if (!measure(d, args, fifo, err, line, seconds, withPad ? &pad : &none)) {
                std::fprintf(stderr, "gamepad_idle: the program did not steer; its standard error is in %s\n",
                             err.c_str());
                return 1;
            }
            bench::drain(line.master);
        }
        std::printf("round %d: armed %.1f wakes/s with the controller, %.1f without; let go %.2f with, %.2f without\n",
                    i + 1, pad.armed, none.armed, pad.letGo, none.letGo);
        armedPad.push_back(pad.armed);
        armedNone.push_back(none.armed);
        letGoPad.push_back(pad.letGo);
        letGoNone.push_back(none.letGo);
        extraArmed.push_back(pad.armed - none.armed);
        extraLetGo.push_back(pad.letGo - none.letGo);
    }
    const auto ap = bench::spread(armedPad), an = bench::spread(armedNone), lp = bench::spread(letGoPad),
               ln = bench::spread(letGoNone), ea = bench::spread(extraArmed), el = bench::spread(extraLetGo);
    std::printf("at rest, no camera, over %d rounds of %d s: median [lowest, highest]\n", rounds, seconds);
    std::printf("  steering armed, controller at rest  %6.1f wakes/s [%.1f, %.1f]\n", ap.median, ap.low, ap.high);
    std::printf("  steering armed, no controller       %6.1f wakes/s [%.1f, %.1f]\n", an.median, an.low, an.high);
    std::printf("  steering let go, controller at rest %6.2f wakes/s [%.2f, %.2f]\n", lp.median, lp.low, lp.high);
    std::printf("  steering let go, no controller      %6.2f wakes/s [%.2f, %.2f]\n", ln.median, ln.low, ln.high);
    std::printf(
        "  the controller's extra: armed %+.2f [%+.2f, %+.2f], let go %+.2f [%+.2f, %+.2f] wakes/s (target: <= +1)\n",
        ea.median, ea.low, ea.high, el.median, el.low, el.high);
    bench::closeLine(&line);
    std::filesystem::remove_all(dir);
    XCloseDisplay(d);
    return ea.median <= 1 && el.median <= 1 ? 0 : 1;
}
