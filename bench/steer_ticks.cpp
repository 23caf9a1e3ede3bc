// How regularly the steering re-centres the pointer while the preview runs:
// the intervals between the main dialog's timer-2 ticks.
//
// Ours: the real main dialog on the X screen (SdlBackend), its driver 0 a
// lavfi source previewed every 25 ms, its serial port 1 a pseudo-terminal;
// each WM_TIMER of timer 2 is timed as it reaches the dialog, which then
// kills and restarts the timer and re-centres the pointer as always.
// Peer: a plain SDL program's 10 ms tick in the same process beforehand:
// SDL_AddTimer posting an event every 10 ms, timed as SDL_WaitEvent hands
// it over, with a shown window.
// Prints median, 99th percentile and worst interval of both and the ratio of
// the medians (target: ours median within 10 to 11 ms, p99 at most 12 ms).
//   scripts/with-xvfb build/bench/steer_ticks [ticks]
#include <SDL.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Median.h"
#include "RecentringBounds.h"
#include "dialog/PelmoraDlg.h"
#include "platform/capture/Capture.h"
#include "platform/display/sdl/SdlBackend.h"
#include "platform/window/WindowSystem.h"
#include "res/Resources.h"

namespace {

using BenchClock = std::chrono::steady_clock;
int g_wanted = 1000;

std::vector<double> Intervals(const std::vector<BenchClock::time_point>& t) {
    std::vector<double> out;
    for (std::size_t i = 1; i < t.size(); ++i)
        out.push_back(std::chrono::duration<double, std::milli>(t[i] - t[i - 1]).count());
    return out;
}

class CTickDlg : public CPelmoraDlg {
public:
    std::vector<BenchClock::time_point> ticks;
    int frames = 0;
    std::uint32_t lastPicture = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        if (message == WM_TIMER && wp == STEER_TIMER_ID) {
            ticks.push_back(BenchClock::now());
            // The preview's moving picture: count the changes seen at the ticks.
            if (plat::Surface* s = plat::WindowSystem::instance().backend().surface(m_hWnd)) {
                std::uint32_t h = 0;
                for (int x = 0; x < 640; x += 8) h = h * 31 + s->pixel(x, 240);
                if (h != lastPicture) ++frames;
                lastPicture = h;
            }
            if (static_cast<int>(ticks.size()) > g_wanted) EndDialog(IDCANCEL);
        }
        return CPelmoraDlg::WindowProc(message, wp, lp);
    }
};

class CBenchApp : public CWinApp {
public:
    std::vector<double> intervals;
    int frames = 0;
    BOOL InitInstance() override {
        AfxEnableControlContainer();
        CTickDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        intervals = Intervals(dlg.ticks);
        frames = dlg.frames;
        return FALSE;
    }
};

Uint32 PostTick(Uint32 interval, void*) {
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    SDL_PushEvent(&e);
    return interval;
}

std::vector<double> PeerIntervals(int n) {
    std::vector<BenchClock::time_point> t;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return {};
    SDL_Window* w = SDL_CreateWindow("Peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 647, 590, 0);
    SDL_TimerID timer = SDL_AddTimer(10, PostTick, nullptr);
    SDL_Event e;
    while (static_cast<int>(t.size()) <= n && SDL_WaitEvent(&e))
        if (e.type == SDL_USEREVENT) t.push_back(BenchClock::now());
    SDL_RemoveTimer(timer);
    if (w) SDL_DestroyWindow(w);
    SDL_Quit();
    return Intervals(t);
}

}  // namespace

int main(int argc, char** argv) {
    g_wanted = std::max(500, argc > 1 ? std::atoi(argv[1]) : 1000);
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "steer_ticks: no pseudo-terminal\n");
        return 2;
    }
    ::setenv("PELMORA_COMM1", ::ptsname(master), 1);
    if (!std::getenv("PELMORA_CAPTURE0")) ::setenv("PELMORA_CAPTURE0", "lavfi:testsrc2=size=640x480:rate=40", 1);

    const std::vector<double> peer = PeerIntervals(g_wanted);
    if (peer.empty()) {
        std::fprintf(stderr, "steer_ticks: no display for the peer (run under scripts/with-xvfb)\n");
        return 2;
    }
    RegisterProgramResources();
    CBenchApp app;
    const int code = AfxWinMain();
    if (code != 0 || app.intervals.empty()) {
        std::fprintf(stderr, "steer_ticks: the dialog did not run\n");
        return 1;
    }
    const auto& o = app.intervals;
    const double mo = bench::percentile(o, 0.5), mp = bench::percentile(peer, 0.5);
    std::printf("steer_ticks: interval between re-centring ticks while the preview runs (%d picture changes seen)\n",
                app.frames);
    std::printf(
        "  pelmora (timer 2 of the main dialog): median %.3f ms, p99 %.3f ms, worst %.3f ms over %zu intervals\n", mo,
        bench::percentile(o, 0.99), bench::percentile(o, 1.0), o.size());
    std::printf(
        "  plain SDL 10 ms timer:                median %.3f ms, p99 %.3f ms, worst %.3f ms over %zu intervals\n", mp,
        bench::percentile(peer, 0.99), bench::percentile(peer, 1.0), peer.size());
    std::printf("ratio=%.3f (median interval, ours / peer; target: ours median %g..%g ms, p99 <= %g ms: %s)\n", mo / mp,
                bench::kRecentringBounds.medianMinMs, bench::kRecentringBounds.medianMaxMs,
                bench::kRecentringBounds.p99MaxMs,
                bench::withinRecentringBounds(mo, bench::percentile(o, 0.99)) ? "within" : "outside");
    ::close(master);
    return 0;
}
