#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <thread>

namespace plat {

WindowSystem& WindowSystem::instance() {
    static WindowSystem ws;
    return ws;
}

WindowSystem::WindowSystem()
    : m_tree(m_screen, *this),
      m_pointer(m_tree, m_screen,
                [this](POINT p) { m_input.placePointer(p, m_placedFor ? *m_placedFor : m_tree.geometry()); }),
      m_input(m_tree, m_pointer),
      m_paint(m_tree, m_screen),
      m_gamepads(m_tree),
      m_epoch(Clock::now()) {
    // No UI thread yet: every post wakes the null backend's wait.
    Backend* none = &m_screen.get();
    m_queue.setWake([none] { none->wake(); }, std::thread::id{});
}

void WindowSystem::setBackend(std::unique_ptr<Backend> backend) {
    std::unique_ptr<Backend> old = m_screen.replace(std::move(backend));
    Backend* now = &m_screen.get();  // the null backend when none was given
    m_queue.setWake([now] { now->wake(); }, std::this_thread::get_id());
    old.reset();  // no post wakes it any more
    if (m_screen.isSet()) {
        m_pointer.resync();
        m_input.setCursor(m_pointer.position());
    }
}

void WindowSystem::shutdown() {
    reset();
    setBackend(nullptr);
}

void WindowSystem::reset() {
    m_tree.clear();
    wantTextInput(m_textOwner, false);
    m_timers.clear();
    m_menus.clear();
    m_input.clear();
    m_gamepads.clear();
    m_queue.clear();
    m_pointer.reset();
    if (m_screen.isSet()) m_input.setCursor(m_pointer.position());
}

DWORD WindowSystem::now() const { return tickAt(Clock::now()); }

DWORD WindowSystem::tickAt(Clock::time_point t) const {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(t - m_epoch).count());
}

// ---- what the tree tells ----------------------------------------------------------

void WindowSystem::handleAdded(HWND hwnd) { m_queue.addWindow(hwnd); }
void WindowSystem::handleRemoved(HWND hwnd) { m_queue.removeWindow(hwnd); }

void WindowSystem::destroying(HWND hwnd) {
    if (m_pointer.capture() == hwnd) m_pointer.releaseCapture();
}

void WindowSystem::forgetting(HWND hwnd) {
    if (m_textOwner == hwnd) wantTextInput(hwnd, false);
    m_pointer.forget(hwnd);
    m_timers.forget(hwnd);
    m_paint.forget(hwnd);
    m_menus.forget(hwnd);
    m_gamepads.forget(hwnd);
}

void WindowSystem::lastTopLevelGone() { m_pointer.releaseAll(); }

void WindowSystem::needsPaint(HWND hwnd, const RECT* clientRect, bool erase) {
    m_paint.invalidate(hwnd, clientRect, erase);
}

// ---- the loop -----------------------------------------------------------------------

MessageFilter WindowSystem::filterFor(HWND window, UINT min, UINT max) const {
    MessageFilter f;
    f.window = window;
    f.min = min;
    f.max = max;
    if (window) f.family = m_tree.family(window);
    return f;
}

bool WindowSystem::getMessage(MSG* out, HWND window, UINT min, UINT max, bool wait, bool remove) {
    for (int pass = 0;; ++pass) {
        // The time of this pass: read once, and again only after what may
        // take a while (a present, a pump).
        Clock::time_point now = Clock::now();
        // A paint batch is over when no window waits for WM_PAINT: what it
        // drew goes to the screen now, not when the queue runs dry (timers
        // and frames may keep it busy for good). While input waits, at most
        // every kPresentEvery: each present is a round trip to the display,
        // and a flood of keys that each draw would otherwise wait on the
        // display once a key.
        if (!m_paint.pending() && (m_input.queued() == 0 || now - m_lastPresent >= kPresentEvery)) {
            if (m_paint.presentAll()) now = Clock::now();
            m_lastPresent = now;
        }
        // Let input in even while messages keep coming. With nothing to take
        // and a wait ahead, the wait's own pump does it: one pump a wake.
        if (now - m_lastPoll > std::chrono::milliseconds(1) && !(wait && nothingToTake(now))) {
            poll();
            now = m_lastPoll;
        }
        // Made after the poll: what it let in may have changed the tree.
        const MessageFilter filter = filterFor(window, min, max);
        switch (m_queue.take(out, filter, remove)) {
            case MessageQueue::Taken::Posted:
                if (!out->time) out->time = tickAt(now);
                out->pt = m_input.cursor();
                m_messageTime = out->time;
                return true;
            case MessageQueue::Taken::Quit: return true;
            case MessageQueue::Taken::Nothing: break;
        }
        bool taken = false;
        do {
            for (InputEvent change; m_input.takeActivation(&change);) activate(change);
            taken = m_input.take(out, filter, remove);  // pt is where the input put the pointer
        } while (!taken && m_input.activationNext());
        if (!taken && (m_gamepads.take(out, filter, remove, now) || m_paint.take(out, filter) ||
                       m_timers.take(out, filter, remove, now))) {
            out->pt = m_input.cursor();
            taken = true;
        }
        if (taken) {
            out->time = tickAt(now);
            m_messageTime = out->time;
            return true;
        }
        if (!wait) {
            if (pass > 0) return false;
            poll();
            continue;
        }
        pump(std::min(m_timers.wakeDue(), m_gamepads.nextDue()));
    }
}

bool WindowSystem::waitMessage() {
    MSG m;
    return getMessage(&m, nullptr, 0, 0, true, false);
}

void WindowSystem::pump(Clock::time_point deadline) {
    m_screen.get().pumpEvents(deadline, [this](const InputEvent& ev) { accept(ev); });
    // Whatever came before the pump returned has been let in, so the next
    // look is due a while after its end, not its start (a wait may have
    // lasted long).
    m_lastPoll = Clock::now();
}

bool WindowSystem::nothingToTake(Clock::time_point now) const {
    return !m_queue.hasAny() && m_input.queued() == 0 && !m_paint.pending() && m_timers.nextDue() > now &&
           m_gamepads.nextDue() > now;
}

void WindowSystem::poll() { pump(Clock::time_point::min()); }

// The one place the screen's events are handed to the parts.
void WindowSystem::accept(const InputEvent& ev) {
    switch (ev.type) {
        case InputType::Exposed:
            if (m_tree.find(ev.window)) m_paint.invalidate(ev.window, IsRectEmptyR(ev.rect) ? nullptr : &ev.rect, true);
            return;
        case InputType::CloseRequest:
            if (m_tree.find(ev.window)) m_queue.post(ev.window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        case InputType::Minimized:
        case InputType::Restored:
            if (m_tree.noteMinimized(ev.window, ev.type == InputType::Minimized))
                m_paint.invalidate(ev.window, nullptr, true);
            return;
        case InputType::Moved: m_tree.noteMoved(ev.window, ev.pos); return;
        case InputType::FrameChanged: m_tree.noteFrame(ev.window, ev.frame); return;
        case InputType::FocusIn:
        case InputType::FocusOut:
            // In order with the input around it (see activate).
            m_input.push(ev);
            return;
        case InputType::PadAdded:
        case InputType::PadRemoved:
        case InputType::PadAxis:
        case InputType::PadButtonDown:
        case InputType::PadButtonUp: m_gamepads.accept(ev, Clock::now()); return;
        case InputType::MouseMove:
            // The screen's echo of a placement we made, or no motion at all,
            // is not input.
            if (m_pointer.track(ev.pos)) m_input.push(ev);
            return;
        default: m_input.push(ev); return;
    }
}

// The screen says where the keyboard focus went: to a window of ours, which
// becomes the active one (a disabled window's modal box instead: a window
// manager that knows nothing of disabled windows may focus the owner), or
// away from all of them, which makes the program inactive. Messages are
// sent from here, outside any pump: their handlers may move the pointer.
void WindowSystem::activate(const InputEvent& change) {
    if (change.type == InputType::FocusOut) {
        if (m_tree.active()) m_tree.setActive(nullptr);
        return;
    }
    HWND target = change.window;
    const Window* w = m_tree.find(target);
    if (!w) return;
    if (!w->enabled)
        if (HWND popup = m_tree.enabledPopupOf(target)) target = popup;
    if (m_tree.active() != target) m_tree.setActive(target);
}

// ---- calls that reach several parts ---------------------------------------------------

void WindowSystem::wantTextInput(HWND hwnd, bool on) {
    if (on) {
        if (!hwnd || m_textOwner == hwnd) return;
        m_textOwner = hwnd;
        m_screenText = m_screen.get().setTextInput(true);
    } else if (hwnd && m_textOwner == hwnd) {
        m_textOwner = nullptr;
        m_screenText = false;
        m_screen.get().setTextInput(false);
    }
}


// The point was reckoned from the windows as they stood before the poll:
// should the poll bring news that one has moved, the placement stands for
// where they were (and is not told as a move of the hand).
bool WindowSystem::setCursorPos(POINT p) {
    m_placedFor = m_tree.geometry();
    poll();
    m_pointer.place(p);
    m_placedFor.reset();
    return true;
}

HMENU WindowSystem::systemMenu(HWND hwnd, bool revert) {
    const Window* w = m_tree.find(hwnd);
    if (!w || !(w->style & WS_SYSMENU) || !w->isTopLevel()) return nullptr;
    return m_menus.systemMenu(hwnd, revert);
}

void WindowSystem::openSystemMenu(HWND hwnd, POINT at) {
    HMENU menu = systemMenu(hwnd, false);
    if (!menu) return;
    // The owner brings the entries up to date before they are shown.
    m_tree.send(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, TRUE));
    if (!m_tree.find(hwnd)) return;
    UINT_PTR chosen = m_menus.run(hwnd, menu, at);
    if (chosen && m_tree.find(hwnd)) m_tree.send(hwnd, WM_SYSCOMMAND, chosen, MAKELPARAM(at.x, at.y));
}

}  // namespace plat
