// A flood at the real program on a line paced as the mount's is: 2400 bit/s,
// ten bits a character, read one byte every 4.17 ms by a peer on the
// pseudo-terminal's master. Pushes past the thresholds and two thousand keys
// come within two seconds, far faster than the line carries them, on a
// 1920 x 1080 X screen without a window manager. Every byte the program took
// must reach the line once and in order (a refused one is counted on its
// stderr), its UI thread must keep answering pings all along, and afterwards
// it must still paint and end on Escape.
//
// A pseudo-terminal queues 20 KB before its writer has to wait: ten thousand
// pushes fit in it with the keys, twenty thousand do not, and then the
// program's transmit buffer fills and its writes wait for room.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/FakeInput.h"
#include "tests/e2e/Flood.h"
#include "tests/e2e/PacedReader.h"
#include "tests/e2e/PingProbe.h"
#include "tests/e2e/X11Fixture.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGroups = 2000;
// One character of the line: 10 bits at 2400 bit/s.
constexpr Clock::duration kCharTime = std::chrono::nanoseconds(1000000000LL * 10 / 2400);
// The longest the program may hold its UI thread in one write: its transmit
// buffer of 512 bytes at the line's speed, plus its own 20 ms of scheduling
// slack. The test allows three seconds more for a loaded machine and a
// sanitizer build; a write that blocked until the line drained would take
// tens of seconds here.
constexpr auto kDrainBound = 512 * kCharTime + 20ms;
constexpr auto kStallSlack = 3s;
constexpr std::uint32_t kPreviewColour = 0x2040A0;

class FloodE2E : public e2e::ProgramFixture, public ::testing::WithParamInterface<int> {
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
                if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((kPreviewColour >> shift) & 0xFF)) >
                    8)
                    return false;
        return true;
    }

    std::string display;
    std::unique_ptr<e2e::FakeInput> input;
};

TEST_P(FloodE2E, EveryTakenByteReachesThePacedLineInOrderWhileTheWindowKeepsAnsweringAndEscapeEnds) {
    const int pushesPerKey = GetParam();
    start(line.link(), "lavfi:color=c=0x2040A0:size=640x480:rate=25", "e2e-flood-stderr.txt");
    if (HasFatalFailure()) return;
    const POINT origin = screenPoint(POINT{0, 0});
    e2e::PacedReader reader(line.master(), kCharTime);

    // Pings all through the flood and the drain, until the marker is out.
    std::atomic<bool> pinging{true};
    std::atomic<long> answered{0}, unanswered{0};
    std::atomic<long long> longestUs{0};
    e2e::PingProbe probe(display);
    ASSERT_TRUE(probe.ready());
    ASSERT_TRUE(probe.ping(main, 10s)) << "no answer to a ping at rest";
    std::thread pinger([&] {
        while (pinging) {
            const auto rtt = probe.ping(main, 60s);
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

    const e2e::FloodRun run = e2e::DriveFlood(*input, origin.x, origin.y, kGroups, pushesPerKey, 2s);
    using Arrivals = std::vector<e2e::PacedReader::Arrival>;
    const auto drainDeadline = Clock::now() + kCharTime * static_cast<long>(run.expected.size()) * 2 + 60s;
    // The marker comes once what waits fits in the pseudo-terminal's queue,
    // so that it cannot meet a full transmit buffer and be refused itself.
    const std::size_t fits = run.expected.size() > 16000 ? run.expected.size() - 16000 : 0;
    ASSERT_TRUE(reader.waitUntil([&](const Arrivals& a) { return a.size() >= fits; }, drainDeadline))
        << "the line stopped after " << reader.arrivals().size() << " bytes; stderr: " << stderrText();
    input->key('m');
    input->flush();
    // Whatever was taken before the marker is on the line before it.
    const bool marked = reader.waitUntil(
        [](const Arrivals& a) { return !a.empty() && a.back().byte == e2e::kFloodMarker; }, drainDeadline);
    pinging = false;
    pinger.join();
    ASSERT_TRUE(marked) << "the marker never reached the line; " << reader.arrivals().size() << " bytes came; stderr: "
                        << stderrText();

    RecordProperty("longest_ping_ms", std::to_string(longestUs / 1000));
    EXPECT_EQ(unanswered, 0) << "pings the program never answered";
    EXPECT_GT(answered, 10);
    EXPECT_LT(std::chrono::microseconds(longestUs.load()), kDrainBound + kStallSlack)
        << "the UI thread went " << longestUs / 1000 << " ms without its events during the flood";

    // It still paints: a window laid over the preview and taken away again
    // leaves the preview's colour behind.
    const RECT preview{origin.x + 100, origin.y + 100, origin.x + 300, origin.y + 300};
    EXPECT_TRUE(e2e::WaitUntil([&] { return previewShown(preview); }, 10s)) << "no preview before the cover";
    const unsigned long cover = mapCoverWindow(preview, 0xFF00FF);
    destroyWindow(cover);
    EXPECT_TRUE(e2e::WaitUntil([&] { return previewShown(preview); }, 10s)) << "the uncovered preview was not repainted";
    e2e::SaveScreenshot("flood-after");

    input->key(0xFF1B);  // Escape
    input->flush();
    EXPECT_TRUE(reader.waitUntil([](const Arrivals& a) { return !a.empty() && a.back().byte == 0x1B; },
                                 Clock::now() + 10s))
        << "Escape's own byte";
    ASSERT_EQ(waitExit(10s), 0) << "Escape ended the process";

    long refused = 0;
    std::string other;
    EXPECT_TRUE(e2e::CountRefusals(stderrText(), &refused, &other)) << "unexpected on stderr:\n" << other;

    RecordProperty("refused", std::to_string(refused));

    std::string got;
    for (const auto& a : reader.arrivals()) got.push_back(static_cast<char>(a.byte));
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.substr(got.size() - 2), std::string("M\x1B"));
    got.resize(got.size() - 2);
    EXPECT_EQ(static_cast<long>(run.expected.size() - got.size()), refused)
        << run.pushes << " pushes and " << run.keys << " keys; " << got.size() << " bytes came, " << refused
        << " were refused on stderr";
    EXPECT_TRUE(e2e::InOrderSubset(got, run.expected)) << "bytes out of order or not sent";
    if (pushesPerKey == 5) {
        EXPECT_EQ(refused, 0) << "everything fitted in the queue";
    }
    if (refused == 0) {
        EXPECT_EQ(got, run.expected);
    }
}

// 10,000 pushes and the keys fit in the queue; 20,000 fill the transmit buffer.
INSTANTIATE_TEST_SUITE_P(PushesPerKey, FloodE2E, ::testing::Values(5, 10),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == 5 ? std::string("TenThousandPushes") : std::string("TwentyThousandPushes");
                         });

}  // namespace
