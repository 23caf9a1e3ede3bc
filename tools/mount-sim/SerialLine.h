// The simulator's end of the serial line: the master of a pseudo-terminal it
// made (the peer opens the slave) or a serial device it was given. Sets the
// line raw at the chosen speed, 8N1, no flow control, and reads it one byte
// at a time without blocking.
//
// Hangup: a pseudo-terminal's master reports POLLHUP once the last opener of
// the slave has closed it (bytes written before that are still read first);
// a re-open clears it. A device hangs up when it goes away (POLLHUP/POLLERR,
// EIO, end of file); carrier is ignored (CLOCAL), as on a three-wire cable.
// Not done: modem-control lines, parity or break detection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mountsim {

class SerialLine {
public:
    enum class Read { Byte, Nothing, HungUp };

    // Opens a pseudo-terminal pair; path() is then the slave's path. Null,
    // with the OS reason in `*error`, on failure.
    static std::unique_ptr<SerialLine> openPty(unsigned baud, std::string* error);
    // Opens and configures the device at `path` (it must be a terminal).
    static std::unique_ptr<SerialLine> openDevice(const std::string& path, unsigned baud, std::string* error);

    // Closes the line and removes the symlink made by makeLink, if it still
    // points at this line.
    // Only the open functions can make the key, so only they construct.
    class Key {
        friend class SerialLine;
        Key() = default;
    };
    SerialLine(Key, int fd, std::string path, bool pty, unsigned baud);

    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    bool isPty() const { return m_pty; }
    // The path the peer opens: the slave, or the device.
    const std::string& path() const { return m_path; }
    // -1 while a device is gone and not yet reopened.
    int fd() const { return m_fd; }

    // Makes `linkPath` a symlink to path(), replacing a stale symlink but
    // never a file of another kind. False with the reason in `*error`.
    bool makeLink(const std::string& linkPath, std::string* error);
    void removeLink();

    // Takes at most one byte. Nothing: none is waiting (or a signal came).
    Read readByte(std::uint8_t* byte);
    // After readByte said HungUp: true once the peer is back (the slave is
    // open again, or the device could be reopened). Never blocks.
    bool peerBack();

    // The line settings now in force, e.g. "2400 8N1". On a pseudo-terminal
    // these are the slave's, so they show what the peer set.
    std::string settings() const;
    std::string expectedSettings() const;

private:
    static bool configure(int fd, unsigned baud, std::string* error);

    int m_fd = -1;
    std::string m_path;
    bool m_pty = false;
    unsigned m_baud = 0;
    std::string m_link;
};

}  // namespace mountsim
