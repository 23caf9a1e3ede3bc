// A pseudo-terminal standing in for a serial device: the test holds the
// master, the code under test opens the slave through a symlink named by
// PELMORA_COMM1.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace testsupport {

// From now on every Pty of this process keeps its number taken until the
// process ends: a program a test started names its line by that number
// (/dev/pts/N) and may open it again after the test let the Pty go (to
// relay the Escape that ends it, say); with the number free, another test's
// new pseudo-terminal, in this process or in another shard running beside
// it, would get the byte. With the number kept, the old path opens nothing.
void KeepPtyNumbersTaken();

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master() const { return m_master; }
    const std::string& slave() const { return m_slave; }
    // Closes the master: the device goes away for whoever holds the slave.
    void hangUp();
    // Keeps a descriptor of the slave until the Pty goes, so its number
    // stays taken after a hang-up: no other process's new pseudo-terminal
    // can appear under the old path. Call before the code under test opens
    // the slave (it takes the line exclusively).
    void holdSlave();
    // The held descriptor of the slave, or -1.
    int heldSlave() const { return m_held; }
    // A fresh descriptor of the slave held in place of the old one (after a
    // hang-up of every descriptor, say); the old one stays open until the
    // Pty goes.
    void reholdSlave();
    void send(const std::vector<std::uint8_t>& bytes);
    // Reads until n bytes came or the deadline passed; answers what came.
    std::vector<std::uint8_t> read(std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Everything that arrives within the window.
    std::string readFor(std::chrono::milliseconds window);
    // Everything up to the marker byte (not included); "<timeout>" appended
    // when it did not come within the deadline.
    std::string readUpTo(char marker, std::chrono::milliseconds deadline);

private:
    int m_master = -1;
    int m_held = -1;
    std::vector<int> m_oldHeld;
    std::string m_slave;
};

// Someone's terminal: a session that has the slave as its controlling
// terminal with its process in front, as a shell someone types into. A
// child process that lives as long as this object.
class SessionOn {
public:
    explicit SessionOn(const std::string& slave);
    ~SessionOn();
    SessionOn(const SessionOn&) = delete;
    SessionOn& operator=(const SessionOn&) = delete;
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
};

// Runs body in a child process and answers the text it hands back through a
// pipe (a sanitizer may own the exit status).
std::string InChildProcess(const std::function<std::string()>& body);
// The same, in a child whose controlling terminal is the slave.
std::string InSessionOn(const std::string& slave, const std::function<std::string()>& body);

// A private folder with the symlink "comm1" in it, named by PELMORA_COMM1
// while it lives.
class CommLink {
public:
    CommLink();
    ~CommLink();
    const std::string& path() const { return m_link; }
    const std::string& folder() const { return m_dir.path(); }
    void pointAt(const std::string& target);

private:
    TempDir m_dir{"pelmora-comm"};
    std::string m_link;
};

}  // namespace testsupport
