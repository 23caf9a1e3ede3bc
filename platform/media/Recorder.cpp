// Implements the Recorder of Recorder.h: the one-picture slot the UI thread
// fills with the capture's shared picture, the worker that empties it into
// the encoder and the Matroska writer, the recording's file (its one
// descriptor, and whether its name still leads to it), and the recording's
// state on the status board. Does not: queue pictures, record sound, or go
// on into a second file.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/media/MatroskaWriter.h"
#include "platform/media/MediaFiles.h"
#include "platform/media/Recorder.h"
#include "platform/status/DeviceStatus.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {
using Clock = std::chrono::steady_clock;

struct Frame {
    std::shared_ptr<const SourcePicture> picture;
    std::uint32_t timeMs = 0;
    Clock::time_point arrived{};
};

std::string SecondsText(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string WaitedText(Clock::duration waited) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(waited).count());
    return text;
}

// The recording's file: its descriptor, closed once and only here, and the
// file it was made as, to tell whether its name still leads to it.
class RecordingFile {
public:
    explicit RecordingFile(const NewMediaFile& file) : m_fd(file.fd), m_path(file.path) {
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) {
            m_device = st.st_dev;
            m_inode = st.st_ino;
        }
    }
    ~RecordingFile() { close(); }
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    int fd() const { return m_fd; }
    // Empty while the name leads to the file; otherwise what became of it.
    std::string whereabouts() const {
        struct stat now {};
        if (::fstat(m_fd, &now) == 0 && now.st_nlink == 0) return m_path + " was deleted while recording";
        struct stat named {};
        if (::stat(m_path.c_str(), &named) == 0 && named.st_dev == m_device && named.st_ino == m_inode) return {};
        char to[PATH_MAX];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(m_fd)).c_str(), to, sizeof to - 1);
        if (n <= 0) return m_path + " was moved away while recording";
        return m_path + " was moved to " + std::string(to, static_cast<std::size_t>(n)) + " while recording";
    }
    // The OS's words when the close failed, else empty.
    std::string close() {
        if (m_fd < 0) return {};
        const int r = ::close(m_fd);
        m_fd = -1;
        return r == 0 ? std::string() : std::strerror(errno);
    }

private:
    int m_fd;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// How a recording ended, for its one line.
struct Ending {
    std::string why;  // empty when it was stopped and all is well
    bool failure = false;
    std::string gone;    // what became of a file whose name leads elsewhere
    std::string stored;  // the stored pictures' size and why, when not the camera's
    std::uint64_t frames = 0;
    std::int64_t spanMs = 0;
};
}  // namespace


struct Recorder::Shared {
    mutable std::mutex lock;
    std::condition_variable wake;
    bool running = false;  // from start until the worker is done
    bool stopWanted = false;
    bool cameraEnded = false;
    Frame waiting;
    bool hasWaiting = false;
    RecordingFigures figures;
    std::string path;
    bool failed = false;
    // Not owned. The worker calls it without the lock, so it must stay alive until the worker is
    // done.
    PictureEncoder* encoder = nullptr;

    void run();
    // Ends the recording: one line, the board, the notice.
    void end(const std::string& name, const Ending& e);
};

void Recorder::Shared::end(const std::string& name, const Ending& e) {
    std::uint64_t dropped;
    std::uint32_t firstMs;
    {
        std::lock_guard<std::mutex> g(lock);
        dropped = figures.dropped;
        firstMs = figures.firstMs;
        failed = e.failure;
    }
    // Where the recording starts on the camera's clock, for matching it
    // against the source.
    const std::string counts = std::to_string(e.frames) + " frames, " + SecondsText(e.spanMs) + ", " +
                               std::to_string(dropped) + " dropped; the first at " + std::to_string(firstMs) +
                               " ms of the camera's clock" + (e.stored.empty() ? "" : "; " + e.stored);
    DeviceStatus::instance().setRecording({});
    Message m;
    m.part = Part::recorder();
    // What was asked for and did not come about is a warning at least.
    m.severity = e.failure ? Severity::Error : e.why.empty() ? Severity::Good : Severity::Warning;
    if (e.frames == 0) {
        m.text = "nothing recorded: " + e.why;
        m.notice = Word::NothingRecorded;
        m.detail = e.why;
    } else if (!e.gone.empty()) {
        m.severity = Severity::Error;
        m.text = "recording not saved: " + e.gone + " (" + counts + ")";
        m.notice = Word::RecordingNotSaved;
        m.detail = e.gone;
    } else if (e.why.empty()) {
        m.text = "recording saved: " + path + " (" + counts + ")";
        m.notice = Word::RecordingSaved;
        m.detail = name;
    } else {
        m.text = "recording stopped: " + e.why + "; " + path + " keeps what was recorded before (" + counts + ")";
        m.notice = Word::RecordingStopped;
        m.detail = e.why;
    }
    Tell(m);
}

void Recorder::Shared::run() {
    const Clock::time_point began = Clock::now();
    const NewMediaFile made = CreateMediaFile(MediaKind::Videos, ".mkv", true);
    {
        std::lock_guard<std::mutex> g(lock);
        path = made.path;
    }
    Ending ending;
    if (made.fd < 0) {
        ending.why = made.why;
        ending.failure = true;
        end(made.name, ending);
        return;
    }
    RecordingFile file(made);
    DeviceStatus::instance().setRecording({true, 0, 0});

    MatroskaWriter writer;
    Frame work;
    bool begun = false;
    int width = 0, height = 0;
    std::uint32_t firstMs = 0;
    // The frame's place in the recording, and the one before's on the
    // camera's clock and in arrival; the last step the camera's clock gave.
    std::int64_t atMs = 0;
    std::uint32_t lastCameraMs = 0;
    Clock::time_point lastArrived{};
    std::int64_t lastStepMs = 1;
    std::string& why = ending.why;
    std::uint32_t shownSeconds = 0;
    std::uint64_t shownDropped = 0;

    for (;;) {
        {
            std::unique_lock<std::mutex> g(lock);
            wake.wait(g, [&] { return stopWanted || hasWaiting || cameraEnded; });
            if (stopWanted) {
                if (!begun) why = "no picture came in " + WaitedText(Clock::now() - began);
                break;
            }
            if (!hasWaiting) {
                // The picture that came before the end is written first.
                why = begun ? "the camera ended" : "no picture from the camera";
                break;
            }
            std::swap(work, waiting);
            hasWaiting = false;
        }
        if (!begun) {
            width = work.picture->width();
            height = work.picture->height();
            firstMs = work.timeMs;
            StoredPictures stored{width, height, {}};
            if (!encoder->beginEncoding(width, height, &stored, &why) ||
                !writer.open(file.fd(), stored.width, stored.height, &why)) {
                ending.failure = true;
                break;
            }
            if (!stored.why.empty())
                ending.stored = "stored as " + std::to_string(stored.width) + " x " + std::to_string(stored.height) +
                                ": " + stored.why;
            begun = true;
            std::lock_guard<std::mutex> g(lock);
            figures.firstMs = firstMs;
        } else if (work.picture->width() != width || work.picture->height() != height) {
            why = "the picture size changed";
            break;
        } else {
            // The camera's clock places the frame (it wraps after 49 days).
            // Its jumps were re-based where its pictures are read, which
            // sees every one; across the pictures thinned or dropped before
            // this, a busy machine puts seconds between that clock and the
            // arrivals, and neither is a jump. Only a clock gone back (its
            // streaming begun again) leaves the arrival to place the frame,
            // a step of the camera's on at least: a place of its own.
            const std::int64_t camera = static_cast<std::int32_t>(work.timeMs - lastCameraMs);
            if (camera > 0) {
                atMs += camera;
                lastStepMs = camera;
            } else {
                const std::int64_t arrival =
                    std::chrono::duration_cast<std::chrono::milliseconds>(work.arrived - lastArrived).count();
                atMs += std::max(arrival, lastStepMs);
            }
        }
        lastCameraMs = work.timeMs;
        lastArrived = work.arrived;
        EncodedPicture picture;
        const bool encoded = encoder->encodePicture(*work.picture, &picture, &why);
        // Its frame goes back to the capture.
        work.picture.reset();
        if (!encoded) {
            ending.failure = true;
            break;
        }
        if (!writer.write(picture.data, picture.size, picture.key, atMs, &why)) {
            why = "cannot write " + made.name + ": " + why;
            ending.failure = true;
            break;
        }
        std::uint64_t dropped;
        {
            std::lock_guard<std::mutex> g(lock);
            figures.frames = writer.written();
            figures.spanMs = static_cast<std::uint32_t>(writer.endMs());
            dropped = figures.dropped;
        }
        const auto seconds = static_cast<std::uint32_t>(std::max<std::int64_t>(atMs, 0) / 1000);
        if (seconds != shownSeconds || dropped != shownDropped) {
            shownSeconds = seconds;
            shownDropped = dropped;
            DeviceStatus::instance().setRecording({true, seconds, dropped});
        }
    }

    if (begun) {
        std::string finishWhy;
        // After a failed write this only states the frame time: what
        // reached the disk before stays readable.
        if (!writer.finish(&finishWhy) && why.empty()) {
            why = "cannot write " + made.name + ": " + finishWhy;
            ending.failure = true;
        }
        encoder->endEncoding();
    }
    ending.frames = writer.written();
    ending.spanMs = writer.endMs();
    {
        std::lock_guard<std::mutex> g(lock);
        figures.frames = ending.frames;
        figures.spanMs = static_cast<std::uint32_t>(ending.spanMs);
    }
    ending.gone = file.whereabouts();
    const std::string closeWhy = file.close();
    if (!closeWhy.empty() && why.empty()) {
        why = "cannot write " + made.name + ": cannot finish the file: " + closeWhy;
        ending.failure = true;
    }
    // An empty file is no recording; a name that leads elsewhere now is not
    // ours to remove.
    if (ending.frames == 0 && ending.gone.empty()) RemoveMediaFile(made.path);
    end(made.name, ending);
}

Recorder::Recorder() : m(std::make_shared<Shared>()) {}

Recorder::~Recorder() { finish(); }

// Safe to call repeatedly or before any start. The join matters for the destructor: destroying a
// std::thread that is still joinable terminates the program.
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
        m->cameraEnded = false;
        m->hasWaiting = false;
        m->waiting.picture.reset();
        m->figures = RecordingFigures{};
        m->path.clear();
        m->failed = false;
        m->encoder = encoder;
    }
    std::shared_ptr<Shared> shared = m;
    try {
        m_worker = std::thread([shared] {
            shared->run();
            std::shared_ptr<const SourcePicture> left;
            std::lock_guard<std::mutex> g(shared->lock);
            // A picture still waiting goes back to the capture.
            left = std::move(shared->waiting.picture);
            shared->hasWaiting = false;
            shared->running = false;
            shared->wake.notify_all();
        });
    } catch (const std::system_error& e) {
        {
            std::lock_guard<std::mutex> g(m->lock);
            m->running = false;
        }
        const Shortage s = ThreadShortage(e);
        Ending ending;
        ending.why = s ? s.words + " — " + s.cure : std::string("cannot start the recorder: ") + e.what();
        ending.failure = true;
        m->end({}, ending);
        return false;
    }
    return true;
}

void Recorder::offer(std::shared_ptr<const SourcePicture> picture, std::uint32_t timeMs, Clock::time_point arrived) {
    if (!picture || picture->width() <= 0 || picture->height() <= 0) return;
    // The picture replaced is let go outside the lock.
    std::shared_ptr<const SourcePicture> replaced;
    std::lock_guard<std::mutex> g(m->lock);
    if (!m->running || m->stopWanted || m->cameraEnded) return;
    if (m->hasWaiting) ++m->figures.dropped;
    replaced = std::move(m->waiting.picture);
    m->waiting.picture = std::move(picture);
    m->waiting.timeMs = timeMs;
    m->waiting.arrived = arrived;
    m->hasWaiting = true;
    m->wake.notify_all();
}

void Recorder::cameraEnded() {
    std::lock_guard<std::mutex> g(m->lock);
    if (!m->running) return;
    m->cameraEnded = true;
    m->wake.notify_all();
}

// Only asks for the end and returns at once; the worker closes the file on its own thread. Use
// finish() or waitFinished() to wait for that.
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

// True at once when nothing is recording, false when the time runs out first. It does not join the
// thread; the next start() or finish() does.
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
