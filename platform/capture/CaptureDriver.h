// Capture driver n: a FrameSource read on a thread of its own, which hands
// the newest converted picture to the consumer. A picture not yet taken when
// the next one is ready is replaced, never queued: the consumer always gets
// the latest and the driver never waits for it.
//
// Threads: connect, the setters, start/stop and takeNewest run on the
// consumer's (UI) thread. The reader thread calls the Notify functions; they
// must only post (PostMessageA) and return. Ownership: the driver owns its
// source and its thread; destruction stops and joins the thread, after which
// no Notify is called.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/DriverSetting.h"

namespace plat {

class FrameSource;

// One delivered picture: 24-bit bottom-up RGB, rows padded to 4 bytes.
struct CapturedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;
    std::uint32_t timeMs = 0;  // from the start of streaming
};

class CaptureDriver {
public:
    // Opens and probes driver index (0..9) as its device setting says. Null
    // when the setting is "none" or the source is missing or unusable; then
    // one line "pelmora: capture driver <n> (<setting>): <reason>" has gone to
    // standard error (none for "none", which is no fault).
    static std::unique_ptr<CaptureDriver> connect(int index);
    static std::unique_ptr<CaptureDriver> connect(int index, const DriverSetting& setting);
    ~CaptureDriver();
    CaptureDriver(const CaptureDriver&) = delete;
    CaptureDriver& operator=(const CaptureDriver&) = delete;

    int index() const { return m_index; }
    // The delivered picture's width, height, row size and whole size.
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return (m_width * 3 + 3) & ~3; }
    std::size_t imageSize() const { return static_cast<std::size_t>(stride()) * static_cast<std::size_t>(m_height); }
    // Deliver another size (see FrameSource::resize). Waits for the reader
    // to finish its current picture when streaming. false: size unchanged.
    bool setSize(int width, int height);
    // Hand on at most one picture per interval (0: every picture).
    void setMinInterval(unsigned ms) { m_minIntervalMs = ms; }

    // frameReady: a picture waits in takeNewest (called once per waiting
    // picture, not again until it is taken). lost: the source ended or failed
    // while streaming; streaming has stopped for good, the reason went to
    // standard error as one line.
    using Notify = std::function<void()>;
    void setNotify(Notify frameReady, Notify lost);

    // Streaming on: the reader reads, paces a synthetic source to its frame
    // rate and hands pictures on. Answers false when the driver was lost.
    // Calling it again while on changes nothing.
    bool startStreaming();
    // Streaming off: the reader finishes its current read and rests; a device
    // is closed. Returns without waiting for the reader.
    void stopStreaming();
    bool streaming() const;
    bool lost() const { return m_lost.load(); }
    // The reader is using the source (false once it rests after a stop).
    bool reading() const;
    // Pictures handed on since connection (taken or replaced).
    std::uint64_t handedOn() const { return m_handedOn.load(); }

    // Moves the waiting picture into out (its old buffer is reused by the
    // driver). false when none waits.
    bool takeNewest(CapturedFrame& out);

private:
    CaptureDriver(int index, DriverSetting setting, std::unique_ptr<FrameSource> source);
    void run();
    void streamOnce(std::unique_lock<std::mutex>& lock);
    void report(const std::string& reason) const;

    int m_index;
    DriverSetting m_setting;
    std::unique_ptr<FrameSource> m_source;  // reader thread while active, else consumer
    int m_width = 0;
    int m_height = 0;
    std::atomic<unsigned> m_minIntervalMs{0};

    mutable std::mutex m_lock;
    std::condition_variable m_wake;   // reader: want/quit changed
    std::condition_variable m_rested; // consumer: reader stopped using the source
    bool m_want = false;
    bool m_quit = false;
    bool m_active = false;  // the reader is using the source
    std::atomic<bool> m_lost{false};
    Notify m_frameReady;
    Notify m_lostNotify;

    std::mutex m_frameLock;
    CapturedFrame m_ready;
    bool m_hasReady = false;
    std::atomic<bool> m_notified{false};
    std::atomic<std::uint64_t> m_handedOn{0};

    std::thread m_thread;
};

}  // namespace plat
