#include "tests/support/x11/VirtualPad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/display/sdl/SdlFeatures.h"

namespace testsupport {

VirtualPad::VirtualPad(const std::string& name) : m_name(name) {
#if PELMORA_SDL_HAS_VIRTUAL_JOYSTICK_EX
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    d.name = m_name.c_str();
    m_index = SDL_JoystickAttachVirtualEx(&d);
    if (m_index < 0) {
        m_error = SDL_GetError();
        return;
    }
    m_joystick = SDL_JoystickOpen(m_index);
    if (!m_joystick) {
        m_error = SDL_GetError();
        SDL_JoystickDetachVirtual(m_index);
        m_index = -1;
    }
#else
    m_error = "SDL is older than 2.24: no SDL_JoystickAttachVirtualEx";
#endif
}

VirtualPad::~VirtualPad() { detach(); }

void VirtualPad::detach() {
    if (m_index < 0) return;
    // Its index is where it stands among the joysticks now.
    const SDL_JoystickID id = SDL_JoystickInstanceID(m_joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    SDL_JoystickClose(m_joystick);
    m_joystick = nullptr;
    m_index = -1;
}

void VirtualPad::axis(int sdlAxis, int value) {
    if (m_joystick)
        SDL_JoystickSetVirtualAxis(m_joystick, sdlAxis, static_cast<Sint16>(std::clamp(value, -32768, 32767)));
}

void VirtualPad::button(int sdlButton, bool down) {
    if (m_joystick) SDL_JoystickSetVirtualButton(m_joystick, sdlButton, down ? 1 : 0);
}

int VirtualPad::Raw(double deflection) {
    return static_cast<int>(std::lround(std::clamp(deflection, -1.0, 1.0) * 32767.0));
}

}  // namespace testsupport
