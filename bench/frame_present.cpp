// Cost of getting one 640x480 24-bit video frame onto the screen.
//
// Ours: StretchDIBits of the bottom-up BI_RGB frame 1:1 into a device
// context over an SdlBackend top-level's surface (647x590, the main
// dialog's client size), then the backend's present, which pushes the dirty
// rectangle.
// Peer: the least a plain SDL program does for the same picture through the
// same window framebuffer path: one SDL_ConvertPixels of the frame (BGR24,
// flipped by a negative pitch) into SDL_GetWindowSurface's pixels, then
// SDL_UpdateWindowSurfaceRects of the frame's rectangle. Both end in the
// same shared-memory put and the same round trip to the server, so the
// ratio shows what our layers add.
//
// Both run in one process and one X server, alternating in blocks so they
// share the noise; each window is raised before its block so neither draws
// into an obscured window. Frames differ every time. Run under an X server:
//   scripts/with-xvfb build/bench/frame_present
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display/sdl/SdlBackend.h"
#include "platform/gdi/Gdi.h"
#include "tests/support/Dib24Header.h"

namespace {

using BenchClock = std::chrono::steady_clock;

constexpr int kW = 640, kH = 480;
constexpr int kClientW = 647, kClientH = 590;
constexpr int kFrames = 16;  // distinct pictures, cycled
constexpr int kBlock = 20;   // frames per block
constexpr int kRounds = 15;  // blocks per path
constexpr int kStride = plat::DibStride24(kW);

std::vector<std::vector<std::uint8_t>> MakeFrames() {
    std::vector<std::vector<std::uint8_t>> frames(kFrames, std::vector<std::uint8_t>(kStride * kH));
    for (int f = 0; f < kFrames; ++f)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint8_t* p = &frames[f][static_cast<std::size_t>(y) * kStride + x * 3];
                p[0] = static_cast<std::uint8_t>(x + f * 17);        // blue
                p[1] = static_cast<std::uint8_t>(y * 2 + f * 31);    // green
                p[2] = static_cast<std::uint8_t>((x ^ y) + f * 53);  // red
            }
    return frames;
}

// 0x00RRGGBB of the frame's pixel at (x, y) counted from the top.
std::uint32_t Expected(const std::vector<std::uint8_t>& frame, int x, int y) {
    const std::uint8_t* p = &frame[static_cast<std::size_t>(kH - 1 - y) * kStride + x * 3];
    return (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Drain(plat::SdlBackend& backend) {
    backend.pumpEvents(plat::Clock::now(), [](const plat::InputEvent&) {});
}

}  // namespace

int main() {
    std::string error;
    auto backend = plat::SdlBackend::open(&error);
    if (!backend) {
        std::fprintf(stderr, "frame_present: no display: %s (run under scripts/with-xvfb)\n", error.c_str());
        return 2;
    }
    const auto frames = MakeFrames();
    BITMAPINFO bmi{};
    bmi.bmiHeader = testsupport::Dib24Header(kW, kH);  // bottom-up

    // Ours.
    HWND ours = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x100));
    plat::TopLevelDesc desc;
    desc.titleUtf8 = "frame_present: pelmora";
    desc.client = RECT{0, 0, kClientW, kClientH};
    desc.style = WS_POPUP | WS_CAPTION;
    desc.visible = true;
    if (!backend->createTopLevel(ours, desc)) return 2;
    plat::Surface* surface = backend->surface(ours);
    HDC dc = plat::CreateSurfaceDC(surface, POINT{0, 0}, surface->bounds());
    if (!dc) {
        std::fprintf(stderr, "frame_present: no device context\n");
        return 2;
    }

    // Peer, at the same place.
    SDL_Window* plain = SDL_CreateWindow("frame_present: plain SDL", 0, 0, kClientW, kClientH, SDL_WINDOW_BORDERLESS);
    SDL_Surface* fb = plain ? SDL_GetWindowSurface(plain) : nullptr;
    if (!fb) {
        std::fprintf(stderr, "frame_present: plain SDL window: %s\n", SDL_GetError());
        return 2;
    }
    const SDL_Rect frameRect{0, 0, kW, kH};

    auto drawOurs = [&](int f) {
        StretchDIBits(dc, 0, 0, kW, kH, 0, 0, kW, kH, frames[f].data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
        backend->present(ours);
    };
    auto drawPlain = [&](int f) {
        const std::uint8_t* lastRow = frames[f].data() + static_cast<std::size_t>(kH - 1) * kStride;
        SDL_ConvertPixels(kW, kH, SDL_PIXELFORMAT_BGR24, lastRow, -kStride, fb->format->format, fb->pixels, fb->pitch);
        SDL_UpdateWindowSurfaceRects(plain, &frameRect, 1);
    };

    // Both must really show the frame, or the timing means nothing.
    drawOurs(3);
    drawPlain(3);
    const auto* fbPixels = static_cast<const std::uint32_t*>(fb->pixels);
    const int probes[][2] = {{0, 0}, {639, 0}, {0, 479}, {639, 479}, {321, 237}};
    for (const auto& p : probes) {
        const std::uint32_t want = Expected(frames[3], p[0], p[1]);
        const std::uint32_t gotOurs = surface->pixel(p[0], p[1]);
        const std::uint32_t gotPlain = fbPixels[p[1] * (fb->pitch / 4) + p[0]] & 0xFFFFFFu;
        if (gotOurs != want || gotPlain != want) {
            std::fprintf(stderr, "frame_present: wrong picture at (%d,%d): want %06X, ours %06X, plain %06X\n", p[0],
                         p[1], want, gotOurs, gotPlain);
            return 1;
        }
    }

    std::vector<double> oursMs, plainMs;
    int frame = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int path = 0; path < 2; ++path) {
            const bool isOurs = (path + round) % 2 == 0;  // alternate who goes first
            if (isOurs)
                backend->raise(ours);
            else
                SDL_RaiseWindow(plain);
            Drain(*backend);
            // One frame after the raise, untimed: the exposure is repainted.
            if (isOurs)
                drawOurs(frame % kFrames);
            else
                drawPlain(frame % kFrames);
            Drain(*backend);
            for (int i = 0; i < kBlock; ++i) {
                const int f = ++frame % kFrames;
                const auto t0 = BenchClock::now();
                if (isOurs)
                    drawOurs(f);
                else
                    drawPlain(f);
                const auto t1 = BenchClock::now();
                (isOurs ? oursMs : plainMs).push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        }
    }
    plat::DeleteSurfaceDC(dc);
    SDL_DestroyWindow(plain);

    const double mo = Median(oursMs), mp = Median(plainMs);
    std::printf("frame_present: one 640x480 24-bit frame drawn and presented, median of %zu frames each\n",
                oursMs.size());
    std::printf("  pelmora   (StretchDIBits + SdlBackend::present):                  %.3f ms\n", mo);
    std::printf("  plain SDL (SDL_ConvertPixels + SDL_UpdateWindowSurfaceRects):     %.3f ms\n", mp);
    std::printf("ratio=%.2f (target <= 1.5)\n", mp > 0 ? mo / mp : 0.0);
    return 0;
}
