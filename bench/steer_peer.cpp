// The peer of bench/steer_latency: the least a plain SDL program does to put
// one byte on a serial line for every pointer move it sees over its window
// of the main dialog's size.
//   steer_peer <serial device>
#include "PeerWindow.h"

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int fd = bench::openRawLine(argv[1]);
    if (fd < 0) return 1;
    const int status = bench::runPeerWindow([fd](const SDL_Event& e) {
        return e.type != SDL_MOUSEMOTION || ::write(fd, "R", 1) == 1;
    });
    ::close(fd);
    return status;
}
