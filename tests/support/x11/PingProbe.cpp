/*
 * Times how long a window takes to answer a _NET_WM_PING. The constructor selects substructure
 * events on the root window, where the answer arrives; ping() then sends the message and reads its
 * own connection until the matching answer or the deadline comes.
 */
#include "tests/support/x11/PingProbe.h"

#include <X11/Xlib.h>
#include <poll.h>

namespace e2e {

PingProbe::PingProbe(const std::string& display) {
    m_dpy = XOpenDisplay(display.c_str());
    if (!m_dpy) return;
    m_protocols = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
    m_ping = XInternAtom(m_dpy, "_NET_WM_PING", False);
    // The answer goes to the root with the substructure masks.
    XSelectInput(m_dpy, DefaultRootWindow(m_dpy), SubstructureNotifyMask);
    XSync(m_dpy, False);
}

PingProbe::~PingProbe() {
    if (m_dpy) XCloseDisplay(m_dpy);
}

std::optional<PingProbe::Clock::duration> PingProbe::ping(unsigned long window, std::chrono::milliseconds timeout) {
    if (!m_dpy) return std::nullopt;
    // A new number for each ping, so that a late answer to one that timed out is dropped and not
    // taken for this one's.
    const long stamp = ++m_stamp;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = m_protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(m_ping);
    ev.xclient.data.l[1] = stamp;
    ev.xclient.data.l[2] = static_cast<long>(window);
    const Clock::time_point sent = Clock::now();
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client has selected.
    XSendEvent(m_dpy, window, False, NoEventMask, &ev);
    XFlush(m_dpy);
    const Clock::time_point deadline = sent + timeout;
    for (;;) {
        // Xlib may already hold events it has read from the socket, which poll() would not report,
        // so its queue is emptied before each wait.
        while (XPending(m_dpy) > 0) {
            XEvent in;
            XNextEvent(m_dpy, &in);
            if (in.type == ClientMessage && in.xclient.message_type == m_protocols &&
                static_cast<unsigned long>(in.xclient.data.l[0]) == m_ping && in.xclient.data.l[1] == stamp)
                return Clock::now() - sent;
        }
        // Cut to whole milliseconds, so less than 1 ms left counts as a timeout. The check below
        // also keeps a negative value from poll(), which would wait without end.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

}  // namespace e2e
