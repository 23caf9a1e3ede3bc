// The program on a 1024 x 600 screen, with a panel taking the top 30 pixels
// off the work area: bare (the panel's work area set as a desktop would set
// it, _NET_WORKAREA) and under openbox (which makes it from the panel's
// strut). The window taller than the work area stands at its top, never
// above it or left of it: the caption and the whole preview are on the
// screen, and steering works there.
#include <string>
#include <vector>

#include "tests/e2e/X11Fixture.h"

// After the platform's names: Xlib's macros would collide with them.
#include <X11/Xlib.h>

using namespace std::chrono_literals;

namespace {

constexpr int kPanel = 30;
constexpr int kPreviewW = 640, kPreviewH = 480;

class SmallScreenE2E : public e2e::ProgramFixture, public ::testing::WithParamInterface<bool> {
protected:
    static void SetUpTestSuite() { StartServer(1024, 600); }
    bool underManager() const override { return GetParam(); }

    void TearDown() override {
        endProgram();
        if (panel) destroyWindow(panel);
        if (display()) {
            XDeleteProperty(display(), DefaultRootWindow(display()), atom("_NET_WORKAREA"));
            XSync(display(), False);
        }
        ProgramFixture::TearDown();
    }

    unsigned long panel = 0;
};

TEST_P(SmallScreenE2E, TheWindowStartsInsideTheWorkAreaWithItsCaptionAndPreviewOnTheScreen) {
    panel = mapTopPanel(kPanel);
    if (!underManager())
        setWindowCardinals(DefaultRootWindow(display()), "_NET_WORKAREA", {0, kPanel, 1024, 600 - kPanel});
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            const auto wa = windowPropertyCardinals(DefaultRootWindow(display()), "_NET_WORKAREA");
            return wa.size() >= 4 && wa[1] == static_cast<unsigned long>(kPanel);
        },
        10s))
        << "no work area below the panel";

    start(line.link(), "none", "e2e-small-screen-stderr.txt");
    if (HasFatalFailure()) return;
    const RECT client = windowRect(main);
    const auto f = windowPropertyCardinals(main, "_NET_FRAME_EXTENTS");
    const LONG left = f.size() == 4 ? static_cast<LONG>(f[0]) : 0, top = f.size() == 4 ? static_cast<LONG>(f[2]) : 0;
    EXPECT_GE(client.left - left, 0) << "the frame starts left of the work area";
    EXPECT_GE(client.top - top, kPanel) << "the caption stands above the work area, under the panel";
    EXPECT_LE(client.left + kPreviewW, 1024);
    EXPECT_LE(client.top + kPreviewH, 600) << "the preview runs off the screen";
    e2e::SaveScreenshot(std::string("small-screen-") + (underManager() ? "openbox" : "bare"));

    pushTo(POINT{kCentre.x + 240, kCentre.y});
    EXPECT_EQ(e2e::Shown(lineUpToMarker()), "R");
    EXPECT_TRUE(e2e::WaitUntil([&] { return pointerOnCentre(); }, 2s));
}

INSTANTIATE_TEST_SUITE_P(BareAndOpenbox, SmallScreenE2E, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "openbox" : "bare"; });

}  // namespace
