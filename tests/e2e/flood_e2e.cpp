// A flood at the real program on a line paced as the mount's is: 2400 bit/s,
// ten bits a character, read one byte every 4.17 ms by a peer on the
// pseudo-terminal's master, and a line nobody reads at all. Pushes past the
// thresholds come five times faster than the line carries them, with and
// without keys among them, on a 1920 x 1080 X screen without a window
// manager.
//
// What must hold: what the line carries is what was sent, in order, less
// what the program said it did not send (steering dropped on a saturated
// line, keys refused by a full transmit buffer); the mount stops soon after
// the hand: no more than half a second of steering waits anywhere, so the
// last push leaves within that of the last input (and the last byte within
// the line time of the 512-byte buffer); keys are never dropped while the
// buffer has room; the UI thread keeps answering pings all along; and
// Escape still ends the program at once.
//
// The floods are short; long ones belong in bench/flood and scripts/soak.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x11/FakeInput.h"
#include "tests/support/Flood.h"
#include "tests/support/PacedReader.h"
#include "tests/support/x11/PingProbe.h"
#include "tests/e2e/X11Fixture.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
// One character of the line: 10 bits at 2400 bit/s.
constexpr Clock::duration kCharTime = std::chrono::nanoseconds(1000000000LL * 10 / 2400);
// The most steering the program lets wait, and the line time of its
// transmit buffer: how long after the hand stops the last push and the last
// key may still leave.
constexpr auto kSteeringBound = 500ms;
constexpr auto kBufferTime = 512 * kCharTime;
// For a loaded machine and a sanitizer build, where the program handles its
// input late. It must stay below what a buffer full of steering would add
// (1.6 s); a backlog of the old kind lasted tens of seconds.
constexpr auto kSlack = 1s;
// The longest a ping may wait: a write that waited for room took 2.15 s.
constexpr auto kStallLimit = 1s;
constexpr std::uint32_t kPreviewColour = 0x2040A0;

struct FloodCase {
    const char* name;
    int groups, pushesPerGroup;
    bool keys;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class FloodE2E : public e2e::ProgramFixture, public ::testing::WithParamInterface<FloodCase> {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        display = std::getenv("DISPLAY");
        input = std::make_unique<e2e::FakeInput>(display);
        ASSERT_TRUE(input->ready()) << "no XTest on " << display;
    }
    void TearDown() override {
        input.reset();
        ProgramFixture::TearDown();
    }

    bool previewShown(const RECT& r) {
        const auto px = rootPixels(r);
        if (px.empty()) return false;
        for (std::uint32_t p : px)
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((p >> shift) & 0xFF) -
                             static_cast<int>((kPreviewColour >> shift) & 0xFF)) > 8)
                    return false;
        return true;
    }

    std::string display;
    std::unique_ptr<e2e::FakeInput> input;
};

TEST_P(FloodE2E, TheLineCarriesWhatWasSentLessWhatWasToldAndStopsSoonAfterTheHandWhileTheWindowAnswers) {
    const FloodCase& c = GetParam();
    start(line.link(), "lavfi:color=c=0x2040A0:size=640x480:rate=25", "e2e-flood-stderr.txt");
    if (HasFatalFailure()) return;
    const POINT origin = screenPoint(POINT{0, 0});
    e2e::PacedReader reader(line.master(), kCharTime);

    // Pings all through the flood and the drain.
    std::atomic<bool> pinging{true};
    std::atomic<long> answered{0}, unanswered{0};
    std::atomic<long long> longestUs{0};
    e2e::PingProbe probe(display);
    ASSERT_TRUE(probe.ready());
    ASSERT_TRUE(probe.ping(main, 10s)) << "no answer to a ping at rest";
    std::thread pinger([&] {
        while (pinging) {
            const auto rtt = probe.ping(main, 30s);
            if (!rtt) {
                ++unanswered;
                continue;
            }
            ++answered;
            const long long us = std::chrono::duration_cast<std::chrono::microseconds>(*rtt).count();
            if (us > longestUs) longestUs = us;
            std::this_thread::sleep_for(20ms);
        }
    });

    const e2e::FloodRun run = e2e::DriveFlood(*input, origin.x, origin.y, c.groups, c.pushesPerGroup, 1s, c.keys);
    // Then the line falls quiet: what waited has left.
    using Arrivals = std::vector<e2e::PacedReader::Arrival>;
    std::size_t seen = 0;
    const auto giveUp = Clock::now() + kBufferTime + 10s;
    while (Clock::now() < giveUp) {
        std::this_thread::sleep_for(500ms);
        const std::size_t now = reader.arrivals().size();
        if (now == seen && now > 0) break;
        seen = now;
    }
    pinging = false;
    pinger.join();

    RecordProperty("longest_ping_ms", std::to_string(longestUs / 1000));
    EXPECT_EQ(unanswered, 0) << "pings the program never answered";
    EXPECT_GT(answered, 10);
    EXPECT_LT(std::chrono::microseconds(longestUs.load()), kStallLimit)
        << "the UI thread went " << longestUs / 1000 << " ms without its events during the flood";

    // It still paints: a window laid over the preview and taken away again
    // leaves the preview's colour behind.
    const RECT preview{origin.x + 100, origin.y + 100, origin.x + 300, origin.y + 300};
    EXPECT_TRUE(e2e::WaitUntil([&] { return previewShown(preview); }, 10s)) << "no preview before the cover";
    const unsigned long cover = mapCoverWindow(preview, 0xFF00FF);
    destroyWindow(cover);
    EXPECT_TRUE(e2e::WaitUntil([&] { return previewShown(preview); }, 10s))
        << "the uncovered preview was not repainted";
    e2e::SaveScreenshot(std::string("flood-after-") + c.name);

    input->key(0xFF1B);  // Escape
    input->flush();
    EXPECT_TRUE(reader.waitUntil([](const Arrivals& a) { return !a.empty() && a.back().byte == 0x1B; },
                                 Clock::now() + 10s))
        << "Escape's own byte";
    ASSERT_EQ(waitExit(10s), 0) << "Escape ended the process";

    e2e::Unsent unsent;
    std::string other;
    EXPECT_TRUE(e2e::CountUnsent(stderrText(), &unsent, &other)) << "unexpected on stderr:\n" << other;
    RecordProperty("refused", std::to_string(unsent.refused));
    RecordProperty("dropped", std::to_string(unsent.dropped));

    Arrivals got = reader.arrivals();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.back().byte, 0x1B);
    got.pop_back();
    std::string bytes;
    for (const auto& a : got) bytes.push_back(static_cast<char>(a.byte));
    EXPECT_TRUE(e2e::InOrderSubset(bytes, run.expected)) << "bytes out of order or not sent";
    EXPECT_EQ(static_cast<long>(run.expected.size() - bytes.size()), unsent.refused + unsent.dropped)
        << run.pushes << " pushes and " << run.keys << " keys; " << bytes.size() << " bytes came, " << unsent.dropped
        << " pushes were told dropped and " << unsent.refused << " keys refused";
    EXPECT_GT(unsent.dropped, 0) << "the flood is five times what the line carries";
    // The keys fit in the transmit buffer with the line's share of the
    // second: none may be refused, and all arrive.
    EXPECT_EQ(unsent.refused, 0);
    long keys = 0;
    for (char b : bytes) keys += e2e::IsFloodPush(b) ? 0 : 1;
    EXPECT_EQ(keys, run.keys) << "keys were lost while the buffer had room";

    // The mount stops soon after the hand: the last push on the line within
    // the steering bound of the last input, the last byte within the buffer's.
    Clock::time_point lastPush{};
    for (const auto& a : got)
        if (e2e::IsFloodPush(static_cast<char>(a.byte))) lastPush = a.at;
    ASSERT_NE(lastPush, Clock::time_point{});
    const auto pushTail = std::chrono::duration_cast<std::chrono::milliseconds>(lastPush - run.lastPush);
    const auto byteTail = std::chrono::duration_cast<std::chrono::milliseconds>(got.back().at - run.lastPush);
    RecordProperty("last_push_ms", std::to_string(pushTail.count()));
    RecordProperty("last_byte_ms", std::to_string(byteTail.count()));
    EXPECT_LT(pushTail, kSteeringBound + kSlack) << "the mount moved on after the hand stopped";
    EXPECT_LT(byteTail, (c.keys ? kBufferTime : kSteeringBound) + kSlack);
}

INSTANTIATE_TEST_SUITE_P(Flood, FloodE2E,
                         ::testing::Values(FloodCase{"PushesAlone", 1000, 5, false},
                                           FloodCase{"PushesAndKeys", 500, 5, true}),
                         [](const ::testing::TestParamInfo<FloodCase>& p) { return std::string(p.param.name); });

// ---- a line nobody reads ------------------------------------------------------------

// 30,000 keys at XTest's speed sit in the X queue at once: more events than
// SDL's own queue holds, and a look-ahead per release through all of them.
class NeverReadLineE2E : public e2e::ProgramFixture, public ::testing::WithParamInterface<int> {};

TEST_P(NeverReadLineE2E, KeysBeyondTheBufferAreRefusedAtOnceCountedAndEscapeEndsTheProgramAtOnce) {
    const int kKeys = GetParam();
    start(line.link(), "none", "e2e-never-read-stderr.txt");
    if (HasFatalFailure()) return;
    e2e::FakeInput input(std::getenv("DISPLAY"));
    ASSERT_TRUE(input.ready());
    std::string expected;
    for (int i = 0; i < kKeys; ++i) {
        const char k = e2e::kFloodKeys[i % (sizeof e2e::kFloodKeys - 1)];
        input.key(static_cast<unsigned long>(std::tolower(static_cast<unsigned char>(k))));
        expected.push_back(k);
        if (i % 100 == 99) input.flush();
    }
    input.key(0xFF1B);
    input.sync();
    const auto escape = Clock::now();
    // Each refused key is refused at once: the program is through its
    // thousands of keys and out, where a write that waited for room held
    // each of them 2.15 s.
    ASSERT_EQ(waitExit(5s), 0) << "not ended after Escape; stderr: " << stderrText();
    RecordProperty(
        "exit_after_escape_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - escape).count()));

    // What the program took went to the line (its close hands a
    // pseudo-terminal the rest), in order; the rest was told refused.
    std::string got = line.readFor(500ms);
    e2e::Unsent unsent;
    std::string other;
    EXPECT_TRUE(e2e::CountUnsent(stderrText(), &unsent, &other)) << "unexpected on stderr:\n" << other;
    expected.push_back('\x1B');
    EXPECT_EQ(unsent.dropped, 0);
    EXPECT_GE(got.size(), 512u) << "the buffer takes keys while it has room";
    EXPECT_EQ(static_cast<long>(got.size()) + unsent.refused, kKeys + 1)
        << got.size() << " bytes on the line, " << unsent.refused << " told refused";
    EXPECT_TRUE(e2e::InOrderSubset(got, expected)) << "keys out of order";
    EXPECT_EQ(got.substr(0, 512), expected.substr(0, 512)) << "the first keys fill the buffer, none of them lost";
}

INSTANTIATE_TEST_SUITE_P(Keys, NeverReadLineE2E, ::testing::Values(3000, 30000));

}  // namespace
