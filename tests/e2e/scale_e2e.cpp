// The program at the screen's scale on a 3840 x 2160 screen whose X
// resources say Xft.dpi: 192, as a desktop on a high-density screen sets
// them: the window twice as large with its coordinates unchanged, pushes
// measured in logical pixels, text and lines twice as large as at scale 1,
// the menu and the About box likewise, and settings that make no sense.
//
// On a desktop of scripts/with-desktop whose screen is that large:
//   PELMORA_DESKTOP_SCREEN=3840x2160 PELMORA_DESKTOP_OUTPUT=3840x2160
//     scripts/with-desktop sway build/e2e_tests --gtest_filter='Scale*'
// and, without the rig, on an Xvfb of the test's own (bare X).
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/PelmoraDlg.h"
#include "tests/e2e/X11Fixture.h"
#include "tests/support/x11/DesktopInput.h"
#include "tests/support/x11/Windows.h"

// After the platform's names: Xlib's macros would collide with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

constexpr int kClientW = 647, kClientH = 590;
constexpr int kScreenW = 3840, kScreenH = 2160;
const char* const kAboutTitle = "\xE5\x85\xB3\xE4\xBA\x8E Pelmora";  // 关于 Pelmora

std::string CurrentDesktop() {
    const char* d = std::getenv("PELMORA_DESKTOP");
    return d ? d : "";
}

// A window's contents, read from the server.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> px;
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    // How dark a pixel is against the dialog's face colour, 0 to 1.
    double dark(int x, int y) const {
        const auto luma = [](std::uint32_t p) {
            return ((p >> 16) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000.0;
        };
        const double face = luma(0xD4D0C8);
        return std::max(0.0, (face - luma(at(x, y))) / face);
    }
};

// The text inside a rectangle of a picture: the height of its lines of ink
// (the median over the lines, rows with ink one after another) and the
// median width of its strokes (coverage summed across each run of ink).
struct TextInk {
    int height = 0;
    double stroke = 0;
};

TextInk InkIn(const Picture& p, const RECT& r) {
    TextInk ink;
    std::vector<int> lines;
    std::vector<double> runs;
    int lineRows = 0;
    for (int y = r.top; y <= r.bottom; ++y) {
        bool rowInk = false;
        double run = 0;
        for (int x = r.left; y < r.bottom && x <= r.right; ++x) {
            const double v = x < r.right ? p.dark(x, y) : 0;
            rowInk = rowInk || v > 0.5;
            if (v > 0.1) {
                run += v;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        if (rowInk) {
            ++lineRows;
        } else if (lineRows > 0) {
            lines.push_back(lineRows);
            lineRows = 0;
        }
    }
    std::sort(lines.begin(), lines.end());
    std::sort(runs.begin(), runs.end());
    if (!lines.empty()) ink.height = lines[lines.size() / 2];
    if (!runs.empty()) ink.stroke = runs[runs.size() / 2];
    return ink;
}

// What the program's standard error held, line by line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class ScaleE2E : public e2e::X11Fixture, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        if (GetParam().empty()) {
            // Bare X on a screen of the test's own.
            own = std::make_unique<e2e::PrivateXServer>(kScreenW, kScreenH);
            ASSERT_FALSE(own->name().empty());
            const char* old = std::getenv("DISPLAY");
            oldDisplay = old ? old : "";
            setenv("DISPLAY", own->name().c_str(), 1);
        }
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (screenWidth() < kScreenW || screenHeight() < kScreenH)
            GTEST_SKIP() << "needs a 3840 x 2160 screen: PELMORA_DESKTOP_SCREEN=3840x2160 "
                            "PELMORA_DESKTOP_OUTPUT=3840x2160 scripts/with-desktop ...";
        resourcesBefore = e2e::Run("xrdb -query").output;
        setDpi("192");
        input = std::make_unique<e2e::DesktopInput>();
        ASSERT_TRUE(input->ready()) << "no XTest on " << input->inputDisplay();
        ASSERT_TRUE(line.ready()) << "no pseudo-terminal";
    }

    void TearDown() override {
        stop();
        if (!IsSkipped() && display()) {
            // The resources as they were, for whatever runs on this desktop next.
            const std::string saved = e2e::OutputPath("scale-resources.txt");
            FILE* f = std::fopen(saved.c_str(), "w");
            if (f) {
                std::fputs(resourcesBefore.c_str(), f);
                std::fclose(f);
                e2e::Run(resourcesBefore.empty() ? "xrdb -remove" : "xrdb -nocpp -load '" + saved + "'");
            }
        }
        X11Fixture::TearDown();
        input.reset();
        if (own) {
            if (oldDisplay.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", oldDisplay.c_str(), 1);
            own.reset();
        }
    }

    void setDpi(const std::string& value) {
        const e2e::CommandResult r = e2e::Run("printf 'Xft.dpi: %s\\n' '" + value + "' | xrdb -nocpp -merge");
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // Starts the program with `env` beside its line and camera (and an
    // empty PELMORA_SCALE and GDK_SCALE, which count as unset, unless env
    // names them), and waits until its window is up, taken in where a window
    // manager runs, and the pointer rests on the rest point at `scale`.
    void start(std::vector<std::string> env, int scale) {
        for (const std::string& d :
             {std::string("PELMORA_SCALE="), std::string("GDK_SCALE="), std::string("LANG=zh_CN.UTF-8"),
              std::string("LC_ALL="), std::string("LC_MESSAGES="), "PELMORA_COMM1=" + line.link(),
              std::string("PELMORA_CAPTURE0=none")}) {
            const std::string name = d.substr(0, d.find('=') + 1);
            if (std::none_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; }))
                env.push_back(d);
        }
        // The hand rests in the middle of the screen, where the window
        // opens: a compositor lends the window the pointer under it.
        input->place(POINT{screenWidth() / 2, screenHeight() / 2});
        input->sync();
        errPath = e2e::OutputPath("e2e-scale-" + (GetParam().empty() ? std::string("own") : GetParam()) + ".txt");
        pid = e2e::StartProgram(env, errPath);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return (main = testsupport::FindWindowByTitle(display(), "Pelmora")) != 0; },
                                   15s))
            << "no window; stderr: " << e2e::FileText(errPath);
        this->scale = scale;
        if (!GetParam().empty() && GetParam() != "x") {
            ASSERT_TRUE(e2e::WaitUntil([&] { return testsupport::IsManaged(display(), main); }, 10s))
                << "the window manager did not take it in";
        }
        ASSERT_TRUE(e2e::WaitUntil([&] { return atRest(); }, 10s))
            << "the pointer never rested on the rest point at scale " << scale
            << "; stderr: " << e2e::FileText(errPath);
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        e2e::WaitUntil([&] { return testsupport::FindWindowByTitle(display(), "Pelmora") == 0; }, 5s);
    }

    // The rest point, a client point, in the screen's pixels. The program
    // counts logical pixels: a window the window manager puts between two
    // of them (sway centres on odd pixels) stands, for the program, on the
    // one it begins in.
    POINT restPoint() const {
        const POINT o = windowOrigin(main);
        return POINT{o.x / scale * scale + STEER_CENTRE_X * scale, o.y / scale * scale + STEER_CENTRE_Y * scale};
    }
    // On the rest point as the program counts: anywhere in the logical
    // pixel it is (a move of less than one of them is news to nobody).
    bool atRest() {
        const auto p = e2e::PointerLocation();
        const POINT r = restPoint();
        return p && p->x / scale == r.x / scale && p->y / scale == r.y / scale;
    }

    // The hand on the window, and the pointer back on the rest point.
    void handOnWindow() {
        const POINT rest = restPoint();
        input->place(POINT{rest.x - 60, rest.y + 60});
        if (input->clickToLock()) input->click(1);
        input->sync();
        line.readFor(300ms);
        ASSERT_TRUE(e2e::WaitUntil([&] { return atRest(); }, 5s)) << "not back on the rest point";
        input->findHeldCursor(pid, display(), rest);
        line.readFor(100ms);
        ASSERT_TRUE(e2e::WaitUntil([&] { return atRest(); }, 5s));
    }

    std::string lineUpToMarker() {
        EXPECT_TRUE(input->keys("m"));
        return line.readUpTo('M');
    }

    Picture picture(unsigned long window) {
        Picture p;
        const RECT r = windowRect(window);
        p.width = r.right - r.left;
        p.height = r.bottom - r.top;
        p.px = testsupport::WindowPixels(display(), window, 0, 0, p.width, p.height);
        if (p.px.size() != static_cast<std::size_t>(p.width) * p.height) p = Picture{};
        return p;
    }

    // The menu the program has open: an override-redirect window of its own.
    unsigned long openMenu() {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        unsigned long found = 0;
        if (!XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &kids, &n)) return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display(), kids[i], &a) || a.map_state != IsViewable || !a.override_redirect)
                continue;
            XClassHint hint{};
            if (XGetClassHint(display(), kids[i], &hint)) {
                if (hint.res_name && std::string(hint.res_name) == "pelmora" && a.width > 20) found = kids[i];
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
        }
        if (kids) XFree(kids);
        return found;
    }

    std::unique_ptr<e2e::PrivateXServer> own;
    std::string oldDisplay;
    std::string resourcesBefore;
    std::unique_ptr<e2e::DesktopInput> input;
    e2e::SerialLine line;
    pid_t pid = -1;
    unsigned long main = 0;
    int scale = 1;
    std::string errPath;
};

// Xft.dpi: 192 and nothing else set: the window is 1294 x 1180 of the
// screen's pixels, and a push must carry the pointer past the thresholds in
// logical pixels: 402 pixels to the right send "R", 398 send nothing.
TEST_P(ScaleE2E, AtScaleTwoTheClientAreaIsTwiceAsLargeAndPushesCountLogicalPixels) {
    start({}, 2);
    if (HasFatalFailure()) return;
    const RECT client = windowRect(main);
    EXPECT_EQ(client.right - client.left, 2 * kClientW);
    EXPECT_EQ(client.bottom - client.top, 2 * kClientH);
    handOnWindow();
    if (HasFatalFailure()) return;
    EXPECT_EQ(e2e::Shown(line.readFor(1s)), "") << "the pointer left alone";

    struct Push {
        const char* what;
        int dx, dy;
        const char* sent;
    };
    const Push pushes[] = {
        {"402 right", 402, 0, "R"}, {"398 right", 398, 0, ""}, {"402 left", -402, 0, "F"},
        {"398 left", -398, 0, ""},  {"202 up", 0, -202, "H"},  {"198 up", 0, -198, ""},
        {"202 down", 0, 202, "L"},  {"198 down", 0, 198, ""},  {"402 right and 202 up", 402, -202, "RH"},
    };
    for (const Push& p : pushes) {
        SCOPED_TRACE(p.what);
        input->push(p.dx, p.dy);
        input->sync();
        EXPECT_EQ(e2e::Shown(lineUpToMarker()), p.sent);
        EXPECT_TRUE(e2e::WaitUntil([&] { return atRest(); }, 2s)) << "not back on the rest point";
        input->takeBack(p.dx, p.dy);
    }
    const std::string err = e2e::FileText(errPath);
    EXPECT_EQ(e2e::AfterStartLine(err), "") << err;
}

// A screenshot of the window at scale 1 and at scale 2: the text of the
// steer button twice as tall with strokes twice as wide, its frame lines
// twice as wide; the system menu and the About box twice as large, their
// text twice as tall.
TEST_P(ScaleE2E, TextLinesTheMenuAndTheAboutBoxAreTwiceAsLargeAsAtScaleOne) {
    struct Look {
        TextInk button;
        int frameLine = 0;
        SIZE menu{}, about{};
        TextInk menuText, aboutText;
    } looks[2];
    for (int s : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        Look& look = looks[s - 1];
        start({"PELMORA_SCALE=" + std::to_string(s)}, s);
        if (HasFatalFailure()) return;
        // The steer button: client (324, 498), 171 x 29; its label inside
        // the focus rectangle, its raised frame's white top line above it.
        // The pointer rests once the window has painted; its pixels reach
        // the screen right after.
        const RECT label{329 * s, 503 * s, 490 * s, 521 * s};
        Picture win;
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                win = picture(main);
                return win.width == kClientW * s && win.at(win.width - 2, win.height - 2) == 0xD4D0C8 &&
                       InkIn(win, label).height > 0;
            },
            5s))
            << "the window was not drawn";
        ASSERT_EQ(win.width, kClientW * s);
        look.button = InkIn(win, label);
        for (int y = 497 * s; y < 503 * s; ++y) look.frameLine += win.at(410 * s, y) == 0xFFFFFF;

        handOnWindow();
        if (HasFatalFailure()) return;
        input->click(3);
        unsigned long menu = 0;
        ASSERT_TRUE(e2e::WaitUntil([&] { return (menu = openMenu()) != 0; }, 5s)) << "no system menu";
        Picture m;
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                m = picture(menu);
                return m.width > 0 && m.at(m.width / 2, m.height - 3 * s) == 0xD4D0C8;
            },
            5s))
            << "the menu was not drawn";
        look.menu = SIZE{m.width, m.height};
        look.menuText = InkIn(m, RECT{2 * s, 2 * s, m.width - 2 * s, m.height - 2 * s});
        EXPECT_TRUE(input->keys("a"));
        unsigned long about = 0;
        ASSERT_TRUE(
            e2e::WaitUntil([&] { return (about = testsupport::FindWindowByTitle(display(), kAboutTitle)) != 0; }, 5s))
            << "no About box";
        ASSERT_TRUE(e2e::WaitUntil([&] { return picture(about).width > 0; }, 5s));
        // Drawn by now: its first paint comes as soon as it is shown.
        e2e::WaitUntil([&] { return InkIn(picture(about), RECT{0, 0, 40 * s, 40 * s}).height > 0; }, 2s);
        const Picture a = picture(about);
        look.about = SIZE{a.width, a.height};
        look.aboutText = InkIn(a, RECT{0, 0, a.width, a.height / 2});
        EXPECT_TRUE(input->keys("Return"));
        EXPECT_TRUE(e2e::WaitUntil([&] { return !testsupport::FindWindowByTitle(display(), kAboutTitle); }, 5s));
        stop();
    }
    const Look &one = looks[0], &two = looks[1];
    ASSERT_GT(one.button.height, 6);
    EXPECT_NEAR(two.button.height, 2 * one.button.height, 2);
    EXPECT_NEAR(two.button.stroke, 2 * one.button.stroke, 0.4) << "at scale 1: " << one.button.stroke;
    EXPECT_EQ(one.frameLine, 1);
    EXPECT_EQ(two.frameLine, 2);
    EXPECT_EQ(two.menu.cy, 2 * one.menu.cy);
    EXPECT_NEAR(two.menu.cx, 2 * one.menu.cx, 8);
    ASSERT_GT(one.menuText.height, 6);
    EXPECT_NEAR(two.menuText.height, 2 * one.menuText.height, 2);
    EXPECT_EQ(two.about.cx, 2 * one.about.cx);
    EXPECT_EQ(two.about.cy, 2 * one.about.cy);
    ASSERT_GT(one.aboutText.height, 6);
    EXPECT_NEAR(two.aboutText.height, 2 * one.aboutText.height, 2);
}

// Settings that make no sense: one plain line each, and the window at scale
// 1; a scale whose window would not fit the screen: one line, and the
// largest scale that fits.
TEST_P(ScaleE2E, SettingsThatMakeNoSenseAreToldInOneLineAndTheWindowIsDrawnAtScaleOne) {
    struct Case {
        const char* what;
        std::vector<std::string> env;
        const char* dpi;
        int scale;
        const char* told;
    } cases[] = {
        {"PELMORA_SCALE=0", {"PELMORA_SCALE=0"}, "192", 1, "pelmora: PELMORA_SCALE=\"0\" is not a whole number"},
        {"PELMORA_SCALE=-1", {"PELMORA_SCALE=-1"}, "192", 1, "pelmora: PELMORA_SCALE=\"-1\" is not a whole number"},
        {"PELMORA_SCALE=2.5", {"PELMORA_SCALE=2.5"}, "192", 1, "pelmora: PELMORA_SCALE=\"2.5\" is not"},
        {"PELMORA_SCALE=99", {"PELMORA_SCALE=99"}, "192", 1, "pelmora: PELMORA_SCALE=\"99\" is not"},
        {"PELMORA_SCALE=big", {"PELMORA_SCALE=big"}, "192", 1, "pelmora: PELMORA_SCALE=\"big\" is not"},
        {"Xft.dpi: lots", {}, "lots", 1, "pelmora: the X resource Xft.dpi is \"lots\""},
        {"Xft.dpi: -192", {}, "-192", 1, "pelmora: the X resource Xft.dpi is \"-192\""},
        {"PELMORA_SCALE=4 on a screen with room for 3",
         {"PELMORA_SCALE=4"},
         "192",
         3,
         "pelmora: at scale 4 (PELMORA_SCALE) the window would be "},
        {"GDK_SCALE=2 where it fits", {"GDK_SCALE=2"}, "96", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDpi(c.dpi);
        start(c.env, c.scale);
        if (HasFatalFailure()) return;
        const RECT client = windowRect(main);
        EXPECT_EQ(client.right - client.left, kClientW * c.scale);
        EXPECT_EQ(client.bottom - client.top, kClientH * c.scale);
        // The line comes before the one that names the devices, and
        // nothing else is said.
        e2e::WaitUntil([&] { return e2e::FileText(errPath).find("mount on") != std::string::npos; }, 5s);
        const std::vector<std::string> lines = Lines(e2e::FileText(errPath));
        std::vector<std::string> told;
        for (const std::string& l : lines)
            if (l.rfind("pelmora: mount on", 0) != 0) told.push_back(l);
        if (c.told) {
            ASSERT_EQ(told.size(), 1u) << e2e::FileText(errPath);
            EXPECT_EQ(told[0].rfind(c.told, 0), 0u) << told[0];
            EXPECT_NE(told[0].find("scale " + std::to_string(c.scale)), std::string::npos) << told[0];
        } else {
            EXPECT_TRUE(told.empty()) << e2e::FileText(errPath);
        }
        stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Scale, ScaleE2E, ::testing::Values(CurrentDesktop()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             return p.param.empty() ? std::string("own") : p.param;
                         });

}  // namespace
