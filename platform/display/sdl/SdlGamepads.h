// Game controllers for SdlBackend, through SDL's game-controller layer.
//
// Implements: SDL_INIT_GAMECONTROLLER with SDL's mapping database (its own,
// and SDL_GAMECONTROLLERCONFIG / SDL_GAMECONTROLLERCONFIG_FILE as SDL reads
// them); every controller opened as it comes (those there at start and
// those plugged in later) and closed as it goes; its events as PadAdded,
// PadRemoved, PadAxis and PadButtonDown/Up, whichever window is active (the
// window system decides who hears them); each controller's device node
// watched (SDL_GameControllerPath, SDL 2.24) so that its news ends the
// backend's wait. Does not implement: rumble, lights, sensors, the touchpad's
// fingers.
//
// SDL makes controller events out of joystick events in an event watch,
// which runs only for events the backend's filter lets through: the filter
// passes joystick events (isJoystickEvent) and the backend flushes them
// from SDL's queue after each pump.
//
// UI thread only, as SDL's joystick calls that make events must be.
#pragma once

#include <poll.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/display/Backend.h"

union SDL_Event;
struct _SDL_GameController;

namespace plat {

class SdlGamepads {
public:
    // Null, with one line on stderr, when SDL's game-controller layer
    // cannot start: the program runs without controllers.
    static std::unique_ptr<SdlGamepads> open();
    ~SdlGamepads();
    SdlGamepads(const SdlGamepads&) = delete;
    SdlGamepads& operator=(const SdlGamepads&) = delete;

    static bool isJoystickEvent(const SDL_Event& ev);
    // Drops the joystick events SDL queued (the controllers' are taken).
    static void flushJoystickEvents();
    // One SDL event as what the window system wants to hear; false when it
    // is no controller's.
    bool translate(const SDL_Event& ev, std::vector<InputEvent>& ready);
    // Reads every controller and looks for new ones: their events go
    // through SDL's event filter.
    void update();
    // The descriptors whose readiness is a controller's news, for a wait.
    void watch(std::vector<pollfd>* fds) const;
    // After a wait: reads away what woke it; a node that failed is no
    // longer watched (SDL tells the controller's end).
    void drain(const pollfd* fds, std::size_t count);

private:
    SdlGamepads() = default;
    struct Open {
        _SDL_GameController* controller = nullptr;
        int node = -1;  // our own descriptor of its device node, or -1
    };
    void close(Open& open);

    std::map<int, Open> m_open;  // by joystick instance id
    bool m_initialised = false;
};

}  // namespace plat
