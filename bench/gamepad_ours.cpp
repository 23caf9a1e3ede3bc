// The program's own code steering with SDL's virtual controller, for the
// game controller's benchmarks (GamepadBench.h): the real SdlBackend on the
// X display, the real window system and main dialog, serial port 1 as
// PELMORA_COMM1 names it, no camera. A move of the stick posts a message to
// the dialog, waking the loop as a real controller's device node does (the
// backend watches that node; the virtual controller has none).
//   gamepad_ours <fifo> [nopad]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "dialog/PelmoraDlg.h"
#include "framework/CString.h"
#include "platform/PlatformTesting.h"
#include "platform/display/sdl/SdlBackend.h"
#include "platform/hosting/HostedControl.h"
#include "platform/resource/ResourceStringTable.h"
#include "res/Resources.h"
#include "tests/support/x11/VirtualPad.h"

namespace {

class CBenchDlg : public CPelmoraDlg {
public:
    testsupport::VirtualPad* pad = nullptr;
    std::string fifo;
    std::thread mover;

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        const LRESULT r = CPelmoraDlg::WindowProc(message, wp, lp);
        if (message == WM_PAINT && m_bSteering && !mover.joinable()) {
            std::fprintf(stderr, "armed\n");
            mover = std::thread([this, hwnd = m_hWnd] { move(hwnd); });
        }
        return r;
    }

private:
    void move(HWND hwnd) {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char c = 0;
        while (fd >= 0 && ::read(fd, &c, 1) == 1 && c != 'q') {
            if (pad) pad->axis(SDL_CONTROLLER_AXIS_LEFTX, c == 'm' ? 32767 : 0);
            ::PostMessageA(hwnd, WM_NULL, 0, 0);
        }
        if (fd >= 0) ::close(fd);
        ::PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool withPad = !(argc > 2 && std::strcmp(argv[2], "nopad") == 0);
    ::setenv("PELMORA_CAPTURE0", "none", 0);
    std::string error;
    auto backend = plat::SdlBackend::open(&error);
    if (!backend) {
        std::fprintf(stderr, "gamepad_ours: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<testsupport::VirtualPad> pad;
    if (withPad) {
        pad = std::make_unique<testsupport::VirtualPad>();
        if (!pad->attached()) {
            std::fprintf(stderr, "gamepad_ours: %s\n", pad->error().c_str());
            return 1;
        }
    }
    if (!plat::StartOn(std::move(backend), &error)) {
        std::fprintf(stderr, "gamepad_ours: %s\n", error.c_str());
        return 1;
    }
    RegisterProgramResources();
    plat::EnableControlHosting(true);
    CString::SetStringLoader(&plat::LoadStringUtf8);
    {
        CBenchDlg dlg;
        dlg.pad = pad.get();
        dlg.fifo = argv[1];
        dlg.DoModal();
        if (dlg.mover.joinable()) dlg.mover.join();
    }
    pad.reset();
    plat::Stop();
    return 0;
}
