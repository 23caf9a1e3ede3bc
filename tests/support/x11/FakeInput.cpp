/*
 * Sends pointer moves and key taps as XTest requests on a connection of its own; they may wait in
 * Xlib's buffer until flush() or sync().
 */
#include "tests/support/x11/FakeInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace e2e {

FakeInput::FakeInput(const std::string& display) {
    m_dpy = XOpenDisplay(display.c_str());
    int ev = 0, err = 0, major = 0, minor = 0;
    m_ready = m_dpy && XTestQueryExtension(m_dpy, &ev, &err, &major, &minor);
}

FakeInput::~FakeInput() {
    if (m_dpy) XCloseDisplay(m_dpy);
}

void FakeInput::move(int x, int y) {
    if (m_ready) XTestFakeMotionEvent(m_dpy, -1, x, y, CurrentTime);
}

void FakeInput::key(unsigned long keysym) {
    if (!m_ready) return;
    // Keycode 0 means that no key on the server's keyboard map carries this keysym; nothing is
    // typed then.
    const KeyCode code = XKeysymToKeycode(m_dpy, keysym);
    if (!code) return;
    XTestFakeKeyEvent(m_dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(m_dpy, code, False, CurrentTime);
}

void FakeInput::flush() {
    if (m_dpy) XFlush(m_dpy);
}

void FakeInput::sync() {
    if (m_dpy) XSync(m_dpy, False);
}

}  // namespace e2e
