// A flood at the program on a serial line paced as the mount's: 2400 bit/s,
// ten bits a character, read one byte every 4.17 ms by a peer on the master
// of a pseudo-terminal. 2,000 groups of pushes past the thresholds (5 a key
// by default) and one key each come within two seconds; then a marker key.
// Figures per run, medians over the runs:
//   waiting: the most bytes pushed but not yet on the line: at each group's
//     sending, the bytes sent so far that the line carried in the end, less
//     those it had carried by then. It holds the program's transmit buffer,
//     the pseudo-terminal's queue (about 20 KB before a writer blocks) and
//     any input the program had not yet handled.
//   drain: from the last push to the last byte on the line (the mount keeps
//     moving that long), against the line's own time for the bytes waiting
//     then (the peer): a ratio of 1 means they left at the line's full speed.
//   answer: the longest round trip of a _NET_WM_PING to the program's window
//     during the flood and the drain, against the longest at rest in the same
//     run (the peer), and against the drain bound of the transmit buffer
//     (512 bytes at the line's speed plus 20 ms); above the bound with 500 ms
//     of slack is a failure of the run (exit status 1).
//   scripts/with-xvfb build/bench/flood [runs, default 3] [pushes a key, default 5]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Median.h"
#include "SpawnedProgram.h"
#include "X11Bench.h"
#include "tests/e2e/FakeInput.h"
#include "tests/e2e/Flood.h"
#include "tests/e2e/PacedReader.h"
#include "tests/e2e/PingProbe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration kCharTime = std::chrono::nanoseconds(1000000000LL * 10 / 2400);
constexpr Clock::duration kDrainBound = 512 * kCharTime + std::chrono::milliseconds(20);
constexpr int kGroups = 2000;
constexpr int kRestPings = 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double waiting = 0, drainMs = 0, lineMs = 0, floodAnswerMs = 0, restAnswerMs = 0;
    long accepted = 0, refused = 0, planned = 0;
    bool inOrder = false;
};

// The line in a folder of its own; both go when the run ends.
struct RunLine {
    bench::Line line;
    std::string dir;
    ~RunLine() {
        bench::closeLine(&line);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

bool OpenRunLine(RunLine* r) {
    char dir[] = "/tmp/pelmora-flood-XXXXXX";
    if (!::mkdtemp(dir)) return false;
    r->dir = dir;
    return bench::openLine(&r->line, r->dir);
}

bool RunOnce(Display* d, const std::string& binary, int pushesPerGroup, Figures* f) {
    RunLine pty;
    if (!OpenRunLine(&pty)) {
        std::fprintf(stderr, "flood: no pseudo-terminal\n");
        return false;
    }
    const std::string errPath = pty.dir + "/stderr.txt";
    const pid_t pid = bench::spawn(
        {binary}, {"PELMORA_CAPTURE0=lavfi:testsrc2=size=640x480:rate=25", "PELMORA_COMM1=" + pty.line.link}, errPath);
    if (pid <= 0) return false;
    int x = 0, y = 0;
    Window main = 0;
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!bench::findWindow(d, "Pelmora", &x, &y, nullptr, nullptr, &main) && Clock::now() < giveUp) usleep(5000);
    while (main && !bench::pointerAt(d, x + 383, y + 200) && Clock::now() < giveUp) usleep(5000);
    if (!main || !bench::pointerAt(d, x + 383, y + 200)) {
        std::fprintf(stderr, "flood: the program did not arm steering\n");
        bench::endProgram(d, pid, SIGKILL, 0);
        return false;
    }
    const std::string display = DisplayString(d);
    e2e::FakeInput input(display);
    e2e::PingProbe probe(display);
    e2e::PacedReader reader(pty.line.master, kCharTime);

    Clock::duration rest{};
    for (int i = 0; i < kRestPings; ++i) {
        const auto rtt = probe.ping(main, std::chrono::milliseconds(5000));
        if (rtt) rest = std::max(rest, *rtt);
        usleep(20000);
    }
    std::atomic<bool> pinging{true};
    Clock::duration flood{};
    long unanswered = 0;
    std::thread pinger([&] {
        while (pinging) {
            const auto rtt = probe.ping(main, std::chrono::milliseconds(60000));
            if (!rtt) ++unanswered;
            else flood = std::max(flood, *rtt);
            usleep(20000);
        }
    });
    const e2e::FloodRun run = e2e::DriveFlood(input, x, y, kGroups, pushesPerGroup, std::chrono::seconds(2));
    using Arrivals = std::vector<e2e::PacedReader::Arrival>;
    const auto deadline = Clock::now() + kCharTime * static_cast<long>(run.expected.size()) * 2 + std::chrono::seconds(60);
    // The marker waits until what is left fits in the pseudo-terminal's
    // queue, so that a full transmit buffer cannot refuse it.
    const std::size_t fits = run.expected.size() > 16000 ? run.expected.size() - 16000 : 0;
    reader.waitUntil([&](const Arrivals& a) { return a.size() >= fits; }, deadline);
    input.key('m');
    input.flush();
    const bool marked = reader.waitUntil(
        [](const Arrivals& a) { return !a.empty() && a.back().byte == e2e::kFloodMarker; }, deadline);
    pinging = false;
    pinger.join();
    input.key(0xFF1B);
    input.flush();
    int status = 0;
    const auto exitBy = Clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > exitBy) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(5000);
    }
    if (!marked || unanswered > 0) {
        std::fprintf(stderr, "flood: %s\n", marked ? "a ping went unanswered" : "the marker never came");
        return false;
    }
    std::ifstream errIn(errPath);
    std::stringstream err;
    err << errIn.rdbuf();
    std::string other;
    if (!e2e::CountRefusals(err.str(), &f->refused, &other)) std::fprintf(stderr, "flood: program stderr:\n%s", other.c_str());

    Arrivals got = reader.arrivals();
    const auto markerAt = std::find_if(got.begin(), got.end(), [](const auto& a) { return a.byte == e2e::kFloodMarker; });
    got.erase(markerAt, got.end());
    std::string bytes;
    for (const auto& a : got) bytes.push_back(static_cast<char>(a.byte));
    f->planned = static_cast<long>(run.expected.size());
    f->accepted = static_cast<long>(got.size());
    f->inOrder = e2e::InOrderSubset(bytes, run.expected) &&
                 f->planned - f->accepted == f->refused;
    if (got.empty()) return false;

    // Which group each byte on the line came from.
    std::vector<Clock::time_point> sentAt;
    std::size_t j = 0;
    for (char c : bytes) {
        while (j < run.expected.size() && run.expected[j] != c) ++j;
        sentAt.push_back(run.groupSent[std::min(j, run.expected.size() - 1) / static_cast<std::size_t>(pushesPerGroup + 1)]);
        ++j;
    }
    std::size_t carried = 0, sent = 0;
    long most = 0;
    for (const Clock::time_point t : run.groupSent) {
        while (sent < sentAt.size() && sentAt[sent] <= t) ++sent;
        while (carried < got.size() && got[carried].at <= t) ++carried;
        most = std::max(most, static_cast<long>(sent) - static_cast<long>(carried));
    }
    std::size_t carriedAtLast = 0;
    while (carriedAtLast < got.size() && got[carriedAtLast].at <= run.lastPush) ++carriedAtLast;
    f->waiting = static_cast<double>(most);
    f->drainMs = Ms(got.back().at - run.lastPush);
    f->lineMs = Ms(kCharTime * static_cast<long>(got.size() - carriedAtLast));
    f->floodAnswerMs = Ms(flood);
    f->restAnswerMs = Ms(rest);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 3);
    const int pushesPerGroup = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    Display* d = bench::openBenchDisplay("flood");
    if (!d) return 2;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string binary = (self.parent_path() / "pelmora").string();

    std::vector<double> waiting, drain, line, drainRatio, floodAnswer, restAnswer, answerRatio;
    bool allInOrder = true, withinBound = true;
    for (int r = 0; r < runs; ++r) {
        Figures f;
        if (!RunOnce(d, binary, pushesPerGroup, &f)) {
            std::fprintf(stderr, "flood: run %d did not complete\n", r + 1);
            return 1;
        }
        std::printf("run %d: %ld of %ld bytes carried, %ld refused, %s; waiting at most %.0f bytes; last byte %.0f ms "
                    "after the last push (line time %.0f ms); answer %.1f ms in the flood, %.1f ms at rest\n",
                    r + 1, f.accepted, f.planned, f.refused, f.inOrder ? "in order" : "NOT IN ORDER OR NOT COUNTED",
                    f.waiting, f.drainMs, f.lineMs, f.floodAnswerMs, f.restAnswerMs);
        std::fflush(stdout);
        allInOrder = allInOrder && f.inOrder;
        withinBound = withinBound && f.floodAnswerMs <= Ms(kDrainBound) + 500;
        waiting.push_back(f.waiting);
        drain.push_back(f.drainMs);
        line.push_back(f.lineMs);
        drainRatio.push_back(f.drainMs / f.lineMs);
        floodAnswer.push_back(f.floodAnswerMs);
        restAnswer.push_back(f.restAnswerMs);
        answerRatio.push_back(f.floodAnswerMs / f.restAnswerMs);
    }
    std::printf("flood: %d groups of %d pushes and a key in 2 s at 2400 bit/s, medians over %d runs\n", kGroups,
                pushesPerGroup, runs);
    std::printf("  most bytes waiting (transmit buffer + pty queue + unhandled input): %.0f\n", bench::median(waiting));
    std::printf("  last push to last byte: %.0f ms; the line's own time for what waited then: %.0f ms; ratio=%.3f\n",
                bench::median(drain), bench::median(line), bench::median(drainRatio));
    std::printf("  longest UI answer (_NET_WM_PING): %.1f ms in the flood, %.1f ms at rest; ratio=%.2f; drain bound "
                "%.0f ms\n",
                bench::median(floodAnswer), bench::median(restAnswer), bench::median(answerRatio), Ms(kDrainBound));
    if (!allInOrder) std::printf("FAILED: bytes lost, duplicated or out of order without a report\n");
    if (!withinBound) std::printf("FAILED: the UI thread went longer than the drain bound without its events\n");
    return allInOrder && withinBound ? 0 : 1;
}
