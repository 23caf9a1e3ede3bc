// One open serial port: a line (a terminal device, see TerminalDevice.h, or
// a serial line behind a network server, see NetworkLine.h) written through a transmit buffer that a writer thread hands to it at the
// line's own pace (see TransmitPacer.h).
//
// A write never waits: an ordinary write is taken whole while the transmit
// buffer has room for it and refused at once otherwise; a perishable write
// (a command worth sending only now) is taken only while everything queued
// ahead of it, in the buffer, the line's queue and on the wire, would leave
// within kPerishableBound, and is dropped and counted otherwise. Drops that
// follow each other closely make one saturation burst, told once it is over.
//
// Held output: bytes that wait and do not move for heldAfter() (the driver
// refuses them, as a pseudo-terminal stopped by XOFF or tcflow does, or
// TIOCOUTQ stays, as a UART's queue stopped by flow control does) make the
// line held, told by an event, until they move again.
//
// A network line comes back by itself: while its connection is being made
// for the first time, writes are taken into the buffer as ever (and
// steering that waited longer than kPerishableBound for it is dropped once
// it is made); once an attempt failed or the connection went, writes are
// refused, each in the same words, until it is back (Down and Up events).
//
// Does not implement: reading in the background (input stays in the line
// until read() takes it). A pseudo-terminal's reader is taken to read at the
// line's speed.
//
// Threads: every method is for the one thread that owns the port (the UI
// thread); the writer thread is internal. The event handler runs on the
// writer thread and must only post.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/DeviceIdentity.h"
#include "platform/serial/Line.h"
#include "platform/serial/LineSettings.h"
#include "platform/serial/TransmitPacer.h"

namespace plat {

enum class SerialEvent {
    SendRoom,     // the transmit buffer fell below the send threshold
    DataWaiting,  // at least the receive threshold of bytes can be read
    DeviceLost,   // the device went away; see lossReport()
    Saturated,    // a saturation burst is over; see takeSaturation()
    HeldChanged,  // output became held, or flows again; see held()
    Down,         // a network line lost its connection, or could not make it; see downReport()
    Up,           // a network line carries again (or for the first time)
};

class SerialPort {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPerishableBound = TransmitPacer::kPerishableBound;
    static constexpr std::chrono::milliseconds kDriverLead = TransmitPacer::kDriverLead;
    static constexpr std::chrono::milliseconds kBurstQuiet = TransmitPacer::kBurstQuiet;
    // A close gives the line this long to show progress before it discards
    // what is left.
    static constexpr std::chrono::milliseconds kStallTime = TransmitPacer::kStallTime;

    // The device of port n (1 = the first), as DeviceChoice::mountLine
    // decides: PELMORA_COMM<n>, the settings file, /dev/ttyS<n-1>. Empty
    // when no device is chosen (an empty variable or setting) or "none":
    // open() refuses that without touching any device.
    static std::string devicePathFor(int port);

    // Opens the line the name names (see LineName.h for the forms,
    // TerminalDevice::open for a device's refusals); a network line is
    // connected on the writer thread, and only a malformed name is refused
    // here. Null on failure, with *error naming the reason and the cure.
    // With `expected` (what the name led to when it was first opened), a
    // name that now leads to another device is refused naming both.
    static std::unique_ptr<SerialPort> open(const std::string& path, const SerialOptions& options,
                                            const std::optional<DeviceIdentity>& expected, std::string* error);
    static std::unique_ptr<SerialPort> open(const std::string& path, const SerialOptions& options, std::string* error) {
        return open(path, options, std::nullopt, error);
    }

    // Closes as close() does; a count of bytes that could not leave goes to
    // stderr, since nobody is left to ask.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Lets what is buffered go, then gives the line back as it was found and
    // closes. A line that shows no progress for kStallTime (flow control
    // holds it) or that needs longer than the line time of a full buffer has
    // the rest discarded; a pseudo-terminal is handed the rest at once (it
    // never holds a close). Answers how many bytes were discarded (0:
    // everything left; bytes of a lost device are counted by bytesLost()
    // instead). The port is unusable afterwards.
    std::size_t close();

    const std::string& path() const { return m_path; }
    // Where the path led when the port opened (a link's target), or empty
    // when it names the device itself. Kept: once the device is gone its
    // link may lead nowhere.
    std::string target() const;
    int descriptor() const;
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
    // buffer and those the line still held, saying whether the line told
    // that or the line's speed did. Empty while the port is not lost.
    std::string lossReport() const;
    // Only why it went (a hangup, a device error); empty while not lost.
    std::string lossCause() const;
    std::size_t bytesLost() const;

    // A network line: it carries now; it is down (an attempt failed or the
    // connection went, and no new one is made yet); whether it ever carried.
    bool carrying() const;
    bool down() const;
    bool everUp() const;
    // While down: what every refused write says (the loss, if the line was
    // up, and why it is not back), "<why> — <cure>". After it came back: the
    // last outage's, until the next. Empty for a line that never went down.
    std::string downReport() const;
    // Only why it is down, for the status strip.
    std::string downCause() const;
    // Bytes that went with the present outage.
    std::size_t downBytesLost() const;

    // A finished burst of drops not yet taken; with evenIfOpen, the burst
    // going on now as well (for a close). Each burst is answered once.
    std::optional<Saturation> takeSaturation(bool evenIfOpen);
    // Every perishable write dropped since the port opened.
    std::size_t writesDropped() const;
    // Steering no longer wanted (the hand let go): perishable writes still
    // waiting whole in the transmit buffer are taken out and counted as
    // dropped, into the burst as a late one would be (see
    // TransmitPacer::dropQueuedSteering). What the line holds already, and a
    // write begun, still leave. Answers the writes dropped.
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

    // Bytes the line holds for reading, and bytes not yet on the line (our
    // buffer and the line's queue).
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
    // Throws away what waits in our buffer and the line's, on request.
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

public:
    SerialPort(Key, std::string path, std::unique_ptr<Line> line, const SerialOptions& options);

private:
    void writerLoop();
    static void deliver(const std::function<void(SerialEvent)>& handler, std::vector<SerialEvent>& events);
    void wake();
    // With m_lock held from here on.
    void markLost(const std::string& why, Clock::time_point now);
    // Asks the line for its word on what it holds, where it gives one.
    void hearLine();
    // Hands the line as much of data as the lead allows; answers how much it
    // took (0 with *blocked when it refused, -1 on a loss).
    long handToLine(const std::uint8_t* data, std::size_t size, Clock::time_point now, bool* blocked);
    void feed(Clock::time_point now, bool* blocked);
    // A network line's news: it went down (why) or came up.
    void lineDown(const std::string& why, Clock::time_point now);
    void lineUp(Clock::time_point now);
    std::string downReportLocked() const;
    // "; 3 bytes waiting to be sent were lost: ...", for a loss report.
    std::string lostBytesText(const TransmitPacer::Loss& loss, const std::string& queue,
                              const std::string& holder) const;
    void stopWriter();
    void drainForClose();

    std::string m_path;
    SerialOptions m_options;
    DeviceIdentity m_identity;
    bool m_closed = false;
    int m_wakeFd = -1;

    mutable std::mutex m_lock;
    std::unique_ptr<Line> m_line;
    TransmitPacer m_pacer;
    bool m_stopping = false;
    bool m_lost = false;
    std::string m_lossWhy;
    std::string m_lossSubject, m_lossQueue, m_lossHolder;  // the line's words for a loss, kept past its close
    TransmitPacer::Loss m_loss;
    // A network line's state: up now, ever up, down (an attempt failed or the
    // connection went), why it went while up (empty: it never was), why the
    // last attempt failed, and what went with it.
    bool m_up = false, m_everUp = false, m_down = false;
    std::string m_wentWhy, m_attemptWhy;
    TransmitPacer::Loss m_downLoss;
    std::string m_lastOutage;
    // Events the writer raises at its next look (a write found the line
    // down, dropped steering made room).
    static constexpr int kAnnounceDown = 1, kAnnounceUp = 2, kAnnounceRoom = 4;
    int m_announce = 0;
    std::size_t m_sendThreshold = 0;
    std::size_t m_receiveThreshold = 0;
    bool m_sendArmed = false;
    bool m_receiveArmed = true;
    std::function<void(SerialEvent)> m_handler;
    std::thread m_writer;
};

}  // namespace plat
