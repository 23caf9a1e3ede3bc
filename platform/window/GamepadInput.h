// Game controllers on their way to becoming messages: the controllers the
// screen reports, each steering by its own StickSteering, and the messages
// they make for the active window (WindowConstants.h):
//   WM_GAMEPADSTEER   a letter due by its axis's rate
//   WM_GAMEPADBUTTON  a mapped button pressed (the settings' byte)
//   WM_GAMEPADSTOP    nothing steers any more (the stick back at rest, its
//                     controller gone), to the window that was steered
// Letters go only to an active, enabled window of ours, when they are due:
// while no window can take them none is due, so a held stick wakes nobody
// then, and a stick at rest never does. A controller that comes or goes is
// told (Tell: stderr, and the strip names it).
//
// The settings (GamepadSettings: the settings in use and PELMORA_GAMEPAD)
// are read again whenever either has changed; what is wrong with the
// variable is told once for each value it takes.
//
// UI thread only. Time comes in from the caller.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/display/Backend.h"
#include "platform/settings/GamepadSettings.h"
#include "platform/window/MessageFilter.h"
#include "platform/window/StickSteering.h"
#include "platform/window/WindowTree.h"

namespace plat {

class Settings;

class GamepadInput {
public:
    explicit GamepadInput(const WindowTree& tree);

    // PadAdded, PadRemoved, PadAxis, PadButtonDown, PadButtonUp.
    void accept(const InputEvent& ev, Clock::time_point now);
    // The oldest message the filter accepts: a button's byte or a stop,
    // then a letter due at `now`. remove false leaves it in place.
    bool take(MSG* out, const MessageFilter& filter, bool remove, Clock::time_point now);
    // When the next message is due (min: one waits now; max: none will be
    // without news).
    Clock::time_point nextDue() const;
    void forget(HWND hwnd);
    // Forgets the controllers and what waits (a new screen).
    void clear();
    std::size_t connected() const { return m_pads.size(); }
    const GamepadSettings& settings() const { return m_settings; }

private:
    struct Pad {
        std::string name;
        StickSteering steering;
    };
    struct Pending {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
    };
    // The window letters and bytes go to: the active window, when enabled.
    HWND target() const;
    bool steering() const;
    void followSettings(Clock::time_point now);
    // Queues the stop once nothing steers any more.
    void followStop();

    const WindowTree& m_tree;
    std::map<int, Pad> m_pads;
    std::deque<Pending> m_pending;
    HWND m_steered = nullptr;
    bool m_wasSteering = false;

    GamepadSettings m_settings;
    bool m_read = false;
    std::shared_ptr<const Settings> m_settingsFrom;
    std::optional<std::string> m_variableFrom;
};

}  // namespace plat
