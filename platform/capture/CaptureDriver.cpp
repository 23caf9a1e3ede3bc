// Implements CaptureDriver: the state shared by the consumer, the reader and
// the watchdog; the reader, which owns the source from open to close; the
// watchdog, which times opens and reads; the newest-picture slot and the
// one-line reports; a network camera connected again when its connection
// is lost. Does not: queue pictures, retry a source that failed to open or
// a device lost, or read audio.
#include "platform/capture/CaptureDriver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "platform/capture/FrameSource.h"
#include "platform/status/DeviceStatus.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {
using SteadyClock = std::chrono::steady_clock;
std::atomic<int> g_readers{0};

bool Says(const std::string& text, const char* words) { return text.find(words) != std::string::npos; }

// What the operator can do about a source that cannot be had.
std::string Cure(int index, const DriverSetting& setting, const std::string& reason) {
    const std::string name = setting.changedIn.empty() ? "PELMORA_CAPTURE" + std::to_string(index) : setting.changedIn;
    switch (setting.kind) {
        case DriverSetting::Kind::Device:
            if (Says(reason, "Permission denied"))
                return "the user needs access to the camera: membership of the video group (sudo usermod -aG video "
                       "$USER), then a new login";
            if (Says(reason, "No such file") || Says(reason, "No such device"))
                return "is the camera plugged in, and does " + name +
                       " name it? (v4l2-ctl --list-devices lists the cameras)";
            if (Says(reason, "not a video device") || Says(reason, "delivers no video"))
                return "name a camera in " + name + " (v4l2-ctl --list-devices lists them), or none";
            if (Says(reason, "Device or resource busy")) return "another program uses the camera; end it";
            return "v4l2-ctl --list-devices lists the cameras; " + name + " names the one to use";
        case DriverSetting::Kind::Synthetic:
            return "check the graph in " + name + " (ffmpeg -f lavfi -i '<graph>' -f null - tells more)";
        case DriverSetting::Kind::Simulated: return "start the simulator with --state and name its file in " + name;
        case DriverSetting::Kind::Network:
            if (Says(reason, "Unauthorized") || Says(reason, "Forbidden"))
                return "check the user name and password in " + name + " (scheme://user:password@host/path)";
            if (Says(reason, "Not Found"))
                return "check the path in " + name + ": the camera's manual or web page names its stream's path";
            if (Says(reason, "Connection refused"))
                return "is the camera on, and is that its port? (RTSP is mostly 554, HTTP 80; the camera's web page "
                       "names them)";
            if (Says(reason, "does not resolve") || Says(reason, "cannot be looked up"))
                return "check the host name in " + name + ", or name the camera by its IP address";
            if (Says(reason, "no stream path"))
                return "add the stream's path: rtsp://host[:port]/path (the camera's manual or web page names it)";
            if (Says(reason, "IPv6")) return "write an IPv6 address in brackets: rtsp://[2001:db8::1]:554/path";
            if (Says(reason, "scheme") || Says(reason, "not a URL") || Says(reason, "no host named") ||
                Says(reason, "the host name holds") || Says(reason, "the port is not"))
                return "name the camera in " + name + " as rtsp://, rtsps://, http:// or https://[user:password@]host" +
                       "[:port]/path";
            if (Says(reason, "no answer") || Says(reason, "stalled") || Says(reason, "unreachable") ||
                Says(reason, "timed out"))
                return "is the camera on, and does this machine reach it? (ping its host)";
            if (Says(reason, "delivers no video") || Says(reason, "cannot decode"))
                return "choose another of the camera's streams in " + name + " (its web page lists them)";
            return "check the URL in " + name + " (ffprobe with the same URL tells more)";
        case DriverSetting::Kind::None: break;
    }
    return {};
}

// Driver 0 is the camera the window shows: its state is the operator's.
// Connecting it is the last of the devices' setting up, so the terminal
// learns which devices are in use now, before anything they say.
void Publish(int index, const DriverSetting& setting, CameraState state, const std::string& reason = {}) {
    if (index != 0) return;
    CameraStatus camera;
    camera.source = setting.text;
    camera.state = setting.chosen ? state : CameraState::NotChosen;
    camera.reason = reason;
    camera.origin = setting.origin;
    DeviceStatus::instance().setCamera(camera);
    TellDevicesInUse();
}

void PublishState(int index, CameraState state, const std::string& reason = {}) {
    if (index == 0) DeviceStatus::instance().setCameraState(state, reason);
}
}  // namespace

struct CaptureDriver::Shared {
    enum class Phase { Waiting, Opening, Resting, Reading, Done };

    int index = 0;
    DriverSetting setting;

    mutable std::mutex lock;
    std::condition_variable wake;  // any change below

    // Asked by the consumer. The atomics are written under the lock too;
    // they are read without it by the source's stop predicate.
    bool openWanted = false;
    std::atomic<bool> want{false};
    std::atomic<bool> quit{false};
    bool askPending = false;
    int askWidth = 0;
    int askHeight = 0;
    int askSteps = 1;  // the whole steps the consumer enlarges by (setSize)
    std::atomic<unsigned> minIntervalMs{0};
    Notify frameReady;
    Notify lostNotify;

    // Told by the reader (and the watchdog, for a stalled open).
    std::atomic<Phase> phase{Phase::Waiting};
    SteadyClock::time_point openSince{};
    // The last picture handed on while streaming (or when streaming began):
    // a stall is a time without a picture to show, however busy the reader.
    SteadyClock::time_point shownSince{};
    bool stallReported = false;
    bool opened = false;
    int width = 0;
    int height = 0;
    FrameSource::Size scales{};
    FrameSource::Size own{};
    std::atomic<bool> lost{false};
    bool readerDone = false;

    // The newest picture: the reader converts into a buffer of its own (or
    // takes the source's picture as it came) and swaps it in, the consumer
    // swaps it out (three in all: the one being made, this one, the one
    // shown), so neither ever waits for the other.
    std::mutex frameLock;
    CapturedFrame ready;
    bool hasReady = false;
    std::atomic<std::uint64_t> handedOn{0};

    // The source gives up its current wait: the driver goes, the open was
    // given up, or streaming is off while it reads.
    bool stopWaiting() const { return quit.load() || lost.load() || (phase.load() == Phase::Reading && !want.load()); }

    void report(const std::string& text, Severity severity = Severity::Error, const std::string& cure = {}) const {
        Tell(Part::camera(index), severity, "camera " + std::to_string(index) + " (" + setting.text + "): " + text,
             cure);
    }

    // With the lock held: the driver is lost for good. `cure`, when given,
    // follows the text in the report; the status strip shows the text.
    void markLost(const std::string& text, const std::string& cure = {}) {
        // A source that ends is no failure of it, but the preview stops.
        report(text, Says(text, "end of stream") ? Severity::Warning : Severity::Error, cure);
        // After pictures came, the source ended (the reason of a failed read
        // told); before, it was never to be had.
        if (opened)
            PublishState(index, CameraState::Ended, Says(text, "end of stream") ? std::string() : text);
        else
            PublishState(index, CameraState::Refused, text);
        lost.store(true);
        want.store(false);
        if (!quit.load() && lostNotify) lostNotify();
        wake.notify_all();
    }
};

namespace {

using Shared = CaptureDriver::Shared;
using Phase = Shared::Phase;

std::string secondsText(SteadyClock::duration d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", std::chrono::duration<double>(d).count());
    return buf;
}

std::string limitText() { return std::to_string(CaptureDriver::kStallLimit.count()) + " s"; }

// Applies a size the consumer asked for, with the lock released (a device
// reopens). Entered and left with the lock held.
void applyAsk(Shared& s, FrameSource& source, std::unique_lock<std::mutex>& lock) {
    if (!s.askPending) return;
    s.askPending = false;
    const FrameSource::Size ask{s.askWidth, s.askHeight};
    const int steps = s.askSteps;
    lock.unlock();
    // A device tries the size asked itself first; what it then gives may
    // be a whole step short of it.
    if (ask != FrameSource::Size{source.width(), source.height()}) source.resize(ask.width, ask.height);
    const FrameSource::Size d = FrameSource::deliveredSize(source.ownSize(), ask, steps);
    if (d != FrameSource::Size{source.width(), source.height()}) source.resize(d.width, d.height);
    lock.lock();
    // A newer ask that came meanwhile has set the size it will give (a
    // source that scales) or is still to be tried: this one's outcome is
    // no longer the size to tell.
    if (s.askPending) return;
    s.width = source.width();
    s.height = source.height();
}

// A source whose connection was lost (FrameSource::reconnects): told once,
// shown stalled with its last picture, and connected again, waiting 0.5 s
// before the first try and twice as long after each failure, up to 5 s,
// until it delivers (true; its return is told with its next picture) or
// streaming is no longer wanted (false). Entered and left with the lock
// released.
bool reconnect(Shared& s, FrameSource& source, const std::string& why) {
    std::unique_lock<std::mutex> lock(s.lock);
    if (s.quit.load() || !s.want.load()) return false;
    // The watchdog tells no stall over this; the pictures' return is told.
    s.stallReported = true;
    s.report("connection lost: " + why + "; connecting again, the last picture stays");
    PublishState(s.index, CameraState::Stalled, "connecting again: " + why);
    s.wake.notify_all();
    lock.unlock();
    source.suspend();
    std::chrono::milliseconds delay{500};
    for (;;) {
        lock.lock();
        if (s.wake.wait_for(lock, delay, [&s] { return s.quit.load() || !s.want.load(); })) return false;
        lock.unlock();
        std::string error;
        if (source.resume(&error)) return true;
        lock.lock();
        if (!s.quit.load()) PublishState(s.index, CameraState::Stalled, "connecting again: " + error);
        lock.unlock();
        delay = std::min<std::chrono::milliseconds>(delay * 2, std::chrono::seconds(5));
    }
}

// Reads while streaming is wanted. Entered and left with the lock held; the
// source is used with it released.
void streamOnce(Shared& s, FrameSource& source, std::unique_lock<std::mutex>& lock) {
    auto stillWanted = [&s] { return s.want.load() && !s.quit.load(); };
    lock.unlock();

    std::string error;
    std::string failure;
    if (!source.resume(&error)) failure = "cannot reopen: " + error;

    const bool paced = source.synthetic();
    SteadyClock::time_point start = SteadyClock::now();
    double lastHandedMs = -1;
    // A new connection's pictures start again at 0: they follow on from the
    // last one read, by the time that passed since.
    double baseMs = 0, lastMs = 0;
    SteadyClock::time_point lastRead = start;
    CapturedFrame work;
    lock.lock();
    s.shownSince = SteadyClock::now();  // a device's reopening is not the camera's stall
    lock.unlock();
    while (failure.empty()) {
        double seconds = 0;
        const FrameSource::Read r = source.next(&seconds, &error);
        if (r == FrameSource::Read::Stopped) break;
        if (r != FrameSource::Read::Frame && source.reconnects()) {
            if (!reconnect(s, source, r == FrameSource::Read::End ? "the stream ended" : error)) break;
            baseMs = lastMs + std::chrono::duration<double, std::milli>(SteadyClock::now() - lastRead).count();
            continue;
        }
        if (r == FrameSource::Read::End) {
            failure = "end of stream";
            break;
        }
        if (r == FrameSource::Read::Error) {
            failure = "read failed: " + error;
            break;
        }
        lastRead = SteadyClock::now();
        lastMs = baseMs + seconds * 1000.0;
        auto due = start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
        lock.lock();
        if (paced) {
            // A reader that fell far behind (a stopped debugger, a loaded
            // machine) starts a new schedule instead of racing to catch up.
            if (SteadyClock::now() - due > std::chrono::seconds(1)) {
                start = SteadyClock::now() - (due - start);
                due = SteadyClock::now();
            }
            // A graph paces itself (GraphSource): its picture is usually due
            // already, and waiting for a time past costs a system call.
            if (due > SteadyClock::now()) s.wake.wait_until(lock, due, [&] { return !stillWanted(); });
        }
        const bool go = stillWanted();
        if (go) applyAsk(s, source, lock);
        lock.unlock();
        if (!go) break;

        const double ms = lastMs;
        const unsigned interval = s.minIntervalMs.load();
        // Three quarters of the interval: a source whose rate matches the
        // interval passes every picture despite jitter in its timestamps.
        if (lastHandedMs >= 0 && interval > 0 && ms - lastHandedMs < interval * 0.75) continue;
        lastHandedMs = ms;

        if (std::unique_ptr<SourcePicture> picture = source.takePicture()) {
            // Handed on as it came: the consumer converts it once, into
            // what it needs. No byte buffer goes round with it.
            work.picture = std::move(picture);
            work.unconverted = true;
            std::vector<std::uint8_t>().swap(work.bits);
        } else {
            work.picture.reset();
            work.unconverted = false;
            source.convert(work.bits);
        }
        work.width = source.width();
        work.height = source.height();
        // To the nearest: a frame's time in seconds times 1000 may come out
        // a hair under its millisecond. A stamp a little behind the first
        // counts as 0.
        work.timeMs = static_cast<std::uint32_t>(std::llround(std::max(0.0, ms)));
        bool announce = false;
        {
            // A picture replacing one not yet taken was announced already.
            std::lock_guard<std::mutex> g(s.frameLock);
            std::swap(work, s.ready);
            announce = !s.hasReady;
            s.hasReady = true;
        }
        s.handedOn.fetch_add(1);
        std::lock_guard<std::mutex> g(s.lock);
        const SteadyClock::time_point now = SteadyClock::now();
        if (s.stallReported && !s.quit.load()) {
            s.stallReported = false;
            s.report("pictures again after " + secondsText(now - s.shownSince), Severity::Good);
            PublishState(s.index, CameraState::Live);
            s.wake.notify_all();  // the watchdog looks for the next stall
        }
        s.shownSince = now;
        if (announce && !s.quit.load() && s.frameReady) s.frameReady();
    }

    source.suspend();
    lock.lock();
    if (!failure.empty() && !s.quit.load()) s.markLost(failure + "; preview stopped");
}

// The reader: opens the source when asked, then reads whenever streaming is
// wanted, until the driver goes. Owns the source; it is closed here.
void readerRun(std::shared_ptr<Shared> sp) {
    Shared& s = *sp;
    // Counted in by the driver's constructor, out when all is done here.
    struct CountedOut {
        ~CountedOut() { g_readers.fetch_sub(1); }
    } counted;
    std::unique_ptr<FrameSource> source;
    std::unique_lock<std::mutex> lock(s.lock);
    s.wake.wait(lock, [&] { return s.quit.load() || s.openWanted; });
    if (!s.quit.load()) {
        // The libraries first, off the clock: a slow disk is no stalled
        // camera.
        lock.unlock();
        std::string error;
        const bool loaded = FrameSource::load(s.setting, &error);
        lock.lock();
        if (loaded && !s.quit.load()) {
            s.phase.store(Phase::Opening);
            s.openSince = SteadyClock::now();
            s.wake.notify_all();
            lock.unlock();
            source = FrameSource::open(
                s.setting, [sp] { return sp->stopWaiting(); }, &error);
            lock.lock();
        }
        if (s.quit.load() || s.lost.load()) {
            // Gone, or given up by the watchdog, which has said so.
        } else if (!source) {
            // A library that cannot be had says what to install itself.
            if (loaded)
                s.markLost("cannot open: " + error, Cure(s.index, s.setting, error));
            else
                s.markLost(error);
        } else {
            s.scales = source->scalesUpTo();
            s.own = source->ownSize();
            s.width = source->width();
            s.height = source->height();
            applyAsk(s, *source, lock);
            // Told opened once a size asked before has been tried: whoever
            // sees it open reads the size it delivers.
            s.opened = true;
            s.phase.store(Phase::Resting);
            s.wake.notify_all();
            // Nobody reads until streaming starts; a device is released
            // meanwhile (a camera wanted already is read on at once).
            if (!s.want.load()) {
                lock.unlock();
                source->suspend();
                lock.lock();
            }
            for (;;) {
                s.wake.wait(lock, [&] { return s.quit.load() || s.want.load() || s.askPending; });
                if (s.quit.load() || s.lost.load()) break;
                if (!s.want.load()) {
                    applyAsk(s, *source, lock);
                    continue;
                }
                s.shownSince = SteadyClock::now();
                s.phase.store(Phase::Reading);
                s.wake.notify_all();
                streamOnce(s, *source, lock);
                s.phase.store(Phase::Resting);
                s.wake.notify_all();
            }
        }
    }
    s.phase.store(Phase::Done);
    lock.unlock();
    source.reset();
    lock.lock();
    s.readerDone = true;
    s.wake.notify_all();
}

// The watchdog: tells an open that gives no picture in time (and gives it
// up), and a read that gives none for as long (once, until pictures come
// again). It only waits and looks; it never touches the source.
void watchdogRun(std::shared_ptr<Shared> sp) {
    Shared& s = *sp;
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;) {
        if (s.quit.load() || s.readerDone || s.lost.load()) return;
        const SteadyClock::time_point now = SteadyClock::now();
        const Phase phase = s.phase.load();
        if (phase == Phase::Opening) {
            const auto deadline = s.openSince + CaptureDriver::kStallLimit;
            if (now >= deadline) {
                s.markLost("stalled while opening: no picture within " + limitText() + "; no preview",
                           Cure(s.index, s.setting, "stalled"));
                return;
            }
            s.wake.wait_until(lock, deadline);
        } else if (phase == Phase::Reading && !s.stallReported) {
            // Counted from the last picture handed on, whatever the reader
            // does meanwhile: reading pictures it thins away, or waiting for
            // one stamped far ahead, shows the operator nothing new either.
            // A consumer that asked for few pictures is given their interval.
            const auto limit =
                s.shownSince + CaptureDriver::kStallLimit + std::chrono::milliseconds(s.minIntervalMs.load());
            if (now >= limit) {
                s.stallReported = true;
                s.report("stalled: no picture for " + limitText() + "; the last one stays", Severity::Warning);
                PublishState(s.index, CameraState::Stalled, "no picture for " + limitText());
                continue;
            }
            s.wake.wait_until(lock, limit);
        } else {
            s.wake.wait(lock);
        }
    }
}

}  // namespace

std::unique_ptr<CaptureDriver> CaptureDriver::connect(int index) {
    return connect(index, DriverSetting::forDriver(index));
}

std::unique_ptr<CaptureDriver> CaptureDriver::connect(int index, const DriverSetting& setting) {
    std::string error;
    if (!FrameSource::check(setting, &error)) {
        if (error.empty()) {
            Publish(index, setting, CameraState::None);
        } else {
            Publish(index, setting, CameraState::Refused, error);
            Tell(Part::camera(index), Severity::Error,
                 "camera " + std::to_string(index) + " (" + setting.text + "): cannot open: " + error,
                 Cure(index, setting, error));
        }
        return nullptr;
    }
    Publish(index, setting, CameraState::Connecting);
    try {
        return std::unique_ptr<CaptureDriver>(new CaptureDriver(index, setting));
    } catch (const std::system_error& e) {
        const Shortage s = ThreadShortage(e);
        const std::string why = s ? s.words : std::string("cannot start its threads: ") + e.what();
        PublishState(index, CameraState::Refused, why);
        Tell(Part::camera(index), Severity::Error,
             "camera " + std::to_string(index) + " (" + setting.text + "): cannot open: " + why, s.cure);
        return nullptr;
    }
}

CaptureDriver::CaptureDriver(int index, const DriverSetting& setting) : m_index(index), m(std::make_shared<Shared>()) {
    m->index = index;
    m->setting = setting;
    g_readers.fetch_add(1);
    try {
        m_reader = std::thread(readerRun, m);
    } catch (...) {
        g_readers.fetch_sub(1);
        throw;
    }
    try {
        m_watchdog = std::thread(watchdogRun, m);
    } catch (...) {
        // The reader has not been asked to open anything: it ends at once.
        {
            std::lock_guard<std::mutex> g(m->lock);
            m->quit.store(true);
            m->wake.notify_all();
        }
        m_reader.join();
        throw;
    }
}

CaptureDriver::~CaptureDriver() {
    std::unique_lock<std::mutex> lock(m->lock);
    m->quit.store(true);
    m->frameReady = nullptr;
    m->lostNotify = nullptr;
    m->wake.notify_all();
    lock.unlock();
    m_watchdog.join();
    lock.lock();
    const bool done = m->wake.wait_for(lock, kStopWait, [this] { return m->readerDone; });
    lock.unlock();
    // A reader inside a call no stop reaches ends it on its own; it holds the
    // shared state, and with quit set it hands on and tells nothing.
    if (done)
        m_reader.join();
    else
        m_reader.detach();
}

int CaptureDriver::readersRunning() { return g_readers.load(); }

void CaptureDriver::open() {
    std::lock_guard<std::mutex> g(m->lock);
    if (m->openWanted) return;
    m->openWanted = true;
    m->wake.notify_all();
}

bool CaptureDriver::opened() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->opened;
}

int CaptureDriver::width() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->width;
}

int CaptureDriver::height() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->height;
}

bool CaptureDriver::setSize(int width, int height, int wholeSteps) {
    if (width <= 0 || height <= 0 || wholeSteps < 1) return false;
    std::lock_guard<std::mutex> g(m->lock);
    bool asked = true;
    if (m->opened && m->scales.width > 0) {
        const FrameSource::Size d = FrameSource::deliveredSize(m->own, {width, height}, wholeSteps);
        if (d.width > m->scales.width || d.height > m->scales.height) return false;
        // The next picture comes at this size.
        asked = d.width == width && d.height == height;
        m->width = width = d.width;
        m->height = height = d.height;
        wholeSteps = 1;
    }
    m->askWidth = width;
    m->askHeight = height;
    m->askSteps = wholeSteps;
    m->askPending = true;
    m->wake.notify_all();
    return asked;
}

void CaptureDriver::setMinInterval(unsigned ms) { m->minIntervalMs.store(ms); }

void CaptureDriver::setNotify(Notify frameReady, Notify lost) {
    std::lock_guard<std::mutex> g(m->lock);
    m->frameReady = std::move(frameReady);
    m->lostNotify = std::move(lost);
}

bool CaptureDriver::startStreaming() {
    std::lock_guard<std::mutex> g(m->lock);
    // Read under the lock the loss is marked under: a start that races the
    // end of the stream must not restart a lost driver.
    if (m->lost.load()) return false;
    m->openWanted = true;
    if (!m->want.load()) {
        m->want.store(true);
        m->wake.notify_all();
    }
    return true;
}

void CaptureDriver::stopStreaming() {
    std::lock_guard<std::mutex> g(m->lock);
    m->want.store(false);
    m->wake.notify_all();
}

bool CaptureDriver::streaming() const { return m->want.load(); }

bool CaptureDriver::lost() const { return m->lost.load(); }

bool CaptureDriver::reading() const { return m->phase.load() == Shared::Phase::Reading; }

std::uint64_t CaptureDriver::handedOn() const { return m->handedOn.load(); }

bool CaptureDriver::takeNewest(CapturedFrame& out) {
    // Taken and cleared at once: the picture handed on next is announced
    // anew, and no announcement is left over for one taken already.
    std::lock_guard<std::mutex> g(m->frameLock);
    if (!m->hasReady) return false;
    std::swap(out, m->ready);
    m->hasReady = false;
    // A picture that came unconverted brings no byte buffer: the consumer
    // keeps its own (the one the slot now holds), emptied, for makeBits.
    if (out.unconverted) std::swap(out.bits, m->ready.bits);
    m->ready.picture.reset();  // the consumer's last one: its frame goes back to the source
    return true;
}

const std::vector<std::uint8_t>& CapturedFrame::makeBits() {
    if (!unconverted) return bits;
    unconverted = false;
    // Sized once: a buffer kept from the last picture is written over, not
    // cleared first.
    bits.resize(DibImageBytes24(width, height));
    if (!picture || width <= 0 || height <= 0 || !picture->toDib24(bits.data())) bits.clear();
    return bits;
}

}  // namespace plat
