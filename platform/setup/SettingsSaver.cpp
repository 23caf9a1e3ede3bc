/*
 * Queues settings writes and carries them out one at a time on a detached thread that exists only
 * while there is work. save() puts a job in the queue and starts the thread if none runs; Run()
 * writes each job, tells its outcome and then fulfils its promise. The queue and its two flags are
 * shared under one lock, which is released during the write itself, so callers can go on adding
 * jobs. drain() waits on the same state.
 */
#include "platform/setup/SettingsSaver.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/tell/Tell.h"

namespace plat {

struct SettingsSaver::Shared {
    struct Job {
        std::string path;
        std::vector<SettingChange> changes;
        std::promise<SettingsWrite> done;
    };
    std::mutex lock;
    std::condition_variable wake;  // a job came, or one ended
    std::deque<Job> jobs;
    bool busy = false;     // a job is being written
    bool running = false;  // the thread runs
};

namespace {

// Two changes give "[a] x = 1, [b] y = 2", in the order they were asked.
std::string ChangesText(const std::vector<SettingChange>& changes) {
    std::string out;
    for (const SettingChange& c : changes)
        out += (out.empty() ? "" : ", ") + ("[" + c.section + "] " + c.key + " = " + c.value);
    return out;
}

void TellWrite(const SettingsWrite& w, const std::string& path, const std::vector<SettingChange>& changes) {
    if (!w.ok) {
        Message m;
        m.part = Part::settings();
        m.text = w.why;
        m.cure = "the choice holds until the program ends; make the folder writable (or free some room) and choose "
                 "again in Devices… to keep it";
        plat::Tell(m);
        return;
    }
    // A success that wrote nothing is passed over in silence. One that did write is plain news
    // when why is empty; otherwise why becomes the text of a warning, which also goes on the
    // strip.
    if (!w.written) return;
    Message m;
    m.part = Part::settings();
    m.severity = w.why.empty() ? Severity::Info : Severity::Warning;
    m.text = w.why.empty() ? "the settings file " + path + " was written: " + ChangesText(changes) : w.why;
    m.onStrip = !w.why.empty();
    plat::Tell(m);
}

// Takes its own reference to the shared state, since a detached thread has nobody to keep that
// state alive for it.
void Run(std::shared_ptr<SettingsSaver::Shared> m) {
    std::unique_lock<std::mutex> lk(m->lock);
    while (!m->jobs.empty()) {
        SettingsSaver::Shared::Job job = std::move(m->jobs.front());
        m->jobs.pop_front();
        // Set before the lock is released: the queue may already be empty here, and without the
        // flag drain() would take the job in hand for finished.
        m->busy = true;
        lk.unlock();
        SettingsWrite w = WriteSettingsFile(job.path, job.changes);
        TellWrite(w, job.path, job.changes);
        // Fulfilled before busy is cleared, so once drain() has returned true the futures of the
        // jobs written are ready.
        job.done.set_value(std::move(w));
        lk.lock();
        m->busy = false;
        m->wake.notify_all();
    }
    // Cleared under the same lock hold that found the queue empty. A save() therefore either adds
    // its job while this loop will still see it, or finds running false and starts a new thread.
    m->running = false;
    m->wake.notify_all();
}

}  // namespace

SettingsSaver& SettingsSaver::instance() {
    // Never destroyed: a write may still be under way as the process ends.
    static SettingsSaver* const saver = new SettingsSaver;
    return *saver;
}

SettingsSaver::SettingsSaver() : m(std::make_shared<Shared>()) {}

std::shared_future<SettingsWrite> SettingsSaver::save(const std::string& path, std::vector<SettingChange> changes) {
    Shared::Job job{path, std::move(changes), {}};
    // The future has to be taken before the job, and the promise in it, is moved into the queue.
    std::shared_future<SettingsWrite> done = job.done.get_future().share();
    std::lock_guard<std::mutex> hold(m->lock);
    m->jobs.push_back(std::move(job));
    if (m->running) return done;
    // A thread for as long as there is something to write; it ends when
    // nothing is left, so none outlives the work.
    try {
        // The new thread blocks on the lock until save() returns, so running is true before Run()
        // can clear it.
        std::thread(Run, m).detach();
        m->running = true;
    } catch (const std::system_error& e) {
        // The lock has been held since the push, so the last job is still this one.
        Shared::Job lost = std::move(m->jobs.back());
        m->jobs.pop_back();
        const Shortage s = ThreadShortage(e);
        SettingsWrite w;
        w.why = "the settings file " + path +
                " was not written: " + (s ? s.words : std::string("no thread: ") + e.what()) +
                "; the file is as it was";
        TellWrite(w, path, lost.changes);
        lost.done.set_value(std::move(w));
    }
    return done;
}

bool SettingsSaver::drain(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lk(m->lock);
    return m->wake.wait_for(lk, bound, [&] { return m->jobs.empty() && !m->busy; });
}

}  // namespace plat
