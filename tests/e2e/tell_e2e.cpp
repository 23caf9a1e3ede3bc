// What the operator is told, on the real binary: a standard error nobody
// reads never holds the window, bytes from the environment reach the
// terminal escaped, and a program out of descriptors says so.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/X11Fixture.h"
#include "tests/support/FullPipe.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr char kCamera[] = "lavfi:testsrc2=s=640x480:r=30";
constexpr std::uint32_t kHighlight = 0x0A246A;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The settings of a terminal that the program must give back as it found them.
struct TerminalState {
    termios t{};
    int exclusive = -1;
    bool operator==(const TerminalState& o) const {
        return t.c_iflag == o.t.c_iflag && t.c_oflag == o.t.c_oflag && t.c_cflag == o.t.c_cflag &&
               t.c_lflag == o.t.c_lflag && cfgetospeed(&t) == cfgetospeed(&o.t) &&
               std::memcmp(t.c_cc, o.t.c_cc, sizeof t.c_cc) == 0 && exclusive == o.exclusive;
    }
};

TerminalState StateOf(int fd) {
    TerminalState s;
    tcgetattr(fd, &s.t);
    ioctl(fd, TIOCGEXCL, &s.exclusive);
    return s;
}

class TellE2E : public e2e::ProgramFixture {
protected:
    void TearDown() override {
        ProgramFixture::TearDown();
        if (errRead >= 0) ::close(errRead);
    }
    bool anyPixel(const RECT& r, std::uint32_t colour) {
        const std::vector<std::uint32_t> px = rootPixels(r);
        return std::find(px.begin(), px.end(), colour) != px.end();
    }
    // Starts the program with its standard error on a pipe that nobody
    // reads (the read end stays open in errRead).
    void startOnPipe(const std::vector<std::string>& env) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        errRead = fds[0];
        testsupport::SpawnOptions o;
        o.env = env;
        o.errFd = fds[1];
        startedAt = std::chrono::steady_clock::now();
        pid = testsupport::Spawn({std::string(PELMORA_BINARY_DIR) + "/pelmora"}, o);
        // The write end stays open here, for filling the pipe.
        errWrite = fds[1];
        ASSERT_GT(pid, 0);
        waitArmed();
    }
    // Fills the pipe; the program's end of it stays blocking.
    std::size_t fillPipe() {
        const std::size_t filled = testsupport::FillPipe(errWrite);
        ::close(errWrite);
        errWrite = -1;
        return filled;
    }
    std::size_t pipeWaiting() const {
        int n = 0;
        ::ioctl(errRead, FIONREAD, &n);
        return static_cast<std::size_t>(n);
    }

    testsupport::TempDir dir{"pelmora-tell-e2e"};
    const fs::path top{dir.path()};
    int errRead = -1;
    int errWrite = -1;
};

// Standard error on a pipe nobody reads, filled; then Save picture, whose
// line cannot be written. The window goes on: keys reach the line, and
// Escape ends the program at once, the line given back as it was found.
TEST_F(TellE2E, AFullStandardErrorNobodyReadsNeverHoldsTheWindow) {
    const TerminalState found = StateOf(line.heldSlave());
    startOnPipe({"PELMORA_CAPTURE0=" + std::string(kCamera), "PELMORA_COMM1=" + line.link(),
                 "XDG_PICTURES_DIR=" + (top / "pictures").string()});
    if (HasFatalFailure()) return;
    // The camera's first picture is on screen.
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            const std::vector<std::uint32_t> px = rootPixels(clientRect(100, 100, 110, 110));
            return !px.empty() && std::any_of(px.begin(), px.end(), [](std::uint32_t p) { return p != 0; });
        },
        10s));
    ASSERT_GT(fillPipe(), 0u);
    const std::size_t filled = pipeWaiting();

    e2e::Xdotool("key alt+space");
    ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s))
        << "the system menu did not open";
    e2e::Xdotool("key s");
    EXPECT_TRUE(e2e::WaitUntil([&] { return !anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s))
        << "the system menu did not close: the window is held";
    // The picture is saved though its line cannot be told yet.
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            std::error_code ec;
            return fs::exists(top / "pictures/Pelmora", ec) && !fs::is_empty(top / "pictures/Pelmora", ec);
        },
        5s));

    e2e::Xdotool("key k");
    EXPECT_EQ(line.readUpTo('K', 5s), "") << "the key did not reach the line: the window is held";
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(5s), 0) << "Escape did not end the program promptly";
    EXPECT_EQ(pipeWaiting(), filled) << "nobody read the pipe, and the program ended all the same";
    EXPECT_TRUE(StateOf(line.heldSlave()) == found) << "the line was not given back as it was found";
}

// A line setting with a line break and a terminal's escape sequences: on
// standard error they are escaped, in the start line and in the refusal.
TEST_F(TellE2E, OutsideBytesReachTheTerminalEscaped) {
    const std::string comm = (top / "a\nb\033]0;x\007\033[2J").string();
    start(comm, "none", "e2e-tell-escaped-stderr.txt");
    if (HasFatalFailure()) return;
    e2e::Xdotool("key a");
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::FileText(errPath).find("cannot open") != std::string::npos; }, 5s))
        << e2e::FileText(errPath);
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
    const std::string err = e2e::FileText(errPath);
    const std::string shown = top.string() + "/a\\x0Ab\\x1B]0;x\\x07\\x1B[2J";
    EXPECT_EQ(err.find('\033'), std::string::npos) << "an escape reached the terminal: " << e2e::Shown(err);
    EXPECT_EQ(err.find('\007'), std::string::npos) << e2e::Shown(err);
    const std::vector<std::string> lines = Lines(err);
    ASSERT_GE(lines.size(), 2u) << err;
    EXPECT_EQ(lines[0], "pelmora: mount on " + shown +
                            " (set by PELMORA_COMM1; 2400,n,8,1; opens with the first command), no camera (none, set "
                            "by PELMORA_CAPTURE0)");
    EXPECT_EQ(lines[1].rfind("pelmora: serial port 1 (" + shown + "): cannot open: No such file or directory", 0), 0u)
        << lines[1];
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("pelmora: ", 0), 0u) << "a line split: " << l;
}

// With few descriptors left, whatever cannot be had says that the program
// ran out of them, with the cure, and never that a library is missing.
TEST_F(TellE2E, RunningOutOfDescriptorsIsToldAsThat) {
#if defined(__SANITIZE_ADDRESS__)
    // Their runtime checks memory through a pipe of its own, and with no
    // descriptor left it takes every object for a bad one.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    bool toldShortage = false;
    std::string all;
    for (int limit = 8; limit <= 13; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        const std::string errFile = e2e::OutputPath("e2e-tell-nofile-stderr.txt");
        testsupport::SpawnOptions o;
        o.env = {"PELMORA_CAPTURE0=" + std::string(kCamera), "PELMORA_COMM1=" + line.link()};
        o.errPath = errFile;
        pid = testsupport::Spawn({"/bin/sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\"",
                                  std::string(PELMORA_BINARY_DIR) + "/pelmora"},
                                 o);
        ASSERT_GT(pid, 0);
        // Until the camera has been tried and a key has opened the line, or
        // the program has ended on its own.
        const bool windowed = e2e::WaitUntil([&] { return mainWindow() != 0 || !alive(); }, 10s) && alive();
        if (windowed) {
            main = mainWindow();
            e2e::WaitUntil([&] { return pointerOnCentre() || !alive(); }, 5s);
            // The line opens with the first key, or says why not.
            e2e::Xdotool("key a");
            e2e::WaitUntil(
                [&] {
                    return e2e::FileText(errFile).find("serial port 1 (") != std::string::npos ||
                           !line.readFor(50ms).empty();
                },
                5s);
            // The camera shows a picture, or says why not.
            e2e::WaitUntil(
                [&] {
                    if (e2e::FileText(errFile).find("camera 0 (") != std::string::npos) return true;
                    const std::vector<std::uint32_t> px = rootPixels(clientRect(100, 100, 110, 110));
                    return std::any_of(px.begin(), px.end(), [](std::uint32_t p) { return p != 0; });
                },
                5s);
        }
        endProgram();
        e2e::WaitUntil([&] { return mainWindow() == 0; }, 5s);
        const std::string err = e2e::FileText(errFile);
        all += "--- ulimit -n " + std::to_string(limit) + "\n" + err;
        for (const std::string& l : Lines(err)) {
            EXPECT_EQ(l.find("— install lib"), std::string::npos) << "a missing library told for: " << l;
            if (l.find("run out of file descriptors: it may hold " + std::to_string(limit) + " at once (ulimit -n)") !=
                    std::string::npos &&
                l.find("raise the limit (ulimit -n") != std::string::npos)
                toldShortage = true;
        }
    }
    EXPECT_TRUE(toldShortage) << "no run said the descriptors ran out:\n" << all;
}

// With no room for a thread's stack, a thread that cannot start says that
// the address space ran out, with the cure, never a bare system error.
TEST_F(TellE2E, RunningOutOfAddressSpaceForAThreadIsToldAsThat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a program built with AddressSanitizer reserves more address space than any limit leaves it";
#endif
    const std::string errFile = e2e::OutputPath("e2e-tell-nothread-stderr.txt");
    testsupport::SpawnOptions o;
    o.env = {"PELMORA_CAPTURE0=sim:" + (top / "mount.state").string(), "PELMORA_COMM1=" + line.link()};
    o.errPath = errFile;
    // A stack as large as all the address space the program may use.
    pid = testsupport::Spawn({"/bin/sh", "-c", "ulimit -v 400000 && ulimit -s 400000 && exec \"$0\"",
                              std::string(PELMORA_BINARY_DIR) + "/pelmora"},
                             o);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return mainWindow() != 0; }, 10s)) << e2e::FileText(errFile);
    main = mainWindow();
    e2e::WaitUntil([&] { return pointerOnCentre(); }, 5s);
    e2e::Xdotool("key a");
    const auto told = [&](const std::string& part) { return e2e::FileText(errFile).find(part) != std::string::npos; };
    EXPECT_TRUE(e2e::WaitUntil([&] { return told("serial port 1 (") && told("camera 0 ("); }, 5s))
        << e2e::FileText(errFile);
    endProgram();
    const std::string err = e2e::FileText(errFile);
    for (const char* who : {"serial port 1 (", "camera 0 ("}) {
        SCOPED_TRACE(who);
        const std::size_t at = err.find(who);
        ASSERT_NE(at, std::string::npos) << err;
        const std::string l = err.substr(at, err.find('\n', at) - at);
        EXPECT_NE(l.find("cannot start a thread: the program has run out of address space: it may use 400000 KiB "
                         "(ulimit -v)"),
                  std::string::npos)
            << l;
        EXPECT_NE(l.find("— raise ulimit -v or lower ulimit -s"), std::string::npos) << l;
    }
    EXPECT_EQ(err.find("std::system_error"), std::string::npos) << err;
}

}  // namespace
