// The peer of bench/gamepad_latency: the least a plain SDL program does to
// steer with a game controller, here SDL's virtual one in its own process
// (GamepadBench.h moves it), over its window of the main dialog's size: it
// opens the controller SDL tells it of and writes "R" to the serial line
// each time the left stick crosses the default dead zone to the right.
//   gamepad_peer <serial device> <fifo>
#include "PeerWindow.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "tests/support/x11/VirtualPad.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int fd = bench::openRawLine(argv[1]);
    if (fd < 0) return 1;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return 1;
    testsupport::VirtualPad pad;
    if (!pad.attached()) return 1;
    const std::string fifo = argv[2];
    bool right = false, armed = false;
    std::thread mover;
    const int status = bench::runPeerWindow([&](const SDL_Event& e) {
        if (e.type == SDL_CONTROLLERDEVICEADDED) {
            SDL_GameControllerOpen(e.cdevice.which);
            if (!armed) {
                armed = true;
                std::fprintf(stderr, "armed\n");
                mover = std::thread([&] {
                    const int in = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
                    char c = 0;
                    while (in >= 0 && ::read(in, &c, 1) == 1 && c != 'q')
                        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, c == 'm' ? 32767 : 0);
                    pad.detach();  // while SDL is up
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;
                    SDL_PushEvent(&quit);
                });
            }
        }
        if (e.type == SDL_CONTROLLERAXISMOTION && e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
            const bool now = e.caxis.value > 8192;
            if (now && !right && ::write(fd, "R", 1) != 1) return false;
            right = now;
        }
        return true;
    });
    if (mover.joinable()) mover.join();
    ::close(fd);
    return status;
}
