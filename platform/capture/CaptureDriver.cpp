// Implements CaptureDriver: one reader thread per connected driver over an
// FrameSource, the newest-picture slot and the one-line reports. Does not:
// queue pictures, retry a lost source, or read audio.
#include "platform/capture/CaptureDriver.h"

#include <chrono>
#include <cstdio>

#include "platform/capture/FrameSource.h"

namespace plat {

namespace {
using SteadyClock = std::chrono::steady_clock;
}

std::unique_ptr<CaptureDriver> CaptureDriver::connect(int index) {
    return connect(index, DriverSetting::forDriver(index));
}

std::unique_ptr<CaptureDriver> CaptureDriver::connect(int index, const DriverSetting& setting) {
    if (setting.kind == DriverSetting::Kind::None) return nullptr;
    std::string error;
    std::unique_ptr<FrameSource> source = FrameSource::open(setting, &error);
    if (!source) {
        std::fprintf(stderr, "pelmora: capture driver %d (%s): %s\n", index, setting.text.c_str(), error.c_str());
        return nullptr;
    }
    // Nobody reads until streaming starts; a device is released meanwhile.
    source->suspend();
    return std::unique_ptr<CaptureDriver>(new CaptureDriver(index, setting, std::move(source)));
}

CaptureDriver::CaptureDriver(int index, DriverSetting setting, std::unique_ptr<FrameSource> source)
    : m_index(index), m_setting(std::move(setting)), m_source(std::move(source)) {
    m_width = m_source->width();
    m_height = m_source->height();
    m_source->setStopPredicate([this] {
        std::lock_guard<std::mutex> g(m_lock);
        return !m_want || m_quit;
    });
    m_thread = std::thread([this] { run(); });
}

CaptureDriver::~CaptureDriver() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CaptureDriver::report(const std::string& reason) const {
    std::fprintf(stderr, "pelmora: capture driver %d (%s): %s; preview stopped\n", m_index, m_setting.text.c_str(),
                 reason.c_str());
}

bool CaptureDriver::setSize(int width, int height) {
    std::unique_lock<std::mutex> lock(m_lock);
    bool wanted = m_want;
    m_want = false;
    m_wake.notify_all();
    m_rested.wait(lock, [this] { return !m_active; });
    bool ok = m_source->resize(width, height);
    m_width = m_source->width();
    m_height = m_source->height();
    m_want = wanted && !m_lost.load();
    m_wake.notify_all();
    return ok;
}

void CaptureDriver::setNotify(Notify frameReady, Notify lost) {
    std::lock_guard<std::mutex> g(m_lock);
    m_frameReady = std::move(frameReady);
    m_lostNotify = std::move(lost);
}

bool CaptureDriver::startStreaming() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Read under the lock the reader marks the loss under: a start that
        // races the end of the stream must not restart a lost driver (which
        // would reopen the source and report the end a second time).
        if (m_lost.load()) return false;
        if (m_want) return true;
        m_want = true;
    }
    m_wake.notify_all();
    return true;
}

void CaptureDriver::stopStreaming() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_want = false;
    }
    m_wake.notify_all();
}

bool CaptureDriver::streaming() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_want;
}

bool CaptureDriver::reading() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_active;
}

bool CaptureDriver::takeNewest(CapturedFrame& out) {
    // Cleared first: a picture handed on after this point posts anew.
    m_notified.store(false);
    std::lock_guard<std::mutex> g(m_frameLock);
    if (!m_hasReady) return false;
    std::swap(out, m_ready);
    m_hasReady = false;
    return true;
}

void CaptureDriver::run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_want; });
        if (m_quit) return;
        m_active = true;
        streamOnce(lock);
        m_active = false;
        m_rested.notify_all();
    }
}

// Reads while streaming is wanted. Entered and left with the lock held; the
// source is used with it released.
void CaptureDriver::streamOnce(std::unique_lock<std::mutex>& lock) {
    Notify frameReady = m_frameReady;
    Notify lostNotify = m_lostNotify;
    auto stillWanted = [this] { return m_want && !m_quit; };
    lock.unlock();

    std::string error;
    std::string failure;
    if (!m_source->resume(&error)) failure = "cannot reopen: " + error;

    const bool paced = m_source->synthetic();
    SteadyClock::time_point start = SteadyClock::now();
    double lastHandedMs = -1;
    CapturedFrame work;
    while (failure.empty()) {
        double seconds = 0;
        FrameSource::Read r = m_source->next(&seconds, &error);
        if (r == FrameSource::Read::Stopped) break;
        if (r == FrameSource::Read::End) {
            failure = "end of stream";
            break;
        }
        if (r == FrameSource::Read::Error) {
            failure = "read failed: " + error;
            break;
        }
        auto due = start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
        lock.lock();
        if (paced) {
            // A reader that fell far behind (a stopped debugger, a loaded
            // machine) starts a new schedule instead of racing to catch up.
            if (SteadyClock::now() - due > std::chrono::seconds(1)) {
                start = SteadyClock::now() - (due - start);
                due = SteadyClock::now();
            }
            m_wake.wait_until(lock, due, [&] { return !stillWanted(); });
        }
        bool go = stillWanted();
        lock.unlock();
        if (!go) break;

        double ms = seconds * 1000.0;
        unsigned interval = m_minIntervalMs.load();
        // Three quarters of the interval: a source whose rate matches the
        // interval passes every picture despite jitter in its timestamps.
        if (lastHandedMs >= 0 && interval > 0 && ms - lastHandedMs < interval * 0.75) continue;
        lastHandedMs = ms;

        m_source->convert(work.bits);
        work.width = m_source->width();
        work.height = m_source->height();
        work.timeMs = static_cast<std::uint32_t>(ms);
        {
            std::lock_guard<std::mutex> g(m_frameLock);
            std::swap(work, m_ready);
            m_hasReady = true;
        }
        m_handedOn.fetch_add(1);
        if (!m_notified.exchange(true) && frameReady) frameReady();
    }

    m_source->suspend();
    lock.lock();
    if (!failure.empty()) {
        report(failure);
        m_lost.store(true);
        m_want = false;
        if (lostNotify) lostNotify();
    }
}

}  // namespace plat
