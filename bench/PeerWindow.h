// The window the plain SDL peers of the benchmarks show: the main dialog's
// size, filled with the dialog's face colour, repainted when exposed.
#pragma once

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

// The serial device opened for writing, raw as the program sets it up, so
// neither side pays for output processing; -1 when it cannot be opened.
inline int openRawLine(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Opens the window, then feeds every event to onEvent until the window is
// closed or onEvent returns false. Returns the peer's exit status: 1 when SDL
// or the window cannot be set up, 0 otherwise.
template <typename OnEvent>
int runPeerWindow(OnEvent onEvent) {
    // The same software window surface the program uses; without this SDL
    // may build an OpenGL framebuffer first, which would flatter the program.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("Peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 647, 590, 0);
    if (!w) return 1;
    auto paint = [w] {
        SDL_Surface* s = SDL_GetWindowSurface(w);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0xD4, 0xD0, 0xC8));
        SDL_UpdateWindowSurface(w);
    };
    paint();
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT) break;
        if (!onEvent(e)) break;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) paint();
    }
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

}  // namespace bench
