// Floods at the program on a serial line paced as the mount's: 2400 bit/s,
// ten bits a character, read one byte every 4.17 ms by a peer on the master
// of a pseudo-terminal; and at a line nobody reads.
//
// Paced cases: 2,000 groups of pushes past the thresholds within two seconds,
// 5 or 10 pushes a group (10,000 or 20,000 pushes, 20 to 40 times what the
// line carries), alone or with a key after each group (2,000 keys). Figures
// per case, medians over the runs:
//   accepted / refused / dropped: bytes the line carried, keys the program
//     told refused (transmit buffer full), pushes it told dropped (line
//     saturated); planned = the three together, or the run fails.
//   queued: the bytes the line carried after the last input: all that the
//     program had taken then and not yet sent, wherever it waited (its
//     buffer, the driver's queue, the wire), and input it had not yet
//     handled. Under a steady flood the queue stands at its most then.
//   last push -> last byte, and -> last pointer command: how long the mount
//     kept moving after the hand stopped.
//   stall: the longest round trip of a _NET_WM_PING to the program's window
//     during the flood and the drain, against the longest at rest before it
//     (the peer, measured in the same run).
// Targets: pushes alone, last byte <= 600 ms after the last push; with keys,
// last pointer command <= 600 ms after the last push and last byte <= 2200 ms
// after the last input (the line time of the 512-byte buffer); stall < 50 ms
// everywhere.
//
// Never-read cases: 30,000 keys as fast as XTest takes them, or 10,000 a
// second, then Escape, on a line nobody reads; figures: Escape to the end of
// the process, its exit status, the stall.
//
// Full-stderr case: 10,000 commands that fail (a line that cannot be opened),
// 10,000 a second, with standard error on a pipe nobody reads, filled before
// the flood; then Escape. Figures as for the never-read cases; target: stall
// < 5 ms.
//
// Exit status 1 when a run loses or reorders bytes without telling, or the
// program does not end on Escape; the timing targets are reported, not
// enforced (the machine is shared).
// With a third argument rfc2217 (or socket), the program's port is a
// network line to ser2net in front of the same pseudo-terminal, and the
// same bounds hold (the full-stderr case names no line that is there
// either way).
//   scripts/with-xvfb build/bench/flood [runs, default 3] [case: all, 10k, 20k, 10k+keys, 20k+keys,
//                                        never-read, never-read-10k/s, failing-full-stderr] [rfc2217 | socket]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Median.h"
#include "SpawnedProgram.h"
#include "X11Bench.h"
#include "tests/support/x11/FakeInput.h"
#include "tests/support/Flood.h"
#include "tests/support/FullPipe.h"
#include "tests/support/PacedReader.h"
#include "tests/support/Ser2net.h"
#include "tests/support/x11/PingProbe.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration kCharTime = std::chrono::nanoseconds(1000000000LL * 10 / 2400);
constexpr int kGroups = 2000;
constexpr int kRestPings = 20;
constexpr int kNeverReadKeys = 30000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Case {
    const char* name;
    int pushesPerGroup;  // 0: a never-read case
    bool keys;
    int keysPerSecond;        // never-read: 0 as fast as XTest takes them
    bool fullStderr = false;  // commands that fail, told to a full pipe nobody reads
};
constexpr int kFailingCommands = 10000;
constexpr Case kCases[] = {
    {"10k", 5, false, 0},
    {"20k", 10, false, 0},
    {"10k+keys", 5, true, 0},
    {"20k+keys", 10, true, 0},
    {"never-read", 0, true, 0},
    {"never-read-10k/s", 0, true, 10000},
    {"failing-full-stderr", 0, true, 10000, true},
};

struct Figures {
    long planned = 0, accepted = 0, refused = 0, dropped = 0;
    double queued = 0, lastByteMs = 0, lastPointerMs = 0, stallMs = 0, restMs = 0, exitMs = 0;
    int status = -1;
    long unanswered = 0;  // pings the window never answered
    bool accounted = false;
};

// The line in a folder of its own; both go when the run ends.
struct RunLine {
    testsupport::TempDir dir{"pelmora-flood"};
    bench::Line line;
    ~RunLine() { bench::closeLine(&line); }
};

bool OpenRunLine(RunLine* r) { return bench::openLine(&r->line, r->dir.path()); }

// Pings the window on a thread of its own until stopped: the longest round
// trip and how many went unanswered.
class Pinger {
public:
    Pinger(const std::string& display, Window w) : m_probe(display), m_window(w) {
        m_thread = std::thread([this] {
            while (m_on) {
                const auto rtt = m_probe.ping(m_window, std::chrono::milliseconds(60000));
                if (!rtt)
                    ++m_unanswered;
                else
                    m_longest = std::max(m_longest, *rtt);
                usleep(20000);
            }
        });
    }
    void stop() {
        m_on = false;
        if (m_thread.joinable()) m_thread.join();
    }
    ~Pinger() { stop(); }
    Clock::duration longest() const { return m_longest; }
    long unanswered() const { return m_unanswered; }

private:
    e2e::PingProbe m_probe;
    Window m_window;
    std::atomic<bool> m_on{true};
    Clock::duration m_longest{};
    long m_unanswered = 0;
    std::thread m_thread;
};

int WaitExit(pid_t pid, Clock::duration limit, Clock::time_point* endedAt) {
    int status = 0;
    const auto giveUp = Clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(1000);
    }
    *endedAt = Clock::now();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunOnce(Display* d, const std::string& binary, const Case& c, const std::string& network, Figures* f) {
    RunLine pty;
    if (!OpenRunLine(&pty)) {
        std::fprintf(stderr, "flood: no pseudo-terminal\n");
        return false;
    }
    std::unique_ptr<testsupport::Ser2net> server;
    std::string comm = pty.line.link;
    if (!network.empty() && !c.fullStderr) {
        server = std::make_unique<testsupport::Ser2net>(std::filesystem::read_symlink(pty.line.link).string(),
                                                        network == "socket" ? testsupport::Ser2net::Accepter::Raw
                                                                            : testsupport::Ser2net::Accepter::Rfc2217);
        if (!server->ready()) {
            std::fprintf(stderr, "flood: ser2net did not start (scripts/deps installs it)\n");
            return false;
        }
        comm = server->url();
    }
    const std::string errPath = pty.dir / "stderr.txt";
    // Full-stderr: the line names nothing there is, and standard error is a
    // pipe whose reader never reads.
    int errPipe[2] = {-1, -1};
    if (c.fullStderr && ::pipe2(errPipe, O_CLOEXEC) != 0) return false;
    struct PipeEnds {
        int* fds;
        ~PipeEnds() {
            for (int i = 0; i < 2; ++i)
                if (fds[i] >= 0) ::close(fds[i]);
        }
    } pipeEnds{errPipe};
    testsupport::SpawnOptions spawnOptions;
    spawnOptions.env = {"PELMORA_CAPTURE0=lavfi:testsrc2=size=640x480:rate=25",
                        "PELMORA_COMM1=" + (c.fullStderr ? pty.dir / "absent" : comm)};
    spawnOptions.errPath = errPath;
    spawnOptions.errFd = errPipe[1];
    const pid_t pid = testsupport::Spawn({binary}, spawnOptions);
    if (pid <= 0) return false;
    int x = 0, y = 0;
    Window main = 0;
    const auto armBy = Clock::now() + std::chrono::seconds(10);
    while (!bench::findWindow(d, "Pelmora", &x, &y, nullptr, nullptr, &main) && Clock::now() < armBy) usleep(5000);
    while (main && !bench::pointerAt(d, x + 283, y + 200) && Clock::now() < armBy) usleep(5000);
    if (!main || !bench::pointerAt(d, x + 283, y + 200)) {
        std::fprintf(stderr, "flood: the program did not arm steering\n");
        bench::endProgram(d, pid, SIGKILL, 0);
        return false;
    }
    const std::string display = DisplayString(d);
    e2e::FakeInput input(display);
    Clock::duration rest{};
    {
        e2e::PingProbe probe(display);
        for (int i = 0; i < kRestPings; ++i) {
            const auto rtt = probe.ping(main, std::chrono::milliseconds(5000));
            if (rtt) rest = std::max(rest, *rtt);
            usleep(20000);
        }
    }
    f->restMs = Ms(rest);
    auto stderrText = [&] {
        std::ifstream in(errPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };

    if (c.pushesPerGroup == 0) {
        // Nobody reads the line (or it cannot be opened, and nobody reads
        // standard error): keys as fast as XTest takes them or at a given
        // rate, then Escape.
        if (c.fullStderr && testsupport::FillPipe(errPipe[1]) == 0) {
            bench::endProgram(d, pid, SIGKILL, 0);
            return false;
        }
        const int keys = c.fullStderr ? kFailingCommands : kNeverReadKeys;
        Pinger pinger(display, main);
        const auto start = Clock::now();
        for (int i = 0; i < keys; ++i) {
            const char k = e2e::kFloodKeys[i % (sizeof e2e::kFloodKeys - 1)];
            input.key(static_cast<unsigned long>(std::tolower(static_cast<unsigned char>(k))));
            if (i % 100 == 99) {
                input.flush();
                if (c.keysPerSecond > 0)
                    std::this_thread::sleep_until(start +
                                                  std::chrono::microseconds(1000000LL * (i + 1) / c.keysPerSecond));
            }
        }
        input.sync();
        // The stall of a flood told to a full stderr is the flood's: the
        // pings go on while the program works through what came (a ping
        // waits its turn behind the keys), and stop before Escape ends the
        // window they ask.
        if (c.fullStderr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            pinger.stop();
        }
        input.key(0xFF1B);
        input.sync();
        const auto escape = Clock::now();
        Clock::time_point ended{};
        f->status = WaitExit(pid, std::chrono::seconds(120), &ended);
        pinger.stop();
        f->exitMs = f->status == -1 ? -1 : Ms(ended - escape);
        f->stallMs = Ms(pinger.longest());
        if (c.fullStderr) {
            f->planned = keys + 1;
            f->refused = f->planned;  // every command, Escape too: the line cannot be opened
            f->unanswered = pinger.unanswered();
            f->accounted = f->status == 0 && f->unanswered == 0;
            return true;
        }
        std::string bytes;
        char buf[4096];
        ssize_t n;
        // A server in between may still hand on what it took.
        for (pollfd p{pty.line.master, POLLIN, 0}; ::poll(&p, 1, server ? 300 : 0) == 1;) {
            if ((n = ::read(pty.line.master, buf, sizeof buf)) <= 0) break;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        e2e::Unsent unsent;
        std::string other;
        if (!e2e::CountUnsent(stderrText(), &unsent, &other))
            std::fprintf(stderr, "flood: program stderr:\n%s", other.c_str());
        f->planned = kNeverReadKeys + 1;
        f->accepted = static_cast<long>(bytes.size());
        f->refused = unsent.refused;
        f->dropped = unsent.dropped;
        f->accounted = f->status == 0 && f->accepted + f->refused + f->dropped == f->planned;
        return true;
    }

    e2e::PacedReader reader(pty.line.master, kCharTime);
    Pinger pinger(display, main);
    const e2e::FloodRun run = e2e::DriveFlood(input, x, y, kGroups, c.pushesPerGroup, std::chrono::seconds(2), c.keys);
    // Until the line has been quiet for a while: what waited has left.
    using Arrivals = std::vector<e2e::PacedReader::Arrival>;
    std::size_t seen = 0;
    const auto giveUp = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < giveUp) {
        usleep(600000);
        const std::size_t now = reader.arrivals().size();
        if (now == seen && now > 0) break;
        seen = now;
    }
    pinger.stop();
    input.key(0xFF1B);
    input.flush();
    Clock::time_point ended{};
    f->status = WaitExit(pid, std::chrono::seconds(10), &ended);
    if (pinger.unanswered() > 0) {
        std::fprintf(stderr, "flood: a ping went unanswered for a minute\n");
        return false;
    }
    f->stallMs = Ms(pinger.longest());

    e2e::Unsent unsent;
    std::string other;
    if (!e2e::CountUnsent(stderrText(), &unsent, &other))
        std::fprintf(stderr, "flood: program stderr:\n%s", other.c_str());
    Arrivals got = reader.arrivals();
    if (!got.empty() && got.back().byte == 0x1B) got.pop_back();
    if (got.empty()) return false;
    std::string bytes;
    for (const auto& a : got) bytes.push_back(static_cast<char>(a.byte));
    f->planned = static_cast<long>(run.expected.size());
    f->accepted = static_cast<long>(got.size());
    f->refused = unsent.refused;
    f->dropped = unsent.dropped;
    f->accounted = f->status == 0 && e2e::InOrderSubset(bytes, run.expected) &&
                   f->planned == f->accepted + f->refused + f->dropped;

    std::size_t carriedBefore = 0;
    while (carriedBefore < got.size() && got[carriedBefore].at <= run.lastPush) ++carriedBefore;
    const long most = static_cast<long>(got.size() - carriedBefore);
    f->queued = static_cast<double>(most);
    Clock::time_point lastPointer = run.lastPush;
    for (const auto& a : got)
        if (e2e::IsFloodPush(static_cast<char>(a.byte))) lastPointer = a.at;
    f->lastByteMs = Ms(got.back().at - run.lastPush);
    f->lastPointerMs = Ms(lastPointer - run.lastPush);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 3);
    const std::string only = argc > 2 ? argv[2] : "all";
    const std::string network = argc > 3 ? argv[3] : "";
    Display* d = bench::openBenchDisplay("flood");
    if (!d) return 2;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string binary = (self.parent_path() / "pelmora").string();

    bool allAccounted = true;
    for (const Case& c : kCases) {
        if (only != "all" && only != c.name) continue;
        std::vector<double> accepted, refused, dropped, queued, lastByte, lastPointer, stall, rest, exitMs;
        long unanswered = 0;
        for (int r = 0; r < runs; ++r) {
            Figures f;
            if (!RunOnce(d, binary, c, network, &f)) {
                std::fprintf(stderr, "flood: %s: run %d did not complete\n", c.name, r + 1);
                return 1;
            }
            if (c.fullStderr)
                std::printf("%s run %d: %ld commands refused%s; Escape to exit %.0f ms, status %d; stall %.1f ms "
                            "(%.1f at rest), %ld pings unanswered for a minute\n",
                            c.name, r + 1, f.refused, f.accounted ? "" : " NOT ENDED IN ORDER", f.exitMs, f.status,
                            f.stallMs, f.restMs, f.unanswered);
            else if (c.pushesPerGroup == 0)
                std::printf("%s run %d: %ld of %ld keys carried, %ld refused, %ld dropped%s; Escape to exit %.0f ms, "
                            "status %d; stall %.1f ms (%.1f at rest)\n",
                            c.name, r + 1, f.accepted, f.planned, f.refused, f.dropped,
                            f.accounted ? "" : " NOT ACCOUNTED", f.exitMs, f.status, f.stallMs, f.restMs);
            else
                std::printf(
                    "%s run %d: %ld of %ld bytes carried, %ld refused, %ld dropped, %s; queued at the last input %.0f; "
                    "last push -> last byte %.0f ms, -> last pointer command %.0f ms; stall %.1f ms (%.1f at "
                    "rest)\n",
                    c.name, r + 1, f.accepted, f.planned, f.refused, f.dropped,
                    f.accounted ? "in order" : "NOT IN ORDER OR NOT ACCOUNTED", f.queued, f.lastByteMs, f.lastPointerMs,
                    f.stallMs, f.restMs);
            std::fflush(stdout);
            allAccounted = allAccounted && f.accounted;
            accepted.push_back(static_cast<double>(f.accepted));
            refused.push_back(static_cast<double>(f.refused));
            dropped.push_back(static_cast<double>(f.dropped));
            queued.push_back(f.queued);
            lastByte.push_back(f.lastByteMs);
            lastPointer.push_back(f.lastPointerMs);
            stall.push_back(f.stallMs);
            rest.push_back(f.restMs);
            exitMs.push_back(f.exitMs);
            unanswered += f.unanswered;
        }
        auto range = [](const std::vector<double>& v) {
            char t[64];
            std::snprintf(t, sizeof t, "%.0f..%.0f", *std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
            return std::string(t);
        };
        const double stallMed = bench::median(stall);
        if (c.fullStderr) {
            std::printf("flood %s: %d failing commands at 10,000 a second then Escape, standard error a full pipe "
                        "nobody reads, medians over %d runs\n",
                        c.name, kFailingCommands, runs);
            std::printf("  Escape to the end of the process: %.0f ms (%s)\n", bench::median(exitMs),
                        range(exitMs).c_str());
            std::printf("  longest stall %.1f ms (%s), at rest %.1f ms, %ld pings unanswered; target < 5 ms: %s\n",
                        stallMed, range(stall).c_str(), bench::median(rest), unanswered,
                        stallMed < 5 && unanswered == 0 ? "met" : "MISSED");
            continue;
        }
        if (c.pushesPerGroup == 0) {
            std::printf("flood %s: %d keys (%s) then Escape on a line nobody reads%s%s, medians over %d runs\n", c.name,
                        kNeverReadKeys, c.keysPerSecond ? "10,000 a second" : "as fast as XTest takes them",
                        network.empty() ? "" : " over ", network.c_str(), runs);
            std::printf("  accepted %.0f, refused %.0f, dropped %.0f\n", bench::median(accepted),
                        bench::median(refused), bench::median(dropped));
            std::printf("  Escape to the end of the process: %.0f ms (%s)\n", bench::median(exitMs),
                        range(exitMs).c_str());
            std::printf("  longest stall %.1f ms (%s), at rest %.1f ms; target < 50 ms: %s\n", stallMed,
                        range(stall).c_str(), bench::median(rest), stallMed < 50 ? "met" : "MISSED");
            continue;
        }
        std::printf("flood %s: %d groups of %d pushes%s in 2 s at 2400 bit/s%s%s, medians over %d runs\n", c.name,
                    kGroups, c.pushesPerGroup, c.keys ? " and a key" : "", network.empty() ? "" : " over ",
                    network.c_str(), runs);
        std::printf("  accepted %.0f, refused %.0f, dropped %.0f; queued anywhere at the last input %.0f bytes (%s)\n",
                    bench::median(accepted), bench::median(refused), bench::median(dropped), bench::median(queued),
                    range(queued).c_str());
        const double lb = bench::median(lastByte), lp = bench::median(lastPointer);
        if (c.keys) {
            std::printf("  last push -> last pointer command %.0f ms (%s; below 0: it left before the last push), "
                        "target <= 600: %s\n",
                        lp, range(lastPointer).c_str(), lp <= 600 ? "met" : "MISSED");
            std::printf("  last input -> last byte %.0f ms (%s), target <= 2200: %s\n", lb, range(lastByte).c_str(),
                        lb <= 2200 ? "met" : "MISSED");
        } else {
            std::printf("  last push -> last byte %.0f ms (%s), target <= 600: %s\n", lb, range(lastByte).c_str(),
                        lb <= 600 ? "met" : "MISSED");
        }
        std::printf("  longest stall %.1f ms (%s), at rest %.1f ms; ratio %.2f; target < 50 ms: %s\n", stallMed,
                    range(stall).c_str(), bench::median(rest), stallMed / std::max(0.1, bench::median(rest)),
                    stallMed < 50 ? "met" : "MISSED");
    }
    if (!allAccounted)
        std::printf("FAILED: bytes lost, duplicated or out of order without a report, or no clean end\n");
    return allAccounted ? 0 : 1;
}
