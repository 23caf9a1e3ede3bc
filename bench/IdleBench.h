// What the benchmarks of a program at rest share: its wakes a second, by
// the scheduler's count, and another program's window given the keyboard
// focus so that steering lets go.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/ProcessFigures.h"

namespace bench {

// Wakes a second of pid over `seconds`; negative when /proc cannot tell.
inline double wakesPerSecond(pid_t pid, int seconds) {
    using Clock = std::chrono::steady_clock;
    const long long before = testsupport::ThreadsWakes(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long after = testsupport::ThreadsWakes(pid);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return before < 0 || after < 0 ? -1 : static_cast<double>(after - before) / s;
}

inline bool waitFor(const std::function<bool()>& what, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!what()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Another program's window, with the keyboard focus (bare X: nobody else
// hands it out).
inline Window otherWindowActive(Display* d) {
    XSetWindowAttributes a{};
    a.background_pixel = 0x406080;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 120, 90, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel, &a);
    XMapWindow(d, w);
    XSync(d, False);
    waitFor(
        [&] {
            XWindowAttributes wa{};
            return XGetWindowAttributes(d, w, &wa) && wa.map_state == IsViewable;
        },
        std::chrono::seconds(5));
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    return w;
}

}  // namespace bench
