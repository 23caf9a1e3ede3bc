/*
 * Exercises a simulated pan and tilt mount at three depths: the head model and line pacing called
 * directly, the command-line parser, and the real simulator run as a child process. In the process
 * tests, bytes go from a Peer or a pseudo-terminal master through the simulator and come out as a
 * state file, a log and standard output. The tests poll these until the expected result shows,
 * because the child runs at its own pace. Checks on the closing summary and on removed files come
 * after waitExit.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/OutsideFiles.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/TempDir.h"
#include "platform/capture/sim/MountStateFile.h"
#include "tools/mount-sim/LinePacer.h"
#include "tools/mount-sim/MountHead.h"
#include "tools/mount-sim/SimOptions.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the simulator
// inherits the test's environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mountsim::HeadLimits;
using mountsim::MountHead;

// ---- the head model and the pacing arithmetic, driven directly ----

struct HeadCase {
    // Limits are written as step, pan minimum, pan maximum, tilt minimum, tilt maximum. R and F
    // move pan up and down, H and L do the same for tilt.
    const char* what;
    std::string bytes;
    HeadLimits limits;
    double pan, tilt;
    // A blocked command is also counted in commands, so blocked is a part of that figure and not
    // an addition to it.
    std::uint64_t commands, unknown, blocked;
};

TEST(MountHead, CommandsMoveTheHeadWithinItsLimits) {
    const HeadLimits standard;
    // With step 0.4 and maximum 1, R goes to 0.4, 0.8 and then 1.0; the shortened third step still
    // moves the head, so just the fourth is blocked. In the tilt case the third H is blocked at 1,
    // four L reach -1 and two more are blocked. The row of other keys gives its length because the
    // bytes include a NUL.
    const HeadCase cases[] = {
        {"pan right twice, tilt up", "RRH", standard, 1.0, 0.5, 3, 0, 0},
        {"pan left, tilt down", "FFL", standard, -1.0, -0.5, 3, 0, 0},
        {"opposites cancel", "RFHL", standard, 0.0, 0.0, 4, 0, 0},
        {"lower case and other keys are no commands", std::string("rfhl \r\n\x1b\x00\xff", 10), standard, 0, 0, 0, 10,
         0},
        {"pan stops at its maximum", "RRRRR", {0.5, -1, 1, -30, 90}, 1.0, 0.0, 5, 0, 3},
        {"pan stops at its minimum", "FFFF", {0.5, -1, 1, -30, 90}, -1.0, 0.0, 4, 0, 2},
        {"tilt stops at both ends", "HHHLLLLLL", {0.5, -170, 170, -1, 1}, 0, -1.0, 9, 0, 1 + 2},
        {"a step that misses the limit ends on it", "RRRR", {0.4, -1, 1, -30, 90}, 1.0, 0, 4, 0, 1},
        {"a range without 0 starts at its nearest end", "R", {1, 10, 20, -30, -5}, 11.0, -5.0, 1, 0, 0},
        {"whole steps stay round", std::string(30, 'R'), {0.1, -170, 170, -30, 90}, 3.0, 0, 30, 0, 0},
    };
    for (const HeadCase& c : cases) {
        MountHead head(c.limits);
        for (char b : c.bytes) head.apply(static_cast<std::uint8_t>(b));
        // Compared exactly on purpose. Adding 0.1 over and over in doubles drifts, and ten
        // additions already miss 1.0, so the thirty-step case fails if the head lets rounding
        // error build up.
        EXPECT_EQ(head.pan(), c.pan) << c.what;
        EXPECT_EQ(head.tilt(), c.tilt) << c.what;
        EXPECT_EQ(head.commands(), c.commands) << c.what;
        EXPECT_EQ(head.unknownBytes(), c.unknown) << c.what;
        EXPECT_EQ(head.blocked(), c.blocked) << c.what;
    }
}

TEST(MountHead, ReportsWhatEachByteDid) {
    // One step reaches the stop, so the second R is recognised but cannot move. It still adds to
    // the count for PanRight, which ends at 2.
    MountHead head({0.5, -0.5, 0.5, -30, 90});
    auto r = head.apply('R');
    EXPECT_TRUE(r.known);
    EXPECT_EQ(r.command, mountsim::HeadCommand::PanRight);
    EXPECT_FALSE(r.blocked);
    r = head.apply('R');
    EXPECT_TRUE(r.known);
    EXPECT_TRUE(r.blocked);
    r = head.apply('x');
    EXPECT_FALSE(r.known);
    EXPECT_EQ(head.commandCount(mountsim::HeadCommand::PanRight), 2u);
    EXPECT_EQ(head.commandCount(mountsim::HeadCommand::TiltUp), 0u);
}

TEST(MountHead, RefusesLimitsNoHeadCanHave) {
    const double inf = 1.0 / 0.0;
    // The rows cover a step that is zero, negative or infinite, ranges that are reversed or empty,
    // and ends beyond 360 degrees either way or infinite.
    const HeadLimits bad[] = {
        {0, -170, 170, -30, 90},   {-0.5, -170, 170, -30, 90}, {inf, -170, 170, -30, 90},
        {0.5, 170, -170, -30, 90}, {0.5, 10, 10, -30, 90},     {0.5, -170, 170, 90, -30},
        {0.5, -361, 170, -30, 90}, {0.5, -170, 170, -30, 400}, {0.5, -inf, 170, -30, 90},
    };
    for (const HeadLimits& l : bad) EXPECT_FALSE(MountHead::validLimits(l)) << l.step << " " << l.panMin;
    EXPECT_TRUE(MountHead::validLimits(HeadLimits{}));
    // The outer bounds themselves are allowed, and so are a range without 0 and a step larger than
    // the whole tilt range.
    EXPECT_TRUE(MountHead::validLimits({2, -360, 360, 5, 6}));
}

TEST(LinePacer, SlotIsOneFramedByteAtTheLineSpeed) {
    // A start bit, 8 data bits and one stop bit make 10. With 7 data bits, parity and two stop
    // bits it is 1 + 7 + 1 + 2 = 11.
    EXPECT_EQ(mountsim::LinePacer::bitsPerByte(8, false, 1), 10u);
    EXPECT_EQ(mountsim::LinePacer::bitsPerByte(7, true, 2), 11u);
    // A slot is the framed bits divided by the baud rate: 10 / 2400 s is 4166.667 microseconds.
    const struct {
        unsigned baud, bits;
        double micros;
    } cases[] = {{2400, 10, 4166.667}, {1200, 10, 8333.333}, {9600, 10, 1041.667}, {2400, 11, 4583.333}};
    for (const auto& c : cases) {
        mountsim::LinePacer p(c.baud, c.bits);
        const double micros = std::chrono::duration<double, std::micro>(p.slot()).count();
        // The tolerance of 10 nanoseconds leaves room for rounding the slot to the clock's tick.
        EXPECT_NEAR(micros, c.micros, 0.01) << c.baud;
    }
}

TEST(LinePacer, BurstsKeepTheLineRateAndIdleLinesStartAfresh) {
    mountsim::LinePacer p(2400, 10);
    const auto slot = p.slot();
    const Clock::time_point t0 = Clock::now();
    // A new pacer owes no waiting time, so the first byte may be taken at once.
    EXPECT_TRUE(p.ready(t0));
    p.consumed(t0);
    EXPECT_FALSE(p.ready(t0 + slot - 1ns));
    EXPECT_TRUE(p.ready(t0 + slot));
    // Wake-ups that come late within a burst do not stretch the line: byte k
    // is due k slots after the first, and never earlier.
    Clock::time_point at = t0;
    // The wake-ups come 0, 300 or 600 microseconds late, well under the slot of about 4167. If the
    // next due time were counted from the wake-up, the ten rounds would drift by 2.7 ms; counting
    // from the previous due time keeps them on the grid.
    for (int k = 1; k <= 10; ++k) {
        at = p.readyAt() + (k % 3) * 300us;
        p.consumed(at);
        EXPECT_EQ(p.readyAt(), t0 + (k + 1) * slot) << k;
    }
    // After a pause longer than a slot the next byte starts a new burst.
    const Clock::time_point later = p.readyAt() + 5 * slot;
    // Idle time earns no credit: the next byte is due a full slot after this one, although five
    // slots went by unused.
    p.consumed(later);
    EXPECT_EQ(p.readyAt(), later + slot);
}

// ---- the command line ----

TEST(SimOptions, ReadsEveryOption) {
    // The arguments mix "--name value" with "--name=value". A separate value may begin with a
    // dash, as -90:45 does, and a number may carry a plus sign.
    mountsim::SimOptions o;
    std::string error;
    ASSERT_TRUE(mountsim::parseSimOptions({"--link", "/tmp/a", "--state=/tmp/s", "--log", "/tmp/l", "--step=0.25",
                                           "--pan-limits", "-90:45", "--tilt-limits=-10.5:+20", "--baud=9600",
                                           "--on-hangup=exit"},
                                          &o, &error))
        << error;
    EXPECT_EQ(o.link, "/tmp/a");
    EXPECT_EQ(o.statePath, "/tmp/s");
    EXPECT_EQ(o.logPath, "/tmp/l");
    EXPECT_EQ(o.limits.step, 0.25);
    EXPECT_EQ(o.limits.panMin, -90);
    EXPECT_EQ(o.limits.panMax, 45);
    EXPECT_EQ(o.limits.tiltMin, -10.5);
    EXPECT_EQ(o.limits.tiltMax, 20);
    EXPECT_EQ(o.baud, 9600u);
    EXPECT_EQ(o.onHangup, mountsim::HangupPolicy::Exit);
    EXPECT_TRUE(o.device.empty());

    // A lone device argument leaves the other options at their defaults, which are checked here.
    mountsim::SimOptions d;
    ASSERT_TRUE(mountsim::parseSimOptions({"/dev/ttyUSB0"}, &d, &error)) << error;
    EXPECT_EQ(d.device, "/dev/ttyUSB0");
    EXPECT_EQ(d.baud, 2400u);
    EXPECT_EQ(d.onHangup, mountsim::HangupPolicy::Wait);
    EXPECT_EQ(d.limits.step, 0.5);
    // After "--" a name with a leading dash is a device. The same options object is reused with
    // its old device still in it, so the rule against two devices has to look at the arguments of
    // this call and not at what the object held.
    ASSERT_TRUE(mountsim::parseSimOptions({"--", "-odd-name"}, &d, &error)) << error;
    EXPECT_EQ(d.device, "-odd-name");
}

TEST(SimOptions, RefusesWhatItCannotUse) {
    // Besides malformed numbers, the list has values that parse but cannot be used: a rate that is
    // not a standard one, NaN, which slips through plain range comparisons, and an empty path. The
    // last rows name two devices, or a device together with a link, which exclude each other.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"-x"},
        {"--step"},
        {"--step=0"},
        {"--step=-1"},
        {"--step=fast"},
        {"--step=nan"},
        {"--pan-limits=10"},
        {"--pan-limits=10:5"},
        {"--tilt-limits=a:b"},
        {"--tilt-limits=-400:0"},
        {"--baud=2401"},
        {"--baud=0"},
        {"--baud=-2400"},
        {"--on-hangup=maybe"},
        {"--state="},
        {"/dev/ttyS0", "/dev/ttyS1"},
        {"--device=/dev/ttyS0", "/dev/ttyS1"},
        {"/dev/ttyS0", "--link=/tmp/x"},
    };
    for (const auto& args : bad) {
        // Fresh for each case, so that a message left by an earlier one cannot satisfy the check
        // for an error text.
        mountsim::SimOptions o;
        std::string error;
        EXPECT_FALSE(mountsim::parseSimOptions(args, &o, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

// ---- the real binary on a real pseudo-terminal ----

std::string slurp(const std::string& path) {
    // A file that cannot be opened yields an empty string, which lets callers poll for output
    // before the file is there.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    // Uses lstat to look at the name itself. A symlink whose terminal has gone still counts as
    // existing, so a link left behind by the simulator is noticed.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Polls `done` until it holds or a generous deadline passes: the outcome
// depends on the condition, never on how long a sleep was.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 15s) {
    // The clock is steady, so a change of the system time cannot shorten or stretch the wait. The
    // condition is tested before the deadline, hence at least once.
    const auto end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

plat::MountState stateOf(const std::string& path) {
    // The starting position lies outside the 360 degrees a head may be given, so a position that
    // was not read cannot pass for a real one. The zero count keeps a wait for commands going.
    plat::MountState s{-999, -999, 0};
    plat::readMountState(path, &s);
    return s;
}

// Owns one child process from spawn to reaping. The exit status can be collected once, so
// running() stores it, and the exit queries answer from the stored value; they are meaningful
// after waitExit has returned true.
class SimProcess {
public:
    // Starts the simulator with `args`; standard output goes to `stdoutPath`
    // (a file, or a terminal), standard error to `stderrPath`.
    SimProcess(const std::vector<std::string>& args, const std::string& stdoutPath, const std::string& stderrPath) {
        std::vector<std::string> argv = {testsupport::MountSimProgram()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // The pointers refer into the strings of argv, so they are gathered after the last
        // insertion, which could have moved them. The null pointer marks the end of the list.
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        // O_NOCTTY keeps a terminal used as standard output from becoming the child's controlling
        // terminal. Truncating gives each run empty output files, which matters where a test
        // starts several simulators in one directory.
        posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn reports failure through its return value and leaves the pid unspecified
        // then, so it is set to -1 for started() and the destructor.
        if (posix_spawn(&m_pid, cargv[0], &fa, nullptr, cargv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~SimProcess() {
        // A reaped pid may already belong to another process, so it must not be signalled.
        // Otherwise a test that stopped early still leaves neither a running simulator nor a
        // zombie.
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    void signal(int sig) { ::kill(m_pid, sig); }
    bool running() {
        if (m_reaped) return false;
        int status = 0;
        // WNOHANG makes this a poll: 0 comes back while the child lives, its pid once it has
        // ended.
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            m_status = status;
            return false;
        }
        return true;
    }
    // Waits for the end; false if it did not end in time.
    bool waitExit(std::chrono::milliseconds deadline = 15s) {
        return waitFor([&] { return !running(); }, deadline);
    }
    bool exitedCleanly() const { return m_reaped && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0; }
    // Gives -1 both for a child not yet reaped and for one killed by a signal, neither of which
    // has an exit code.
    int exitCode() const { return m_reaped && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// The operator's end of the line: the slave the simulator serves.
class Peer {
public:
    // Opening and closing this descriptor is what the simulator sees as the peer arriving and
    // hanging up. O_NOCTTY stops the line from becoming the test's own controlling terminal.
    explicit Peer(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Peer() { close(); }
    bool open() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool send(const std::string& bytes) {
        // A write may take just part of the bytes, so the rest is sent in further rounds; an error
        // or a write of nothing ends the attempt.
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        // Clearing the descriptor lets a test close the peer early: the destructor then does
        // nothing, where a second close could hit a number reused by another file.
        m_fd = -1;
    }

private:
    int m_fd;
};

// Gives each test its own directory and fixed names within it. out() and err() read their files
// anew on each call, so they can be used inside a wait.
class MountSimRun : public testing::Test {
protected:
    std::string link() const { return m_dir / "ttyMOUNT"; }
    std::string state() const { return m_dir / "mount.state"; }
    std::string log() const { return m_dir / "bytes.log"; }
    std::string out() const { return slurp(m_dir / "stdout"); }
    std::string err() const { return slurp(m_dir / "stderr"); }

    // Starts the simulator on a pseudo-terminal with a link, a state file
    // and a log, and waits until it serves the line.
    std::unique_ptr<SimProcess> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--link", link(), "--state", state(), "--log", log()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto sim = std::make_unique<SimProcess>(args, m_dir / "stdout", m_dir / "stderr");
        EXPECT_TRUE(sim->started());
        // Both names are awaited, since a test opens the link and reads the state file right after
        // this returns.
        EXPECT_TRUE(waitFor([&] { return exists(link()) && exists(state()); })) << err();
        return sim;
    }
    bool stateReaches(std::uint64_t commands) {
        // At least, not exactly: the count may pass the wanted value between two polls.
        return waitFor([&] { return stateOf(state()).commands >= commands; });
    }
    bool outputSays(const std::string& text) {
        return waitFor([&] { return out().find(text) != std::string::npos; });
    }

    // Belongs to the fixture and so outlives the simulators that test bodies hold as locals; these
    // are gone before the directory is.
    testsupport::TempDir m_dir{"pelmora-mountsim"};
};

TEST_F(MountSimRun, SteersTheHeadAndCountsUnknownBytes) {
    auto sim = start();
    EXPECT_EQ(stateOf(state()).commands, 0u);
    Peer peer(link());
    ASSERT_TRUE(peer.open());
    // The explicit length of 7 keeps the trailing NUL, which a plain C string would drop.
    ASSERT_TRUE(peer.send(std::string("RRH\r\x1bq\x00", 7)));
    ASSERT_TRUE(stateReaches(3));
    // The unknown bytes after the commands have been read once the log shows
    // all seven; the head went on through them.
    ASSERT_TRUE(waitFor([&] {
        const std::string lines = slurp(log());
        return std::count(lines.begin(), lines.end(), '\n') >= 8;  // "started" and seven bytes
    }));
    ASSERT_TRUE(peer.send("F"));
    ASSERT_TRUE(stateReaches(4));
    plat::MountState s = stateOf(state());
    // Two R and one F at the default step of 0.5 leave pan at 0.5; the single H puts tilt there
    // too.
    EXPECT_EQ(s.pan, 0.5);
    EXPECT_EQ(s.tilt, 0.5);
    EXPECT_EQ(s.commands, 4u);
    sim->signal(SIGINT);
    ASSERT_TRUE(sim->waitExit());
    EXPECT_TRUE(sim->exitedCleanly());
    EXPECT_NE(out().find("commands 4 (R 2 F 1 H 1 L 0)"), std::string::npos) << out();
    // The four are the carriage return, the escape, q and the NUL.
    EXPECT_NE(out().find("unknown bytes 4"), std::string::npos) << out();
    EXPECT_NE(out().find("mount-sim: line /dev/pts/"), std::string::npos) << out();
}

TEST_F(MountSimRun, LogsEveryByteWithATimeStamp) {
    auto sim = start();
    Peer peer(link());
    ASSERT_TRUE(peer.open());
    const std::string sent("RH\x7fL\x01 zF", 8);
    ASSERT_TRUE(peer.send(sent));
    ASSERT_TRUE(stateReaches(4));  // the last byte is a command: all are in
    sim->signal(SIGTERM);
    ASSERT_TRUE(sim->waitExit());
    EXPECT_TRUE(sim->exitedCleanly());

    // The groups are the UTC time, a count of seconds, the byte in hex, the byte as a character or
    // a dash, and its meaning.
    const std::regex byteLine(
        R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z) (\d+\.\d{6}) 0x([0-9a-f]{2}) ('.'|-) (.*)$)");
    std::istringstream lines(slurp(log()));
    std::string line, bytes;
    std::vector<std::string> meanings;
    double last = -1;
    while (std::getline(lines, line)) {
        std::smatch m;
        // A logged '#' byte could not be mistaken for an event, because its quotes stand between
        // it and the spaces.
        if (line.find(" # ") != std::string::npos) continue;  // events
        ASSERT_TRUE(std::regex_match(line, m, byteLine)) << line;
        const double t = std::stod(m[2]);
        // Equal stamps are accepted. The start value of -1 lets a first byte at 0 seconds pass.
        EXPECT_GE(t, last) << line;
        last = t;
        // Rebuilding the bytes from the log shows in one comparison that none was lost, repeated
        // or put out of order.
        bytes += static_cast<char>(std::stoi(m[3], nullptr, 16));
        meanings.push_back(m[5]);
    }
    EXPECT_EQ(bytes, sent);
    ASSERT_EQ(meanings.size(), 8u);
    EXPECT_EQ(meanings[0], "pan-right pan=0.500 tilt=0.000");
    EXPECT_EQ(meanings[1], "tilt-up pan=0.500 tilt=0.500");
    EXPECT_EQ(meanings[2], "unknown");
    EXPECT_EQ(meanings[3], "tilt-down pan=0.500 tilt=0.000");
    EXPECT_EQ(meanings[4], "unknown");
    EXPECT_EQ(meanings[7], "pan-left pan=0.000 tilt=0.000");
    const std::string all = slurp(log());
    EXPECT_NE(all.find(" 0x7f - unknown\n"), std::string::npos);
    EXPECT_NE(all.find(" 0x20 ' ' unknown\n"), std::string::npos);
    EXPECT_NE(all.find("# ended by SIGTERM"), std::string::npos);
}

TEST_F(MountSimRun, RespectsTheMechanicalLimits) {
    auto sim = start({"--step", "0.5", "--pan-limits", "-1:1", "--tilt-limits=-0.5:0.5"});
    Peer peer(link());
    ASSERT_TRUE(peer.open());
    ASSERT_TRUE(peer.send("RRRRRHHHLLLLFF"));
    // Blocked commands count as well, so all 14 are reached. Pan is stopped at 1 by the third R
    // and returns to 0 with two F; tilt goes to 0.5 and then down to -0.5.
    ASSERT_TRUE(stateReaches(14));
    plat::MountState s = stateOf(state());
    EXPECT_EQ(s.pan, 0.0);
    EXPECT_EQ(s.tilt, -0.5);
    const std::string all = slurp(log());
    std::size_t atLimit = 0;
    for (std::size_t p = all.find("at-limit"); p != std::string::npos; p = all.find("at-limit", p + 1)) ++atLimit;
    EXPECT_EQ(atLimit, 3u + 2u + 2u);  // RRR past 1, HH past 0.5, LL past -0.5
}

TEST_F(MountSimRun, ReadsNoFasterThanTheLine) {
    struct Speed {
        unsigned baud;
        std::size_t bytes;
    };
    // 49 bytes at 2400 baud and 25 at 1200 both span 0.2 s: 48 slots of 1/240 s and 24 of 1/120 s.
    for (const Speed sp : {Speed{2400, 49}, Speed{1200, 25}}) {
        // A directory for each speed keeps the first run's log out of the second run's timings.
        const testsupport::TempDir dir("pelmora-mountsim");
        const std::string st = dir / "state", lg = dir / "log", ln = dir / "tty";
        SimProcess sim({"--baud", std::to_string(sp.baud), "--link", ln, "--state", st, "--log", lg}, dir / "stdout",
                       dir / "stderr");
        ASSERT_TRUE(waitFor([&] { return exists(ln) && exists(st); }));
        Peer peer(ln);
        ASSERT_TRUE(peer.open());
        const auto sent = Clock::now();
        ASSERT_TRUE(peer.send(std::string(sp.bytes, 'R')));  // all in the pty's buffer at once
        ASSERT_TRUE(waitFor([&] { return stateOf(st).commands == sp.bytes; }));
        const double took = std::chrono::duration<double>(Clock::now() - sent).count();
        const double slot = 10.0 / sp.baud;
        // A lower bound only: a busy machine can make it slower, never faster.
        EXPECT_GE(took, (sp.bytes - 1) * slot * 0.97) << sp.baud;

        std::istringstream lines(slurp(lg));
        std::string line;
        std::vector<double> times;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            std::string wall, marker;
            double t = 0;
            // The third field is the hex byte, 0x52 for R. On event lines a '#' stands there, so
            // they are left out.
            f >> wall >> t >> marker;
            if (marker == "0x52") times.push_back(t);
        }
        ASSERT_EQ(times.size(), sp.bytes);
        // Byte k is taken no earlier than k slots after the first (the log's
        // microsecond rounding aside).
        for (std::size_t k = 1; k < times.size(); ++k)
            EXPECT_GE(times[k] - times[0], k * slot - 2e-6) << sp.baud << " byte " << k;
        sim.signal(SIGINT);
        ASSERT_TRUE(sim.waitExit());
    }
}

TEST_F(MountSimRun, EndsCleanlyOnSignalsAndTidiesUp) {
    for (int sig : {SIGINT, SIGTERM}) {
        // The second round uses the same paths, and start() waits for them to appear. It depends
        // on the first simulator having removed its link and state file, which is checked below.
        auto sim = start();
        {
            // The peer stays open until the simulator has ended, so that the signal and not a
            // hangup is what ends it.
            Peer peer(link());
            ASSERT_TRUE(peer.open());
            ASSERT_TRUE(peer.send("RL"));
            ASSERT_TRUE(stateReaches(2));
            sim->signal(sig);
            ASSERT_TRUE(sim->waitExit()) << sig;
        }
        EXPECT_TRUE(sim->exitedCleanly()) << sig;
        EXPECT_FALSE(exists(state())) << sig;
        EXPECT_FALSE(exists(link())) << sig;
        EXPECT_NE(out().find(std::string("ended by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM")), std::string::npos)
            << out();
        EXPECT_NE(out().find("pan +0.50 tilt -0.50"), std::string::npos) << out();
    }
}

TEST_F(MountSimRun, EndsWhenThePeerHangsUpIfAskedTo) {
    auto sim = start({"--on-hangup=exit"});
    Peer peer(link());
    ASSERT_TRUE(peer.open());
    ASSERT_TRUE(peer.send("RRx"));
    ASSERT_TRUE(stateReaches(2));
    // Shows that the simulator was still serving with the peer there, so the end that follows is
    // due to the close.
    EXPECT_TRUE(sim->running());
    peer.close();
    ASSERT_TRUE(sim->waitExit());
    EXPECT_TRUE(sim->exitedCleanly());
    EXPECT_FALSE(exists(state()));
    EXPECT_FALSE(exists(link()));
    // Bytes written before the close are still taken.
    EXPECT_NE(out().find("unknown bytes 1"), std::string::npos) << out();
    EXPECT_NE(out().find("ended by the peer hanging up"), std::string::npos) << out();
}

TEST_F(MountSimRun, WaitsForThePeerToComeBack) {
    auto sim = start({"--on-hangup=wait"});
    {
        Peer peer(link());
        ASSERT_TRUE(peer.open());
        ASSERT_TRUE(peer.send("RH"));
        ASSERT_TRUE(stateReaches(2));
    }
    // Waiting for this message before opening again makes sure the gap was noticed; a quick
    // reopening could hide it and spoil the count of hangups below.
    ASSERT_TRUE(outputSays("peer hung up; waiting")) << out();
    EXPECT_TRUE(sim->running());
    Peer again(link());
    ASSERT_TRUE(again.open());
    ASSERT_TRUE(outputSays("peer is back")) << out();
    ASSERT_TRUE(again.send("RRL"));
    // The count and the position carry over the hangup: two commands before and three after make
    // 5, with pan at 3 x 0.5 and the H undone by the L.
    ASSERT_TRUE(stateReaches(5));
    plat::MountState s = stateOf(state());
    EXPECT_EQ(s.pan, 1.5);
    EXPECT_EQ(s.tilt, 0.0);
    EXPECT_TRUE(sim->running());
    sim->signal(SIGINT);
    ASSERT_TRUE(sim->waitExit());
    EXPECT_TRUE(sim->exitedCleanly());
    EXPECT_NE(out().find("hangups 1"), std::string::npos) << out();
}

// Commands dirty the head's state; without a state file nothing ever
// publishes it, and the loop must still sleep between bytes, with the peer
// there and after it has hung up.
TEST_F(MountSimRun, SleepsWhileIdleWithoutAStateFile) {
    // Started directly because start() would add a state file and a log. Without them, standard
    // output is the one place to follow progress.
    SimProcess sim({"--link", link(), "--on-hangup=wait"}, m_dir / "stdout", m_dir / "stderr");
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(waitFor([&] { return exists(link()); })) << err();
    auto idleCpu = [&] {
        // Measures processor time rather than elapsed time, so other load on the machine does not
        // count against the simulator.
        const double before = testsupport::ProcessCpuSeconds(sim.pid());
        std::this_thread::sleep_for(1s);
        return testsupport::ProcessCpuSeconds(sim.pid()) - before;
    };
    {
        Peer peer(link());
        ASSERT_TRUE(peer.open());
        ASSERT_TRUE(peer.send("RH"));
        ASSERT_TRUE(outputSays("commands 2")) << out();
        // A loop that never sleeps takes the whole second; a sleeping one
        // a few ticks at most.
        EXPECT_LT(idleCpu(), 0.3) << "busy while the peer is there";
    }
    ASSERT_TRUE(outputSays("peer hung up; waiting")) << out();
    EXPECT_LT(idleCpu(), 0.3) << "busy while waiting for the peer";
    sim.signal(SIGINT);
    ASSERT_TRUE(sim.waitExit());
    EXPECT_TRUE(sim.exitedCleanly());
}

TEST_F(MountSimRun, ServesADeviceItIsGiven) {
    // A pseudo-terminal made here stands in for a serial adapter: the
    // simulator opens its slave as the device, the test writes to the master.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // The slave cannot be opened until the master has granted and unlocked it, so both calls come
    // before the simulator starts.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname may return a static buffer, so the name is copied before another call can overwrite
    // it.
    const std::string device = ::ptsname(master);
    SimProcess sim({device, "--state", state(), "--on-hangup=exit"}, m_dir / "stdout", m_dir / "stderr");
    ASSERT_TRUE(waitFor([&] { return exists(state()); })) << err();
    termios t{};
    // On Linux, asking the master reports the settings of the slave, which shows how the simulator
    // configured its device.
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    // With line editing off, bytes arrive without waiting for a newline; with echo off, none are
    // sent back to the master.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    ASSERT_EQ(::write(master, "RRF\nH", 5), 5);
    // The newline is not a command, so five bytes give four commands and one unknown byte.
    ASSERT_TRUE(waitFor([&] { return stateOf(state()).commands == 4; }));
    EXPECT_EQ(stateOf(state()).pan, 0.5);
    EXPECT_EQ(stateOf(state()).tilt, 0.5);
    // The adapter goes away (bytes still in flight would go with it, as on
    // a real line, so the test waited for the last one).
    ::close(master);
    ASSERT_TRUE(sim.waitExit());
    EXPECT_TRUE(sim.exitedCleanly());
    EXPECT_NE(out().find("unknown bytes 1"), std::string::npos) << out();
}

// A pseudo-terminal pair standing in for a USB serial adapter.
class Adapter {
public:
    // If a step fails, the device name stays empty, which a test can check. The master is held
    // open because closing it is how unplugging is imitated.
    Adapter() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) m_device = ::ptsname(m_master);
    }
    ~Adapter() { unplug(); }
    const std::string& device() const { return m_device; }
    bool send(const std::string& bytes) {
        // A partial write counts as failure; there is no retry as in Peer::send.
        return ::write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void unplug() {
        // Closing the master hangs up the slave. The -1 makes the later call from the destructor
        // harmless.
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

private:
    int m_master;
    std::string m_device;
};

TEST_F(MountSimRun, ReopensADeviceThatComesBack) {
    // As a stable by-id name does for a re-plugged adapter, a symlink names
    // the device; it points at a new adapter after the first goes away.
    const std::string byId = m_dir / "by-id";
    auto first = std::make_unique<Adapter>();
    ASSERT_FALSE(first->device().empty());
    ASSERT_EQ(::symlink(first->device().c_str(), byId.c_str()), 0);
    SimProcess sim({byId, "--state", state(), "--on-hangup=wait"}, m_dir / "stdout", m_dir / "stderr");
    ASSERT_TRUE(waitFor([&] { return exists(state()); })) << err();
    ASSERT_TRUE(first->send("RR"));
    ASSERT_TRUE(stateReaches(2));
    first->unplug();
    // The hangup must have been seen before the name is moved, so that the simulator is already
    // looking for the device to return.
    ASSERT_TRUE(outputSays("peer hung up; waiting")) << out();
    Adapter second;
    // symlink does not replace an existing name, so the old one goes first. For a moment the name
    // is missing, and the simulator has to keep trying through that.
    ASSERT_EQ(::unlink(byId.c_str()), 0);
    ASSERT_EQ(::symlink(second.device().c_str(), byId.c_str()), 0);
    ASSERT_TRUE(outputSays("peer is back")) << out();
    ASSERT_TRUE(second.send("H"));
    ASSERT_TRUE(stateReaches(3));
    // The head keeps its position across the change of adapter: pan is still at 1.0 from the two R
    // sent to the first.
    EXPECT_EQ(stateOf(state()).pan, 1.0);
    EXPECT_EQ(stateOf(state()).tilt, 0.5);
    sim.signal(SIGINT);
    ASSERT_TRUE(sim.waitExit());
    EXPECT_TRUE(sim.exitedCleanly());
    EXPECT_TRUE(exists(byId));  // the operator's name is not the simulator's to remove
}

TEST_F(MountSimRun, SaysWhenThePeerSetsTheWrongLine) {
    auto sim = start();
    Peer peer(link());
    ASSERT_TRUE(peer.open());
    termios t{};
    // The current settings are read first so that just the speed differs. A pseudo-terminal stores
    // the speed although it does not transfer at that rate, which is how the simulator can compare
    // it.
    ASSERT_EQ(::tcgetattr(peer.fd(), &t), 0);
    ::cfsetospeed(&t, B9600);
    ::cfsetispeed(&t, B9600);
    ASSERT_EQ(::tcsetattr(peer.fd(), TCSANOW, &t), 0);
    ASSERT_TRUE(outputSays("the peer set the line to 9600 8N1, not 2400 8N1")) << out();
}

TEST_F(MountSimRun, RedrawsOneStatusLineOnATerminal) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    termios raw{};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);  // no newline translation on the way to the test
    ::tcsetattr(master, TCSANOW, &raw);
    const std::string terminal = ::ptsname(master);
    // Standard output is the terminal here, not a file, which is what brings out the redrawn
    // status line.
    SimProcess sim({"--link", link(), "--state", state()}, terminal, m_dir / "stderr");
    ASSERT_TRUE(waitFor([&] { return exists(link()) && exists(state()); })) << err();
    Peer peer(link());
    ASSERT_TRUE(peer.open());
    ASSERT_TRUE(peer.send("RRH"));
    std::string screen;
    ASSERT_TRUE(waitFor([&] {
        pollfd p{master, POLLIN, 0};
        // Reading just after poll reports data keeps the wait from blocking in read, so its
        // deadline still holds.
        if (::poll(&p, 1, 50) == 1 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
        }
        // Searches all that has arrived so far, since a status line can be split between two
        // reads.
        return screen.find("commands 3") != std::string::npos;
    }));
    // After the two header lines, the status is redrawn in place: carriage
    // returns and erase-to-end-of-line, no new lines.
    std::size_t headerEnd = screen.find('\n', screen.find('\n') + 1);
    // The inner search finds the first newline and the outer one the second. With no newline at
    // all, npos + 1 wraps to 0 and the outer search fails as well.
    ASSERT_NE(headerEnd, std::string::npos) << screen;
    const std::string redraws = screen.substr(headerEnd + 1);
    EXPECT_EQ(redraws.find('\n'), std::string::npos) << redraws;
    // Two carriage returns show that the line was drawn more than once in the same place.
    EXPECT_GE(std::count(redraws.begin(), redraws.end(), '\r'), 2);
    EXPECT_NE(redraws.find("\x1b[K"), std::string::npos);
    EXPECT_NE(redraws.find("pan    +1.00  tilt   +0.50  last H"), std::string::npos) << redraws;
    sim.signal(SIGINT);
    ASSERT_TRUE(sim.waitExit());
    EXPECT_TRUE(sim.exitedCleanly());
    ::close(master);
}

TEST_F(MountSimRun, RefusesToStartWithoutWhatItNeeds) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the first simulator starts.
    std::ofstream(m_dir / "plain") << "operator's file\n";
    // Code 1 stands for something the system or the file tree refuses, code 2 for a command line
    // that cannot be used. The plain file serves both as a device that is no terminal and as a
    // link name already taken.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{m_dir / "no-such-tty"}, 1, "No such file or directory"},
        {{m_dir / "plain"}, 1, "not a serial line"},
        {{"--log", m_dir / "no/dir/log"}, 1, "cannot open the log"},
        {{"--state", m_dir / "no/dir/state"}, 1, "cannot write the state file"},
        {{"--link", m_dir / "plain"}, 1, "not replacing it"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--on-hangup=later"}, 2, "wants wait or exit"},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.args, m_dir / "stdout", m_dir / "stderr");
        ASSERT_TRUE(sim.waitExit()) << c.args[0];
        EXPECT_EQ(sim.exitCode(), c.code) << c.args[0];
        // The error file was truncated when this child was spawned, so the text found belongs to
        // this case.
        EXPECT_NE(err().find(c.says), std::string::npos) << err();
    }
    // Neither of the runs that were given this file wrote to it or replaced it.
    EXPECT_EQ(slurp(m_dir / "plain"), "operator's file\n");
}

}  // namespace
