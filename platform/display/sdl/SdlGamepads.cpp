/*
 * Turns SDL's game-controller events into InputEvents and lets a controller's device node end a
 * wait for input. Controllers start with open(); translate() then keeps m_open, keyed by joystick
 * instance id, in step with plugging and unplugging. For a wait, watch() adds the device nodes to
 * the poll list and drain() empties them afterwards. What is read from the nodes is thrown away:
 * they only signal news, and the state itself comes through SDL, which update() asks.
 */
#include "platform/display/sdl/SdlGamepads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/Gamepad.h"
#include "platform/display/sdl/SdlFeatures.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

struct ButtonName {
    SDL_GameControllerButton sdl;
    PadButton ours;
};
// A button SDL reports that is not in this table is dropped by translate(). The last block needs
// the guard because older SDL headers lack those names.
constexpr ButtonName kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, PadButton::A},
    {SDL_CONTROLLER_BUTTON_B, PadButton::B},
    {SDL_CONTROLLER_BUTTON_X, PadButton::X},
    {SDL_CONTROLLER_BUTTON_Y, PadButton::Y},
    {SDL_CONTROLLER_BUTTON_BACK, PadButton::Back},
    {SDL_CONTROLLER_BUTTON_GUIDE, PadButton::Guide},
    {SDL_CONTROLLER_BUTTON_START, PadButton::Start},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PadButton::LeftStick},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PadButton::RightStick},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadButton::LeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadButton::RightShoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PadButton::DpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadButton::DpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadButton::DpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadButton::DpadRight},
#if PELMORA_SDL_HAS_CONTROLLER_PADDLES
    {SDL_CONTROLLER_BUTTON_MISC1, PadButton::Misc1},
    {SDL_CONTROLLER_BUTTON_PADDLE1, PadButton::Paddle1},
    {SDL_CONTROLLER_BUTTON_PADDLE2, PadButton::Paddle2},
    {SDL_CONTROLLER_BUTTON_PADDLE3, PadButton::Paddle3},
    {SDL_CONTROLLER_BUTTON_PADDLE4, PadButton::Paddle4},
    {SDL_CONTROLLER_BUTTON_TOUCHPAD, PadButton::Touchpad},
#endif
};

struct AxisName {
    SDL_GameControllerAxis sdl;
    PadAxis ours;
};
constexpr AxisName kAxes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, PadAxis::LeftX},
    {SDL_CONTROLLER_AXIS_LEFTY, PadAxis::LeftY},
    {SDL_CONTROLLER_AXIS_RIGHTX, PadAxis::RightX},
    {SDL_CONTROLLER_AXIS_RIGHTY, PadAxis::RightY},
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, PadAxis::LeftTrigger},
    {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, PadAxis::RightTrigger},
};

}  // namespace

std::unique_ptr<SdlGamepads> SdlGamepads::open() {
    // Whether a window of ours is active is the window system's to say; a
    // stick let go meanwhile must be heard too.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    std::unique_ptr<SdlGamepads> pads(new SdlGamepads());
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        Tell(Part::gamepad(), Severity::Warning, std::string("game controllers cannot be used: SDL: ") + SDL_GetError(),
             "the mouse and the keys steer as ever");
        return nullptr;
    }
    // Set only once SDL has started the subsystem, so the destructor gives back just what was
    // taken.
    pads->m_initialised = true;
    return pads;
}

// Controllers are closed before the subsystem they belong to is shut down.
SdlGamepads::~SdlGamepads() {
    for (auto& [id, open] : m_open) close(open);
    m_open.clear();
    if (m_initialised) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Resets both members, so a second call does nothing. The entry stays in m_open; callers erase it.
void SdlGamepads::close(Open& open) {
    if (open.node >= 0) ::close(open.node);
    open.node = -1;
    if (open.controller) SDL_GameControllerClose(open.controller);
    open.controller = nullptr;
}

bool SdlGamepads::isJoystickEvent(const SDL_Event& ev) {
    return ev.type >= SDL_JOYAXISMOTION && ev.type < SDL_CONTROLLERAXISMOTION;
}

// SDL_FlushEvents includes both ends of its range, hence the - 1 to match the half-open test in
// isJoystickEvent().
void SdlGamepads::flushJoystickEvents() { SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERAXISMOTION - 1); }

void SdlGamepads::update() {
    SDL_GameControllerUpdate();
    // SDL has already derived its controller events from the joystick ones, so dropping these
    // loses no news.
    flushJoystickEvents();
}

// True means the event was a controller's and is dealt with, even when nothing was added to ready.
bool SdlGamepads::translate(const SDL_Event& ev, std::vector<InputEvent>& ready) {
    InputEvent out;
    switch (ev.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // Told once at start for each controller there, and again by
            // the joystick it is made of: the first opens it.
            SDL_GameController* c = SDL_GameControllerOpen(ev.cdevice.which);
            if (!c) return true;
            // In an added event, which is a device index, good only for opening; in the later
            // events it is the instance id, so that id is the key.
            const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            if (m_open.count(id)) {
                SDL_GameControllerClose(c);  // SDL counts the openings
                return true;
            }
            Open& open = m_open[id];
            open.controller = c;
#if PELMORA_SDL_HAS_CONTROLLER_PATH
            // O_NONBLOCK lets drain() read until nothing is left. If the open fails, node is -1
            // and watch() skips it: the controller still works, but its news does not end a wait.
            if (const char* node = SDL_GameControllerPath(c))
                open.node = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
            const char* name = SDL_GameControllerName(c);
            out.type = InputType::PadAdded;
            out.pad = id;
            out.text = name && *name ? name : "a game controller";
            ready.push_back(out);
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = m_open.find(ev.cdevice.which);
            if (it == m_open.end()) return true;
            close(it->second);
            m_open.erase(it);
            out.type = InputType::PadRemoved;
            out.pad = ev.cdevice.which;
            ready.push_back(out);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION:
            for (const AxisName& a : kAxes) {
                if (a.sdl != ev.caxis.axis) continue;
                out.type = InputType::PadAxis;
                out.pad = ev.caxis.which;
                out.axis = static_cast<int>(a.ours);
                // Passed on raw, without dead zone or scaling: -32768 to 32767 for sticks, 0 to
                // 32767 for triggers.
                out.value = ev.caxis.value;
                ready.push_back(out);
            }
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            for (const ButtonName& b : kButtons) {
                if (b.sdl != ev.cbutton.button) continue;
                out.type = ev.type == SDL_CONTROLLERBUTTONDOWN ? InputType::PadButtonDown : InputType::PadButtonUp;
                out.pad = ev.cbutton.which;
                out.button = static_cast<int>(b.ours);
                ready.push_back(out);
            }
            return true;
        default: return ev.type >= SDL_CONTROLLERAXISMOTION && ev.type < SDL_FINGERDOWN;
    }
}

void SdlGamepads::watch(std::vector<pollfd>* fds) const {
    for (const auto& [id, open] : m_open)
        if (open.node >= 0) fds->push_back(pollfd{open.node, POLLIN, 0});
}

// Matches by descriptor, not position, so fds may hold other entries too.
void SdlGamepads::drain(const pollfd* fds, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        for (auto& [id, open] : m_open) {
            if (open.node != fds[i].fd) continue;
            char scrap[512];
            // Unread data would make the next poll return at once. With 24-byte evdev records, 50
            // waiting events take reads of 21, 21 and 8, and a fourth read fails and ends the
            // loop.
            while (::read(open.node, scrap, sizeof scrap) > 0) {
            }
            if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                ::close(open.node);
                // An unplugged node would report its hang-up at every poll, so it is no longer
                // watched. The controller stays open until SDL's removed event reaches
                // translate().
                open.node = -1;
            }
        }
    }
}

}  // namespace plat
