// One open serial port on a POSIX terminal device, written through a
// transmit buffer that a writer thread hands to the driver at the line's own
// pace.
//
// Implements: opening by path (O_NOCTTY, non-blocking, raw mode) after the
// checks that keep commands off devices that are not the line: a name that
// now leads to another device than it did at the first opening (see
// DeviceIdentity.h), a terminal in use (the program's own, or one with a
// session in front), a pseudo-terminal master; speed, character frame,
// XON/XOFF and RTS/CTS flow control, DTR and RTS, break; exclusive use
// (TIOCEXCL plus an advisory flock, which also keeps out a second opener of
// our own, root included); the line settings, the modem-control lines and
// the exclusive mode as they were at opening, given back at the close; the
// modem-line states; the notice of a device that went away (hangup, EIO,
// ENXIO) with what went with it.
//
// Pacing: the writer thread keeps no more than about kDriverLead of line
// time in the driver, judged by TIOCOUTQ where the driver answers it and, on
// every device, by the port's own account of the line (speed and frame give
// each byte's time), so no kernel queue can hold seconds of commands. A
// write never waits: an ordinary write is taken whole while the transmit
// buffer has room for it and refused at once otherwise; a perishable write
// (a command worth sending only now) is taken only while everything queued
// ahead of it, in the buffer, the driver and on the wire, would leave within
// kPerishableBound, and is dropped and counted otherwise. Drops that follow
// each other closely make one saturation burst, told once it is over.
//
// Held output: bytes that wait and do not move for heldAfter() (the driver
// refuses them, as a pseudo-terminal stopped by XOFF or tcflow does, or
// TIOCOUTQ stays, as a UART's queue stopped by flow control does) make the
// line held, told by an event, until they move again.
//
// Does not implement: UUCP lock files, speeds outside the driver's standard
// table, or reading in the background (input stays in the kernel's buffer
// until read() takes it). A pseudo-terminal takes bytes as fast as they come
// and tells nothing of its reader; its reader is taken to read at the line's
// speed.
//
// Threads: every method is for the one thread that owns the port (the UI
// thread); the writer thread is internal. The event handler runs on the
// writer thread and must only post.
#pragma once

#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

struct ModemLines {
    bool cts = false;  // clear to send
    bool dsr = false;  // data set ready
    bool cd = false;   // carrier detect
    bool ring = false;
};

enum class SerialEvent {
    SendRoom,     // the transmit buffer fell below the send threshold
    DataWaiting,  // at least the receive threshold of bytes can be read
    DeviceLost,   // the device went away; see lossReport()
    Saturated,    // a saturation burst is over; see takeSaturation()
    HeldChanged,  // output became held, or flows again; see held()
};

enum class WriteKind {
    Ordinary,    // taken while the transmit buffer has room, in order
    Perishable,  // taken, in order, only while it would leave within kPerishableBound
};

enum class WriteResult { Taken, Dropped, Refused };

// Perishable writes dropped in one burst: from the first drop until
// kBurstQuiet passed without one.
struct Saturation {
    std::size_t writes = 0;
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point first, last;
};

// Where a link such as /dev/serial/by-id/... leads now, or empty (the path
// names a device itself, or leads nowhere).
std::string LinkTarget(const std::string& path);

class SerialPort {
public:
    using Clock = std::chrono::steady_clock;
    // The most line time a perishable write may find queued ahead of it.
    static constexpr std::chrono::milliseconds kPerishableBound{500};
    // How far ahead of the wire the driver is fed: enough that a late
    // wake-up of the writer does not leave the line idle.
    static constexpr std::chrono::milliseconds kDriverLead{20};
    // A burst ends when this long passes without a drop.
    static constexpr std::chrono::milliseconds kBurstQuiet{1000};
    // A close gives the line this long to show progress before it
    // discards what is left; output that shows none for as long (and for a
    // few characters' time on a slow line) is held.
    static constexpr std::chrono::milliseconds kStallTime{100};

    // The device of port n (1 = the first), as DeviceChoice::mountLine
    // decides: PELMORA_COMM<n>, the settings file, /dev/ttyS<n-1>. Empty
    // when no device is chosen (an empty variable or setting) or "none":
    // open() refuses that without touching any device.
    static std::string devicePathFor(int port);

    // Opens and configures the device. Null on failure, with *error naming
    // the path and the reason: permission denied says the user needs access
    // to the device (the dialout group); a device held by another opener
    // says it is in use; a path that is not a terminal (regular file,
    // directory, FIFO) is refused as such, and so is a terminal in use or a
    // pseudo-terminal master. With `expected` (what the name led to when it
    // was first opened), a name that now leads to another device is refused
    // naming both, before anything is opened or written.
    static std::unique_ptr<SerialPort> open(const std::string& path, const SerialOptions& options,
                                            const std::optional<DeviceIdentity>& expected, std::string* error);
    static std::unique_ptr<SerialPort> open(const std::string& path, const SerialOptions& options,
                                            std::string* error) {
        return open(path, options, std::nullopt, error);
    }

    // Closes as close() does; a count of bytes that could not leave goes to
    // stderr, since nobody is left to ask.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Lets what is buffered go, then gives the terminal back as it was found
    // (settings, modem lines, exclusive mode) and closes. A line that shows
    // no progress for kStallTime (flow control holds it) or that needs
    // longer than the line time of a full buffer has the rest discarded; a
    // pseudo-terminal is handed the rest at once (it never holds a close).
    // Answers how many bytes were discarded (0: everything left; bytes of a
    // lost device are counted by bytesLost() instead). The port is unusable
    // afterwards.
    std::size_t close();

    const std::string& path() const { return m_path; }
    // Where the path led when the port opened (a link's target), or empty
    // when it names the device itself. Kept: once the device is gone its
    // link may lead nowhere.
    const std::string& target() const { return m_target; }
    int descriptor() const { return m_fd; }
    const DeviceIdentity& identity() const { return m_identity; }

    // Takes data for transmission, whole and in order after everything taken
    // before, or not at all; never waits. Refused: the buffer has no room
    // for all of it (ordinary), the port is closed or lost; *error says why,
    // in words that are the same for every refusal of one cause. Dropped: a
    // perishable write that would leave later than kPerishableBound, counted
    // into the current burst. A device found gone fails the write and marks
    // the port lost.
    WriteResult write(const std::uint8_t* data, std::size_t size, WriteKind kind, std::string* error);
    // An ordinary write: true when taken.
    bool write(const std::uint8_t* data, std::size_t size, std::string* error) {
        return write(data, size, WriteKind::Ordinary, error) == WriteResult::Taken;
    }

    // True once the device went away (noticed by a write or by the writer
    // thread). A lost port takes no more writes; close it and open anew.
    bool lost() const;
    // Looks at the device now, without waiting: a hang-up the writer thread
    // has not seen yet marks the port lost at once, so that whoever asks
    // before writing learns it from the device rather than from the write.
    // Answers whether the port takes writes: false once lost or closed.
    bool present();
    // Why it was lost and how many bytes went with it: those in the transmit
    // buffer and those the driver still held, saying whether the driver told
    // that or the line's speed did. Empty while the port is not lost.
    std::string lossReport() const;
    // Only why it went (a hangup, a device error); empty while not lost.
    std::string lossCause() const;
    std::size_t bytesLost() const;

    // A finished burst of drops not yet taken; with evenIfOpen, the burst
    // going on now as well (for a close). Each burst is answered once.
    std::optional<Saturation> takeSaturation(bool evenIfOpen);
    // Every perishable write dropped since the port opened.
    std::size_t writesDropped() const;
    // Steering no longer wanted (the hand let go): perishable writes still
    // waiting whole in the transmit buffer are taken out and counted as
    // dropped, into the burst as a late one would be. What the driver holds
    // already, and a write begun, still leave. Answers the writes dropped.
    std::size_t dropQueuedSteering();

    bool configure(const LineSettings& line, std::string* error);
    const LineSettings& line() const { return m_options.line; }
    // Modem-control lines. A device without them (a pseudo-terminal) answers
    // true and changes nothing; other refusals fail with the reason.
    bool setDtr(bool on, std::string* error);
    bool setRts(bool on, std::string* error);
    bool setBreak(bool on, std::string* error);
    // All false on a device without modem lines.
    ModemLines modemLines() const;

    // Bytes the device holds for reading, and bytes not yet on the line (our
    // buffer and the driver's).
    std::size_t inputWaiting() const;
    std::size_t outputWaiting() const;
    // Bytes wait and have not moved for heldAfter(): flow control (XOFF,
    // tcflow, CTS) or a reader that takes nothing holds the line. Noticed by
    // the writer thread, which raises HeldChanged each time this changes.
    bool held() const;
    Clock::duration heldAfter() const;
    std::size_t transmitBufferSize() const { return m_options.transmitBufferSize; }
    // The most bytes a perishable write may find ahead of it, its own
    // included: kPerishableBound of line time.
    std::size_t perishableBytes() const;
    // Reads at most max bytes that are already there (never waits).
    bool read(std::vector<std::uint8_t>* out, std::size_t max, std::string* error);
    void discardInput();
    // Throws away what waits in our buffer and the driver's, on request.
    void discardOutput();

    // The line time of a whole transmit buffer, with 20 ms of scheduling
    // slack: how long a close may let a moving line drain.
    std::chrono::milliseconds fullBufferTime() const;
    // One character on the wire at the line's speed and frame.
    Clock::duration characterTime() const;

    // Events for the owner, called on the writer thread. Thresholds of 0
    // turn the matching event off.
    void setEventHandler(std::function<void(SerialEvent)> handler);
    void setThresholds(std::size_t send, std::size_t receive);
    // After a DataWaiting event, the next one comes only once this is called
    // (the owner has looked at the input).
    void rearmReceive();

private:
    struct Key {};

    // What the terminal was before the port touched it.
    struct Found {
        termios settings{};
        int modemBits = 0;
        bool hasModemBits = false;
        bool exclusive = false;
    };

public:
    SerialPort(Key, std::string path, int fd, const SerialOptions& options, DeviceIdentity identity, Found found);

private:
    void writerLoop();
    void wake();
    // With m_lock held from here on.
    void markLost(const std::string& why, Clock::time_point now);
    // What the line cannot have carried yet of what the driver took, by the
    // port's own account; and the driver's queue: the larger of that and
    // TIOCOUTQ where the driver answers it.
    std::size_t accountInFlight(Clock::time_point now) const;
    std::size_t driverQueued(Clock::time_point now) const;
    std::size_t leadBytes() const;
    // Hands the driver as much of data as the lead allows; answers how much
    // it took (0 with *blocked when the driver refused, -1 on a loss).
    long handToDriver(const std::uint8_t* data, std::size_t size, Clock::time_point now, bool* blocked);
    void feed(Clock::time_point now, bool* blocked);
    void drop(std::size_t size, Clock::time_point now);
    // Looks whether what waits has moved since the last look; answers
    // whether held() changed.
    bool lookAtProgress(Clock::time_point now);
    std::size_t pendingByTheDriversWord() const;
    void stopWriter();
    void drainForClose();
    void giveBack();

    std::string m_path;
    std::string m_target;
    int m_fd = -1;
    int m_wakeFd = -1;
    SerialOptions m_options;
    DeviceIdentity m_identity;
    Found m_found;
    bool m_closed = false;
    // TIOCOUTQ tells what the driver holds; a pseudo-terminal answers 0
    // whatever it holds, so only the account counts there.
    bool m_driverAnswers = false;

    mutable std::mutex m_lock;
    std::deque<std::uint8_t> m_buffer;
    // Bytes that ever joined m_buffer, and where the perishable writes among
    // them start, by that count (those already handed on are pruned).
    std::uint64_t m_appended = 0;
    struct SteeringRun {
        std::uint64_t start;
        std::size_t size;
    };
    std::deque<SteeringRun> m_queuedSteering;
    Clock::duration m_charTime{};
    Clock::time_point m_lineFreeAt;  // when the wire has carried all the driver took
    mutable std::size_t m_driverReported = 0;  // TIOCOUTQ's last answer
    bool m_stopping = false;
    bool m_lost = false;
    std::string m_lossWhy;
    std::size_t m_lostBuffered = 0, m_lostInDriver = 0;
    bool m_lossDriverTold = false;  // TIOCOUTQ's figure, not the account's
    std::optional<Saturation> m_burst, m_finishedBurst;
    std::size_t m_dropped = 0;
    bool m_held = false;
    std::size_t m_lastPending = 0;     // what waited at the last look
    Clock::time_point m_progressAt{};  // when what waits last moved (or began to wait)
    std::size_t m_sendThreshold = 0;
    std::size_t m_receiveThreshold = 0;
    bool m_sendArmed = false;
    bool m_receiveArmed = true;
    std::function<void(SerialEvent)> m_handler;
    std::thread m_writer;
};

}  // namespace plat
