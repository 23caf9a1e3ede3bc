// One open serial port on a POSIX terminal device, written through a
// transmit buffer that a writer thread drains to the device.
//
// Implements: opening by path (O_NOCTTY, non-blocking, raw mode), speed,
// character frame, XON/XOFF and RTS/CTS flow control, DTR and RTS, break,
// exclusive use (TIOCEXCL plus an advisory flock, which also keeps out a
// second opener of our own, root included), the modem-line states, a
// bounded wait when the transmit buffer is full, and the notice of a device
// that went away (hangup, EIO, ENXIO) with the count of bytes it took with it.
// Does not implement: UUCP lock files, speeds outside the driver's standard
// table, or reading in the background (input stays in the kernel's buffer
// until read() takes it).
//
// Threads: every method is for the one thread that owns the port (the UI
// thread); the writer thread is internal. The event handler runs on the
// writer thread and must only post.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/LineSettings.h"

namespace plat {

struct SerialOptions {
    LineSettings line;
    bool dtr = true;
    bool rts = false;
    std::size_t transmitBufferSize = 512;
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
    DeviceLost,   // the device went away; see takeLoss()
};

class SerialPort {
public:
    using Clock = std::chrono::steady_clock;

    // The device of port n (1 = the first): $PELMORA_COMM<n> when set and
    // not empty, else /dev/ttyS<n-1>.
    static std::string devicePathFor(int port);

    // Opens and configures the device. Null on failure, with *error naming
    // the path and the system's reason: permission denied says the user
    // needs access to the device (the dialout group); a device held by
    // another opener says it is in use; a path that is not a terminal
    // (regular file, directory, FIFO) is refused as such.
    static std::unique_ptr<SerialPort> open(const std::string& path, const SerialOptions& options, std::string* error);

    // Closes as close() does; a count of bytes that could not leave goes to
    // stderr, since nobody is left to ask.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Drains what is buffered, at most for the time the line needs for a
    // full buffer, then closes. Answers how many bytes were discarded (0:
    // everything left; bytes of a lost device are counted by bytesLost()
    // instead). The port is unusable afterwards.
    std::size_t close();

    const std::string& path() const { return m_path; }
    int descriptor() const { return m_fd; }

    // Takes all of data for transmission, in order, or fails. When the
    // buffer is full it waits for room, at most as long as the line needs to
    // drain a whole buffer; if no room comes, fails saying how many of the
    // bytes were taken (those still go out). A device found gone fails the
    // write and marks the port lost; bytes taken before the loss was noticed
    // count as lost (bytesLost()), never as sent.
    bool write(const std::uint8_t* data, std::size_t size, std::string* error);

    // True once the device went away (noticed by a write or by the writer
    // thread). A lost port takes no more writes; close it and open anew.
    bool lost() const;
    // Looks at the device now, without waiting: a hang-up the writer thread
    // has not seen yet marks the port lost at once, so that whoever asks
    // before writing learns it from the device rather than from the write.
    // Answers whether the port takes writes: false once lost or closed.
    bool present();
    // Why it was lost and how many buffered bytes went with it; answers an
    // empty text while the port is not lost.
    std::string lossReport() const;
    std::size_t bytesLost() const;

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
    std::size_t transmitBufferSize() const { return m_options.transmitBufferSize; }
    // Reads at most max bytes that are already there (never waits).
    bool read(std::vector<std::uint8_t>* out, std::size_t max, std::string* error);
    void discardInput();
    // Throws away what waits in our buffer and the driver's, on request.
    void discardOutput();

    // The longest wait of write() for room: a whole buffer at the line speed.
    std::chrono::milliseconds fullBufferTime() const;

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
    SerialPort(Key, std::string path, int fd, const SerialOptions& options);

private:
    void writerLoop();
    void wake();
    void markLost(const std::string& why);  // with m_lock held
    void stopWriter();
    // How long the writer waits before it tries the driver again: about one
    // character time, 1 to 20 ms. With m_lock held.
    int characterRetryMs() const;
    std::size_t driverOutput() const;

    std::string m_path;
    std::string m_shownPath;  // with where a link led when it was opened
    int m_fd = -1;
    int m_wakeFd = -1;
    SerialOptions m_options;
    bool m_closed = false;

    mutable std::mutex m_lock;
    std::condition_variable m_room;
    std::deque<std::uint8_t> m_buffer;
    bool m_stopping = false;
    Clock::time_point m_stopDeadline;
    bool m_lost = false;
    std::string m_lossWhy;
    std::size_t m_lostBytes = 0;
    std::size_t m_sendThreshold = 0;
    std::size_t m_receiveThreshold = 0;
    bool m_sendArmed = false;
    bool m_receiveArmed = true;
    std::function<void(SerialEvent)> m_handler;
    std::thread m_writer;
};

}  // namespace plat
