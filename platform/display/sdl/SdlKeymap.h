// SDL key events to the window system's virtual-key codes.
//
// The mapping is positional (a US keyboard's key positions) except for the
// letters, which follow the layout where the layout puts a Latin letter on
// the key, as virtual-key codes of letters do. Keypad keys depend on Num
// Lock: digits and the decimal point with it on, the navigation keys with
// it off. Keys without a virtual-key code answer 0.
#pragma once

#include <SDL_keyboard.h>

#include "platform/base/WinTypes.h"

namespace plat {

UINT VirtualKeyFromSdl(SDL_Scancode scancode, SDL_Keycode sym, bool numLock);

}  // namespace plat
