/*
 * Turns game controller events into messages for the active window. Device events enter through
 * accept(), which updates the pad's steering state and queues button and stop messages in
 * m_pending. The take() call empties that queue first and only then asks the pads for a steering
 * letter that is due, so letters are made on demand and never queued. A caller can use nextDue()
 * to learn how long it may wait before calling take() again.
 */
#include "platform/window/GamepadInput.h"

#include <cstdlib>

#include "platform/settings/Settings.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

void TellPad(Severity severity, const std::string& text, Word notice, const std::string& name) {
    Message m;
    m.part = Part::gamepad();
    m.severity = severity;
    m.text = text;
    m.notice = notice;
    m.detail = name;
    Tell(m);
}

}  // namespace

GamepadInput::GamepadInput(const WindowTree& tree) : m_tree(tree) {}

// Null while no window is active or the active one is disabled; button presses are then dropped
// and no letters are taken.
HWND GamepadInput::target() const {
    const HWND active = m_tree.active();
    const Window* w = active ? m_tree.find(active) : nullptr;
    return w && m_tree.isEffectivelyEnabled(*w) ? active : nullptr;
}

bool GamepadInput::steering() const {
    for (const auto& [id, pad] : m_pads)
        if (pad.steering.steering()) return true;
    return false;
}

void GamepadInput::followSettings(Clock::time_point now) {
    const std::shared_ptr<const Settings> settings = Settings::current();
    const char* value = std::getenv(GamepadSettings::kVariable);
    const std::optional<std::string> variable = value ? std::optional<std::string>(value) : std::nullopt;
    // Settings are compared by pointer, so a new object is read again even if its contents are
    // equal. Keeping the old one in m_settingsFrom stops its address from being reused meanwhile.
    if (m_read && settings == m_settingsFrom && variable == m_variableFrom) return;
    std::vector<SettingsDiagnostic> told;
    m_settings = GamepadSettings::read(*settings, value, &told);
    // A change of the settings object alone repeats no warnings; only the first read or a changed
    // variable reports them.
    if (!m_read || variable != m_variableFrom)
        for (const SettingsDiagnostic& d : told) Tell(Part::gamepad(), Severity::Warning, d.text, d.cure);
    m_read = true;
    m_settingsFrom = settings;
    m_variableFrom = variable;
    for (auto& [id, pad] : m_pads) pad.steering.setSettings(m_settings, now);
}

// Queues one stop when the last steering pad comes to rest: with two pads steering, releasing one
// sends nothing. It goes to the window that last took a letter, which need not be the active one
// by now.
void GamepadInput::followStop() {
    const bool now = steering();
    if (m_wasSteering && !now && m_steered) m_pending.push_back({m_steered, WM_GAMEPADSTOP, 0});
    m_wasSteering = now;
}

void GamepadInput::accept(const InputEvent& ev, Clock::time_point now) {
    followSettings(now);
    switch (ev.type) {
        case InputType::PadAdded: {
            Pad& pad = m_pads[ev.pad];
            pad.name = ev.text;
            pad.steering = StickSteering(m_settings);
            TellPad(Severity::Good, "game controller connected: " + ev.text + "; its left stick and D-pad steer",
                    Word::GamepadNamed, ev.text);
            return;
        }
        case InputType::PadRemoved: {
            auto it = m_pads.find(ev.pad);
            if (it == m_pads.end()) return;
            // Copied because erasing the pad destroys its name, and erased before followStop() so
            // that the pad no longer counts as steering.
            const std::string name = it->second.name;
            m_pads.erase(it);
            followStop();
            TellPad(Severity::Warning, "game controller unplugged: " + name + "; nothing more is sent from it",
                    Word::GamepadUnplugged, name);
            return;
        }
        case InputType::PadAxis: {
            auto it = m_pads.find(ev.pad);
            if (it == m_pads.end()) return;
            it->second.steering.axis(static_cast<PadAxis>(ev.axis), ev.value, now);
            followStop();
            return;
        }
        case InputType::PadButtonDown:
        case InputType::PadButtonUp: {
            auto it = m_pads.find(ev.pad);
            if (it == m_pads.end()) return;
            const auto button = static_cast<PadButton>(ev.button);
            const bool down = ev.type == InputType::PadButtonDown;
            it->second.steering.button(button, down, now);
            followStop();
            if (!down) return;
            const std::optional<unsigned char> byte = m_settings.byteOf(button);
            // A press with no window of ours to take it is nobody's.
            if (HWND to = target(); byte && to) m_pending.push_back({to, WM_GAMEPADBUTTON, *byte});
            return;
        }
        default: return;
    }
}

bool GamepadInput::take(MSG* out, const MessageFilter& filter, bool remove, Clock::time_point now) {
    while (!m_pending.empty()) {
        const Pending p = m_pending.front();
        if (!m_tree.find(p.hwnd)) {
            m_pending.pop_front();
            continue;
        }
        MSG m{};
        m.hwnd = p.hwnd;
        m.message = p.message;
        m.wParam = p.wParam;
        // A refused message at the head also holds back those behind it and the steering letters,
        // which keeps the queued order.
        if (!filter.accepts(m)) return false;
        if (remove) m_pending.pop_front();
        *out = m;
        return true;
    }
    const HWND to = target();
    if (!to) return false;
    MSG m{};
    m.hwnd = to;
    m.message = WM_GAMEPADSTEER;
    if (!filter.accepts(m)) return false;
    for (auto& [id, pad] : m_pads) {
        if (pad.steering.nextDue() > now) continue;
        // A peek takes the letter from a copy, so the pad still has it for the call that removes
        // it.
        StickSteering looked = pad.steering;
        const std::optional<char> letter = (remove ? pad.steering : looked).take(now);
        if (!letter) continue;
        m.wParam = static_cast<unsigned char>(*letter);
        if (remove) m_steered = to;
        *out = m;
        return true;
    }
    return false;
}

Clock::time_point GamepadInput::nextDue() const {
    // The earliest time means take() should be called at once, the latest that no time is set.
    if (!m_pending.empty()) return Clock::time_point::min();
    if (!target()) return Clock::time_point::max();
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, pad] : m_pads) next = std::min(next, pad.steering.nextDue());
    return next;
}

void GamepadInput::forget(HWND hwnd) {
    if (m_steered == hwnd) m_steered = nullptr;
    for (auto it = m_pending.begin(); it != m_pending.end();) it = it->hwnd == hwnd ? m_pending.erase(it) : it + 1;
}

// Clearing m_read makes the next event read the settings afresh and report their warnings again.
void GamepadInput::clear() {
    m_pads.clear();
    m_pending.clear();
    m_steered = nullptr;
    m_wasSteering = false;
    m_read = false;
    m_settingsFrom.reset();
    m_variableFrom.reset();
}

}  // namespace plat
