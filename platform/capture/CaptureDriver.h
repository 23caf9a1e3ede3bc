// Capture driver n: a FrameSource opened, read and closed on a thread of its
// own (the reader), which hands the newest converted picture to the
// consumer. A picture not yet taken when the next one is ready is replaced,
// never queued: the consumer always gets the latest and the reader never
// waits for it.
//
// Nothing the consumer calls waits for the source. connect() makes only the
// quick checks of the setting; the reader opens the source (loading FFmpeg
// for the FFmpeg sources) once asked to, by open() or startStreaming(). A
// watchdog thread keeps the time: an open that has given no picture within
// kStallLimit (counted from when the libraries are loaded: a slow disk is no
// stalled camera) gives up (one line, the driver is lost), a source that hands
// on no picture for kStallLimit while streaming (beyond the minimum interval)
// is reported once as stalled (and once more when pictures come again),
// whether its reader waits or reads pictures that are not handed on.
// Destruction waits at most kStopWait for the reader; a reader held inside a
// call that nothing can end (a filter graph waiting on a stream) is left to
// finish it on its own and then ends quietly, touching nothing of the
// driver's consumer.
//
// Threads: connect, the setters, open/start/stop and takeNewest run on the
// consumer's (UI) thread. The reader and the watchdog call the Notify
// functions; they must only post (PostMessageA) and return, and are never
// called once destruction has begun.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/GdiTypes.h"
#include "platform/capture/DriverSetting.h"
#include "platform/capture/SourcePicture.h"

namespace plat {

// One delivered picture. Its bytes are 24-bit bottom-up RGB, rows padded to
// 4 bytes. A source that hands its pictures on unconverted sets `picture`
// and `unconverted`, and makeBits() converts when the bytes are asked for
// (a window that only shows the picture draws it straight from there);
// until then `bits` holds nothing of it (but keeps its memory for it).
struct CapturedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;
    std::uint32_t timeMs = 0;  // from the start of streaming
    std::shared_ptr<const SourcePicture> picture;
    bool unconverted = false;

    // The bytes, made from `picture` the first time; empty when the picture
    // could not be converted.
    const std::vector<std::uint8_t>& makeBits();
};

class CaptureDriver {
public:
    // How long an open may go without its first picture, and a streaming
    // source without its next one, before it is told.
    static constexpr std::chrono::seconds kStallLimit{5};
    // The longest destruction waits for the reader.
    static constexpr std::chrono::milliseconds kStopWait{50};

    // Driver index (0..9) as its device setting says. Null when the setting
    // is "none" or fails the quick checks (FrameSource::check); then one line
    // "pelmora: camera <n> (<setting>): cannot open: <reason> — <cure>" has
    // gone to standard error (none for "none", which is no fault). A source that
    // fails to open later says so in the same form, and the driver is lost.
    static std::unique_ptr<CaptureDriver> connect(int index);
    static std::unique_ptr<CaptureDriver> connect(int index, const DriverSetting& setting);
    ~CaptureDriver();
    CaptureDriver(const CaptureDriver&) = delete;
    CaptureDriver& operator=(const CaptureDriver&) = delete;

    int index() const { return m_index; }
    // Open the source now, on the reader; once (later calls change nothing).
    void open();
    // The source has opened and delivered its first picture: the sizes
    // below are the source's.
    bool opened() const;
    // The delivered picture's width, height, row size and whole size: 0 x 0
    // until the source has opened (then the size asked, if any, where it
    // could be had).
    int width() const;
    int height() const;
    int stride() const { return DibStride24(width()); }
    std::size_t imageSize() const { return DibImageBytes24(width(), height()); }
    // Deliver another size. A source that scales (a filter graph, a
    // network camera, the simulated camera) answers at once: true up to the
    // largest it takes (FrameSource::scalesUpTo), false (size unchanged)
    // beyond. A source still opening, or one that must be asked (a device,
    // reopened on the reader), answers true and is asked; the FFmpeg sources
    // fit a picture of another size into the one asked. A consumer that
    // enlarges pictures by whole steps up to `wholeSteps` (a window on a
    // screen at that scale) gets a picture such a step makes the size asked
    // exactly at its own size instead (FrameSource::deliveredSize): false
    // then from a source that scales, and width()/height() tell it.
    bool setSize(int width, int height, int wholeSteps = 1);
    // Hand on at most one picture per interval (0: every picture).
    void setMinInterval(unsigned ms);

    // frameReady: a picture waits in takeNewest (called once per waiting
    // picture, not again until it is taken). lost: the source failed to open
    // or ended or failed while streaming; streaming has stopped for good, the
    // reason went to standard error as one line.
    using Notify = std::function<void()>;
    void setNotify(Notify frameReady, Notify lost);

    // Streaming on (opening the source first if need be): the reader reads,
    // paces a synthetic source to its frame rate and hands pictures on.
    // Answers false when the driver was lost. Calling it again while on
    // changes nothing.
    bool startStreaming();
    // Streaming off: the reader finishes or gives up its current read and
    // rests; a device is closed. Returns without waiting for the reader.
    void stopStreaming();
    bool streaming() const;
    bool lost() const;
    // The reader is reading the source (false while it opens, and once it
    // rests after a stop).
    bool reading() const;
    // Pictures handed on since connection (taken or replaced).
    std::uint64_t handedOn() const;

    // Moves the waiting picture into out (its old buffer is reused by the
    // reader; a consumer that keeps its byte buffer moves it out first).
    // false when none waits.
    bool takeNewest(CapturedFrame& out);

    // Reader threads running in the process, those left by destroyed
    // drivers to end a call on their own included.
    static int readersRunning();

    struct Shared;

private:
    CaptureDriver(int index, const DriverSetting& setting);

    int m_index;
    std::shared_ptr<Shared> m;  // with the reader and the watchdog
    std::thread m_reader;
    std::thread m_watchdog;
};

}  // namespace plat
