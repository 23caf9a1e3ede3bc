// Starting a program as a separate process, waiting for it to end and
// ending it: what the end-to-end tests and the benchmarks do with the
// program, its peers and the servers they run on.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct SpawnOptions {
    // "NAME=value" each, replacing the variable of that name in this
    // process's environment (the rest is passed on as it is).
    std::vector<std::string> env;
    // Standard error into this file, created or emptied; empty: as this
    // process has it, or closed with closeOutput.
    std::string errPath;
    // Standard error onto this descriptor (a pipe's end, say) when >= 0,
    // instead of errPath.
    int errFd = -1;
    // Standard output where standard error goes (into errPath).
    bool outToErr = false;
    // Standard output and error closed (when errPath is empty).
    bool closeOutput = false;
    // When set, the program runs in a session of its own with this terminal
    // as its controlling terminal and standard input, as when started from
    // a shell there.
    std::string controllingTerminal;
    // args[0] looked up in PATH rather than taken as a path.
    bool searchPath = false;
};

// Starts args[0] with the arguments args; answers its pid, or -1 when it
// could not be started.
pid_t Spawn(const std::vector<std::string>& args, const SpawnOptions& options = {});

// The wait status of pid once it ends by itself within the timeout (it is
// then reaped); nothing when it still runs.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout);

// Ends pid: the signal, then SIGKILL if it has not ended within grace; reaps
// it either way. Nothing happens for a pid <= 0.
void EndProcess(pid_t pid, int sig = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(2));

}  // namespace testsupport
