/*
 * Turns queued screen events into mouse, key and character messages, one event at a time. push and
 * placePointer fill the queue; take looks at its front, translate builds a message from the window
 * tree, the pointer and the key and button state as they stand then, and commit applies the event
 * to that state. The state therefore lags behind the queue and matches the last event taken off
 * it. A focus change at the front blocks take until takeActivation removes it, so the caller has
 * to serve both.
 */
#include "platform/window/Input.h"

#include <algorithm>

#include "platform/text/Utf8.h"

namespace plat {

namespace {

// The marker of a placement the window system made, in InputEvent::button.
constexpr int kPlacement = -1;

// A group box only frames its group: the pointer reaches the controls
// inside it, and the dialog under it.
bool framesOnly(const Window& w) { return w.className == WC_BUTTON && (w.style & BS_TYPEMASK) == BS_GROUPBOX; }

}  // namespace

Input::Input(const WindowTree& tree, const Pointer& pointer) : m_tree(tree), m_pointer(pointer) {}

void Input::push(const InputEvent& ev) {
    if (ev.type != InputType::Text) {
        // The geometry is stamped on arrival, so that translate can tell whether the windows
        // changed while the event waited.
        m_events.push_back(Queued{ev, m_tree.geometry()});
        return;
    }
    // One WM_CHAR a character; what is no well-formed UTF-8 types nothing.
    const auto* p = reinterpret_cast<const unsigned char*>(ev.text.data());
    // The bytes 61 C3 A9 make two events: the first pass decodes one byte, the second two.
    for (std::size_t i = 0; i < ev.text.size();) {
        char32_t cp = 0;
        const std::size_t n = DecodeUtf8(p + i, ev.text.size() - i, &cp);
        // Stepping over a single byte keeps the loop moving and lets decoding pick up again at the
        // next well-formed character.
        if (!n) {
            ++i;
            continue;
        }
        InputEvent one = ev;
        one.text.assign(ev.text, i, n);
        m_events.push_back(Queued{std::move(one), m_tree.geometry()});
        i += n;
    }
}

bool Input::activationNext() const {
    if (m_events.empty()) return false;
    const InputType t = m_events.front().ev.type;
    return t == InputType::FocusIn || t == InputType::FocusOut;
}

// Writes the event only when it answers true; otherwise the caller's value is left alone.
bool Input::takeActivation(InputEvent* out) {
    if (!activationNext()) return false;
    *out = m_events.front().ev;
    m_events.pop_front();
    return true;
}

void Input::placePointer(POINT screen, std::uint64_t geometry) {
    // Only placements at the very end are superseded. With placement A, a button press and
    // placement B queued, a new placement removes B and stops at the press, which still lands at
    // A.
    while (!m_events.empty() && m_events.back().ev.type == InputType::MouseMove &&
           m_events.back().ev.button == kPlacement)
        m_events.pop_back();
    InputEvent ev;
    ev.type = InputType::MouseMove;
    ev.pos = screen;
    ev.button = kPlacement;
    m_events.push_back(Queued{ev, geometry});
}

// The pointer position is kept; only events, keys and buttons go.
void Input::clear() {
    m_events.clear();
    std::fill(std::begin(m_keys), std::end(m_keys), 0);
    std::fill(std::begin(m_buttons), std::end(m_buttons), false);
}

SHORT Input::keyState(int vk) const {
    if (vk < 0 || vk > 255) return 0;
    // Codes 1 and 2 are the left and right mouse buttons, whose state is kept apart from the keys.
    if (vk >= 1 && vk <= 2) return m_buttons[vk] ? static_cast<SHORT>(0x8000) : 0;
    SHORT s = 0;
    // In m_keys bit 0x80 means held and bit 0x01 toggled; they become the top and bottom bits of
    // the result.
    if (m_keys[vk] & 0x80) s = static_cast<SHORT>(s | 0x8000);
    if (m_keys[vk] & 0x01) s = static_cast<SHORT>(s | 0x0001);
    return s;
}

UINT Input::mouseFlags(int button, bool down) const {
    bool b[4] = {false, m_buttons[1], m_buttons[2], m_buttons[3]};
    // The event is not committed yet, so its own button is overridden here: a right press while
    // the left is held gives MK_LBUTTON and MK_RBUTTON, and a release leaves its own flag out.
    // Moves pass 0, which overrides nothing.
    if (button >= 1 && button <= 3) b[button] = down;
    UINT f = 0;
    if (b[1]) f |= MK_LBUTTON;
    if (b[2]) f |= MK_RBUTTON;
    if (b[3]) f |= MK_MBUTTON;
    if (m_keys[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (m_keys[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

// ---- hit-testing ------------------------------------------------------------------------

HWND Input::deepestAt(HWND hwnd, POINT screen) const {
    const Window* w = m_tree.find(hwnd);
    if (!w) return nullptr;
    // The first child in list order that contains the point wins, and the search goes on inside
    // it; with no such child the window itself is the answer.
    for (HWND c : w->children) {
        const Window* cw = m_tree.find(c);
        if (!cw || !cw->visible || framesOnly(*cw)) continue;
        if (PtInR(m_tree.windowRectScreen(*cw), screen)) return deepestAt(c, screen);
    }
    return hwnd;
}

HWND Input::windowAt(POINT screen) const {
    const auto& tops = m_tree.topLevels();
    // Walked from the back, so where windows overlap the later one in the list gets the point.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        const Window* w = m_tree.find(*it);
        if (!w || !w->visible || w->minimized) continue;
        if (PtInR(m_tree.clientRectScreen(*w), screen)) return deepestAt(*it, screen);
        if (PtInR(w->rect, screen)) return nullptr;  // over the frame: no client message
    }
    return nullptr;
}

// A disabled window takes no pointer input, the capture holder neither (a
// dialog under its modal box).
HWND Input::mouseTarget(POINT screen) const {
    // A capture holder gets the message wherever the pointer is. When it is disabled the answer is
    // null, not the window underneath.
    if (HWND held = m_pointer.capture()) {
        const Window* w = m_tree.find(held);
        return w && m_tree.isEffectivelyEnabled(*w) ? held : nullptr;
    }
    HWND under = windowAt(screen);
    const Window* w = under ? m_tree.find(under) : nullptr;
    return w && m_tree.isEffectivelyEnabled(*w) ? under : nullptr;
}

// ---- translation ----------------------------------------------------------------------------

bool Input::translate(const Queued& q, MSG* m) const {
    const InputEvent& ev = q.ev;
    *m = MSG{};
    m->pt = m_cursor;
    switch (ev.type) {
        case InputType::MouseMove: {
            // A move dropped here still updates the cursor, because take commits events that make
            // no message.
            if (q.geometry != m_tree.geometry()) return false;
            POINT p = m_pointer.clamp(ev.pos);
            // A screen event at the position we already hold is the screen's
            // echo of a warp we made; a move we made ourselves always counts.
            if (ev.button != kPlacement && p.x == m_cursor.x && p.y == m_cursor.y) return false;
            m->pt = p;
            HWND target = mouseTarget(p);
            if (!target) return false;
            RECT c = m_tree.clientRectScreen(*m_tree.find(target));
            m->hwnd = target;
            m->message = WM_MOUSEMOVE;
            m->wParam = mouseFlags(0, false);
            // Client coordinates: x 130 over a left edge of 100 gives 30. Under capture the
            // pointer may be outside, and x 90 gives -10, stored as 0xFFF6, so the receiver must
            // read the halves as signed.
            m->lParam = MAKELPARAM(p.x - c.left, p.y - c.top);
            return true;
        }
        case InputType::ButtonDown:
        case InputType::ButtonUp: {
            if (ev.button < 1 || ev.button > 3) return false;
            bool down = ev.type == InputType::ButtonDown;
            // The press happens at the committed cursor, which the moves queued before it have
            // already set.
            HWND target = mouseTarget(m_cursor);
            if (!target) return false;
            static const UINT downMsg[4] = {0, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
            static const UINT upMsg[4] = {0, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
            RECT c = m_tree.clientRectScreen(*m_tree.find(target));
            m->hwnd = target;
            m->message = down ? downMsg[ev.button] : upMsg[ev.button];
            m->wParam = mouseFlags(ev.button, down);
            m->lParam = MAKELPARAM(m_cursor.x - c.left, m_cursor.y - c.top);
            return true;
        }
        case InputType::KeyDown:
        case InputType::KeyUp: {
            bool down = ev.type == InputType::KeyDown;
            UINT vk = ev.vk & 0xFF;
            if (!vk) return false;
            bool wasDown = (m_keys[vk] & 0x80) != 0;
            // Alt's own press is not in m_keys yet, so it is counted here.
            bool altHeld = (m_keys[VK_MENU] & 0x80) != 0 || (vk == VK_MENU && down);
            bool alt = ev.alt || altHeld;
            bool ctrl = (m_keys[VK_CONTROL] & 0x80) != 0;
            HWND target = m_tree.focus() ? m_tree.focus() : m_tree.active();
            if (!target || !m_tree.find(target)) return false;
            // Ctrl held with Alt makes an ordinary key again: Alt+F4 is WM_SYSKEYDOWN, Ctrl+Alt+Q
            // is WM_KEYDOWN. F10 and Alt itself are system keys either way.
            bool sys = (alt && !ctrl) || vk == VK_F10 || vk == VK_MENU;
            m->hwnd = target;
            m->message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
            m->wParam = vk;
            // Repeat count 1, then bit 29 for Alt, bit 30 for a key that was already down and bit
            // 31 for a release. Releasing a key without Alt gives 0xC0000001.
            DWORD lp = 1;
            if (alt) lp |= 1u << 29;
            if (!down || ev.repeat || wasDown) lp |= 1u << 30;
            if (!down) lp |= 1u << 31;
            m->lParam = static_cast<LPARAM>(lp);
            return true;
        }
        case InputType::Text: {
            // What Alt types is a WM_SYSCHAR, which the key's own
            // translation makes; control characters come from the keys too.
            char32_t cp = 0;
            const auto* p = reinterpret_cast<const unsigned char*>(ev.text.data());
            if (ev.alt || !DecodeUtf8(p, ev.text.size(), &cp) || cp < 0x20 || cp == 0x7F) return false;
            HWND target = m_tree.focus() ? m_tree.focus() : m_tree.active();
            if (!target || !m_tree.find(target)) return false;
            m->hwnd = target;
            m->message = WM_CHAR;
            m->wParam = static_cast<WPARAM>(cp);
            m->lParam = 1;
            return true;
        }
        default: return false;
    }
}

void Input::commit(const InputEvent& ev) {
    switch (ev.type) {
        case InputType::MouseMove: m_cursor = m_pointer.clamp(ev.pos); break;
        case InputType::ButtonDown:
        case InputType::ButtonUp:
            if (ev.button >= 1 && ev.button <= 3) m_buttons[ev.button] = ev.type == InputType::ButtonDown;
            break;
        case InputType::KeyDown: {
            UINT vk = ev.vk & 0xFF;
            // Flips only on the way from up to down, so auto-repeat leaves the toggle alone. From
            // 0x00 a press gives 0x81, the release 0x01, the next press 0x80 and its release 0x00.
            if (!(m_keys[vk] & 0x80)) m_keys[vk] ^= 0x01;  // toggle state, as the lock keys keep it
            m_keys[vk] |= 0x80;
            break;
        }
        case InputType::KeyUp: m_keys[ev.vk & 0xFF] &= static_cast<std::uint8_t>(~0x80); break;
        default: break;
    }
}

bool Input::take(MSG* out, const MessageFilter& filter, bool remove) {
    while (!m_events.empty() && !activationNext()) {
        // A copy, since commit still needs the event after pop_front has destroyed the queued one.
        const Queued q = m_events.front();
        MSG m;
        bool produced = translate(q, &m);
        if (produced && !filter.accepts(m)) return false;  // left for an unfiltered look
        // An event without a message goes even on a look that removes nothing; left at the front,
        // it would hold up what is behind it.
        if (!produced || remove) {
            m_events.pop_front();
            commit(q.ev);
        }
        if (produced) {
            *out = m;
            return true;
        }
    }
    return false;
}

}  // namespace plat
