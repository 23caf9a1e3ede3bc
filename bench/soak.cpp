// The long run behind scripts/soak: the program itself (build/pelmora) for
// a number of minutes under an operator's pace of input, watched from outside.
//
// Its serial port 1 is a pseudo-terminal whose master a reader thread drains;
// its driver 0 is a lavfi source at 25 pictures a second, so the preview runs
// all along. XTest pushes the pointer past the steering thresholds and types
// keys, a few of each a second with bursts now and then. Every few seconds it
// samples the process (resident memory, open descriptors, threads) and times
// a series of re-centrings: pushes inside the dead zone, each taken back by
// the next tick, timed as XQueryPointer sees the pointer back on the centre.
// At the end it presses Escape and checks how the program ended.
//
// Prints the figures and PASS or FAIL against: resident memory grows by at
// most 2 MB after the first minute, as many descriptors at the end as at one
// minute, the re-centring period within the bounds steer_ticks judges by,
// every byte the input should send arriving in order, and the end on Escape
// with status 0 and nothing on standard error. Exit status 0 on a pass.
// Memory and descriptors are judged against the program itself at one
// minute; the period also as a ratio against a peer timed the same way
// before the program starts: a plain X client warping the pointer every
// 10 ms, which shows what the loaded machine alone does to the figures.
//   scripts/with-xvfb build/bench/soak [minutes] [samples.csv]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Median.h"
#include "RecentringBounds.h"
#include "SpawnedProgram.h"
#include "X11Bench.h"
#include "tests/support/TempDir.h"

namespace {

using SoakClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The steering's client points: the centre, and where a push carries the
// pointer with the letters it must send (none inside the dead zone).
constexpr int kCentreX = 283, kCentreY = 200;
struct Push {
    int x, y;
    const char* sends;
};
constexpr Push kPushes[] = {{600, 200, "R"}, {40, 200, "F"},  {283, 60, "H"},
                            {283, 420, "L"}, {600, 40, "RH"}, {20, 460, "FL"}};
constexpr Push kDeadZone[] = {{450, 280, ""}, {320, 130, ""}};

constexpr auto kSampleEvery = 5s;
constexpr auto kBurstEvery = 10s;
constexpr int kPeriodPushes = 50;
constexpr long kGrowthLimitKb = 2048;
constexpr std::size_t kMinTimedPeriods = 500;

// A key and the byte the relay sends for it: letters upper case, digits as
// they are, F1 to F9 the letters p to x. The steering letters are left out so
// that nothing typed can be taken for a push.
struct Key {
    KeySym sym;
    char sends;
};

std::vector<Key> KeysToType() {
    std::vector<Key> keys;
    for (char c = 'a'; c <= 'z'; ++c)
        if (c != 'r' && c != 'f' && c != 'h' && c != 'l')
            keys.push_back({static_cast<KeySym>(XK_a + (c - 'a')), static_cast<char>(c - 32)});
    for (int i = 0; i <= 9; ++i) keys.push_back({static_cast<KeySym>(XK_0 + i), static_cast<char>('0' + i)});
    for (int i = 0; i < 9; ++i) keys.push_back({static_cast<KeySym>(XK_F1 + i), static_cast<char>('p' + i)});
    return keys;
}

// What arrives at the line's far end, read on its own thread for the whole
// run so the program's transmit buffer never fills.
class LineReader {
public:
    explicit LineReader(int master) : m_master(master), m_thread([this] { run(); }) {}
    ~LineReader() {
        m_stop = true;
        m_thread.join();
    }
    std::string received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes.size();
    }

private:
    void run() {
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.append(buf, static_cast<std::size_t>(n));
        }
    }

    int m_master;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::string m_bytes;
    std::thread m_thread;
};

struct Sample {
    double atS = 0;
    long rssKb = -1;
    int fds = -1;
    int threads = -1;
};

// From /proc/<pid>/status and /proc/<pid>/fd; negative figures when the
// process is gone.
Sample SampleProcess(pid_t pid, double atS) {
    Sample s;
    s.atS = atS;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) s.threads = std::atoi(line.c_str() + 8);
    }
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        s.fds = 0;
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++s.fds;
        ::closedir(d);
    }
    return s;
}

std::string Shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

class Soak {
public:
    Soak(Display* dpy, int originX, int originY) : m_dpy(dpy), m_ox(originX), m_oy(originY), m_keys(KeysToType()) {}

    std::string expected;
    std::vector<double> periodsMs;     // the intervals timed sharply
    std::vector<double> allPeriodsMs;  // every interval, however it was seen
    int stuckPushes = 0;

    // Moves the pointer to a client point and waits for the next tick to put
    // it back (two seconds at most); `seen` and `blind` as waitPointerAt
    // gives them, `sent` when the move went to the server.
    bool push(const Push& p, SoakClock::time_point* seen = nullptr, SoakClock::duration* blind = nullptr,
              SoakClock::time_point* sent = nullptr) {
        XTestFakeMotionEvent(m_dpy, -1, m_ox + p.x, m_oy + p.y, CurrentTime);
        XFlush(m_dpy);
        if (sent) *sent = SoakClock::now();
        expected += p.sends;
        const bool ok = bench::waitPointerAt(m_dpy, m_ox + kCentreX, m_oy + kCentreY, 2s, seen, blind);
        if (!ok) ++stuckPushes;
        return ok;
    }

    void key(const Key& k) {
        const KeyCode code = XKeysymToKeycode(m_dpy, k.sym);
        XTestFakeKeyEvent(m_dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(m_dpy, code, False, CurrentTime);
        XFlush(m_dpy);
        expected.push_back(k.sends);
    }

    void randomPush() { push(kPushes[m_rng() % std::size(kPushes)]); }
    void randomKey() { key(m_keys[m_rng() % m_keys.size()]); }

    // A hand's pace: an action every 100 to 400 ms, keys and pushes alike.
    void operatorStep() {
        if (m_rng() % 2)
            randomPush();
        else
            randomKey();
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + m_rng() % 300));
    }

    // A quick word typed and a flurry of pushes.
    void burst() {
        for (int i = 0; i < 12; ++i) {
            randomKey();
            std::this_thread::sleep_for(std::chrono::milliseconds(25 + m_rng() % 15));
        }
        for (int i = 0; i < 8; ++i) randomPush();
    }

    // Back-to-back pushes inside the dead zone: each one right after the
    // pointer is seen back, so consecutive returns are one tick apart. An
    // interval counts as timed only when both returns were seen within
    // kSharp and the push between them went out within kSharp of the first:
    // on a loaded machine the watcher itself is held up at times, and what
    // it then sees is its own delay, not the program's period.
    void timePeriods() {
        constexpr auto kSharp = 1ms;
        SoakClock::time_point last{}, seen{}, sent{};
        SoakClock::duration blind{};
        bool lastSharp = false;
        for (int i = 0; i < kPeriodPushes; ++i) {
            const bool back = push(kDeadZone[i % 2], &seen, &blind, &sent);
            if (back && last != SoakClock::time_point{}) {
                const double ms = std::chrono::duration<double, std::milli>(seen - last).count();
                allPeriodsMs.push_back(ms);
                if (lastSharp && blind < kSharp && sent - last < kSharp) periodsMs.push_back(ms);
            }
            last = back ? seen : SoakClock::time_point{};
            lastSharp = back && blind < kSharp;
        }
    }

private:
    Display* m_dpy;
    int m_ox, m_oy;
    std::vector<Key> m_keys;
    std::mt19937 m_rng{20261220};
};

// The peer of the period: a plain X client that puts the pointer back on a
// centre every 10 ms, each wait starting after its warp as the program's
// restarted timer's does, timed by the same watcher for `bursts` series.
void TimePeer(Display* dpy, Soak* watcher, int ox, int oy, int bursts) {
    std::atomic<bool> stop{false};
    std::thread warper([&] {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        while (!stop) {
            std::this_thread::sleep_for(10ms);
            XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, ox + kCentreX, oy + kCentreY);
            XSync(d, False);
        }
        XCloseDisplay(d);
    });
    if (bench::waitPointerAt(dpy, ox + kCentreX, oy + kCentreY, 5s))
        for (int i = 0; i < bursts; ++i) watcher->timePeriods();
    stop = true;
    warper.join();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How a reaped process ended, as the report says it.
std::string HowEnded(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 30.0;
    const std::string csvPath = argc > 2 ? argv[2] : "";
    if (minutes < 1.5) {
        std::fprintf(stderr, "soak: run for at least 1.5 minutes (the figures start at one minute)\n");
        return 2;
    }
    Display* dpy = bench::openBenchDisplay("soak");
    if (!dpy) return 2;
    int ev, er, major, minor;
    if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "soak: the X server has no XTest\n");
        return 2;
    }
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string binary = (self.parent_path() / "pelmora").string();
    const testsupport::TempDir folder("pelmora-soak");
    const char* dir = folder.c_str();
    bench::Line line;
    if (!bench::openLine(&line, dir)) {
        std::fprintf(stderr, "soak: no pseudo-terminal\n");
        return 2;
    }
    // The peer first: the program, once up, holds the pointer in its window.
    Soak peer(dpy, 100, 100);
    TimePeer(dpy, &peer, 100, 100, 40);

    const std::string errPath = std::string(dir) + "/stderr.txt";
    const pid_t pid =
        bench::spawn({binary}, {"PELMORA_COMM1=" + line.link, "PELMORA_CAPTURE0=lavfi:testsrc2=size=640x480:rate=25"},
                     errPath);
    int ox = 0, oy = 0;
    if (pid <= 0 || !bench::waitForWindow(dpy, "Pelmora", &ox, &oy, 20s) ||
        !bench::waitPointerAt(dpy, ox + kCentreX, oy + kCentreY, 20s)) {
        std::fprintf(stderr, "soak: the program did not start steering; its stderr: %s\n", ReadFile(errPath).c_str());
        bench::stop(pid);
        return 2;
    }

    auto reader = std::make_unique<LineReader>(line.master);
    Soak soak(dpy, ox, oy);
    std::vector<Sample> samples;
    const auto start = SoakClock::now();
    const auto runFor = std::chrono::duration_cast<SoakClock::duration>(std::chrono::duration<double>(minutes * 60));
    auto nextSample = start, nextBurst = start + kBurstEvery;
    double nextReport = 60;
    int status = 0;
    bool died = false, reaped = false;
    auto ended = [&] {
        if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        return reaped;
    };
    std::printf("soak: %s for %.1f minutes, driver 0 lavfi testsrc2 at 25 fps, port 1 %s\n", binary.c_str(), minutes,
                line.link.c_str());
    std::fflush(stdout);
    while (SoakClock::now() - start < runFor) {
        const auto now = SoakClock::now();
        if (now >= nextSample) {
            nextSample += kSampleEvery;
            const double at = std::chrono::duration<double>(now - start).count();
            samples.push_back(SampleProcess(pid, at));
            if (ended() || samples.back().rssKb < 0) {
                died = true;
                break;
            }
            soak.timePeriods();
            if (at >= nextReport) {
                nextReport += 60;
                const Sample& s = samples.back();
                std::printf("  %5.1f min: rss %ld kB, %d fds, %d threads, %zu/%zu bytes, "
                            "period median %.3f ms p99 %.3f ms\n",
                            at / 60, s.rssKb, s.fds, s.threads, reader->count(), soak.expected.size(),
                            bench::median(soak.periodsMs), bench::percentile(soak.periodsMs, 0.99));
                std::fflush(stdout);
            }
        } else if (now >= nextBurst) {
            nextBurst += kBurstEvery;
            soak.burst();
        } else {
            soak.operatorStep();
        }
    }
    const double endAt = std::chrono::duration<double>(SoakClock::now() - start).count();
    if (!died) {
        samples.push_back(SampleProcess(pid, endAt));
        died = ended();
    }

    // Every byte the input should have sent, then Escape's.
    bool allArrived = false, escapeArrived = false, exitedOnEscape = false, windowShown = false;
    int exitCode = -1;
    if (!died) {
        const auto deadline = SoakClock::now() + 30s;
        while (reader->count() < soak.expected.size() && SoakClock::now() < deadline) std::this_thread::sleep_for(20ms);
        allArrived = reader->received() == soak.expected;
        int x = 0, y = 0;
        windowShown = bench::findWindow(dpy, "Pelmora", &x, &y) && x == ox && y == oy;
        const KeyCode esc = XKeysymToKeycode(dpy, XK_Escape);
        XTestFakeKeyEvent(dpy, esc, True, CurrentTime);
        XTestFakeKeyEvent(dpy, esc, False, CurrentTime);
        XFlush(dpy);
        const auto endBy = SoakClock::now() + 20s;
        while (!(exitedOnEscape = ended()) && SoakClock::now() < endBy) std::this_thread::sleep_for(20ms);
        const auto escBy = SoakClock::now() + 5s;
        while (reader->count() <= soak.expected.size() && SoakClock::now() < escBy) std::this_thread::sleep_for(20ms);
        escapeArrived = reader->received() == soak.expected + "\x1B";
        if (exitedOnEscape && WIFEXITED(status)) exitCode = WEXITSTATUS(status);
        if (!exitedOnEscape) bench::stop(pid);
    } else if (!reaped) {
        bench::stop(pid);
    }
    const std::string received = reader->received();
    reader.reset();
    const std::string stderrText = ReadFile(errPath);
    closeLine(&line);

    if (!csvPath.empty()) {
        std::ofstream csv(csvPath);
        csv << "seconds,rss_kb,fds,threads\n";
        for (const Sample& s : samples) csv << s.atS << ',' << s.rssKb << ',' << s.fds << ',' << s.threads << '\n';
    }

    // The first sample at or after one minute is the baseline.
    const auto base = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.atS >= 60; });
    const Sample first = base != samples.end() ? *base : Sample{};
    const Sample last = samples.empty() ? Sample{} : samples.back();
    long maxRss = -1;
    int maxFds = -1, maxThreads = -1;
    for (auto it = base; it != samples.end(); ++it) {
        maxRss = std::max(maxRss, it->rssKb);
        maxFds = std::max(maxFds, it->fds);
        maxThreads = std::max(maxThreads, it->threads);
    }
    const long growth = last.rssKb - first.rssKb;
    const double pMedian = bench::median(soak.periodsMs), p99 = bench::percentile(soak.periodsMs, 0.99);
    std::size_t firstDiff = 0;
    while (firstDiff < received.size() && firstDiff < soak.expected.size() &&
           received[firstDiff] == soak.expected[firstDiff])
        ++firstDiff;

    const bool base1 = base != samples.end() && first.rssKb > 0 && last.rssKb > 0;
    const bool rssOk = base1 && growth <= kGrowthLimitKb;
    const bool fdsOk = base1 && last.fds == first.fds;
    // The 99th percentile of fewer intervals rests on a handful of them.
    const bool periodMeasured = soak.periodsMs.size() >= kMinTimedPeriods;
    const bool periodOk = periodMeasured && bench::withinRecentringBounds(pMedian, p99);
    const bool bytesOk = allArrived && escapeArrived;
    const bool endOk = !died && windowShown && exitedOnEscape && exitCode == 0 && stderrText.empty() &&
                       soak.stuckPushes == 0;

    std::printf("soak: %.1f minutes, %zu samples every %lld s\n", endAt / 60, samples.size(),
                static_cast<long long>(kSampleEvery.count()));
    std::printf("  resident memory: %ld kB at %.0f s, %ld kB at the end (%.0f s), growth %+ld kB, peak %ld kB "
                "(limit +%ld kB): %s\n",
                first.rssKb, first.atS, last.rssKb, last.atS, growth, maxRss, kGrowthLimitKb, rssOk ? "ok" : "FAIL");
    std::printf("  open descriptors: %d at %.0f s, %d at the end, at most %d: %s\n", first.fds, first.atS, last.fds,
                maxFds, fdsOk ? "ok" : "FAIL");
    std::printf("  threads: %d at %.0f s, %d at the end, at most %d\n", first.threads, first.atS, last.threads,
                maxThreads);
    std::printf("  re-centring period: median %.3f ms, p99 %.3f ms, worst %.3f ms over %zu intervals timed sharply "
                "(bounds: median %g..%g ms, p99 <= %g ms): %s\n",
                pMedian, p99, bench::percentile(soak.periodsMs, 1.0), soak.periodsMs.size(),
                bench::kRecentringBounds.medianMinMs, bench::kRecentringBounds.medianMaxMs,
                bench::kRecentringBounds.p99MaxMs,
                periodOk         ? "ok"
                : periodMeasured ? "FAIL"
                                 : "FAIL (too few timed)");
    std::printf("    all %zu intervals, the watcher's delays included: median %.3f ms, p99 %.3f ms, worst %.3f ms\n",
                soak.allPeriodsMs.size(), bench::median(soak.allPeriodsMs), bench::percentile(soak.allPeriodsMs, 0.99),
                bench::percentile(soak.allPeriodsMs, 1.0));
    const double peerMedian = bench::median(peer.periodsMs), peerP99 = bench::percentile(peer.periodsMs, 0.99);
    std::printf("    peer, a plain X client warping every 10 ms, timed the same way before the run: median %.3f ms, "
                "p99 %.3f ms, worst %.3f ms over %zu of %zu intervals%s\n",
                peerMedian, peerP99, bench::percentile(peer.periodsMs, 1.0), peer.periodsMs.size(),
                peer.allPeriodsMs.size(),
                bench::withinRecentringBounds(peerMedian, peerP99) ? ""
                                                                   : " (outside the bounds too: the machine's load)");
    std::printf("    ratio=%.3f (median, ours / peer), p99 ratio %.3f\n", peerMedian > 0 ? pMedian / peerMedian : 0.0,
                peerP99 > 0 ? p99 / peerP99 : 0.0);
    std::printf("  line: %zu bytes sent by the input (+ Escape), %zu received, in order up to byte %zu: %s\n",
                soak.expected.size(), received.size(), firstDiff, bytesOk ? "ok" : "FAIL");
    if (!bytesOk) {
        const std::size_t from = firstDiff > 20 ? firstDiff - 20 : 0;
        std::printf("    expected ...%s\n    received ...%s\n", Shown(soak.expected.substr(from, 60)).c_str(),
                    Shown(received.substr(from, 60)).c_str());
    }
    std::printf("  end: window %s, %s, %s, %d pushes not re-centred, stderr %s: %s\n",
                windowShown ? "in place" : "gone or moved",
                died             ? "ended before Escape"
                : exitedOnEscape ? "ended on Escape"
                                 : "still running after Escape",
                reaped ? HowEnded(status).c_str() : "not reaped", soak.stuckPushes,
                stderrText.empty() ? "empty" : "NOT empty", endOk ? "ok" : "FAIL");
    if (!stderrText.empty()) std::printf("%s", stderrText.c_str());
    const bool pass = rssOk && fdsOk && periodOk && bytesOk && endOk;
    std::printf("soak: %s\n", pass ? "PASS" : "FAIL");
    XCloseDisplay(dpy);
    return pass ? 0 : 1;
}
