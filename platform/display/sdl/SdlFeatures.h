// What the SDL we build against offers, as named switches, so version checks
// live here and nowhere else.
#pragma once

#include <SDL.h>

#if !SDL_VERSION_ATLEAST(2, 0, 5)
#error "Pelmora's display backend needs SDL 2.0.5 or newer"
#endif

// SDL_HINT_MOUSE_AUTO_CAPTURE: SDL grabs the pointer on its own while a
// button is held. We own the one pointer grab, so it is switched off.
#define PELMORA_SDL_HAS_MOUSE_AUTO_CAPTURE_HINT SDL_VERSION_ATLEAST(2, 0, 22)
// SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE: the window system decides when to quit.
#define PELMORA_SDL_HAS_QUIT_ON_LAST_WINDOW_CLOSE_HINT SDL_VERSION_ATLEAST(2, 0, 22)
// SDL_HINT_VIDEO_X11_NET_WM_PING: answering pings from our own loop is fine.
#define PELMORA_SDL_HAS_X11_NET_WM_PING_HINT SDL_VERSION_ATLEAST(2, 0, 7)
// SDL_GetWindowBordersSize (window manager frame sizes).
#define PELMORA_SDL_HAS_WINDOW_BORDERS_SIZE SDL_VERSION_ATLEAST(2, 0, 5)
// SDL_GetDisplayUsableBounds (work area without panels).
#define PELMORA_SDL_HAS_USABLE_BOUNDS SDL_VERSION_ATLEAST(2, 0, 5)
// SDL_GameControllerPath: the device node a controller is read from, which
// we watch so that a controller's news ends a wait.
#define PELMORA_SDL_HAS_CONTROLLER_PATH SDL_VERSION_ATLEAST(2, 24, 0)
// The misc, paddle and touchpad buttons of SDL's game-controller layer.
#define PELMORA_SDL_HAS_CONTROLLER_PADDLES SDL_VERSION_ATLEAST(2, 0, 14)
// SDL_JoystickAttachVirtualEx: a virtual controller with a name and its
// buttons and axes, as the tests and the benchmarks attach one.
#define PELMORA_SDL_HAS_VIRTUAL_JOYSTICK_EX SDL_VERSION_ATLEAST(2, 24, 0)
