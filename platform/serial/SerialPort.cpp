/*
 * Sends bytes over a serial line no faster than the line can carry them, and keeps count of what
 * is lost when it goes away. write() has m_pacer admit the bytes, hands them to m_line at once if
 * nothing is queued ahead, and leaves the rest in the pacer's buffer. One writer thread feeds that
 * buffer to the line, drives connecting and reconnecting, and calls the event handler. m_lock
 * guards the line, the pacer and the state flags; the writer lets go of it to poll and to call the
 * handler. An eventfd cuts that poll short. close() joins the writer before it drains and destroys
 * the line.
 */
#include "platform/serial/SerialPort.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/serial/LineName.h"
#include "platform/serial/NetworkLine.h"
#include "platform/serial/TerminalDevice.h"
#include "platform/settings/Settings.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

// Nanoseconds one character takes on the wire: 10 bits at 9600 baud give 10,000,000,000 / 9600 =
// 1,041,666. The floor of 1 keeps later divisions by this value, as in write(), from dividing by
// zero. line.baud itself must not be 0.
SerialPort::Clock::duration CharacterTime(const LineSettings& line) {
    const long long ns = 1000000000LL * line.bitsPerCharacter() / static_cast<long long>(line.baud);
    return std::chrono::nanoseconds(std::max(1LL, ns));
}

}  // namespace

// Empty both when nothing was chosen for the port and when "none" was chosen.
std::string SerialPort::devicePathFor(int port) {
    const DeviceChoice choice = DeviceChoice::mountLine(port);
    return choice.chosen && !choice.none() ? choice.value : std::string();
}

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, const SerialOptions& options,
                                             const std::optional<DeviceIdentity>& expected, std::string* error) {
    // The text is stored before the return destroys a port already built; that port's destructor
    // then closes the line.
    auto fail = [&](const std::string& why) -> std::unique_ptr<SerialPort> {
        if (error) *error = why;
        return nullptr;
    };
    if (options.transmitBufferSize == 0) return fail("cannot open: a transmit buffer of 0 bytes");
    std::string why;
    const auto name = ParseLineName(path, &why, options.settingName);
    if (!name) return fail(CannotOpen(why, {}));
    std::unique_ptr<Line> line;
    if (name->network()) {
        line = std::make_unique<NetworkLine>(*name, options);
    } else {
        // TerminalDevice::open gets the caller's error directly, so a null result is passed on
        // without going through fail().
        line = TerminalDevice::open(path, options, expected, error);
        if (!line) return nullptr;
    }
    auto port = std::make_unique<SerialPort>(Key{}, path, std::move(line), options);
    // The constructor returns no error of its own, so a failed eventfd() shows only here. errno is
    // copied before the calls that build the message can change it.
    if (port->m_wakeFd < 0) {
        const int err = errno;
        const Shortage s = ShortageOf(err);
        return fail(CannotOpen("no event descriptor: " + std::string(std::strerror(err)) +
                                   (s ? ": " + s.words : std::string()),
                               s.cure));
    }
    // The raw pointer holds because the port owns the line and destroys it in close(). The hook is
    // set before the writer exists, since the writer's start() may set off a lookup that calls it
    // from another thread.
    port->m_line->setWake([p = port.get()] { p->wake(); });
    // Steering that waits for a connection longer than its bound is late.
    if (!port->m_line->ready()) port->m_pacer.holdPerishable();
    // The thread comes last, when all it uses is in place. If it cannot be started, the port is
    // destroyed with no thread to join.
    try {
        port->m_writer = std::thread([p = port.get()] { p->writerLoop(); });
    } catch (const std::system_error& e) {
        const Shortage s = ThreadShortage(e);
        return fail(CannotOpen(s ? s.words : std::string("cannot start the writer thread: ") + e.what(), s.cure));
    }
    return port;
}

// Members are initialised in the order the class declares them, not the order written here:
// m_identity has to come before m_line, which empties the line parameter, and m_pacer after it,
// because it asks m_line whether it can count its queue.
SerialPort::SerialPort(Key, std::string path, std::unique_ptr<Line> line, const SerialOptions& options)
    : m_path(std::move(path)),
      m_options(options),
      m_identity(line->identity()),
      m_line(std::move(line)),
      m_pacer(options.transmitBufferSize, CharacterTime(options.line), m_line->queued().has_value(), Clock::now()) {
    // Non-blocking, because wake() is also called with m_lock held and must not stall there.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// An owner that calls close() gets the count of unsent bytes as its result; only a port destroyed
// without that reports them here.
SerialPort::~SerialPort() {
    if (m_closed) return;
    std::size_t unsent = close();
    if (unsent > 0)
        Tell(Part::line(m_options.port), Severity::Error,
             "serial device " + m_path + ": closed with " + std::to_string(unsent) + " bytes not sent");
}

// Takes no lock, so it can be called with or without m_lock held. Several wakes before the writer
// looks add up in the eventfd and are cleared by one read. A failed write is ignored: a full
// counter is already readable.
void SerialPort::wake() {
    std::uint64_t one = 1;
    if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

std::string SerialPort::target() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_line ? m_line->target() : std::string();
}

int SerialPort::descriptor() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_line && !m_closed ? m_line->descriptor() : -1;
}

SerialPort::Clock::duration SerialPort::characterTime() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pacer.characterTime();
}

std::chrono::milliseconds SerialPort::fullBufferTime() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pacer.fullBufferTime();
}

std::size_t SerialPort::perishableBytes() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pacer.perishableBytes();
}

SerialPort::Clock::duration SerialPort::heldAfter() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pacer.heldAfter();
}

// Brings the pacer's account up to date with the line's own count of its queue, for lines that can
// give one. Called under m_lock, before decisions that depend on how much is still queued.
void SerialPort::hearLine() {
    if (!m_pacer.lineTells() || !m_line) return;
    if (const auto q = m_line->queued()) m_pacer.lineSays(*q);
}

// Returns the bytes the line took, 0 when there is no room now, or a negative number on failure.
// With 1024 bytes offered and room for 16, at most 16 go. Nothing is removed from the transmit
// buffer here, since write() passes bytes that were not in it; feed() consumes what was taken.
// Needs m_lock.
long SerialPort::handToLine(const std::uint8_t* data, std::size_t size, Clock::time_point now, bool* blocked) {
    hearLine();
    const std::size_t room = m_pacer.room(now);
    if (room == 0 || size == 0) return 0;
    std::string why;
    const long w = m_line->send(data, std::min(size, room), blocked, &why);
    if (w > 0) m_pacer.handed(static_cast<std::size_t>(w), now);
    // A line that reconnects goes down and may come up again under the running writer; for the
    // others the loss ends the writer loop.
    if (w < 0 && m_line->reconnects())
        lineDown(why, now);
    else if (w < 0)
        markLost(why, now);
    return w;
}

// Runs on the writer's thread or inside a write(), with m_lock held. The loss is counted once per
// outage: if a line that was up goes with 30 bytes waiting, later failed attempts replace only
// m_attemptWhy and the report still says 30. Before the first attempt has failed m_down is false,
// so write() accepts bytes for the coming connection; that first failure counts them.
void SerialPort::lineDown(const std::string& why, Clock::time_point now) {
    if (m_up) {
        // A loss of a line that carried: what waited goes with it.
        m_up = false;
        m_wentWhy = why;
        m_attemptWhy.clear();
        m_downLoss = m_pacer.lose(now);
    } else {
        // An attempt failed; the first one takes what waited for it.
        if (!m_down) m_downLoss = m_pacer.lose(now);
        m_attemptWhy = why;
    }
    m_down = true;
    // Must follow lose(), which counts what this throws away.
    m_pacer.discard(now);
    m_pacer.restartProgress(now);
    // Kept so that downReport() can still tell of the outage after the line is back.
    m_lastOutage = downReportLocked();
    // A flag instead of a direct call to the handler: this may run in a write() with m_lock held,
    // and a handler calling back into the port would deadlock. The writer turns the flag into an
    // event.
    m_announce |= kAnnounceDown;
    wake();
}

void SerialPort::lineUp(Clock::time_point now) {
    m_up = m_everUp = true;
    m_down = false;
    m_wentWhy.clear();
    m_attemptWhy.clear();
    m_downLoss = {};
    bool burstOpened = false;
    // burstOpened is not looked at: write() uses it to wake the writer, and this already runs on
    // the writer, which times the burst later in the same pass.
    m_pacer.released(now, &burstOpened);
    m_pacer.restartProgress(now);
    m_announce |= kAnnounceUp;
}

// Builds a clause to append to a report, hence the leading "; ". With 12 bytes buffered and 3 in
// the line it reads "15 bytes waiting to be sent were lost: 12 in the transmit buffer and 3 in"
// the line's queue, followed by how the second figure was found.
std::string SerialPort::lostBytesText(const TransmitPacer::Loss& loss, const std::string& queue,
                                      const std::string& holder) const {
    const std::size_t lost = loss.buffered + loss.inLine;
    if (lost == 0) return "; nothing was waiting to be sent";
    std::string text = "; " + std::to_string(lost) +
                       (lost == 1 ? " byte waiting to be sent was lost" : " bytes waiting to be sent were lost");
    const std::string how = loss.lineToldIt ? "as " + holder + " last reported it"
                                            : "by the line's speed: handed to " + holder + " too recently to have left";
    if (loss.inLine == 0)
        return text + ", all in the transmit buffer (" + holder + " held none, " +
               (loss.lineToldIt ? "as it reported" : "by the line's speed") + ")";
    if (loss.buffered == 0) return text + ", all in " + queue + " (" + how + ")";
    return text + ": " + std::to_string(loss.buffered) + " in the transmit buffer and " + std::to_string(loss.inLine) +
           " in " + queue + " (" + how + ")";
}

// For callers that already hold m_lock, which cannot be taken twice. An empty m_wentWhy marks an
// outage with no working connection before it, and chooses the "cannot open" wording.
std::string SerialPort::downReportLocked() const {
    if (!m_down) return {};
    const std::string queue = m_line ? m_line->queueName() : "", holder = m_line ? m_line->holder() : "";
    if (m_wentWhy.empty()) {
        // Never connected: what waited, waited in the transmit buffer.
        const std::size_t lost = m_downLoss.buffered + m_downLoss.inLine;
        if (lost == 0) return "cannot open: " + m_attemptWhy;
        return "cannot open: " + m_attemptWhy + "; " + std::to_string(lost) +
               (lost == 1 ? " byte waiting for the connection was lost"
                          : " bytes waiting for the connection were lost");
    }
    return (m_line ? m_line->subject() : std::string("the line")) + " went away (" + m_wentWhy + ")" +
           lostBytesText(m_downLoss, queue, holder) +
           (m_attemptWhy.empty() ? "; it is being made again" : "; since then: cannot open: " + m_attemptWhy);
}

bool SerialPort::carrying() const {
    std::lock_guard<std::mutex> g(m_lock);
    return !m_closed && m_line && m_line->ready();
}

bool SerialPort::down() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_down;
}

bool SerialPort::everUp() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_everUp;
}

// While the line is up this still gives the last outage's text, unlike downCause() and
// downBytesLost(), which go back to empty and 0.
std::string SerialPort::downReport() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_down ? downReportLocked() : m_lastOutage;
}

std::size_t SerialPort::downBytesLost() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_down ? m_downLoss.buffered + m_downLoss.inLine : 0;
}

std::string SerialPort::downCause() const {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_down) return {};
    // The latest failed attempt says more about the present state than the loss that began the
    // outage.
    const std::string& why = m_attemptWhy.empty() ? m_wentWhy : m_attemptWhy;
    // Only the cause is wanted, not the advice after the dash: "refused — start the server" gives
    // "refused".
    const auto dash = why.find(" — ");
    return dash == std::string::npos ? why : why.substr(0, dash);
}

// Bytes stay in the buffer until the line has taken them: of 1024 peeked and 16 taken, 16 are
// consumed and the rest is peeked again. On failure nothing may be consumed, as lineDown() has
// already emptied the buffer. Needs m_lock.
void SerialPort::feed(Clock::time_point now, bool* blocked) {
    std::uint8_t chunk[1024];
    while (m_pacer.buffered() > 0 && !m_lost) {
        const std::size_t n = m_pacer.peek(chunk, sizeof chunk);
        const long w = handToLine(chunk, n, now, blocked);
        if (w <= 0) return;
        m_pacer.consume(static_cast<std::size_t>(w));
    }
}

// The lock is released before the join, because the writer needs it to see m_stopping. Must not
// run on the writer's own thread, so an event handler must not call close(): a thread cannot join
// itself.
void SerialPort::stopWriter() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
    }
    wake();
    if (m_writer.joinable()) m_writer.join();
}

// Runs after the writer has been joined and with m_lock held throughout, so other calls that need
// the lock wait until the drain ends.
void SerialPort::drainForClose() {
    if (!m_line->drainsAtLinePace()) {
        // The line takes what waits and carries it on after the close: all
        // of it goes over at once, and only what it refuses (XOFF holds a
        // pseudo-terminal) stays behind.
        std::uint8_t chunk[1024];
        while (m_pacer.buffered() > 0) {
            const std::size_t n = m_pacer.peek(chunk, sizeof chunk);
            std::string why;
            const long w = m_line->send(chunk, n, nullptr, &why);
            if (w <= 0) break;
            m_pacer.consume(static_cast<std::size_t>(w));
        }
        return;
    }
    // A real line: paced as before, as long as it moves and at most the line
    // time of a full buffer.
    const auto deadline = Clock::now() + m_pacer.fullBufferTime();
    auto progressAt = Clock::now();
    hearLine();
    std::size_t last = m_pacer.waiting(progressAt);
    // Ends when nothing waits, the line is lost, the deadline passes, or the count has not fallen
    // for kStallTime.
    while (last > 0 && !m_lost) {
        const auto now = Clock::now();
        if (now >= deadline || now - progressAt >= kStallTime) break;
        bool blocked = false;
        feed(now, &blocked);
        // With no descriptors to watch, poll() serves as a 2 ms sleep between looks.
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 2);
        hearLine();
        const std::size_t left = m_pacer.waiting(Clock::now());
        // Only a falling count is progress; a line held by flow control keeps its count and runs
        // into the stall limit.
        if (left < last) progressAt = Clock::now();
        last = left;
    }
}

// Returns the bytes that did not leave. A second call returns 0, and so does closing a lost port,
// whose bytes bytesLost() tells. The writer is joined first, so that only this thread hands bytes
// over during the drain.
std::size_t SerialPort::close() {
    if (m_closed) return 0;
    m_closed = true;
    stopWriter();
    std::size_t unsent = 0;
    std::lock_guard<std::mutex> g(m_lock);
    if (m_line) {
        if (!m_lost) {
            drainForClose();
            // Refreshes the count once more, so that stuckAtClose() judges what is in the line
            // now.
            hearLine();
            const std::size_t stuck = m_line->stuckAtClose(m_pacer.inLine(Clock::now()), m_pacer.held());
            unsent = m_pacer.buffered() + stuck;
            // Only what is still stuck is discarded, so that the close does
            // not wait for it. A pseudo-terminal's queue is never flushed: it
            // hands its bytes to the other end a moment after the write, and
            // the flush would drop those.
            if (stuck > 0) m_line->discardQueued();
        } else {
            m_line->markGone();
        }
        m_pacer.discard(Clock::now());
        m_line.reset();
    }
    // Only after the line is destroyed: until then a lookup's thread may still call wake(), which
    // writes to this descriptor.
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    m_wakeFd = -1;
    return unsent;
}

// The first cause stands; later calls change nothing. Needs m_lock and a line that still exists.
void SerialPort::markLost(const std::string& why, Clock::time_point now) {
    if (m_lost) return;
    m_lost = true;
    m_lossWhy = why;
    // Copied now because lossReport() may be asked after close() has destroyed the line.
    m_lossSubject = m_line->subject();
    m_lossQueue = m_line->queueName();
    m_lossHolder = m_line->holder();
    // The line cannot be asked any more (a hung-up terminal answers EIO):
    // its last word, or the account, whichever holds more.
    m_loss = m_pacer.lose(now);
}

bool SerialPort::lost() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lost;
}

// Asks the line itself instead of waiting for the writer to notice. A loss found here is recorded
// with its byte counts, so lossReport() can tell it at once.
bool SerialPort::present() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_closed || !m_line) return false;
    std::string why;
    if (!m_lost && m_line->look(&why) == Line::News::Lost) markLost(why, Clock::now());
    return !m_lost;
}

std::string SerialPort::lossCause() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lost ? m_lossWhy : std::string();
}

std::size_t SerialPort::bytesLost() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_loss.buffered + m_loss.inLine;
}

std::string SerialPort::lossReport() const {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_lost) return {};
    return m_lossSubject + " went away (" + m_lossWhy + ")" + lostBytesText(m_loss, m_lossQueue, m_lossHolder);
}

std::optional<Saturation> SerialPort::takeSaturation(bool evenIfOpen) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pacer.takeSaturation(evenIfOpen);
}

std::size_t SerialPort::writesDropped() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pacer.writesDropped();
}

// Returns the number of writes dropped, not of bytes.
std::size_t SerialPort::dropQueuedSteering() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_closed || !m_line) return 0;
    const std::size_t writes = m_pacer.dropQueuedSteering(Clock::now(), nullptr);
    if (writes == 0) return 0;
    // The writer announces room only when the buffer shrinks within its own pass, so a fall made
    // here has to be flagged. With a threshold of 8, going from 10 bytes to 6 raises SendRoom.
    if (m_sendArmed && m_pacer.buffered() < m_sendThreshold) {
        m_sendArmed = false;
        m_announce |= kAnnounceRoom;
    }
    // The writer times the burst's end, and looks whether what is left
    // still counts as held.
    wake();
    return writes;
}

bool SerialPort::held() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pacer.held();
}

// Taken means the line or the transmit buffer has every byte; Refused means nothing of this write
// was sent, with the reason in error.
WriteResult SerialPort::write(const std::uint8_t* data, std::size_t size, WriteKind kind, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return WriteResult::Refused;
    };
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_closed || !m_line) return refuse("the port is closed");
    if (m_lost) {
        // lossReport() takes m_lock itself, so it must be released first.
        lk.unlock();
        return refuse(lossReport());
    }
    if (m_down) return refuse(downReportLocked());
    if (size == 0) return WriteResult::Taken;
    const auto now = Clock::now();
    hearLine();
    bool burstOpened = false;
    // Decided for the write as a whole before any byte moves, so a command is not cut short by a
    // full buffer.
    switch (m_pacer.admit(size, kind, now, &burstOpened)) {
        case WriteResult::Dropped:
            // The writer times the burst's end.
            if (burstOpened) wake();
            return WriteResult::Dropped;
        case WriteResult::Refused: {
            // One second divided by the character time: 1,041,666 ns gives 960 bytes a second.
            const long long perSecond = std::chrono::seconds(1) / m_pacer.characterTime();
            return refuse("the transmit buffer of " + std::to_string(m_pacer.capacity()) +
                          " bytes is full (the line carries " + std::to_string(perSecond) +
                          " bytes a second; flow control holds it, or more comes than it carries); nothing was sent");
        }
        case WriteResult::Taken: break;
    }
    std::size_t done = 0;
    // With nothing queued ahead the bytes go straight to the line; order
    // holds because the writer thread hands bytes over only under the lock.
    if (m_pacer.buffered() == 0 && m_line->ready()) {
        const long w = handToLine(data, size, now, nullptr);
        // handToLine() has already recorded the failure; m_down tells an outage that may end from
        // a loss for good.
        if (w < 0 && m_down) return refuse(downReportLocked() + "; nothing of the new bytes was sent");
        if (w < 0) {
            lk.unlock();
            return refuse(lossReport() + "; nothing of the new bytes was sent");
        }
        done = static_cast<std::size_t>(w);
    }
    if (done < size) {
        // The rest of a write the line has begun leaves whole.
        m_pacer.append(data + done, size - done, done > 0 ? WriteKind::Ordinary : kind, now);
        // Armed when the buffer fills to the threshold and disarmed when SendRoom is raised, so
        // each filling gives one event. A threshold of 0 turns the event off.
        if (m_sendThreshold > 0 && m_pacer.buffered() >= m_sendThreshold) m_sendArmed = true;
        wake();
    } else if (m_pacer.lineTells()) {
        // The writer watches the line's queue, which flow control may hold.
        wake();
    }
    return WriteResult::Taken;
}

// Each pass services the line with what the last poll saw, feeds it, gathers events, works out
// when to look again, then unlocks to deliver the events and sleep. m_lock is held for everything
// but delivery and sleep.
void SerialPort::writerLoop() {
    std::vector<SerialEvent> events;
    std::unique_lock<std::mutex> lk(m_lock);
    // Started here and not in open(), which therefore returns without waiting for a connection.
    m_line->start(Clock::now());
    short revents = 0;
    for (;;) {
        if (m_lost || m_stopping) break;
        auto now = Clock::now();
        std::string why;
        const bool wasHeld = m_pacer.held();
        switch (m_line->service(revents, now, &why)) {
            case Line::News::Lost:
                markLost(why, now);
                events.push_back(SerialEvent::DeviceLost);
                break;
            case Line::News::Down: lineDown(why, now); break;
            case Line::News::Up: lineUp(now); break;
            case Line::News::None: break;
        }
        // The loop is left with DeviceLost still in events; the delivery after the loop passes it
        // on.
        if (m_lost) break;
        const bool carries = m_line->ready();
        bool blocked = false;
        const std::size_t before = m_pacer.buffered();
        if (carries) feed(now, &blocked);
        if (m_lost) {
            events.push_back(SerialEvent::DeviceLost);
            break;
        }
        if (m_announce & kAnnounceDown) events.push_back(SerialEvent::Down);
        if (m_announce & kAnnounceUp) events.push_back(SerialEvent::Up);
        if (m_announce & kAnnounceRoom) events.push_back(SerialEvent::SendRoom);
        // Cleared under the lock, so a flag set during delivery or sleep survives to the next
        // pass.
        m_announce = 0;
        if (wasHeld != m_pacer.held()) events.push_back(SerialEvent::HeldChanged);
        if (m_pacer.buffered() < before && m_sendArmed && m_pacer.buffered() < m_sendThreshold) {
            m_sendArmed = false;
            events.push_back(SerialEvent::SendRoom);
        }
        if (m_pacer.burstOver(now)) events.push_back(SerialEvent::Saturated);
        if (carries) {
            hearLine();
            if (m_pacer.lookAtProgress(now)) events.push_back(SerialEvent::HeldChanged);
        }

        const TransmitPacer::Look look = m_pacer.nextLook(now, blocked, carries);
        std::optional<Clock::time_point> next = look.at;
        auto soonest = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
        // POLLOUT only when the pacer waits for room: an idle descriptor is nearly always
        // writable, and the poll would return at once again and again.
        short want = look.forRoom ? POLLOUT : 0;
        // After one DataWaiting the input is left alone until read() or discardInput() arms it
        // again; otherwise unread bytes would raise the event on every pass.
        bool watchInput = m_receiveThreshold > 0 && m_receiveArmed && m_handler;
        if (watchInput) {
            const std::size_t waiting = m_line->inputWaiting();
            if (waiting >= m_receiveThreshold) {
                m_receiveArmed = false;
                events.push_back(SerialEvent::DataWaiting);
                watchInput = false;
            } else if (waiting > 0) {
                // Input below the threshold keeps the descriptor readable;
                // look again shortly instead of spinning on it.
                watchInput = false;
                soonest(now + std::chrono::milliseconds(20));
            }
        }
        if (watchInput) want |= POLLIN;
        const Line::Wait lineWait = m_line->wait(want, now);
        if (lineWait.until) soonest(*lineWait.until);
        int timeout = -1;
        // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the moment came. A
        // time already past gives 0; no time at all leaves -1, which sleeps until woken.
        if (next)
            timeout = static_cast<int>(
                std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*next - now).count()));
        // Copied under the lock, since setEventHandler() may replace it during the call. The
        // handler runs unlocked so that it can call read() or write().
        auto handler = m_handler;
        lk.unlock();
        deliver(handler, events);
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {lineWait.fd, lineWait.events, 0}};
        const int r = ::poll(fds, lineWait.fd >= 0 ? 2 : 1, timeout);
        const int pollErr = errno;
        // Reading resets the counter to 0; left set, it would end every later poll at once.
        if (r > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t v;
            (void)!::read(m_wakeFd, &v, sizeof v);
        }
        lk.lock();
        // After a timeout, a failed poll, or with no descriptor, the line is serviced with 0, for
        // its timers alone.
        revents = r > 0 && lineWait.fd >= 0 ? fds[1].revents : 0;
        if (r < 0 && pollErr != EINTR) {
            markLost("waiting on the device failed: " + std::string(std::strerror(pollErr)), Clock::now());
            events.push_back(SerialEvent::DeviceLost);
            break;
        }
    }
    auto handler = m_handler;
    lk.unlock();
    deliver(handler, events);
}

// Events that come before a handler is set (a network line may connect
// before its owner has hooked it) wait for the handler: each kind's latest
// only, in the order they came, so the last word on the line stays last.
void SerialPort::deliver(const std::function<void(SerialEvent)>& handler, std::vector<SerialEvent>& events) {
    if (!handler) {
        std::vector<SerialEvent> kept;
        // An event is kept only if no equal one follows: Down, Up, Down becomes Up, Down. What
        // waits for a handler therefore stays at one entry per kind.
        for (std::size_t i = 0; i < events.size(); ++i)
            if (std::find(events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end(), events[i]) == events.end())
                kept.push_back(events[i]);
        events.swap(kept);
        return;
    }
    for (SerialEvent e : events) handler(e);
    events.clear();
}

// The line is asked first. Only if it accepts do the stored options and the pacing change, so a
// refused speed leaves the port pacing at the old one.
bool SerialPort::configure(const LineSettings& line, std::string* error) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_line || m_closed) {
        if (error) *error = "the port is closed";
        return false;
    }
    if (!m_line->configure(line, error)) return false;
    m_options.line = line;
    m_pacer.setCharacterTime(CharacterTime(line));
    return true;
}

bool SerialPort::setDtr(bool on, std::string* error) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_line || m_closed) {
        if (error) *error = "the port is closed";
        return false;
    }
    if (!m_line->setDtr(on, error)) return false;
    m_options.dtr = on;
    return true;
}

bool SerialPort::setRts(bool on, std::string* error) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_line || m_closed) {
        if (error) *error = "the port is closed";
        return false;
    }
    if (!m_line->setRts(on, error)) return false;
    m_options.rts = on;
    return true;
}

bool SerialPort::setBreak(bool on, std::string* error) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_line || m_closed) {
        if (error) *error = "the port is closed";
        return false;
    }
    // Unlike DTR and RTS, the break state is not kept in m_options.
    return m_line->setBreak(on, error);
}

ModemLines SerialPort::modemLines() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_line && !m_closed ? m_line->modemLines() : ModemLines{};
}

std::size_t SerialPort::inputWaiting() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_line && !m_closed ? m_line->inputWaiting() : 0;
}

std::size_t SerialPort::outputWaiting() const {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_line || m_closed) return 0;
    // Refreshing the pacer's account changes it, hence the cast in a const method; m_lock is held.
    const_cast<SerialPort*>(this)->hearLine();
    return m_pacer.waiting(Clock::now());
}

// Success with an empty out means nothing was waiting; on failure out is empty too.
bool SerialPort::read(std::vector<std::uint8_t>* out, std::size_t max, std::string* error) {
    out->clear();
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_line || m_closed) {
            if (error) *error = "the port is closed";
            return false;
        }
        out->resize(max);
        bool lostWithIt = false;
        const long n = m_line->read(out->data(), max, error, &lostWithIt);
        if (n < 0) {
            out->clear();
            if (lostWithIt) markLost(error ? *error : std::string("reading failed"), Clock::now());
            return false;
        }
        out->resize(static_cast<std::size_t>(n));
    }
    // Outside the block above because it takes m_lock itself. If the bytes left still reach the
    // threshold, DataWaiting comes again: with a threshold of 1, reading 4 of 10 raises it for the
    // other 6.
    rearmReceive();
    return true;
}

void SerialPort::discardInput() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_line && !m_closed) m_line->discardInput();
    }
    rearmReceive();
}

void SerialPort::discardOutput() {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_line || m_closed) return;
    m_line->discardQueued();
    // Both places are emptied, the line's queue and the transmit buffer, or the writer would go on
    // sending what the pacer still holds.
    m_pacer.discard(Clock::now());
}

void SerialPort::setEventHandler(std::function<void(SerialEvent)> handler) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_handler = std::move(handler);
    }
    // Makes the writer run a pass now and deliver the events kept for a handler. A call already
    // under way on the previous handler may still finish after this returns.
    wake();
}

void SerialPort::setThresholds(std::size_t send, std::size_t receive) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_sendThreshold = send;
        m_receiveThreshold = receive;
        // Set from the buffer as it stands, so a buffer already at the new threshold still gives
        // SendRoom when it falls below.
        m_sendArmed = send > 0 && m_pacer.buffered() >= send;
    }
    wake();
}

void SerialPort::rearmReceive() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_receiveArmed = true;
    }
    // Without the wake, input that arrived while the event was disarmed would go unnoticed until
    // something else ended the writer's poll.
    wake();
}

}  // namespace plat
