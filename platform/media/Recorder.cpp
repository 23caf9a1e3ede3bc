// Implements the Recorder of Media.h: the one-picture slot the UI thread
// fills, the worker that empties it into the encoder and the Matroska
// writer, and the recording's state on the status board. Does not: queue
// pictures, record sound, or go on into a second file.
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "platform/media/Media.h"
#include "platform/media/MatroskaWriter.h"
#include "platform/status/DeviceStatus.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {
// How often the worker looks at the camera's state while no picture comes.
constexpr auto kLookPeriod = std::chrono::milliseconds(100);

struct Frame {
    std::vector<std::uint8_t> bits;
    int width = 0;
    int height = 0;
    std::uint32_t timeMs = 0;
};

std::string SecondsText(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ms) / 1000.0);
    return text;
}
}  // namespace

struct Recorder::Shared {
    mutable std::mutex lock;
    std::condition_variable wake;
    bool running = false;  // from start until the worker is done
    bool stopWanted = false;
    Frame waiting;
    bool hasWaiting = false;
    RecordingFigures figures;
    std::string path;
    bool failed = false;
    PictureEncoder* encoder = nullptr;

    void run();
    // Ends the recording: one line, the board, the notice.
    void end(const std::string& name, const std::string& why, bool failure, std::uint64_t frames,
             std::int64_t spanMs);
};

void Recorder::Shared::end(const std::string& name, const std::string& why, bool failure, std::uint64_t frames,
                           std::int64_t spanMs) {
    std::uint64_t dropped;
    std::uint32_t firstMs;
    {
        std::lock_guard<std::mutex> g(lock);
        dropped = figures.dropped;
        firstMs = figures.firstMs;
        failed = failure;
    }
    // Where the recording starts on the camera's clock, for matching it
    // against the source.
    const std::string counts = std::to_string(frames) + " frames, " + SecondsText(spanMs) + ", " +
                               std::to_string(dropped) + " dropped; the first at " + std::to_string(firstMs) +
                               " ms of the camera's clock";
    DeviceStatus::instance().setRecording({});
    Message m;
    m.part = Part::recorder();
    // What was asked for and did not come about is a warning at least.
    m.severity = failure ? Severity::Error : why.empty() ? Severity::Good : Severity::Warning;
    if (why.empty()) {
        m.text = "recording saved: " + path + " (" + counts + ")";
        m.notice = Word::RecordingSaved;
        m.detail = name;
    } else if (frames > 0) {
        m.text = "recording stopped: " + why + "; " + path + " keeps what was recorded before (" + counts + ")";
        m.notice = Word::RecordingStopped;
        m.detail = why;
    } else {
        m.text = "nothing recorded: " + why;
        m.notice = Word::NothingRecorded;
        m.detail = why;
    }
    Tell(m);
}

void Recorder::Shared::run() {
    NewMediaFile file = CreateMediaFile(MediaKind::Videos, ".mkv", true);
    {
        std::lock_guard<std::mutex> g(lock);
        path = file.path;
    }
    if (file.fd < 0) {
        end(file.name, file.why, true, 0, 0);
        return;
    }
    DeviceStatus::instance().setRecording({true, 0, 0});

    MatroskaWriter writer;
    Frame work;
    bool begun = false;
    int width = 0, height = 0;
    std::uint32_t firstMs = 0;
    std::string why;
    bool failure = false;
    std::uint32_t shownSeconds = 0;
    std::uint64_t shownDropped = 0;

    for (;;) {
        {
            std::unique_lock<std::mutex> g(lock);
            wake.wait_for(g, kLookPeriod, [&] { return stopWanted || hasWaiting; });
            if (stopWanted) break;
            if (hasWaiting) {
                std::swap(work, waiting);
                hasWaiting = false;
            }
        }
        if (work.bits.empty()) {
            // Nothing came: is there still a camera to wait for?
            const CameraState c = DeviceStatus::instance().snapshot().camera.state;
            if (c == CameraState::Ended || c == CameraState::Refused || c == CameraState::None) {
                why = begun ? "the camera ended" : "no picture from the camera";
                break;
            }
            continue;
        }
        if (!begun) {
            width = work.width;
            height = work.height;
            firstMs = work.timeMs;
            if (!encoder->beginEncoding(width, height, &why) || !writer.open(file.fd, width, height, &why)) {
                failure = true;
                break;
            }
            file.fd = -1;  // the writer's now
            begun = true;
            std::lock_guard<std::mutex> g(lock);
            figures.firstMs = firstMs;
        } else if (work.width != width || work.height != height) {
            why = "the picture size changed";
            break;
        }
        EncodedPicture picture;
        if (!encoder->encodePicture(work.bits.data(), width, height, &picture, &why)) {
            failure = true;
            break;
        }
        const std::int64_t ms = static_cast<std::int64_t>(work.timeMs) - static_cast<std::int64_t>(firstMs);
        if (!writer.write(picture.data, picture.size, picture.key, ms, &why)) {
            why = "cannot write " + file.name + ": " + why;
            failure = true;
            break;
        }
        work.bits.clear();
        std::uint64_t dropped;
        {
            std::lock_guard<std::mutex> g(lock);
            figures.frames = writer.written();
            figures.spanMs = static_cast<std::uint32_t>(writer.endMs());
            dropped = figures.dropped;
        }
        const auto seconds = static_cast<std::uint32_t>(ms / 1000);
        if (seconds != shownSeconds || dropped != shownDropped) {
            shownSeconds = seconds;
            shownDropped = dropped;
            DeviceStatus::instance().setRecording({true, seconds, dropped});
        }
    }

    if (begun) {
        std::string finishWhy;
        // After a failed write this only closes the file: what reached
        // the disk before stays readable.
        if (!writer.finish(&finishWhy) && why.empty()) {
            why = "cannot write " + file.name + ": " + finishWhy;
            failure = true;
        }
        encoder->endEncoding();
    } else if (file.fd >= 0) {
        ::close(file.fd);
    }
    {
        std::lock_guard<std::mutex> g(lock);
        figures.frames = writer.written();
        figures.spanMs = static_cast<std::uint32_t>(writer.endMs());
    }
    // An empty file is no recording.
    if (writer.written() == 0) RemoveMediaFile(file.path);
    end(file.name, why, failure, writer.written(), writer.endMs());
}

Recorder::Recorder() : m(std::make_shared<Shared>()) {}

Recorder::~Recorder() { finish(); }

void Recorder::finish() {
    stop();
    if (m_worker.joinable()) m_worker.join();
}

bool Recorder::start(PictureEncoder* encoder) {
    if (recording() || !encoder) return false;
    if (m_worker.joinable()) m_worker.join();  // finished: recording() said so
    {
        std::lock_guard<std::mutex> g(m->lock);
        m->running = true;
        m->stopWanted = false;
        m->hasWaiting = false;
        m->waiting.bits.clear();
        m->figures = RecordingFigures{};
        m->path.clear();
        m->failed = false;
        m->encoder = encoder;
    }
    std::shared_ptr<Shared> shared = m;
    try {
        m_worker = std::thread([shared] {
            shared->run();
            std::lock_guard<std::mutex> g(shared->lock);
            shared->running = false;
            shared->wake.notify_all();
        });
    } catch (const std::system_error& e) {
        {
            std::lock_guard<std::mutex> g(m->lock);
            m->running = false;
        }
        const Shortage s = ThreadShortage(e);
        m->end({}, s ? s.words + " — " + s.cure : std::string("cannot start the recorder: ") + e.what(), true, 0, 0);
        return false;
    }
    return true;
}

void Recorder::offer(const std::uint8_t* bits, std::size_t length, int width, int height, std::uint32_t timeMs) {
    if (!bits || length == 0) return;
    std::lock_guard<std::mutex> g(m->lock);
    if (!m->running || m->stopWanted) return;
    if (m->hasWaiting) ++m->figures.dropped;
    // assign keeps the buffer's capacity: after the first pictures nothing
    // is allocated here.
    m->waiting.bits.assign(bits, bits + length);
    m->waiting.width = width;
    m->waiting.height = height;
    m->waiting.timeMs = timeMs;
    m->hasWaiting = true;
    m->wake.notify_all();
}

void Recorder::stop() {
    std::lock_guard<std::mutex> g(m->lock);
    if (!m->running) return;
    m->stopWanted = true;
    m->wake.notify_all();
}

bool Recorder::recording() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->running;
}

bool Recorder::waitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(m->lock);
    return m->wake.wait_for(g, timeout, [&] { return !m->running; });
}

std::string Recorder::path() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->path;
}

RecordingFigures Recorder::figures() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->figures;
}

bool Recorder::failed() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->failed;
}

}  // namespace plat
