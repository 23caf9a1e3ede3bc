// Recording: what it costs and what it leaves the preview.
//
//   cpu      CPU seconds per recorded frame: the video module recording
//            640 x 480 testsrc2 frames handed to it as a camera's 24-bit
//            pictures (a copy of each into the picture, its conversion to
//            I420 on the recorder's worker, the M263 codec through
//            ICM_COMPRESS, the Matroska file), against
//            the ffmpeg tool encoding the same frames from a raw file with the
//            codec's own settings into a Matroska file; alternating, in the
//            same run. The peer's figure includes its start-up and reading its
//            input (a few frames' worth at the default count).
//   preview  The real program under X with testsrc2 at 40 frames a second:
//            frames that reach the screen per second while it records, and
//            while it does not, alternating (the preview's timestamp watched
//            on the screen, as bench/preview does).
//   nodrop   The real program recording testsrc2 at 25 frames a second for
//            `seconds` (30 by default): the frames it wrote and dropped.
//   rss      The real program recording for `seconds` (60 by default):
//            resident memory a few seconds in and at the end.
//
//   build/bench/record cpu [frames] [rounds]
//   scripts/with-xvfb build/bench/record preview [rounds] [seconds]
//   scripts/with-xvfb build/bench/record nodrop [seconds]
//   scripts/with-xvfb build/bench/record rss [seconds]
#include "CodecFrames.h"
#include "Median.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlatformTesting.h"
#include "platform/capture/ffmpeg/Dib24Picture.h"
#include "platform/codec/Codec.h"
#include "platform/display/memory/MemoryBackend.h"
#include "platform/status/DeviceStatus.h"
#include "video/VedioModule.h"

// After the platform's names: Xlib's macros would collide with them.
#include "X11Bench.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::median;
using bench::spread;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kW) * kH * 3;

using bench::childCpuSeconds;
using bench::ownCpuSeconds;
bool run(const std::string& cmd) { return bench::runCommand(cmd); }

// ---- cpu ----------------------------------------------------------------------------

int cpu(int frames, int rounds) {
    const testsupport::TempDir folder("pelmora-bench-record");
    const std::string& dir = folder.path();
    const std::string source = dir + "/source.bgr";
    std::vector<std::uint8_t> pictures = bench::BottomUpTestFrames(source, kW, kH, 25, frames);
    if (pictures.empty()) {
        std::fprintf(stderr, "record: ffmpeg made no frames\n");
        return 1;
    }
    const std::string peer = "ffmpeg -v error -f rawvideo -pix_fmt bgr24 -s 640x480 -r 25 -i " + source +
                             " -c:v h263p -q:v " + std::to_string(M263_QUANTISER) + " -g " +
                             std::to_string(M263_KEY_INTERVAL) + " -bf 0 -flags +aic -threads " +
                             std::to_string(M263_THREADS) + " -sws_flags bicubic -f matroska -y " + dir + "/peer.mkv";

    std::string error;
    if (!plat::StartOn(std::make_unique<plat::MemoryBackend>(SIZE{640, 480}), &error)) {
        std::fprintf(stderr, "record: %s\n", error.c_str());
        return 1;
    }
    ::setenv("XDG_VIDEOS_DIR", dir.c_str(), 1);
    plat::DeviceStatus::instance().setCamera({true, "bench", plat::CameraState::Live, "", 25});
    // Each frame's copy into its picture reuses the memory of the one
    // before, as the recorder's slot did: the cost measured is the copy's,
    // not fresh pages' (the program itself hands the capture's frame on
    // without a copy).
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    std::vector<double> ours, theirs;
    std::uintmax_t ourBytes = 0, theirBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        {
            CVedioModule module;
            // The codec's libraries are loaded before the clock starts, as
            // the peer's are before its first frame.
            module.StartRecording();
            const double cpu0 = ownCpuSeconds();
            for (int i = 0; i < frames; ++i) {
                const std::uint8_t* frame = pictures.data() + kFrameBytes * i;
                module.OnPicture(
                    std::make_shared<plat::Dib24Picture>(std::vector<std::uint8_t>(frame, frame + kFrameBytes), kW, kH),
                    static_cast<DWORD>(40 * (i + 1)));
                // One frame at a time, so that none is dropped: the next goes
                // once this one is in (the writer holds the newest back until
                // the one after it comes; the first has begun the file).
                const auto in = [&] {
                    const plat::RecordingFigures f = module.RecordedSoFar();
                    return i == 0 ? f.firstMs != 0 : f.frames >= static_cast<std::uint64_t>(i);
                };
                while (!in() && module.IsRecording()) ::usleep(200);
            }
            module.StopRecording();
            while (module.IsRecording()) ::usleep(100);
            ours.push_back((ownCpuSeconds() - cpu0) / frames);
            const plat::RecordingFigures f = module.RecordedSoFar();
            if (f.frames != static_cast<std::uint64_t>(frames) || f.dropped != 0) {
                std::fprintf(stderr, "record: %llu frames written, %llu dropped\n",
                             static_cast<unsigned long long>(f.frames), static_cast<unsigned long long>(f.dropped));
                return 1;
            }
        }
        for (const auto& e : fs::directory_iterator(dir + "/Pelmora")) {
            ourBytes = fs::file_size(e.path());
            fs::remove(e.path());
        }
        const double cpu0 = childCpuSeconds();
        if (!run(peer)) {
            std::fprintf(stderr, "record: the ffmpeg peer failed\n");
            return 1;
        }
        theirs.push_back((childCpuSeconds() - cpu0) / frames);
        theirBytes = fs::file_size(dir + "/peer.mkv");
        std::printf("round %d: pelmora %.2f ms CPU/frame, ffmpeg %.2f ms\n", r + 1, ours.back() * 1000,
                    theirs.back() * 1000);
    }
    plat::Stop();
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
    const bench::Spread r = spread(ratios);
    std::printf("640x480 testsrc2, %d frames, h263p q=%d g=%d +aic threads=%d into Matroska, %d rounds:\n", frames,
                M263_QUANTISER, M263_KEY_INTERVAL, M263_THREADS, rounds);
    // Equal sizes show equal settings.
    std::printf("  file: pelmora %ju bytes, ffmpeg %ju bytes\n", ourBytes, theirBytes);
    std::printf("  CPU per frame: pelmora %.2f ms, ffmpeg %.2f ms\n", median(ours) * 1000, median(theirs) * 1000);
    std::printf("ratio=%.2f [%.2f, %.2f] (target <= 1.2)\n", r.median, r.low, r.high);
    return 0;
}

// ---- the real program ---------------------------------------------------------------

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& extraEnv, const std::string& errPath) {
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> e;
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, e.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double rssMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// The program with its camera, its window up and the picture moving.
struct Session {
    Display* d = nullptr;
    pid_t pid = -1;
    int x = 0, y = 0;
    std::string err;

    bool start(const std::string& program, const std::string& dir, const std::string& camera) {
        err = dir + "/stderr.txt";
        pid = spawnProgram(program, {"PELMORA_CAPTURE0=" + camera, "PELMORA_COMM1=none", "XDG_VIDEOS_DIR=" + dir}, err);
        if (pid < 0 || !bench::waitForWindow(d, "Pelmora", &x, &y, std::chrono::seconds(15))) return false;
        const std::uint64_t first = bench::screenDigest(d, x, y);
        const auto giveUp = Clock::now() + std::chrono::seconds(15);
        while (bench::screenDigest(d, x, y) == first)
            if (Clock::now() > giveUp) return false;
        return true;
    }
    // The system menu's Record (or Stop recording) entry, from the keyboard.
    void toggleRecording() {
        run("xdotool key alt+space");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run("xdotool key r");
    }
    // Frames that reach the screen per second over `seconds`.
    double fps(double seconds) {
        std::uint64_t last = bench::screenDigest(d, x, y);
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        int frames = 0;
        while (Clock::now() < end) {
            const std::uint64_t now = bench::screenDigest(d, x, y);
            if (now != last) {
                ++frames;
                last = now;
            }
            ::usleep(1000);
        }
        return frames / std::chrono::duration<double>(Clock::now() - t0).count();
    }
    // Ends the program with Escape, which finishes a recording; its stderr.
    std::string end() {
        run("xdotool key Escape");
        int status = 0;
        for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
        bench::endProgram(d, pid, SIGKILL, 100000);
        pid = -1;
        return fileText(err);
    }
};

// "N frames, S s, D dropped" of the program's "recording saved" line.
bool savedFigures(const std::string& err, long* frames, double* seconds, long* dropped) {
    const std::size_t at = err.find("recording saved: ");
    if (at == std::string::npos) return false;
    const std::size_t open = err.find(" (", at);
    return std::sscanf(err.c_str() + open, " (%ld frames, %lf s, %ld dropped", frames, seconds, dropped) == 3;
}

int preview(const std::string& program, int rounds, double seconds) {
    Display* d = bench::openBenchDisplay("record");
    if (!d) return 1;
    std::vector<double> recording, plain, dropped;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool rec = (k + r) % 2 == 0;
            const testsupport::TempDir folder("pelmora-bench-record-preview");
            const std::string& dir = folder.path();
            Session s;
            s.d = d;
            if (!s.start(program, dir, "lavfi:testsrc2=size=640x480:rate=40")) {
                std::fprintf(stderr, "record: the program did not show its camera\n");
                return 1;
            }
            if (rec) s.toggleRecording();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double f = s.fps(seconds);
            const std::string err = s.end();
            long frames = 0, drops = 0;
            double secs = 0;
            if (rec && !savedFigures(err, &frames, &secs, &drops)) {
                std::fprintf(stderr, "record: no recording saved:\n%s", err.c_str());
                return 1;
            }
            (rec ? recording : plain).push_back(f);
            if (rec) dropped.push_back(static_cast<double>(drops) / static_cast<double>(frames + drops));
            std::printf("round %d %s: %.1f fps%s\n", r + 1, rec ? "recording" : "not recording", f,
                        rec ? (", " + std::to_string(frames) + " frames, " + std::to_string(drops) + " dropped").c_str()
                            : "");
        }
    }
    XCloseDisplay(d);
    const bench::Spread a = spread(recording), b = spread(plain);
    std::printf("testsrc2 640x480 at 40 fps, %.0f s, %d rounds: median [lowest, highest]\n", seconds, rounds);
    std::printf("preview while recording %.1f fps [%.1f, %.1f] (target >= 39), without %.1f fps [%.1f, %.1f]\n",
                a.median, a.low, a.high, b.median, b.low, b.high);
    std::printf("ratio=%.3f; frames dropped by the recorder: %.2f %% (median)\n", a.median / b.median,
                median(dropped) * 100);
    return 0;
}

int nodrop(const std::string& program, double seconds) {
    Display* d = bench::openBenchDisplay("record");
    if (!d) return 1;
    const testsupport::TempDir folder("pelmora-bench-record-nodrop");
    const std::string& dir = folder.path();
    Session s;
    s.d = d;
    if (!s.start(program, dir, "lavfi:testsrc2=size=640x480:rate=25")) return 1;
    s.toggleRecording();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    s.toggleRecording();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string err = s.end();
    XCloseDisplay(d);
    long frames = 0, dropped = 0;
    double secs = 0;
    if (!savedFigures(err, &frames, &secs, &dropped)) {
        std::fprintf(stderr, "record: no recording saved:\n%s", err.c_str());
        return 1;
    }
    std::string file;
    for (const auto& e : fs::directory_iterator(dir + "/Pelmora")) file = e.path();
    const std::string probe = "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                              file + "' > '" + dir + "/probe.txt'";
    run(probe);
    const long probed = std::atol(fileText(dir + "/probe.txt").c_str());
    std::printf("testsrc2 640x480 at 25 fps recorded for %.0f s: %ld frames over %.3f s (%.2f fps), %ld dropped; "
                "ffprobe counts %ld\n",
                seconds, frames, secs, frames / secs, dropped, probed);
    std::printf("dropped=%ld (target 0)\n", dropped);
    return 0;
}

int rss(const std::string& program, double seconds) {
    Display* d = bench::openBenchDisplay("record");
    if (!d) return 1;
    const testsupport::TempDir folder("pelmora-bench-record-rss");
    const std::string& dir = folder.path();
    Session s;
    s.d = d;
    if (!s.start(program, dir, "lavfi:testsrc2=size=640x480:rate=40")) return 1;
    s.toggleRecording();
    // Settled: the codec and libavformat loaded, the buffers made.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double first = rssMb(s.pid);
    std::vector<double> samples{first};
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        samples.push_back(rssMb(s.pid));
    }
    const double last = rssMb(s.pid);
    const std::string err = s.end();
    XCloseDisplay(d);
    long frames = 0, dropped = 0;
    double secs = 0;
    savedFigures(err, &frames, &secs, &dropped);
    double high = first;
    for (double v : samples) high = std::max(high, v);
    std::printf("recording testsrc2 640x480 at 40 fps for %.0f s (%ld frames, %ld dropped): resident %.1f MB after "
                "5 s, %.1f MB at the end, highest %.1f MB\n",
                seconds + 5, frames, dropped, first, last, high);
    std::printf("growth=%.1f MB (target <= 5)\n", last - first);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "cpu";
    const std::string self = argv[0];
    const std::string program = self.substr(0, self.rfind('/') + 1) + "../pelmora";
    if (what == "cpu") return cpu(argc > 2 ? std::atoi(argv[2]) : 400, argc > 3 ? std::atoi(argv[3]) : 5);
    if (what == "preview")
        return preview(program, argc > 2 ? std::atoi(argv[2]) : 3, argc > 3 ? std::atof(argv[3]) : 10);
    if (what == "nodrop") return nodrop(program, argc > 2 ? std::atof(argv[2]) : 30);
    if (what == "rss") return rss(program, argc > 2 ? std::atof(argv[2]) : 60);
    std::fprintf(stderr, "usage: record cpu|preview|nodrop|rss [...]\n");
    return 2;
}
