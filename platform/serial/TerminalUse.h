// Whether a terminal belongs to someone: the program's own controlling
// terminal, or the controlling terminal of a session with a process group in
// front (a shell someone types into). Such a terminal is no serial line:
// commands written to it would land in a person's shell and the line
// settings would wreck their terminal.
//
// From /proc/<pid>/stat (the controlling terminal's number and its
// foreground process group), which every user can read; a process hidden
// from this user (hidepid) is not seen, but then its terminal cannot be
// opened by this user either. UI thread.
#pragma once

#include <sys/stat.h>

#include <string>

namespace plat {

// Empty when nobody uses the terminal whose node stat() found; else why it
// is in use: "it is the program's own controlling terminal" or "it is the
// terminal of a session in use (bash, process 4242, is in front)". proc is
// where the process table is mounted.
std::string TerminalInUse(const struct stat& st, const std::string& proc = "/proc");

// Who holds the device open, as a fuser would find them: "minicom (process
// 4242)", several joined by commas; empty when /proc tells of nobody (a
// holder this user may not look at is not seen). The process `except` (this
// program) is left out.
std::string HoldersOf(dev_t rdev, pid_t except = 0, const std::string& proc = "/proc");

}  // namespace plat
