// The program on an X server that goes away under it: each run starts a
// private Xvfb, the real binary on it, and kills the server once the window
// is up. The program must end by itself with status 1 and exactly one line
// on standard error naming the display, every time (the fault it guards was
// a spin in exit processing that hit some runs and not others). And the
// display's loss is one more end among the others: whichever way the
// program ends, its serial line is given back as it was found and a
// recording running is finished.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/X11Fixture.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// A private Xvfb on a display number it picks itself.
class PrivateXvfb {
public:
    PrivateXvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // -noreset: without it the server resets when its last client
        // leaves, and a window search that ends just as the program
        // connects has the program's connection dropped in the reset.
        std::vector<std::string> args{"Xvfb",        "-displayfd", "3",   "-screen", "0",
                                      "1024x768x24", "-nolisten",  "tcp", "-noreset"};
        auto argv = Argv(args);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (m_pid > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            if (poll(&p, 1, 100) <= 0) continue;
            char c[16];
            const ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos) m_number = std::stoi(number);
    }
    ~PrivateXvfb() { kill(SIGKILL); }

    bool running() const { return m_pid > 0 && m_number >= 0; }
    bool alive() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }
    std::string display() const { return ":" + std::to_string(m_number); }

    // Ends the server with sig and removes what a killed server leaves
    // behind, so the next one can take the number.
    void kill(int sig) {
        if (m_pid <= 0) return;
        ::kill(m_pid, sig);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        if (m_number >= 0) {
            std::error_code ignored;
            std::filesystem::remove("/tmp/.X11-unix/X" + std::to_string(m_number), ignored);
            std::filesystem::remove("/tmp/.X" + std::to_string(m_number) + "-lock", ignored);
        }
    }

private:
    pid_t m_pid = -1;
    int m_number = -1;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LostDisplayE2E, KillingTheServerEndsTheProgramWithOneLineNamingTheDisplay) {
    const std::string program = std::string(PELMORA_BINARY_DIR) + "/pelmora";
    const std::string errPath = e2e::OutputPath("lost_display_stderr.txt");
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        PrivateXvfb server;
        ASSERT_TRUE(server.running()) << "Xvfb did not start";

        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
        env.push_back("DISPLAY=" + server.display());
        // No camera: its own lines come when it likes, and only the loss's
        // line is counted.
        env.push_back("PELMORA_CAPTURE0=none");
        auto envp = Argv(env);
        std::vector<std::string> args{program};
        auto argv = Argv(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);

        const std::string search = "DISPLAY=" + server.display() + " xdotool search --onlyvisible --name '^Pelmora$'";
        const bool shown = e2e::WaitUntil([&] { return e2e::Run(search).status == 0; }, 20s);
        if (!shown) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "no window titled Pelmora on " << server.display() << "; stderr: " << ReadFile(errPath)
                   << "; the server " << (server.alive() ? "still runs" : "has ended")
                   << "; xdpyinfo: " << e2e::Run("xdpyinfo -display " + server.display() + " | head -3").output;
        }
        // Standard error is written by a thread of the program's own: the
        // start line may come after the window.
        ASSERT_TRUE(e2e::WaitUntil([&] { return ReadFile(errPath).find("pelmora: mount on") != std::string::npos; },
                                   10s))
            << ReadFile(errPath);
        const std::size_t before = ReadFile(errPath).size();

        // Both ways a server goes: torn down, and gone without a word.
        server.kill(run % 2 ? SIGTERM : SIGKILL);
        const std::optional<int> status = testsupport::WaitExit(pid, 20s);
        if (!status) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "the program still ran 20 s after its X server was killed";
        }
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
        if (WIFEXITED(*status)) {
            EXPECT_EQ(WEXITSTATUS(*status), 1);
        }

        const std::string said = ReadFile(errPath).substr(before);
        ASSERT_FALSE(said.empty()) << "nothing on stderr";
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "not exactly one line: " << said;
        EXPECT_NE(said.find(server.display()), std::string::npos) << "the line does not name the display: " << said;
    }
}

// The line as the probe that found the fault set it: stty 9600 cs7 parenb
// on the slave. A pseudo-terminal keeps the speed and holds its character
// size at 8 bits without parity whatever it is told; what it holds is what
// the program must leave.
void SetLikeTheProbe(const e2e::SerialLine& line) {
    termios t{};
    ASSERT_EQ(tcgetattr(line.heldSlave(), &t), 0);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    ASSERT_EQ(tcsetattr(line.heldSlave(), TCSANOW, &t), 0);
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

TEST(LostDisplayE2E, EveryEndGivesTheLineBackAsFoundAndFinishesTheRecording) {
    struct End {
        const char* how;
        // Ends the program on the server it runs on.
        std::function<void(pid_t, PrivateXvfb&)> end;
        int status;
        const char* sent;  // on the line after the recording began
    };
    const auto key = [](const char* name) {
        return [name](pid_t, PrivateXvfb& x) { e2e::Run("DISPLAY=" + x.display() + " xdotool key " + name); };
    };
    const auto send = [](int sig) { return [sig](pid_t pid, PrivateXvfb&) { ::kill(pid, sig); }; };
    const End ends[] = {
        {"Escape", key("Escape"), 0, "\x1B"},
        {"Alt+F4", key("alt+F4"), 0, ""},
        {"SIGTERM", send(SIGTERM), 128 + SIGTERM, ""},
        {"SIGINT", send(SIGINT), 128 + SIGINT, ""},
        {"SIGHUP", send(SIGHUP), 128 + SIGHUP, ""},
        // Both ways a server goes: torn down, and gone without a word.
        {"display ended", [](pid_t, PrivateXvfb& x) { x.kill(SIGTERM); }, 1, ""},
        {"display killed", [](pid_t, PrivateXvfb& x) { x.kill(SIGKILL); }, 1, ""},
    };
    const std::string errPath = e2e::OutputPath("lost_display_ends_stderr.txt");
    for (const End& e : ends) {
        SCOPED_TRACE(e.how);
        PrivateXvfb server;
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        e2e::SerialLine line;
        ASSERT_TRUE(line.ready());
        SetLikeTheProbe(line);
        if (HasFatalFailure()) return;
        const e2e::TerminalState found = e2e::StateOf(line);
        const testsupport::TempDir dir("pelmora-lost-display");
        const std::filesystem::path videos = dir.path();
        const auto xdotool = [&](const std::string& args) {
            return e2e::Run("DISPLAY=" + server.display() + " xdotool " + args);
        };

        const pid_t pid = e2e::StartProgram({"DISPLAY=" + server.display(), "PELMORA_COMM1=" + line.link(),
                                             "PELMORA_CAPTURE0=lavfi:testsrc2=size=640x480:rate=25",
                                             "XDG_VIDEOS_DIR=" + videos.string()},
                                            errPath);
        ASSERT_GT(pid, 0);
        const bool shown =
            e2e::WaitUntil([&] { return xdotool("search --onlyvisible --name '^Pelmora$'").status == 0; }, 20s);
        if (!shown) testsupport::EndProcess(pid, SIGKILL);
        ASSERT_TRUE(shown) << "no window; stderr: " << e2e::FileText(errPath);
        // A key opens the line, then the system menu's Record starts a
        // recording; it runs once pictures reach its file.
        xdotool("key a m");
        EXPECT_EQ(line.readUpTo('M'), "A");
        const e2e::TerminalState used = e2e::StateOf(line);
        EXPECT_EQ(cfgetospeed(&used.t), static_cast<speed_t>(B2400));
        EXPECT_EQ(used.exclusive, 1) << "held alone while the program runs";
        xdotool("key alt+space");
        xdotool("key r");
        const bool recording = e2e::WaitUntil(
            [&] {
                const auto files = FilesIn(videos);
                std::error_code ec;
                return files.size() == 1 && std::filesystem::file_size(files[0], ec) > 64 * 1024;
            },
            20s);
        if (!recording) testsupport::EndProcess(pid, SIGKILL);
        ASSERT_TRUE(recording) << "no recording; stderr: " << e2e::FileText(errPath);

        e.end(pid, server);
        const std::optional<int> status = testsupport::WaitExit(pid, 20s);
        if (!status) testsupport::EndProcess(pid, SIGKILL);
        ASSERT_TRUE(status) << "the program still ran 20 s later";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), e.status);
        // Nothing steers on the way out, a screen gone or not.
        EXPECT_EQ(e2e::Shown(line.readFor(100ms)), e2e::Shown(e.sent));
        EXPECT_EQ(e2e::StateOf(line).differs(found), "") << "the line was not given back as found";

        const std::string err = e2e::FileText(errPath);
        const auto files = FilesIn(videos);
        ASSERT_EQ(files.size(), 1u) << err;
        EXPECT_NE(err.find("pelmora: recording saved: " + files[0].string() + " ("), std::string::npos) << err;
        const std::string duration =
            e2e::Run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + files[0].string() + "'")
                .output;
        EXPECT_GT(std::atof(duration.c_str()), 0.0) << "the file states no duration: " << duration;
        if (e.status == 1) {
            EXPECT_NE(err.find("pelmora: lost the connection to X display " + server.display() + "\n"),
                      std::string::npos)
                << err;
        }
    }
}

}  // namespace
