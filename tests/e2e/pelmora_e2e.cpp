// The program itself, started as a user starts it, on a real X server and
// driven with xdotool: where its window opens, what it shows, its system
// menu and About box, and every way of closing it.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/X11Fixture.h"

// After the platform's names: Xlib's macros would collide with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kFace = 0xD4D0C8;
constexpr std::uint32_t kHighlight = 0x0A246A;
constexpr int kClientW = 647, kClientH = 590;

class PelmoraE2E : public e2e::X11Fixture {
protected:
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        X11Fixture::TearDown();
    }

    // Starts the program with driver 0 set to `capture` (no camera by
    // default, whatever this machine has), its standard error in a file.
    void start(std::vector<std::string> args = {}, const std::string& capture = "none",
               const std::vector<std::string>& extraEnv = {}) {
        std::string path = std::string(PELMORA_BINARY_DIR) + "/pelmora";
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // extraEnv's variables replace those of the same name.
        std::vector<std::string> env = extraEnv;
        env.push_back("PELMORA_CAPTURE0=" + capture);
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            const std::string name = v.substr(0, v.find('=') + 1);
            bool replaced = false;
            for (const std::string& o : env) replaced = replaced || o.rfind(name, 0) == 0;
            if (!replaced) env.push_back(v);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        errPath = e2e::OutputPath("e2e-pelmora-stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return visibleWindows("^Pelmora$").size() == 1; }, 10s))
            << "no window titled Pelmora";
        main = visibleWindows("^Pelmora$").front();
        // Painted: the dialog's face colour below the preview, where nothing
        // else is drawn.
        std::string diff;
        ASSERT_TRUE(waitForColour(clientRect(10, 482, 20, 492), kFace, 5s, &diff)) << diff;
    }

    // The lines the program wrote to standard error about capture drivers.
    std::string captureErrors() const {
        std::ifstream in(errPath);
        std::string line, out;
        while (std::getline(in, line))
            if (line.find(": camera 0 (") != std::string::npos) out += line + "\n";
        return out;
    }

    std::vector<unsigned long> visibleWindows(const std::string& nameRegex) {
        e2e::CommandResult r = e2e::Run("xdotool search --onlyvisible --name '" + nameRegex + "'");
        std::vector<unsigned long> ids;
        std::istringstream in(r.output);
        unsigned long id;
        while (in >> id) ids.push_back(id);
        return ids;
    }

    // Visible windows whose UTF-8 title is exactly `title`.
    std::vector<unsigned long> titled(const std::string& title) {
        std::vector<unsigned long> out;
        for (unsigned long w : visibleWindows("."))
            if (windowPropertyUtf8(w, "_NET_WM_NAME") == title) out.push_back(w);
        return out;
    }

    RECT clientRect(int l, int t, int r, int b) {
        RECT w = windowRect(main);
        return RECT{w.left + l, w.top + t, w.left + r, w.top + b};
    }

    // Waits for the process to end; answers its exit status, or -1 (also
    // when a signal killed it, whose number then goes to *killedBy).
    int waitExit(std::chrono::milliseconds timeout = 5s, int* killedBy = nullptr) {
        int status = 0;
        bool ended = e2e::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
        if (!ended) return -1;
        pid = -1;
        if (killedBy) *killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Whether the process holds a descriptor open on `path`.
    bool holdsOpen(const std::string& path) const {
        const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
        for (int fd = 0; fd < 1024; ++fd) {
            char target[512];
            const std::string link = dir + "/" + std::to_string(fd);
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) return true;
        }
        return false;
    }

    std::string stderrText() const { return e2e::AfterStartLine(e2e::FileText(errPath)); }

    // What a window manager sends when the close button is pressed.
    void sendCloseRequest(unsigned long w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(display(), "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display(), "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(display(), w, False, NoEventMask, &ev);
        XFlush(display());
    }

    bool anyPixel(const RECT& r, std::uint32_t colour) {
        for (std::uint32_t p : rootPixels(r))
            if (p == colour) return true;
        return false;
    }

    int darkPixels(const RECT& r) {
        int n = 0;
        for (std::uint32_t p : rootPixels(r))
            if (((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60) ++n;
        return n;
    }

    pid_t pid = -1;
    unsigned long main = 0;
    std::string errPath;
};

TEST_F(PelmoraE2E, OpensOneCentredWindowWithItsButtonAndEndsOnEscape) {
    start();
    RECT w = windowRect(main);
    EXPECT_EQ(w.right - w.left, kClientW);
    EXPECT_EQ(w.bottom - w.top, kClientH);
    // No window manager here: the work area is the whole screen.
    EXPECT_EQ(w.left, (screenWidth() - kClientW) / 2);
    EXPECT_EQ(w.top, (screenHeight() - kClientH) / 2);
    EXPECT_EQ(windowPropertyUtf8(main, "_NET_WM_NAME"), "Pelmora");
    EXPECT_FALSE(windowPropertyCardinals(main, "_NET_WM_ICON").empty()) << "the window carries icon 128";
    e2e::SaveScreenshot("pelmora-main");

    // The button (216, 332) 114 x 19 units: (324, 498) 171 x 29 pixels,
    // below the 480-pixel preview; its label is drawn in CJK glyphs.
    EXPECT_GT(darkPixels(clientRect(334, 502, 485, 523)), 60) << "the button's label";
    std::string diff;
    EXPECT_TRUE(waitForColour(clientRect(0, 0, 640, 480), 0x000000, 1s, &diff)) << "an empty preview: " << diff;

    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
    EXPECT_TRUE(visibleWindows("Pelmora").empty()) << "no window is left";
    EXPECT_TRUE(titled("关于 Pelmora").empty());
}

TEST_F(PelmoraE2E, SystemMenuOpensTheAboutBoxAndEnterClosesIt) {
    start();
    e2e::Xdotool("key alt+space");
    ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s))
        << "the system menu did not open";
    e2e::SaveScreenshot("pelmora-system-menu");
    // The About entry is the last of four items: its label sits below the
    // highlighted first one; its access key opens it.
    EXPECT_GT(darkPixels(clientRect(5, 50, 200, 75)), 30) << "the About entry's text";

    e2e::Xdotool("key a");
    ASSERT_TRUE(e2e::WaitUntil([&] { return titled("关于 Pelmora").size() == 1; }, 5s)) << "no About box";
    unsigned long about = titled("关于 Pelmora").front();
    RECT a = windowRect(about);
    std::string diff;
    ASSERT_TRUE(waitForColour(RECT{a.left + 2, a.top + 2, a.left + 10, a.top + 10}, kFace, 5s, &diff)) << diff;
    e2e::SaveScreenshot("pelmora-about");
    // Icon at (11, 17) units, text lines at (40, 10) and (40, 25), OK at (178, 7).
    EXPECT_GT(darkPixels(RECT{a.left + 16, a.top + 25, a.left + 48, a.top + 57}), 10) << "the icon";
    EXPECT_GT(darkPixels(RECT{a.left + 60, a.top + 15, a.left + 238, a.top + 27}), 30) << "Pelmora 1.0 版";
    EXPECT_GT(darkPixels(RECT{a.left + 60, a.top + 37, a.left + 238, a.top + 49}), 30) << "the second line";
    EXPECT_GT(darkPixels(RECT{a.left + 267, a.top + 10, a.left + 342, a.top + 31}), 20) << "确定";

    e2e::Xdotool("key Return");
    EXPECT_TRUE(e2e::WaitUntil([&] { return titled("关于 Pelmora").empty(); }, 5s));
    EXPECT_EQ(visibleWindows("^Pelmora$").size(), 1u) << "the main window stays";
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
}

// The resources follow the locale: the program's own Chinese texts for C (and
// a Chinese locale), English for any other; the geometry is the same.
TEST_F(PelmoraE2E, TheWindowSpeaksTheLanguageOfTheLocale) {
    const struct {
        const char* locale;
        const char* aboutTitle;
    } kLanguages[] = {{"C", "关于 Pelmora"}, {"en_US.UTF-8", "About Pelmora"}, {"zh_CN.UTF-8", "关于 Pelmora"}};
    std::vector<std::vector<std::uint32_t>> buttons;
    for (const auto& l : kLanguages) {
        SCOPED_TRACE(l.locale);
        start({}, "none", {std::string("LC_ALL=") + l.locale});
        if (HasFatalFailure()) return;
        RECT w = windowRect(main);
        EXPECT_EQ(w.right - w.left, kClientW);
        EXPECT_EQ(w.bottom - w.top, kClientH);
        EXPECT_EQ(windowPropertyUtf8(main, "_NET_WM_NAME"), "Pelmora");
        const RECT label = clientRect(334, 502, 485, 523);
        EXPECT_GT(darkPixels(label), 60) << "the button's label";
        buttons.push_back(rootPixels(label));
        e2e::SaveScreenshot(std::string("pelmora-language-") + l.locale);

        // The About entry keeps its access key A in both languages.
        e2e::Xdotool("key alt+space");
        ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s));
        e2e::Xdotool("key a");
        ASSERT_TRUE(e2e::WaitUntil([&] { return titled(l.aboutTitle).size() == 1; }, 5s)) << "no About box";
        unsigned long about = titled(l.aboutTitle).front();
        RECT a = windowRect(about);
        std::string diff;
        ASSERT_TRUE(waitForColour(RECT{a.left + 2, a.top + 2, a.left + 10, a.top + 10}, kFace, 5s, &diff)) << diff;
        EXPECT_GT(darkPixels(RECT{a.left + 267, a.top + 10, a.left + 342, a.top + 31}), 10) << "the OK button";
        e2e::SaveScreenshot(std::string("pelmora-language-about-") + l.locale);
        e2e::Xdotool("key Return");
        EXPECT_TRUE(e2e::WaitUntil([&] { return titled(l.aboutTitle).empty(); }, 5s));
        e2e::Xdotool("key Escape");
        EXPECT_EQ(waitExit(), 0);
    }
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_NE(buttons[0], buttons[1]) << "the English label is drawn as the Chinese one";
    EXPECT_EQ(buttons[0], buttons[2]) << "C and a Chinese locale draw the same label";
}

TEST_F(PelmoraE2E, RightClickOpensTheSystemMenuWhoseCloseEndsTheProgram) {
    start();
    RECT c = clientRect(300, 200, 301, 201);
    e2e::Xdotool("mousemove " + std::to_string(c.left) + " " + std::to_string(c.top) + " click 3");
    ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(300, 200, 520, 230), kHighlight); }, 5s))
        << "the system menu did not open at the pointer";
    e2e::Xdotool("key c");
    EXPECT_EQ(waitExit(), 0);
    EXPECT_TRUE(visibleWindows("Pelmora").empty());
}

TEST_F(PelmoraE2E, EveryWayOfClosingEndsTheProcessCleanly) {
    for (const char* how : {"alt+F4", "close request"}) {
        std::string way = how;
        start();
        if (HasFatalFailure()) return;
        if (way == "alt+F4") e2e::Xdotool("key alt+F4");
        if (way == "close request") sendCloseRequest(main);
        EXPECT_EQ(waitExit(), 0) << how;
        EXPECT_TRUE(visibleWindows("Pelmora").empty()) << how;
    }
}

// A display that cannot be opened ends the program at once: status 1 and one
// line on stderr that names DISPLAY and says why.
struct Finished {
    int status = -1;  // exit status, -1 when killed or still running at the deadline
    std::string stderrText;
};

Finished RunWithDisplay(const char* display) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    if (display) env.push_back(std::string("DISPLAY=") + display);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int err[2];
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string path = std::string(PELMORA_BINARY_DIR) + "/pelmora";
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    Finished f;
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) {
        close(err[0]);
        return f;
    }
    char buf[512];
    ssize_t n = 0;
    while ((n = read(err[0], buf, sizeof buf)) > 0) f.stderrText.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    bool done = e2e::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20s);
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return f;
    }
    if (WIFEXITED(status)) f.status = WEXITSTATUS(status);
    return f;
}

// A display number no server listens on, from :99 up.
std::string UnusedDisplay() {
    for (int n = 99; n < 999; ++n) {
        struct stat st;
        const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (stat(sock.c_str(), &st) != 0 && stat(lock.c_str(), &st) != 0) return ":" + std::to_string(n);
    }
    return ":999";
}

TEST(PelmoraStart, WithoutADisplayEndsWithOneLineNamingItAndStatusOne) {
    const std::string unused = UnusedDisplay();
    struct Case {
        const char* what;
        const char* display;  // null: not in the environment
        std::vector<std::string> says;
    } const cases[] = {
        {"no server there", unused.c_str(), {"DISPLAY", "\"" + unused + "\"", "no X server"}},
        {"empty", "", {"DISPLAY is not set"}},
        {"unset", nullptr, {"DISPLAY is not set"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Finished f = RunWithDisplay(c.display);
        EXPECT_EQ(f.status, 1) << f.stderrText;
        ASSERT_FALSE(f.stderrText.empty());
        EXPECT_EQ(f.stderrText.find('\n'), f.stderrText.size() - 1) << "more than one line: " << f.stderrText;
        EXPECT_EQ(f.stderrText.rfind("pelmora: cannot open the display: ", 0), 0u) << f.stderrText;
        for (const std::string& word : c.says) EXPECT_NE(f.stderrText.find(word), std::string::npos) << f.stderrText;
    }
}

// testsrc2 as FFmpeg's own command line renders it: its first 15 seconds,
// every fourth pixel of every fourth row of each frame (0x00RRGGBB).
constexpr int kStep = 4;
constexpr int kSampled = (640 / kStep) * (480 / kStep);

std::vector<std::vector<std::uint32_t>> testsrc2Reference() {
    std::vector<std::vector<std::uint32_t>> frames;
    std::string cmd =
        "ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x480:rate=40 -frames:v 600 -f rawvideo -pix_fmt rgb24 -";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return frames;
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) {
        std::vector<std::uint32_t> f;
        f.reserve(kSampled);
        for (int y = 0; y < 480; y += kStep)
            for (int x = 0; x < 640; x += kStep) {
                const std::uint8_t* q = &frame[(y * 640 + x) * 3];
                f.push_back((q[0] << 16) | (q[1] << 8) | q[2]);
            }
        frames.push_back(std::move(f));
    }
    ::pclose(p);
    return frames;
}

bool nearColour(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 16) return false;
    return true;
}

// The reference frame a 640 x 480 screenshot shows best, and the share of
// its sampled pixels in that frame's colours.
std::pair<int, double> bestMatch(const std::vector<std::vector<std::uint32_t>>& ref,
                                 const std::vector<std::uint32_t>& shot) {
    std::pair<int, double> best{-1, 0};
    if (shot.size() != 640u * 480u) return best;
    std::vector<std::uint32_t> sampled;
    for (int y = 0; y < 480; y += kStep)
        for (int x = 0; x < 640; x += kStep) sampled.push_back(shot[y * 640 + x]);
    for (std::size_t i = 0; i < ref.size(); ++i) {
        int match = 0;
        for (int k = 0; k < kSampled; ++k)
            if (nearColour(ref[i][k], sampled[k])) ++match;
        double share = static_cast<double>(match) / kSampled;
        if (share > best.second) best = {static_cast<int>(i), share};
    }
    return best;
}

TEST_F(PelmoraE2E, ShowsTheMovingTestPictureOfASyntheticDriverInThePreviewArea) {
    auto ref = testsrc2Reference();
    ASSERT_EQ(ref.size(), 600u) << "ffmpeg rendered no reference";

    start({}, "lavfi:testsrc2=size=640x480:rate=40");
    RECT preview = clientRect(0, 0, 640, 480);
    std::vector<std::uint32_t> a;
    std::pair<int, double> ma{-1, 0};
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            a = rootPixels(preview);
            ma = bestMatch(ref, a);
            return ma.second > 0.97;
        },
        10s))
        << "the preview does not show the source; best match " << ma.second << " with frame " << ma.first;
    e2e::SaveScreenshot("pelmora-preview-a");
    std::this_thread::sleep_for(1s);
    std::vector<std::uint32_t> b = rootPixels(preview);
    e2e::SaveScreenshot("pelmora-preview-b");
    std::pair<int, double> mb = bestMatch(ref, b);
    EXPECT_GT(mb.second, 0.97) << "the second screenshot; best frame " << mb.first;
    // A second later the source is about 40 frames on.
    EXPECT_GT(mb.first, ma.first + 20) << "frames " << ma.first << " and " << mb.first;
    int moved = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) ++moved;
    EXPECT_GT(moved, 5000) << "the picture a second later is the same";
    EXPECT_GT(darkPixels(clientRect(334, 502, 485, 523)), 60) << "the button below the preview";
    EXPECT_EQ(captureErrors(), "");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
}

TEST_F(PelmoraE2E, WithoutACameraThePreviewAreaStaysEmptyAndTheProgramRunsOn) {
    for (const char* capture : {"none", "/dev/pelmora-no-camera"}) {
        start({}, capture);
        if (HasFatalFailure()) return;
        std::string diff;
        EXPECT_TRUE(waitForColour(clientRect(0, 0, 640, 480), 0x000000, 5s, &diff)) << capture << ": " << diff;
        EXPECT_GT(darkPixels(clientRect(334, 502, 485, 523)), 60) << capture << ": the button's label";
        // Still answering: the system menu opens and closes.
        e2e::Xdotool("key alt+space");
        EXPECT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s)) << capture;
        e2e::Xdotool("key Escape");
        EXPECT_TRUE(e2e::WaitUntil([&] { return !anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s)) << capture;
        e2e::Xdotool("key Escape");
        EXPECT_EQ(waitExit(), 0) << capture;
        std::string expect = std::string(capture) == "none"
                                 ? ""
                                 : "pelmora: camera 0 (/dev/pelmora-no-camera): cannot open: No such file or directory "
                                   "— is the camera plugged in, and does PELMORA_CAPTURE0 name it? (v4l2-ctl "
                                   "--list-devices lists the cameras)\n";
        EXPECT_EQ(captureErrors(), expect) << capture;
    }
}

TEST_F(PelmoraE2E, TheSerialControlIsHostedUnseenAndTheFocusStartsOnTheButton) {
    // The program's port is a pseudo-terminal the test holds; nothing is
    // sent before a key or a push asks for it.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    setenv("PELMORA_COMM1", ptsname(master), 1);
    start();
    unsetenv("PELMORA_COMM1");
    if (HasFatalFailure()) {
        close(master);
        return;
    }
    // Enter on the focused push button clicks it; had the hidden control
    // taken the focus, Enter would have ended the dialog.
    const RECT menuArea = clientRect(0, 0, 220, 30);
    e2e::Xdotool("key Return");
    e2e::Xdotool("key alt+space");
    ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(menuArea, kHighlight); }, 5s))
        << "the program did not take the keys after Enter";
    EXPECT_EQ(visibleWindows("^Pelmora$").size(), 1u) << "Enter left the dialog open";
    e2e::Xdotool("key Escape");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);

    std::ifstream in(errPath);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err.find("nobody provides"), std::string::npos) << err;
    EXPECT_EQ(err.find("1001"), std::string::npos) << err;
    close(master);
}

}  // namespace

namespace {

// A stop signal ends the program in order: the dialog ends as Cancel would,
// the serial port is closed, the failure summary (if any) is written, and
// the status is 128 + the signal's number rather than a death by signal.
TEST_F(PelmoraE2E, AStopSignalEndsTheProgramInOrderWithTheConventionalStatus) {
    struct Case {
        const char* name;
        int sig;
        int status;
    };
    for (const Case& c : {Case{"SIGINT", SIGINT, 130}, Case{"SIGTERM", SIGTERM, 143}, Case{"SIGHUP", SIGHUP, 129}}) {
        SCOPED_TRACE(c.name);
        // The serial port is a pseudo-terminal whose master the test holds;
        // nobody else opens the slave, so the master sees a hang-up once the
        // program has closed it.
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string slave = ptsname(master);
        start({}, "none", {"PELMORA_COMM1=" + slave});
        if (HasFatalFailure()) {
            close(master);
            return;
        }
        // A relayed key opens the port and puts its byte on the line.
        e2e::Xdotool("key a");
        const bool portOpened = e2e::WaitUntil([&] { return holdsOpen(slave); }, 10s);
        std::string relayed;
        if (portOpened) {
            pollfd p{master, POLLIN, 0};
            char byte = 0;
            if (poll(&p, 1, 10000) == 1 && read(master, &byte, 1) == 1) relayed.push_back(byte);
        }
        if (!portOpened || relayed != "A") {
            close(master);
            FAIL() << "the key did not open the serial port and send A (opened " << portOpened << ", sent \"" << relayed
                   << "\"); stderr: " << stderrText();
        }

        ASSERT_EQ(kill(pid, c.sig), 0);
        int killedBy = 0;
        EXPECT_EQ(waitExit(10s, &killedBy), c.status);
        EXPECT_EQ(killedBy, 0) << "killed by signal " << killedBy;
        EXPECT_TRUE(visibleWindows("^Pelmora$").empty());

        // Standard error holds only the program's own lines (a failure and
        // its summary), nothing from a sanitizer or the C runtime.
        std::istringstream err(stderrText());
        for (std::string line; std::getline(err, line);)
            EXPECT_EQ(line.rfind("pelmora: ", 0), 0u) << "stray line on stderr: " << line;

        // The port was closed: the master reads a hang-up, and after the
        // key's byte, nothing more.
        pollfd p{master, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 5000), 1);
        EXPECT_NE(p.revents & POLLHUP, 0) << "the port is still open";
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        std::string after;
        char buf[256];
        ssize_t n = 0;
        while ((n = read(master, buf, sizeof buf)) > 0) after.append(buf, static_cast<std::size_t>(n));
        const int readError = errno;
        EXPECT_EQ(after, "") << "sent after the key";
        EXPECT_EQ(n, -1);
        EXPECT_EQ(readError, EIO) << "the master read no hang-up";
        close(master);
    }
}

}  // namespace
