// Implements StderrWriter: a byte-bounded queue of lines, its thread, and the
// count of what did not fit. Does not: poll, time writes out, or change the
// descriptor's flags.
#include "platform/tell/StderrWriter.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace plat {

struct StderrWriter::Shared {
    explicit Shared(int descriptor) : fd(descriptor) {}

    const int fd;
    std::mutex lock;
    std::condition_variable wake;      // a line came, or the writer is to end
    std::condition_variable progress;  // a line was written, or the queue ran dry
    std::deque<std::string> queue;     // each with its newline
    std::size_t bytes = 0;             // in the queue
    std::uint64_t droppedNow = 0;      // not yet told
    std::uint64_t droppedAll = 0;
    std::uint64_t written = 0;  // lines, for drain's progress
    bool writing = false;       // a line is out of the queue, not yet written
    bool started = false;
    bool quit = false;

    void push(std::string line) {
        bytes += line.size();
        queue.push_back(std::move(line));
    }
    static std::string DropNote(std::uint64_t n) {
        return "pelmora: " + std::to_string(n) + (n == 1 ? " line" : " lines") +
               " could not be written while standard error was full\n";
    }
    void writeAll(const std::string& line) const {
        std::size_t at = 0;
        while (at < line.size()) {
            const ssize_t n = ::write(fd, line.data() + at, line.size() - at);
            if (n > 0) {
                at += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return;  // refused for good: the line is lost
            }
        }
    }
    void run() {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            wake.wait(g, [&] { return quit || !queue.empty() || droppedNow > 0; });
            if (queue.empty() && droppedNow > 0) {
                // The stream took everything before the drops: now the count.
                push(DropNote(droppedNow));
                droppedNow = 0;
            }
            if (queue.empty()) {
                if (quit) return;
                continue;
            }
            std::string line = std::move(queue.front());
            queue.pop_front();
            bytes -= line.size();
            writing = true;
            g.unlock();
            writeAll(line);
            g.lock();
            writing = false;
            ++written;
            progress.notify_all();
        }
    }
    bool idle() const { return queue.empty() && !writing && droppedNow == 0; }
};

namespace {

// The thread's own small stack: it writes lines and nothing else, and must
// start where the process has no room left for a thread of the usual size
// (that is when there is most to tell).
constexpr std::size_t kStack = 256 * 1024;

void* Run(void* arg) {
    // The box goes at once: a child forked meanwhile has no such thread,
    // and the box would be a block nothing in it can reach.
    std::shared_ptr<StderrWriter::Shared> shared;
    {
        std::unique_ptr<std::shared_ptr<StderrWriter::Shared>> box(
            static_cast<std::shared_ptr<StderrWriter::Shared>*>(arg));
        shared = std::move(*box);
    }
    shared->run();
    return nullptr;
}

}  // namespace

bool StderrWriter::Start(const std::shared_ptr<Shared>& shared) {
    auto arg = std::make_unique<std::shared_ptr<Shared>>(shared);
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    ::pthread_attr_setstacksize(&attr, kStack);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attr, Run, arg.get()) == 0;
    ::pthread_attr_destroy(&attr);
    if (started) arg.release();  // the thread's now
    // No thread now: the lines wait for the next try.
    return started;
}

StderrWriter::StderrWriter(int fd) : m(std::make_shared<Shared>(fd)) {}

StderrWriter::~StderrWriter() {
    drain(kDestroyWait);
    std::lock_guard<std::mutex> g(m->lock);
    m->quit = true;
    m->wake.notify_all();
}

void StderrWriter::write(std::string line) {
    line += '\n';
    std::lock_guard<std::mutex> g(m->lock);
    // The count of earlier drops goes first, so that the lines read in order.
    const std::size_t note = m->droppedNow > 0 ? Shared::DropNote(m->droppedNow).size() : 0;
    if (m->bytes + note + line.size() > kCapacity && !m->queue.empty()) {
        ++m->droppedNow;
        ++m->droppedAll;
        return;
    }
    if (note > 0) {
        m->push(Shared::DropNote(m->droppedNow));
        m->droppedNow = 0;
    }
    m->push(std::move(line));
    if (!m->started) m->started = Start(m);
    m->wake.notify_one();
}

bool StderrWriter::drain(std::chrono::milliseconds bound, std::chrono::milliseconds stuck) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + bound;
    std::unique_lock<std::mutex> g(m->lock);
    if (!m->started) return m->idle();
    while (!m->idle()) {
        const std::uint64_t before = m->written;
        const auto until = std::min(end, Clock::now() + stuck);
        m->progress.wait_until(g, until, [&] { return m->idle() || m->written != before; });
        if (m->idle()) break;
        if (m->written == before || Clock::now() >= end) return false;
    }
    return true;
}

std::uint64_t StderrWriter::dropped() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->droppedAll;
}

}  // namespace plat
