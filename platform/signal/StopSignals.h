// The signals that ask the program to stop: SIGINT (the terminal's Ctrl+C),
// SIGTERM (a service manager, kill) and SIGHUP (the terminal went away).
// Their default action would end the process on the spot, with the serial
// port left as it was and the failure summary unwritten. Caught instead,
// each only records its number and wakes the UI thread, whose modal loops
// then end as Cancel ends them; the process leaves with 128 + the number
// after its normal teardown. A stop for a cause that is no signal (the
// display went away) takes the same way in (requestStop), so every end the
// program survives runs the one teardown.
//
// The handler itself only writes one byte to a pipe (async-signal-safe); a
// watcher thread reads the pipe and calls the wake function, so nothing
// that takes a lock runs inside the handler. Each handler is armed for one
// delivery: the same signal a second time takes its default action, which
// lets an operator end a teardown that hangs.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace plat {

class StopSignals {
public:
    // Catches the three signals. `wake` is called on the watcher thread once
    // per delivery; it must be safe from any thread (a thread-safe post).
    // UI thread, once per process at a time (plat::Start makes the one the
    // program has). On failure (no pipe, no thread, another watch alive)
    // the signals keep the action they had, ok() is false and error() says
    // why.
    explicit StopSignals(std::function<void()> wake);
    // Gives the signals back the actions they had before and stops the
    // watcher. Keep the object alive through the whole teardown, so a late
    // signal does not kill the process half-way. A signal that was ignored
    // when this was made (nohup ignores SIGHUP) is left ignored throughout.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

    // The first stop signal the process received since start-up, or 0
    // (also when a stop without a signal came first). Any thread.
    static int received();
    // Asks for the end a stop signal gives, for a cause that is no signal:
    // the loops end as Cancel ends them, and the process leaves with
    // `status` (non-zero). The first stop asked, by a signal or here, stays
    // the reason. Any thread, and safe where only async-signal-safe calls
    // are (a library's error callback); it wakes the loop as a signal does.
    static void requestStop(int status);
    // The exit status of the first stop asked since start-up: 128 + the
    // signal's number, or what requestStop was given; 0 when none was.
    // Any thread.
    static int requested();
    // The exit status for a stop by `signal`: 128 + its number.
    static int exitStatus(int signal) { return 128 + signal; }
    // Forgets a received signal or a stop asked. For tests that deliver signals to their own
    // process; UI thread, with no StopSignals alive.
    static void resetForTest();

private:
    void watch();

    std::function<void()> m_wake;
    std::thread m_watcher;
    bool m_ok = false;
    std::string m_error;
};

// A write to a pipe or socket whose reader is gone (the X server died, a
// helper process ended) then fails with EPIPE, which the writer reports,
// instead of ending the process on the spot by SIGPIPE. Call once, early in
// the program, before any thread starts; it lasts for the process.
void IgnoreBrokenPipes();

}  // namespace plat
