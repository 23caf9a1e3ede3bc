// The command line of the real binaries, and a start with closed standard
// streams.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/X11Fixture.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

struct Ran {
    int status = -1;  // -1: killed, or did not end within 10 s
    std::string out, err;
};

// Runs a built program with arguments, with no DISPLAY in its environment
// (so a program that reached for the display would fail), stdout to
// `stdoutPath` when given, else captured.
Ran RunBuilt(const std::string& program, const std::vector<std::string>& args, const char* stdoutPath = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = std::string(PELMORA_BINARY_DIR) + "/" + program;
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    Ran r;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutPath)
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned == 0) {
        r.out = e2e::FileText("/proc/self/fd/" + std::to_string(out[0]));
        r.err = e2e::FileText("/proc/self/fd/" + std::to_string(err[0]));
        int status = 0;
        if (e2e::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10s)) {
            if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        } else {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    close(out[0]);
    close(err[0]);
    return r;
}

bool Has(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

// GNU conventions: --help and --version print on stdout and end with 0
// before anything is started (there is no display here); anything else is
// one line on stderr and status 2.
TEST(CommandLine, HelpAndVersionAnswerWithoutADisplayAndAnythingElseIsRefused) {
    const Ran help = RunBuilt("pelmora", {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: pelmora [--help | --version]\n", 0), 0u) << help.out;
    for (const char* word : {"PELMORA_COMM1",
                             "PELMORA_CAPTURE0",
                             "/dev/serial/by-id/",
                             "lavfi:",
                             "sim:",
                             "none",
                             "DISPLAY",
                             "LC_ALL",
                             "Escape",
                             "standard error",
                             "~/.config/pelmora/pelmora.conf",
                             "[devices]",
                             "mount = ",
                             "camera = ",
                             "[files]",
                             "pictures = ",
                             "videos = ",
                             "Save picture",
                             "Record",
                             "Devices...",
                             "wins over the file",
                             "game controller",
                             "PELMORA_GAMEPAD",
                             "[gamepad]",
                             "deadzone = 0.25",
                             "curve = 2.0",
                             "button.a = 0x41",
                             "invert.y = false",
                             "left shoulder"})
        EXPECT_TRUE(Has(help.out, word)) << word;
    EXPECT_EQ(help.err, "");

    const Ran version = RunBuilt("pelmora", {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "Pelmora 1.0.0.1\n");
    EXPECT_EQ(version.err, "");
    const Ran simVersion = RunBuilt("mount-sim", {"--version"});
    EXPECT_EQ(simVersion.status, 0) << simVersion.err;
    EXPECT_EQ(simVersion.out, "mount-sim 1.0.0.1\n");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"-h"}, {"/dev/ttyUSB0"}, {""}, {"--help=x"}}) {
        SCOPED_TRACE(args[0]);
        const Ran bad = RunBuilt("pelmora", args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
        ASSERT_FALSE(bad.err.empty());
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << "more than one line: " << bad.err;
        EXPECT_EQ(bad.err.rfind("pelmora: unrecognised argument '" + args[0] + "'", 0), 0u) << bad.err;
        EXPECT_TRUE(Has(bad.err, "pelmora --help")) << bad.err;
    }

    // A help that cannot be written is not a success.
    const Ran full = RunBuilt("pelmora", {"--help"}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(Has(full.err, "No space left on device")) << full.err;
}

class ClosedStreamsE2E : public e2e::ProgramFixture {};

// With stdout and stderr closed, the X connection would take descriptor 2
// and the first message (here: the missing camera) would be written into
// the X protocol stream. The streams are /dev/null instead: keys still
// reach the line and Escape ends the program with 0.
TEST_F(ClosedStreamsE2E, AStartWithStandardOutputAndErrorClosedRelaysKeysAndEndsOnEscape) {
    start(line.link(), "/nonexistent/video-device", "");
    if (HasFatalFailure()) return;
    e2e::Xdotool("key a b c");
    EXPECT_EQ(lineUpToMarker(), "ABC");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(5s), 0);
}

// At start, one line names the devices in use, before anything else is said.
TEST_F(ClosedStreamsE2E, AtStartOneLineNamesThePortAndTheCamera) {
    const std::string camera = "lavfi:testsrc2=size=64x48:rate=10";
    start(line.link(), camera, "e2e-start-line-stderr.txt");
    if (HasFatalFailure()) return;
    EXPECT_EQ(startLine(), "pelmora: mount on " + line.link() + " (set by PELMORA_COMM1; a link to " + line.slave() +
                               "; 2400,n,8,1; opens with the first command), camera " + camera +
                               " (set by PELMORA_CAPTURE0)");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(5s), 0);
    EXPECT_EQ(stderrText(), "") << "nothing else was wrong";
}

}  // namespace
