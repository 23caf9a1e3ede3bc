// Cost of one picture from the simulated camera (sim:, the state file
// checked and the view rendered) against the lavfi synthetic camera that
// the tests and demos used before it (testsrc2 at 640 x 480, rendered and
// converted by FFmpeg), both read and converted as a capture driver's
// reader does, alternating in the same run. The head moves between
// pictures, so every sim picture reads the state file anew. The time
// counted is the reading thread's CPU time: the filter graph is paced to
// its timestamps (it sleeps between pictures), and its filters run on the
// reading thread. Prints the medians of the per-picture times over the runs
// and their ratio, and the time to open each source. Writing the state file
// (the simulator's work) is not counted.
//
//   build/bench/sim_camera [pictures] [runs]
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Median.h"
#include "platform/capture/FrameSource.h"
#include "platform/capture/sim/MountStateFile.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::median;

double threadCpuUs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Microseconds per picture over `pictures` next()+convert() calls; the
// time `before` takes (the test harness moving the head) is not counted.
template <class Before>
double perPicture(plat::FrameSource& src, int pictures, Before before) {
    std::vector<std::uint8_t> out;
    double t = 0;
    std::string error;
    double spent = 0;
    for (int i = 0; i < pictures; ++i) {
        before(i);
        const double start = threadCpuUs();
        if (src.next(&t, &error) != plat::FrameSource::Read::Frame) return -1;
        src.convert(out);
        spent += threadCpuUs() - start;
    }
    return spent / pictures;
}

}  // namespace

int main(int argc, char** argv) {
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 200;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const testsupport::TempDir folder("pelmora-bench-sim");
    const char* dir = folder.c_str();
    const std::string state = std::string(dir) + "/mount.state";
    std::string error;

    auto simStart = Clock::now();
    auto sim = plat::FrameSource::open(plat::DriverSetting::parse(0, ("sim:" + state).c_str()), nullptr, &error);
    const double simOpenMs = std::chrono::duration<double, std::milli>(Clock::now() - simStart).count();
    auto lavfiStart = Clock::now();
    auto lavfi = plat::FrameSource::open(plat::DriverSetting::parse(0, "lavfi:testsrc2=size=640x480:rate=1000"),
                                         nullptr, &error);
    const double lavfiOpenMs = std::chrono::duration<double, std::milli>(Clock::now() - lavfiStart).count();
    if (!sim || !lavfi) {
        std::fprintf(stderr, "sim_camera: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> movingUs, stillUs, lavfiUs;
    for (int r = 0; r < runs; ++r) {
        movingUs.push_back(perPicture(*sim, pictures, [&](int i) {
            plat::MountState s;
            s.pan = -170 + (i % 680) * 0.5;
            s.tilt = (i % 2) ? 10.0 : -10.0;
            plat::writeMountState(state, s);
        }));
        stillUs.push_back(perPicture(*sim, pictures, [](int) {}));
        lavfiUs.push_back(perPicture(*lavfi, pictures, [](int) {}));
    }
    double m = median(movingUs), s = median(stillUs), l = median(lavfiUs);
    std::printf("sim camera, head moving: %.1f us a picture (state file read every picture)\n", m);
    std::printf("sim camera, head still:  %.1f us a picture (one stat a picture)\n", s);
    std::printf("lavfi camera:            %.1f us a picture (testsrc2 640x480)\n", l);
    std::printf("ratio moving/lavfi %.3f, still/lavfi %.3f  (CPU medians of %d runs of %d; opened in: sim %.1f ms, "
                "lavfi %.1f ms, FFmpeg loaded by it)\n",
                m / l, s / l, runs, pictures, simOpenMs, lavfiOpenMs);
    return 0;
}
