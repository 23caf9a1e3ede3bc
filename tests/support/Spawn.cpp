/*
 * Starts programs with posix_spawn and ends them without leaving zombies. Spawn() builds the
 * argument and environment arrays, then lists the descriptor changes the child makes before the
 * program runs. WaitExit() polls for the end, and EndProcess() builds on it to go from a polite
 * signal to SIGKILL.
 */
#include "tests/support/Spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "tests/support/ConfigHome.h"

extern char** environ;

namespace testsupport {

namespace {
// Whatever a suite or a benchmark starts reads the settings of a folder of
// its own, never the user's.
const bool g_privateConfigHome = (UsePrivateConfigHome(), true);
}  // namespace

pid_t Spawn(const std::vector<std::string>& args, const SpawnOptions& o) {
    if (args.empty()) return -1;
    // The spawn call wants writable char pointers; they point into this copy, which must not
    // change until the call is done.
    std::vector<std::string> argStore = args;
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> all = o.env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // The name is compared together with its "=", so "PATH=/x" in o.env drops the inherited
        // PATH but leaves a PATHS alone.
        const std::string name = v.substr(0, v.find('='));
        const bool replaced =
            std::any_of(o.env.begin(), o.env.end(), [&](const std::string& r) { return r.rfind(name + "=", 0) == 0; });
        if (!replaced) all.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (o.errFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, o.errFd, 2);
    } else if (!o.errPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, o.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Must follow the open: the actions run in order, and descriptor 2 is the log only from
        // then on.
        if (o.outToErr) posix_spawn_file_actions_adddup2(&actions, 2, 1);
    } else if (o.closeOutput) {
        posix_spawn_file_actions_addclose(&actions, 1);
        posix_spawn_file_actions_addclose(&actions, 2);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (!o.controllingTerminal.empty()) {
        // A session leader without a terminal gets the first one it opens.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        // The child applies the attributes before the file actions, so it already leads its
        // session when this open gives it the terminal.
        posix_spawn_file_actions_addopen(&actions, 0, o.controllingTerminal.c_str(), O_RDWR, 0);
    }
    pid_t pid = -1;
    const int rc = o.searchPath ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                                : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Tried before the clock is looked at, so a timeout of 0 still checks once. The answer is
        // the raw wait status, not the exit code.
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void EndProcess(pid_t pid, int sig, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    kill(pid, sig);
    // Once WaitExit() has reaped the pid it may belong to another process, so no further signal is
    // sent.
    if (sig != SIGKILL && WaitExit(pid, grace)) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace testsupport
