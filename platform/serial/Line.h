// The line a serial port writes through: a terminal device (TerminalDevice)
// or a serial line behind a network server (NetworkLine). The port's writer
// thread feeds it at the pace TransmitPacer keeps, and asks it what it holds.
//
// Threads: every method is called with the owning port's lock held, from
// the port's owner (the UI thread) or its writer thread; none may wait.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/serial/DeviceIdentity.h"
#include "platform/serial/LineSettings.h"

namespace plat {

struct SerialOptions {
    LineSettings line;
    bool dtr = true;
    bool rts = false;
    std::size_t transmitBufferSize = 512;
    // The setting that named the device, for the cure of a refusal ("does
    // PELMORA_COMM1 name it?").
    std::string settingName = "PELMORA_COMM1";
    int port = 1;  // whose line it is, for the messages
};

// "cannot open: <why> — <cure>": a refusal in the operator's words first,
// then what to do.
inline std::string CannotOpen(const std::string& why, const std::string& cure) {
    return "cannot open: " + why + (cure.empty() ? std::string() : " — " + cure);
}

struct ModemLines {
    bool cts = false;  // clear to send
    bool dsr = false;  // data set ready
    bool cd = false;   // carrier detect
    bool ring = false;
};

class Line {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Line() = default;

    // On the writer thread, before anything else: a line that has work of
    // its own (a connection to make) begins it. wake makes the writer look
    // at the line again, from any thread.
    virtual void setWake(std::function<void()> wake) {}
    virtual void start(Clock::time_point now) {}

    // Where the name led when the line opened (a link's target, the address
    // a host name resolved to), or empty.
    virtual std::string target() const = 0;
    virtual const DeviceIdentity& identity() const = 0;
    // The descriptor behind the line now, or -1 (a connection not made).
    virtual int descriptor() const = 0;
    // "the device (/dev/ttyUSB0)", "the connection to 127.0.0.1:2217": what
    // a loss report says went.
    virtual std::string subject() const = 0;
    // "the driver's queue", "the socket's queue": where bytes wait below us.
    virtual const char* queueName() const = 0;
    // "the driver", "the socket": who holds that queue.
    virtual const char* holder() const { return "the driver"; }

    // Whether it carries bytes now: a connection made and its settings
    // confirmed. A terminal always does.
    virtual bool ready() const { return true; }
    // Whether it comes back by itself after a loss (a network line) rather
    // than being lost for good.
    virtual bool reconnects() const { return false; }

    // Hands over what it can of data without waiting; answers how much it
    // took, 0 with *blocked when it takes nothing now, -1 when the line went
    // (*why says how).
    virtual long send(const std::uint8_t* data, std::size_t size, bool* blocked, std::string* why) = 0;
    // Its own word on the bytes it holds that are not on the wire yet, or
    // nothing where it gives none (a pseudo-terminal answers 0 whatever it
    // holds).
    virtual std::optional<std::size_t> queued() = 0;

    // What the writer waits on for the line: a descriptor with the events
    // it needs besides writerWants (POLLOUT for room, POLLIN for input) and
    // a time by which it needs a look.
    struct Wait {
        int fd = -1;
        short events = 0;
        std::optional<Clock::time_point> until;
    };
    virtual Wait wait(short writerWants, Clock::time_point now) = 0;
    // After the wait, given what the descriptor showed: what changed.
    enum class News { None, Lost, Down, Up };
    virtual News service(short revents, Clock::time_point now, std::string* why) = 0;
    // Looks at the line now, without waiting: Lost for a hang-up the writer
    // has not seen yet.
    virtual News look(std::string* why) { return News::None; }

    // At the close: whether what waits should leave at the line's pace (a
    // UART) rather than be handed over at once (a pseudo-terminal, a socket,
    // which take it and go on carrying it after the close); and what stays
    // stuck in the line after the drain (inLine: what the port counts there;
    // held: nothing has moved for a while), thrown away.
    virtual bool drainsAtLinePace() const = 0;
    virtual std::size_t stuckAtClose(std::size_t inLine, bool held) { return drainsAtLinePace() ? inLine : 0; }
    virtual void discardQueued() = 0;
    // The line went for good: nothing is given back to it when it goes.
    virtual void markGone() {}

    virtual bool configure(const LineSettings& line, std::string* error) = 0;
    // Modem-control lines and break. A line without them takes them quietly.
    virtual bool setDtr(bool on, std::string* error) = 0;
    virtual bool setRts(bool on, std::string* error) = 0;
    virtual bool setBreak(bool on, std::string* error) = 0;
    virtual ModemLines modemLines() const = 0;

    // Input: bytes that can be read now, a read of what is there (-1 with
    // *why on a failure; lost: the line went with it), throwing it away.
    virtual std::size_t inputWaiting() const = 0;
    virtual long read(std::uint8_t* out, std::size_t max, std::string* why, bool* lost) = 0;
    virtual void discardInput() = 0;
};

}  // namespace plat
