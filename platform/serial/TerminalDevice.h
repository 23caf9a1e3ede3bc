// A serial line on a POSIX terminal device.
//
// Implements: opening by path (O_NOCTTY, non-blocking, raw mode) after the
// checks that keep commands off devices that are not the line: a name that
// now leads to another device than it did at the first opening (see
// DeviceIdentity.h), a terminal in use (the program's own, or one with a
// session in front; TerminalUse.h), a pseudo-terminal master; speed,
// character frame, XON/XOFF and RTS/CTS flow control, DTR and RTS, break;
// exclusive use (TIOCEXCL plus an advisory flock, which also keeps out a
// second opener of our own, root included); the line settings, the
// modem-control lines and the exclusive mode as they were at opening, given
// back when it goes; the modem-line states; the notice of a device that went
// away (hangup, EIO, ENXIO); the driver's word on its queue (TIOCOUTQ) where
// it gives one.
//
// Does not implement: UUCP lock files, speeds outside the driver's standard
// table. A pseudo-terminal takes bytes as fast as they come and tells
// nothing of its reader.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/serial/Line.h"

namespace plat {

// Rewrites *t for the settings: raw mode, speed, frame and flow control.
// False, with *why, for a speed the driver table lacks, 4 data bits, or 1.5
// stop bits with more than 5 data bits.
bool MakeTermios(const LineSettings& line, termios* t, std::string* why);

class TerminalDevice : public Line {
public:
    // Opens and configures the device. Null on failure, with *error naming
    // the reason and the cure: permission denied says the user needs access
    // to the device (the dialout group); a device held by another opener
    // says it is in use; a path that is not a terminal (regular file,
    // directory, FIFO) is refused as such, and so is a terminal in use or a
    // pseudo-terminal master. With `expected` (what the name led to when it
    // was first opened), a name that now leads to another device is refused
    // naming both, before anything is opened or written.
    static std::unique_ptr<TerminalDevice> open(const std::string& path, const SerialOptions& options,
                                                const std::optional<DeviceIdentity>& expected, std::string* error);

    // Gives the terminal back as it was found (settings, modem lines,
    // exclusive mode) unless it was lost, and closes it.
    ~TerminalDevice() override;

    std::string target() const override { return m_target; }
    const DeviceIdentity& identity() const override { return m_identity; }
    int descriptor() const override { return m_fd; }
    std::string subject() const override;
    const char* queueName() const override { return "the driver's queue"; }

    long send(const std::uint8_t* data, std::size_t size, bool* blocked, std::string* why) override;
    std::optional<std::size_t> queued() override;
    Wait wait(short writerWants, Clock::time_point now) override;
    News service(short revents, Clock::time_point now, std::string* why) override;
    News look(std::string* why) override;
    // A pseudo-terminal's reader takes from its queue at its own pace and a
    // close does not wait for it: what waits is handed over at once.
    bool drainsAtLinePace() const override { return !m_identity.pseudoTerminal; }
    void discardQueued() override;
    void markGone() override { m_gone = true; }

    bool configure(const LineSettings& line, std::string* error) override;
    bool setDtr(bool on, std::string* error) override;
    bool setRts(bool on, std::string* error) override;
    bool setBreak(bool on, std::string* error) override;
    ModemLines modemLines() const override;

    std::size_t inputWaiting() const override;
    long read(std::uint8_t* out, std::size_t max, std::string* why, bool* lost) override;
    void discardInput() override;

private:
    // What the terminal was before the line touched it.
    struct Found {
        termios settings{};
        int modemBits = 0;
        bool hasModemBits = false;
        bool exclusive = false;
    };
    TerminalDevice(std::string path, int fd, const SerialOptions& options, DeviceIdentity identity, Found found);

    std::string m_path;
    std::string m_target;
    int m_fd = -1;
    LineSettings m_line;
    DeviceIdentity m_identity;
    Found m_found;
    bool m_gone = false;
    // TIOCOUTQ tells what the driver holds; a pseudo-terminal answers 0
    // whatever it holds, so only the account counts there.
    bool m_driverAnswers = false;
};

}  // namespace plat
