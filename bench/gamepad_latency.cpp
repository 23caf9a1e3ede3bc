// How long a move of the game controller's stick takes to become a byte on
// the serial line: the left stick from rest to full travel right, timed
// until poll() on the pseudo-terminal's master reports the byte.
//
// Ours: bench/gamepad_ours, the program's own code (the real SdlBackend,
// window system and main dialog, no camera) with SDL's virtual controller;
// a move wakes its loop as a real controller's device node would.
// Peer: bench/gamepad_peer, a plain SDL program with the same virtual
// controller that writes "R" to the same slave when the stick crosses the
// dead zone; it waits for its events as SDL does with a controller open.
// Each move comes 1 to 8 ms after the stick settled at rest, at any moment
// of the program's steering tick. One helper at a time, alternating in
// blocks. Prints median and 99th percentile of both and the ratio of the
// medians (target: at most 1.3).
//   scripts/with-xvfb build/bench/gamepad_latency [moves, at least 200]
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GamepadBench.h"
#include "Median.h"
#include "SpawnedProgram.h"

namespace {

using BenchClock = std::chrono::steady_clock;
constexpr int kBlocks = 2;

std::string Here(const char* argv0) { return std::filesystem::absolute(argv0).parent_path().string(); }

// One block of moves against a helper started with args; false when it did not steer.
bool Block(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& fifo,
           const std::string& errPath, bench::Line& line, int moves, std::vector<double>* out) {
    const pid_t pid = bench::spawn(args, env, errPath);
    if (pid < 0) return false;
    const int cmd = bench::openCommands(fifo, std::chrono::seconds(15));
    bool ok = cmd >= 0 && bench::waitArmed(errPath, std::chrono::seconds(15));
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pause(1000, 8000);
    char c = 0;
    // The first move also opens the port.
    ok = ok && bench::command(cmd, 'm') && bench::awaitByte(line.master, &c, std::chrono::milliseconds(5000));
    for (int i = 0; ok && i < moves; ++i) {
        bench::command(cmd, 'r');
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        bench::drain(line.master);
        std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
        const auto t0 = BenchClock::now();
        bench::command(cmd, 'm');
        if (!bench::awaitByte(line.master, &c, std::chrono::milliseconds(1000)) || c != 'R') {
            std::fprintf(stderr, "gamepad_latency: move %d sent nothing (%s)\n", i, args[0].c_str());
            ok = false;
            break;
        }
        out->push_back(std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count());
    }
    bench::endHelper(cmd, pid);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::max(200, std::atoi(argv[1])) : 400;
    const std::string dir = std::filesystem::temp_directory_path() / ("pelmora-gamepad-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    bench::Line line;
    if (!bench::openLine(&line, dir)) {
        std::fprintf(stderr, "gamepad_latency: no pseudo-terminal\n");
        return 2;
    }
    const std::string fifo = dir + "/pad", err = dir + "/stderr";
    ::mkfifo(fifo.c_str(), 0600);
    const std::string here = Here(argv[0]);
    const std::vector<std::string> env = {"PELMORA_COMM1=" + line.link, "PELMORA_CAPTURE0=none"};
    std::vector<double> ours, peer;
    for (int b = 0; b < kBlocks; ++b) {
        if (!Block({here + "/gamepad_ours", fifo}, env, fifo, err, line, moves / kBlocks, &ours) ||
            !Block({here + "/gamepad_peer", line.link, fifo}, env, fifo, err, line, moves / kBlocks, &peer)) {
            std::fprintf(stderr, "gamepad_latency: a helper did not steer; its standard error is in %s\n", err.c_str());
            return 1;
        }
    }
    const double om = bench::percentile(ours, 0.5), o99 = bench::percentile(ours, 0.99);
    const double pm = bench::percentile(peer, 0.5), p99 = bench::percentile(peer, 0.99);
    std::printf("gamepad_latency: %zu + %zu moves, stick from rest to full right until the byte is readable\n",
                ours.size(), peer.size());
    std::printf("  ours (program's code)  median %8.1f us   p99 %8.1f us\n", om, o99);
    std::printf("  plain SDL peer         median %8.1f us   p99 %8.1f us\n", pm, p99);
    std::printf("  ratio of medians  %.2f (target <= 1.3)   ratio of p99  %.2f\n", om / pm, o99 / p99);
    bench::closeLine(&line);
    std::filesystem::remove_all(dir);
    return 0;
}
