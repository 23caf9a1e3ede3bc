// Pointer steering and the key relay of the program itself on a 1920 x 1080
// X screen, once without a window manager and once under openbox: started as
// the README says, its serial port 1 a pseudo-terminal read by the test, its
// driver 0 a lavfi source, pushed with xdotool and typed at.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/X11Fixture.h"

using namespace std::chrono_literals;

namespace {

enum class Manager { None, Openbox };

class SteeringE2E : public e2e::ProgramFixture, public ::testing::WithParamInterface<Manager> {
protected:
    bool underManager() const override { return GetParam() == Manager::Openbox; }
    // Starts the program as the README says, with the given driver 0, and
    // waits until steering is armed: the pointer on the centre.
    void start(const std::string& capture = "lavfi:testsrc2=size=640x480:rate=25") {
        ProgramFixture::start(line.link(), capture, "e2e-steering-stderr.txt");
    }
    // 0x00RRGGBB pixels of a screen rectangle, read from a screenshot file
    // of the whole screen (xwd, then convert).
    std::vector<std::uint32_t> screenshotPixels(const std::string& shot, const RECT& r) {
        const std::string raw = shot + ".rgb";
        const std::string geometry = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                                     std::to_string(r.left) + "+" + std::to_string(r.top);
        e2e::CommandResult c = e2e::Run("convert '" + shot + "' -crop " + geometry + " -depth 8 rgb:'" + raw + "'");
        std::vector<std::uint32_t> out;
        if (c.status != 0) {
            ADD_FAILURE() << "convert: " << c.output;
            return out;
        }
        std::ifstream in(raw, std::ios::binary);
        unsigned char px[3];
        while (in.read(reinterpret_cast<char*>(px), 3)) out.push_back((px[0] << 16) | (px[1] << 8) | px[2]);
        std::filesystem::remove(raw);
        return out;
    }
};

using e2e::Shown;

struct Push {
    const char* what;
    POINT to;  // client point
    const char* sent;
};

TEST_P(SteeringE2E, ThePointerAtRestSendsNothingAndEachPushSendsTheLettersOfItsThresholds) {
    start();
    if (HasFatalFailure()) return;
    // The centre is a client point: at rest in the dead zone, on a screen this
    // wide, nothing is sent, tick after tick.
    EXPECT_EQ(Shown(line.readFor(2s)), "") << "with the pointer left alone";

    std::vector<Push> pushes = {
        {"right", {600, 200}, "R"},
        {"left", {40, 200}, "F"},
        {"up", {283, 60}, "H"},
        {"down", {283, 420}, "L"},
        {"diagonal", {600, 40}, "RH"},
        {"down-left", {20, 460}, "FL"},
        {"within the dead zone", {450, 280}, ""},
        // The same push either way from the rest point sends.
        {"201 px right", {kCentre.x + 201, kCentre.y}, "R"},
        {"201 px left", {kCentre.x - 201, kCentre.y}, "F"},
        {"199 px right", {kCentre.x + 199, kCentre.y}, ""},
        {"199 px left", {kCentre.x - 199, kCentre.y}, ""},
        {"101 px up", {kCentre.x, kCentre.y - 101}, "H"},
        {"101 px down", {kCentre.x, kCentre.y + 101}, "L"},
        {"99 px up", {kCentre.x, kCentre.y - 99}, ""},
        {"99 px down", {kCentre.x, kCentre.y + 99}, ""},
    };
    if (GetParam() == Manager::Openbox) pushes.push_back({"onto the caption bar", {283, -8}, "H"});
    for (const Push& p : pushes) {
        pushTo(p.to);
        EXPECT_EQ(Shown(lineUpToMarker()), p.sent) << p.what;
        // The next tick put it back on the centre.
        EXPECT_TRUE(e2e::WaitUntil([&] {
            const auto at = e2e::PointerLocation();
            const POINT c = screenPoint(kCentre);
            return at && at->x == c.x && at->y == c.y;
        })) << p.what
            << ": not re-centred";
    }
    e2e::SaveScreenshot(std::string("steering-pushes-") + (GetParam() == Manager::Openbox ? "openbox" : "bare"));
    EXPECT_TRUE(alive());
    EXPECT_EQ(stderrText(), "");
}

TEST_P(SteeringE2E, TypedKeysArriveAsTheirBytesAreEchoedAndEnterStaysWhileEscapeEnds) {
    // A source that changes its picture every few seconds, so the echo is
    // still on the screen when the screenshot is taken.
    start("lavfi:color=c=0x2040A0:size=640x480:rate=1/4");
    if (HasFatalFailure()) return;
    // Left moves the focus off the button as the dialog's arrow keys do,
    // Right brings it back.
    e2e::Xdotool("key a shift+b 1 space F3 KP_Home Left Right");
    EXPECT_EQ(Shown(lineUpToMarker()), Shown("A\x10"
                                             "B1 r$%'"))
        << "Num Lock off: the keypad's 7 is Home, 36";

    // The echo of the marker key over the preview: black on white at client
    // (30, 40), until the preview's next picture covers it. Should that come
    // between the key and the screenshot, the next key draws the echo again.
    const std::string name = std::string("steering-echo-") + (GetParam() == Manager::Openbox ? "openbox" : "bare");
    const POINT at = screenPoint(POINT{30, 40});
    const POINT beside = screenPoint(POINT{200, 200});
    int black = 0, white = 0;
    std::uint32_t preview = 0;
    for (int attempt = 0; attempt < 3 && !(black > 4 && white > black); ++attempt) {
        if (attempt > 0) {
            EXPECT_EQ(Shown(lineUpToMarker()), "");
        }
        const std::string shot = e2e::SaveScreenshot(name);
        ASSERT_FALSE(shot.empty());
        const auto cell = screenshotPixels(shot, RECT{at.x, at.y, at.x + 6, at.y + 10});
        ASSERT_EQ(cell.size(), 60u);
        black = white = 0;
        for (std::uint32_t p : cell) {
            if (p == 0) ++black;
            if (p == 0xFFFFFF) ++white;
        }
        const auto around = screenshotPixels(shot, RECT{beside.x, beside.y, beside.x + 1, beside.y + 1});
        ASSERT_EQ(around.size(), 1u);
        preview = around[0];
    }
    EXPECT_GT(black, 4) << "ink of the echoed letter";
    EXPECT_GT(white, black) << "on an opaque white cell";
    auto near = [](std::uint32_t p, std::uint32_t want, int shift) {
        return std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) <= 8;
    };
    EXPECT_TRUE(near(preview, 0x2040A0, 16) && near(preview, 0x2040A0, 8) && near(preview, 0x2040A0, 0))
        << "the preview's colour around the echo, not 0x" << std::hex << preview;

    e2e::Xdotool("key Return");
    EXPECT_EQ(Shown(lineUpToMarker()), Shown("\x0D")) << "Enter on the focused button";
    EXPECT_TRUE(alive()) << "Enter clicked the button and the dialog stayed open";
    EXPECT_NE(mainWindow(), 0u);

    e2e::Xdotool("key Escape");
    EXPECT_EQ(Shown(line.readUpTo('\x1B')), "");
    EXPECT_EQ(waitExit(), 0) << "Escape ended the process";
    EXPECT_EQ(stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(Screen, SteeringE2E, ::testing::Values(Manager::None, Manager::Openbox),
                         [](const ::testing::TestParamInfo<Manager>& p) {
                             return p.param == Manager::Openbox ? std::string("UnderOpenbox")
                                                                : std::string("WithoutWindowManager");
                         });

}  // namespace
