// The cost of the preview as the camera's picture grows: FFmpeg's testsrc2
// at 640 x 480, 1280 x 720 and 1920 x 1080, 30 frames a second, fitted into
// the 640 x 480 preview (the wide ones between black bars, scaled on the
// reader), against the equal-work peer (bench/preview_peer, which reads,
// scales and hands over the same way) showing the same source in the same
// place; measured in one run, alternating, the order turning from round to
// round. Figure: CPU seconds per displayed frame (a frame counts when the
// picture's top-left corner changes on the screen), and their ratio at
// each size. Target: at most 1.2 at each size.
//
//   scripts/with-xvfb build/bench/picture_cost [rounds] [seconds]
#include "Median.h"
#include "PreviewRun.h"
#include "X11Bench.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    if (rounds < 1 || seconds <= 0) return 2;
    Display* d = bench::openBenchDisplay("picture_cost");
    if (!d) return 1;
    const std::string self = argv[0];
    const std::string here = self.substr(0, self.rfind('/') + 1);
    const std::string program = here + "../pelmora";
    struct Size {
        int w, h;
        int top;  // where the picture begins in the preview
    };
    const Size sizes[] = {{640, 480, 0}, {1280, 720, 60}, {1920, 1080, 60}};
    constexpr int kSizes = 3;
    std::vector<double> ours[kSizes], peer[kSizes], ratio[kSizes], fpsOurs[kSizes], fpsPeer[kSizes];
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2 * kSizes; ++k) {
            const int slot = (k + r) % (2 * kSizes);
            const Size& s = sizes[slot / 2];
            const std::string graph = "testsrc2=size=" + std::to_string(s.w) + "x" + std::to_string(s.h) + ":rate=30";
            const bench::Figures f =
                slot % 2 == 0
                    ? bench::measure(d, {program}, {"PELMORA_CAPTURE0=lavfi:" + graph}, "Pelmora", seconds, s.top)
                    : bench::measure(d, {here + "preview_peer", graph}, {}, "Preview peer", seconds, s.top);
            if (f.cpuPerFrame <= 0 || f.fps <= 0) {
                std::fprintf(stderr, "picture_cost: round %d, %dx%d, %s failed\n", r + 1, s.w, s.h,
                             slot % 2 == 0 ? "pelmora" : "peer");
                return 1;
            }
            (slot % 2 == 0 ? ours : peer)[slot / 2].push_back(f.cpuPerFrame);
            (slot % 2 == 0 ? fpsOurs : fpsPeer)[slot / 2].push_back(f.fps);
        }
        for (int i = 0; i < kSizes; ++i) {
            ratio[i].push_back(ours[i].back() / peer[i].back());
            std::printf("round %d, %dx%d: pelmora %.1f fps %.2f ms CPU/frame; peer %.1f fps %.2f ms; ratio %.2f\n",
                        r + 1, sizes[i].w, sizes[i].h, fpsOurs[i].back(), ours[i].back() * 1000, fpsPeer[i].back(),
                        peer[i].back() * 1000, ratio[i].back());
        }
    }
    std::printf("%d rounds of %.0f s, 30 fps into the 640 x 480 preview: median [lowest, highest]\n", rounds, seconds);
    for (int i = 0; i < kSizes; ++i) {
        const bench::Spread o = bench::spread(ours[i]), p = bench::spread(peer[i]), q = bench::spread(ratio[i]);
        const bench::Spread fo = bench::spread(fpsOurs[i]), fp = bench::spread(fpsPeer[i]);
        std::printf("%4dx%-4d: CPU per displayed frame pelmora %.2f ms [%.2f, %.2f] at %.1f fps, peer %.2f ms [%.2f, "
                    "%.2f] at %.1f fps; ratio=%.2f [%.2f, %.2f] (target <= 1.2)\n",
                    sizes[i].w, sizes[i].h, o.median * 1000, o.low * 1000, o.high * 1000, fo.median, p.median * 1000,
                    p.low * 1000, p.high * 1000, fp.median, q.median, q.low, q.high);
    }
    XCloseDisplay(d);
    return 0;
}
