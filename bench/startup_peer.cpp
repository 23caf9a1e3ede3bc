// The peer of bench/startup: the least a plain SDL program does to show a
// window of the main dialog's size filled with the dialog's face colour.
#include "PeerWindow.h"

int main() {
    return bench::runPeerWindow([](const SDL_Event&) { return true; });
}
