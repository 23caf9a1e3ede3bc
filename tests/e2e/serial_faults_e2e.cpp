// Serial faults met by the program itself on a 1920 x 1080 X screen, driven
// with xdotool: the adapter unplugged while the program runs and a device
// back at the same path, a port another program holds, and paths that are
// no terminal. Each fault must be told once on standard error, in one line
// that names the path and the reason; further refusals of the same kind are
// counted into the summary at exit; the window keeps working throughout.
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/X11Fixture.h"

using namespace std::chrono_literals;
using e2e::SerialLine;
using e2e::StateOf;
using e2e::TerminalState;

namespace {

constexpr std::uint32_t kFace = 0xD4D0C8;
constexpr std::uint32_t kMenuHighlight = 0x0A246A;

enum class Manager { None, Openbox };

using e2e::Contains;
using e2e::Lines;

class SerialFaultsE2E : public e2e::ProgramFixture {
protected:
    void start(const std::string& comm, const std::string& capture) {
        ProgramFixture::start(comm, capture, "e2e-serial-faults-stderr.txt");
    }
    // The hand pushes the pointer to a client point; the next tick puts it
    // back on the centre.
    void pushAndWait(POINT client) {
        pushTo(client);
        EXPECT_TRUE(e2e::WaitUntil([&] { return pointerOnCentre(); }, 10s)) << "not re-centred";
    }

    // Opens the system menu with a right click where the pointer rests and
    // closes it with Escape. The program takes its input in order, so once
    // the menu has come and gone every key and push sent before has been
    // handled.
    void settle() {
        const RECT menu = clientRect(kCentre.x, kCentre.y, kCentre.x + 220, kCentre.y + 30);
        e2e::Xdotool("click 3");
        EXPECT_TRUE(e2e::WaitUntil([&] { return highlighted(menu) > 500; }, 10s)) << "the system menu did not open";
        e2e::Xdotool("key Escape");
        EXPECT_TRUE(e2e::WaitUntil([&] { return highlighted(menu) == 0; }, 10s)) << "the system menu did not close";
    }
    int highlighted(const RECT& r) const {
        int n = 0;
        for (std::uint32_t p : rootPixels(r))
            if (p == kMenuHighlight) ++n;
        return n;
    }

    // Waits for the first line on standard error.
    std::vector<std::string> firstReport() {
        e2e::WaitUntil([&] { return !Lines(stderrText()).empty(); }, 10s);
        return Lines(stderrText());
    }

    // Escape goes out on the line and ends the program with status 0. Its
    // standard error then holds the line told by the key relay and the count
    // of its repeats: the same failure without where it happened,
    // "(repeated N times)" after it, written before the line's next news
    // (`after`, when there is one), else at exit.
    void escapeEndsWithSummary(const std::string& told, std::size_t repeats, const std::string& after = {}) {
        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(), 0);
        std::vector<std::string> want{told, summary(told, repeats)};
        if (!after.empty()) want.push_back(after);
        EXPECT_EQ(Lines(stderrText()), want) << "every refused command counted once, before the news that ended it";
    }
    // The count of a failure's repeats as the summary at exit gives it.
    // "pelmora: <text> [key relay: <kind>]" is counted as
    // "pelmora: <text> (repeated N times) [<kind>]".
    static std::string summary(const std::string& told, std::size_t repeats) {
        const std::string where = " [key relay: ";
        const std::size_t at = told.rfind(where);
        EXPECT_NE(at, std::string::npos) << told;
        if (at == std::string::npos) return {};
        return told.substr(0, at) + " (repeated " + std::to_string(repeats) + " times) [" +
               told.substr(at + where.size());
    }
};

// ---- the adapter unplugged and plugged back ---------------------------------------------

class SerialUnplugE2E : public SerialFaultsE2E, public ::testing::WithParamInterface<Manager> {
protected:
    bool underManager() const override { return GetParam() == Manager::Openbox; }
    // Whether the preview shows a new picture within the deadline.
    bool previewMoves() {
        const RECT preview = clientRect(0, 0, 640, 480);
        const std::vector<std::uint32_t> first = rootPixels(preview);
        return !first.empty() && e2e::WaitUntil([&] { return rootPixels(preview) != first; }, 10s);
    }
};

TEST_P(SerialUnplugE2E, TheLossIsToldOnceTheWindowWorksOnAndAnotherDeviceAtThePathIsRefusedUntouched) {
    start(line.link(), "lavfi:testsrc2=size=640x480:rate=25");
    if (HasFatalFailure()) return;
    e2e::Xdotool("key a b");
    pushAndWait({600, 200});
    ASSERT_EQ(lineUpToMarker(), "ABR") << "before the unplug";

    line.unplug();
    e2e::Xdotool("key c");
    const std::vector<std::string> report = firstReport();
    ASSERT_EQ(report.size(), 1u) << stderrText();
    const std::string& told = report[0];
    // Which port, what went away and why, why it is not back and what to
    // do, in the operator's words first; where it was noticed last.
    EXPECT_EQ(told.rfind("pelmora: serial port 1 (" + line.link() + "): the device (" + line.slave() +
                             ") went away (hangup)",
                         0),
              0u)
        << told;
    const std::vector<std::string> parts{"since then: cannot open: No such file or directory",
                                         "is the adapter plugged in, and does PELMORA_COMM1 name it?",
                                         "[key relay: COleDispatchException 0x800A1F42]"};
    for (const std::string& part : parts) EXPECT_TRUE(Contains(told, part)) << "no \"" << part << "\" in: " << told;

    // More keys and pushes while it is gone: refused alike, counted, not told again.
    e2e::Xdotool("key d e");
    const std::vector<POINT> pushes{{600, 200}, {40, 200}, {283, 60}};
    for (POINT p : pushes) pushAndWait(p);
    settle();
    EXPECT_EQ(Lines(stderrText()), report) << "told once, not once a command";
    const std::size_t refusedAfterFirst = 2 + pushes.size();

    // The window still works: the preview moves on, and the face comes back
    // after a window covered it.
    EXPECT_TRUE(previewMoves()) << "the preview stands still after the unplug";
    const RECT face = clientRect(10, 482, 20, 492);
    std::string diff;
    const unsigned long cover = mapCoverWindow(clientRect(0, 470, 300, 590), 0xFF00FF);
    EXPECT_TRUE(waitForColour(face, 0xFF00FF, 5s, &diff)) << "not covered: " << diff;
    destroyWindow(cover);
    EXPECT_TRUE(waitForColour(face, kFace, 5s, &diff)) << "not painted again: " << diff;
    e2e::SaveScreenshot(std::string("serial-unplugged-") + (GetParam() == Manager::Openbox ? "openbox" : "bare"));
    ASSERT_TRUE(alive());

    // Another device at the path, as a new adapter under the name or another
    // program's pseudo-terminal under the old number would be: refused, told
    // once naming both, and nothing reaches it.
    const std::string gone = line.slave();
    ASSERT_TRUE(line.replug());
    e2e::Xdotool("key x y");
    pushAndWait({283, 420});
    settle();
    std::vector<std::string> lines = Lines(stderrText());
    // The count of the refusals while it was gone comes first: the new
    // refusal ends their episode.
    ASSERT_EQ(lines.size(), 3u) << stderrText();
    EXPECT_EQ(lines[1], summary(told, refusedAfterFirst));
    const std::string renumbered = lines[2];
    EXPECT_EQ(renumbered.rfind("pelmora: serial port 1 (" + line.link(), 0), 0u) << renumbered;
    const std::vector<std::string> named{"went away (hangup)", "it now leads to " + line.slave() + " (",
                                         "not to " + gone + " (", "nothing was sent to it"};
    for (const std::string& part : named)
        EXPECT_TRUE(Contains(renumbered, part)) << "no \"" << part << "\" in: " << renumbered;

    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
    EXPECT_EQ(line.readFor(300ms), "") << "a command reached the other device";
    lines = Lines(stderrText());
    const std::vector<std::string> expected{told, summary(told, refusedAfterFirst), renumbered, summary(renumbered, 3)};
    EXPECT_EQ(lines, expected) << "y, the push and Escape refused like x, counted once at exit";
}

INSTANTIATE_TEST_SUITE_P(Screen, SerialUnplugE2E, ::testing::Values(Manager::None, Manager::Openbox),
                         [](const ::testing::TestParamInfo<Manager>& p) {
                             return p.param == Manager::Openbox ? std::string("UnderOpenbox")
                                                                : std::string("WithoutWindowManager");
                         });

// ---- a line that hangs up and comes back --------------------------------------------------

TEST_F(SerialFaultsE2E, ALineThatHungUpTakesCommandsAgainOnceItIsBackUnderItsNameAndAnotherDeviceThereNever) {
    start(line.link(), "none");
    if (HasFatalFailure()) return;
    e2e::Xdotool("key a b");
    ASSERT_EQ(lineUpToMarker(), "AB");

    // While the line is down its name leads to another device.
    SerialLine other;
    ASSERT_TRUE(other.ready());
    line.pointLinkAt(other.slave());
    if (const int err = line.hangUpKeepingTheDevice(); err != 0) {
        line.restoreLink();
        GTEST_SKIP() << "no hangup that keeps the device: " << std::strerror(err);
    }
    e2e::Xdotool("key c");
    const std::vector<std::string> report = firstReport();
    ASSERT_EQ(report.size(), 1u) << stderrText();
    const std::vector<std::string> named{"went away (hangup)", "it now leads to " + other.slave() + " (",
                                         "not to " + line.slave() + " ("};
    for (const std::string& part : named)
        EXPECT_TRUE(Contains(report[0], part)) << "no \"" << part << "\" in: " << report[0];
    settle();
    EXPECT_EQ(other.readFor(300ms), "") << "a command reached the other device";

    // The line itself back under the name: commands flow on it again.
    line.restoreLink();
    e2e::Xdotool("key x y");
    pushAndWait({600, 200});
    EXPECT_EQ(lineUpToMarker(), "XYR");
    std::vector<std::string> told = report;
    told.push_back("pelmora: serial port 1 (" + line.link() + ", a link to " + line.slave() + "): open again");
    EXPECT_EQ(Lines(stderrText()), told) << "the reopening is no failure, and is told once";
    e2e::Xdotool("key Escape");
    EXPECT_EQ(line.readUpTo('\x1B'), "");
    EXPECT_EQ(waitExit(), 0);
}

// ---- terminals that are someone's, and the line given back -------------------------------

// A terminal as a person uses it: cooked, echoing, at 19200 bit/s.
void SetUpAsInUse(const SerialLine& l) {
    termios t{};
    tcgetattr(l.heldSlave(), &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    tcsetattr(l.heldSlave(), TCSANOW, &t);
}

// A shell someone types into: a session with the terminal as its
// controlling terminal and the shell in front.
class ShellOn {
public:
    explicit ShellOn(const std::string& terminal) {
        m_pid = fork();
        if (m_pid == 0) {
            setsid();
            const int fd = open(terminal.c_str(), O_RDWR);
            if (fd < 0) _exit(1);
            dup2(fd, 0);
            execl("/bin/sh", "sh", "-c", "exec sleep 120", static_cast<char*>(nullptr));
            _exit(1);
        }
    }
    ~ShellOn() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

class SerialTerminalsE2E : public SerialFaultsE2E {};

TEST_F(SerialTerminalsE2E, ATerminalSomeoneUsesIsRefusedWithItsReasonAndLeftAsItWas) {
    struct Case {
        const char* what;
        std::function<std::string()> comm;  // answers PELMORA_COMM1, with the fault in place
        bool startedThere;                  // the program runs with the line as its controlling terminal
        std::vector<std::string> says;
    };
    std::unique_ptr<ShellOn> shell;
    const std::vector<Case> cases{
        {"/dev/tty",
         [] { return std::string("/dev/tty"); },
         true,
         {"/dev/tty, the program's own controlling terminal"}},
        {"the program's own terminal by its name",
         [&] { return line.slave(); },
         true,
         {"it is the program's own controlling terminal"}},
        {"a terminal with a shell in front",
         [&] {
             shell = std::make_unique<ShellOn>(line.slave());
             // Until the shell's session has the terminal.
             e2e::WaitUntil([&] { return tcgetsid(line.master()) == shell->pid(); }, 5s);
             return line.link();
         },
         false,
         {"it is the terminal of a session in use (", ", is in front)"}},
    };
    SetUpAsInUse(line);
    const TerminalState found = StateOf(line);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string comm = c.comm();
        controllingTerminal = c.startedThere ? line.slave() : std::string();
        start(comm, "none");
        if (HasFatalFailure()) return;
        e2e::Xdotool("key a b");
        const std::vector<std::string> report = firstReport();
        ASSERT_EQ(report.size(), 1u) << stderrText();
        EXPECT_TRUE(Contains(report[0], "pelmora: serial port 1 (" + comm)) << report[0];
        EXPECT_TRUE(Contains(report[0], "): cannot open: ")) << report[0];
        for (const std::string& part : c.says) EXPECT_TRUE(Contains(report[0], part)) << report[0];
        e2e::Xdotool("key Escape");
        EXPECT_EQ(waitExit(), 0);
        EXPECT_EQ(Lines(stderrText()), (std::vector<std::string>{report[0], summary(report[0], 2)}))
            << "b and Escape refused alike, counted";
        EXPECT_EQ(line.readFor(200ms), "") << "commands were written into someone's terminal";
        EXPECT_EQ(StateOf(line).differs(found), "") << "the terminal was changed";
        shell.reset();
        endProgram();
    }
}

TEST_F(SerialTerminalsE2E, TheLineIsGivenBackAsItWasFoundWhicheverWayTheProgramEnds) {
    struct Ending {
        const char* how;
        int signal;  // 0: Escape
        int status;
    };
    const Ending endings[] = {{"Escape", 0, 0},
                              {"SIGTERM", SIGTERM, 128 + SIGTERM},
                              {"SIGINT", SIGINT, 128 + SIGINT},
                              {"SIGHUP", SIGHUP, 128 + SIGHUP}};
    SetUpAsInUse(line);
    const TerminalState found = StateOf(line);
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.how);
        start(line.link(), "none");
        if (HasFatalFailure()) return;
        e2e::Xdotool("key a");
        EXPECT_EQ(lineUpToMarker(), "A");
        const TerminalState used = StateOf(line);
        EXPECT_EQ(cfgetospeed(&used.t), static_cast<speed_t>(B2400));
        EXPECT_EQ(used.exclusive, 1) << "held alone while the program runs";
        if (e.signal)
            kill(pid, e.signal);
        else
            e2e::Xdotool("key Escape");
        EXPECT_EQ(waitExit(), e.status);
        line.readFor(100ms);
        EXPECT_EQ(StateOf(line).differs(found), "") << "not given back as found";
        endProgram();
    }
}

// ---- ports the program cannot have ------------------------------------------------------

// Another serial program on the line: it opens the device, asks for it
// alone and takes the advisory lock, as the program itself does.
class OtherProgram {
public:
    ~OtherProgram() { letGo(); }
    bool hold(const std::string& device) {
        m_fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0 && ioctl(m_fd, TIOCEXCL) == 0 && flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    // As its last close would: the exclusive mode goes with the lock.
    void letGo() {
        if (m_fd < 0) return;
        ioctl(m_fd, TIOCNXCL);
        close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

class SerialRefusedE2E : public SerialFaultsE2E {
protected:
    // Puts something else than the line at its path.
    void replaceLink(const std::function<void(const std::string&)>& make) {
        std::filesystem::remove(line.link());
        make(line.link());
    }
    OtherProgram other;
};

TEST_F(SerialRefusedE2E, APortThatCannotBeHadIsToldOnceWithItsReasonAndTheProgramRunsOnUntilItIsMended) {
    constexpr char kFileText[] = "no serial line\n";
    struct Case {
        const char* what;
        std::function<void()> make;     // the fault, before the program starts
        std::vector<std::string> says;  // besides the path
        std::function<void()> mend;     // the line usable again at the same path
        bool regularFile = false;       // whose content must stay as it was
    };
    const std::vector<Case> cases{
        {"held by another program",
         [&] { ASSERT_TRUE(other.hold(line.slave())); },
         {", a link to " + line.slave() + ")", "it is in use by e2e_tests (process " + std::to_string(getpid()) + ")"},
         [&] { other.letGo(); }},
        {"a regular file",
         [&] { replaceLink([&](const std::string& at) { std::ofstream(at) << kFileText; }); },
         {"it is a regular file, not a terminal"},
         [&] { line.restoreLink(); },
         true},
        {"a directory",
         [&] { replaceLink([](const std::string& at) { std::filesystem::create_directory(at); }); },
         {"it is a directory, not a serial device"},
         [&] { line.restoreLink(); }},
        {"a device that is no terminal",
         [&] { replaceLink([](const std::string& at) { std::filesystem::create_symlink("/dev/null", at); }); },
         {", a link to /dev/null)", "not a terminal"},
         [&] { line.restoreLink(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        if (HasFatalFailure()) return;
        start(line.link(), "none");
        if (HasFatalFailure()) return;
        e2e::Xdotool("key a");
        const std::vector<std::string> report = firstReport();
        ASSERT_EQ(report.size(), 1u) << stderrText();
        const std::string& told = report[0];
        EXPECT_EQ(told.rfind("pelmora: serial port 1 (" + line.link(), 0), 0u) << told;
        std::vector<std::string> parts{"): cannot open: ", " [key relay: COleDispatchException 0x800A1F42]"};
        parts.insert(parts.end(), c.says.begin(), c.says.end());
        for (const std::string& part : parts) EXPECT_TRUE(Contains(told, part)) << "no \"" << part << "\" in: " << told;

        e2e::Xdotool("key b c");
        settle();
        EXPECT_EQ(Lines(stderrText()), report) << "told once, not once a key";
        if (c.regularFile) {
            EXPECT_EQ(e2e::FileText(line.link()), kFileText) << "bytes went into the file";
        }
        EXPECT_TRUE(alive());
        EXPECT_NE(mainWindow(), 0u) << "the window went";

        // Mended, the next command opens the line and goes out.
        c.mend();
        e2e::Xdotool("key x");
        EXPECT_EQ(lineUpToMarker(), "X");
        const std::string again =
            "pelmora: serial port 1 (" + line.link() + ", a link to " + line.slave() + "): open again";
        const std::vector<std::string> mended{report[0], summary(report[0], 2), again};
        EXPECT_EQ(Lines(stderrText()), mended) << "the opening after the mend is no failure, and is told once, "
                                                  "after the count of the refusals before it";
        escapeEndsWithSummary(told, 2, again);  // the keys b and c
        endProgram();
    }
}

}  // namespace
