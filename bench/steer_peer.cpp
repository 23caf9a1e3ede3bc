// The peer of bench/steer_latency: the least a plain SDL program does to put
// one byte on a serial line for every pointer move it sees over its window
// of the main dialog's size.
//   steer_peer <serial device>
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int fd = ::open(argv[1], O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    // The same raw line the program sets up, so neither side pays for output
    // processing.
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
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
        if (e.type == SDL_MOUSEMOTION && ::write(fd, "R", 1) != 1) break;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) paint();
    }
    SDL_DestroyWindow(w);
    SDL_Quit();
    ::close(fd);
    return 0;
}
