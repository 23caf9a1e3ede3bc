// A flood at the program's steering and key relay: groups of pushes past the
// thresholds, each group followed by one key, spread evenly over a span of
// time, and the bytes the line must carry for it in their order.
#pragma once

#include <cctype>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x11/FakeInput.h"

namespace e2e {

struct FloodPush {
    int x, y;     // client point of the main dialog
    char letter;  // what a move there sends
};

// Each push past one threshold only, so that each is one byte; consecutive
// pushes stand on different points, so that each is a move the server
// reports whether or not a re-centring came between.
constexpr FloodPush kFloodPushes[] = {{600, 200, 'R'}, {283, 60, 'H'}, {40, 200, 'F'}, {283, 420, 'L'}};
// Keys whose bytes are no pointer letter and not the marker, so that their
// order on the line can be told apart from the pushes.
constexpr char kFloodKeys[] = "ABCDEGIJKNOPQSTUVWXYZ0123456789";
constexpr char kFloodMarker = 'M';

struct FloodRun {
    std::string expected;  // the bytes in the order they must arrive
    int pushes = 0, keys = 0;
    std::chrono::steady_clock::time_point lastPush;  // when the server had the last of them
    // When each group was sent: byte i of expected belongs to group
    // i / (pushesPerGroup + 1).
    std::vector<std::chrono::steady_clock::time_point> groupSent;
};

// Drives the flood at a dialog whose client area starts at the screen point
// (originX, originY); with withKeys false the groups are pushes alone.
inline FloodRun DriveFlood(FakeInput& in, int originX, int originY, int groups, int pushesPerGroup,
                           std::chrono::steady_clock::duration span, bool withKeys = true) {
    FloodRun run;
    const auto start = std::chrono::steady_clock::now();
    const int keyCount = static_cast<int>(sizeof kFloodKeys - 1);
    for (int g = 0; g < groups; ++g) {
        for (int j = 0; j < pushesPerGroup; ++j, ++run.pushes) {
            const FloodPush& p = kFloodPushes[run.pushes % 4];
            in.move(originX + p.x, originY + p.y);
            run.expected.push_back(p.letter);
        }
        if (withKeys) {
            const char k = kFloodKeys[g % keyCount];
            in.key(static_cast<unsigned long>(std::tolower(static_cast<unsigned char>(k))));
            run.expected.push_back(k);
            ++run.keys;
        }
        in.flush();
        run.groupSent.push_back(std::chrono::steady_clock::now());
        std::this_thread::sleep_until(start + span * (g + 1) / groups);
    }
    in.sync();
    run.lastPush = std::chrono::steady_clock::now();
    return run;
}

inline bool IsFloodPush(char c) {
    for (const FloodPush& p : kFloodPushes)
        if (p.letter == c) return true;
    return false;
}

// Whether got is expected with some bytes left out, in the same order.
inline bool InOrderSubset(const std::string& got, const std::string& expected) {
    std::size_t i = 0;
    for (char c : got) {
        while (i < expected.size() && expected[i] != c) ++i;
        if (i == expected.size()) return false;
        ++i;
    }
    return true;
}

// What the program's stderr says it did not send: keys refused because the
// transmit buffer was full (the first of an episode is one line, its repeats
// come counted in a summary "... (repeated N times from <time> to <time>)"
// or "(repeated once at <time>)" before the line's next news or at exit) and
// steering commands dropped on a saturated line (one line a burst, with its
// count).
struct Unsent {
    long refused = 0, dropped = 0;
};

// Counts them; every other line goes to *other. Answers whether there was
// none.
inline bool CountUnsent(const std::string& err, Unsent* unsent, std::string* other) {
    static const std::regex refusal(R"(^pelmora: .*transmit buffer of [0-9]+ bytes is full.*$)");
    static const std::regex repeats(R"(\(repeated ([0-9]+)( more)? times )");
    static const std::regex saturated(
        R"(^pelmora: serial port 1 \(.*\): the line was saturated: ([0-9]+) steering commands? (was|were) dropped .*$)");
    std::istringstream in(err);
    std::string line;
    *unsent = Unsent{};
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, saturated)) {
            unsent->dropped += std::stol(m[1]);
        } else if (std::regex_match(line, refusal)) {
            unsent->refused += std::regex_search(line, m, repeats) ? std::stol(m[1]) : 1;
        } else {
            *other += line + "\n";
        }
    }
    return other->empty();
}

}  // namespace e2e
