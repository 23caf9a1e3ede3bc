// How late a 10 ms wait for input ends when no input comes: the steering
// timer of the main dialog needs its ticks within a millisecond.
//
// Ours: SdlBackend::pumpEvents with a deadline 10 ms ahead.
// Peer: what a plain SDL program does for the same wait,
// SDL_WaitEventTimeout(&event, 10), timed from the call.
// Both in one process with one shown window, alternating in blocks. Prints
// median and 99th-percentile lateness and the ratio of the medians.
// Then the whole path: window timer 2 of a window, killed and restarted on
// every tick as the steering timer is, its WM_TIMER messages taken from the
// window system's queue; how much longer than 10 ms each tick interval is.
//   scripts/with-xvfb build/bench/timer_precision
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Median.h"
#include "platform/PlatformTesting.h"
#include "platform/display/sdl/SdlBackend.h"
#include "platform/window/WinApi.h"

namespace {

std::vector<double> g_ticks;

LRESULT TickProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && wp == 2) {
        g_ticks.push_back(std::chrono::duration<double, std::milli>(plat::Clock::now().time_since_epoch()).count());
        KillTimer(hwnd, 2);
        SetTimer(hwnd, 2, 10, nullptr);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

using BenchClock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(10);
constexpr int kBlock = 20;
constexpr int kRounds = 10;

}  // namespace

int main() {
    std::string error;
    auto backend = plat::SdlBackend::open(&error);
    if (!backend) {
        std::fprintf(stderr, "timer_precision: no display: %s (run under scripts/with-xvfb)\n", error.c_str());
        return 2;
    }
    HWND w = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x100));
    plat::TopLevelDesc desc;
    desc.titleUtf8 = "timer_precision";
    desc.client = RECT{0, 0, 200, 100};
    desc.visible = true;
    if (!backend->createTopLevel(w, desc)) return 2;
    // Let the mapping's events pass before measuring.
    for (int i = 0; i < 5; ++i) backend->pumpEvents(plat::Clock::now() + std::chrono::milliseconds(20), [](auto&) {});

    std::vector<double> ours, peer;
    int interrupted = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kBlock; ++i) {
            bool input = false;
            const auto deadline = plat::Clock::now() + kPeriod;
            backend->pumpEvents(deadline, [&](const plat::InputEvent&) { input = true; });
            const auto end = plat::Clock::now();
            if (input) {
                ++interrupted;
                continue;
            }
            ours.push_back(std::chrono::duration<double, std::milli>(end - deadline).count());
        }
        for (int i = 0; i < kBlock; ++i) {
            SDL_Event ev;
            const auto start = BenchClock::now();
            const int got = SDL_WaitEventTimeout(&ev, static_cast<int>(kPeriod.count()));
            const auto end = BenchClock::now();
            if (got) {
                ++interrupted;
                continue;
            }
            peer.push_back(std::chrono::duration<double, std::milli>(end - start - kPeriod).count());
        }
    }
    if (ours.empty() || peer.empty()) {
        std::fprintf(stderr, "timer_precision: every wait was cut short by input\n");
        return 1;
    }
    const double mo = bench::percentile(ours, 0.5), mp = bench::percentile(peer, 0.5);
    std::printf("timer_precision: lateness of a 10 ms wait without input (%zu and %zu waits, %d cut short)\n",
                ours.size(), peer.size(), interrupted);
    std::printf("  pelmora   (SdlBackend::pumpEvents):  median %.3f ms, p99 %.3f ms, worst %.3f ms\n", mo,
                bench::percentile(ours, 0.99), bench::percentile(ours, 1.0));
    std::printf("  plain SDL (SDL_WaitEventTimeout):    median %.3f ms, p99 %.3f ms, worst %.3f ms\n", mp,
                bench::percentile(peer, 0.99), bench::percentile(peer, 1.0));
    std::printf("ratio=%.2f (median lateness, ours / plain SDL; target: p99 of ours < 1 ms)\n", mp > 0 ? mo / mp : 0.0);

    backend->destroyTopLevel(w);
    if (!plat::StartOn(std::move(backend), &error)) {
        std::fprintf(stderr, "timer_precision: %s\n", error.c_str());
        return 1;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = TickProc;
    wc.lpszClassName = "TimerBench";
    RegisterClassA(&wc);
    HWND tw = CreateWindowExA(0, "TimerBench", "timer_precision", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
    SetTimer(tw, 2, 10, nullptr);
    MSG m;
    while (g_ticks.size() < 401 && GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
    std::vector<double> late;
    for (std::size_t i = 1; i < g_ticks.size(); ++i) late.push_back(g_ticks[i] - g_ticks[i - 1] - 10.0);
    std::printf("  window timer 2 (WM_TIMER, killed and restarted per tick): interval - 10 ms: median %.3f ms, "
                "p99 %.3f ms, worst %.3f ms over %zu ticks\n",
                bench::percentile(late, 0.5), bench::percentile(late, 0.99), bench::percentile(late, 1.0), late.size());
    std::printf("ratio=%.2f (window-timer median lateness / plain SDL wait's)\n",
                mp > 0 ? bench::percentile(late, 0.5) / mp : 0.0);
    DestroyWindow(tw);
    plat::Stop();
    return 0;
}
