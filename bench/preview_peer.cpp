// The equal-work peer of bench/preview: the smallest program that shows an
// FFmpeg filter graph live in an SDL window as the program's preview does.
// The graph is built on libavfilter (one filter thread, as the program's),
// each picture converted with libswscale straight into the window's surface
// at its top-left corner, paced to its timestamps, and presented. A window
// of the main dialog's size on the screen at the scale given (1 by default),
// titled "Preview peer".
//
//   build/bench/preview_peer [graph [scale]]   (default testsrc2=size=640x480:rate=40, 1)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <SDL2/SDL.h>

int main(int argc, char** argv) {
    const char* graphText = argc > 1 ? argv[1] : "testsrc2=size=640x480:rate=40";
    const int scale = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = 1;
    AVFilterContext* sink = nullptr;
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    AVFilterInOut* out = avfilter_inout_alloc();
    out->name = av_strdup("out");
    out->filter_ctx = sink;
    if (avfilter_graph_parse_ptr(graph, graphText, &out, nullptr, nullptr) < 0 || avfilter_graph_config(graph, nullptr) < 0) {
        std::fprintf(stderr, "preview_peer: cannot build %s\n", graphText);
        return 1;
    }
    avfilter_inout_free(&out);
    const AVRational tb = av_buffersink_get_time_base(sink);

    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("Preview peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 647 * scale,
                                     590 * scale, 0);
    if (!w) return 1;
    SDL_Surface* screen = SDL_GetWindowSurface(w);
    // BGRA for both layouts: libswscale keeps no BGR0 scaler between calls
    // (it makes one as BGRA, then no longer recognises it) and would make a
    // new one for every picture. The top byte is not colour either way.
    const AVPixelFormat target = AV_PIX_FMT_BGRA;

    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    Uint64 start = 0;
    for (bool quit = false; !quit;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) quit = true;
        if (av_buffersink_get_frame(sink, frame) < 0) break;
        // Shown when its timestamp says, counted from the first picture.
        const Uint64 due = static_cast<Uint64>(frame->pts * av_q2d(tb) * 1000.0);
        if (start == 0) start = SDL_GetTicks64() - due;
        const Uint64 now = SDL_GetTicks64();
        if (start + due > now) SDL_Delay(static_cast<Uint32>(start + due - now));
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      frame->width, frame->height, target, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {static_cast<uint8_t*>(screen->pixels), nullptr, nullptr, nullptr};
        const int dstStride[4] = {screen->pitch, 0, 0, 0};
        SDL_LockSurface(screen);
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        SDL_UnlockSurface(screen);
        const SDL_Rect r{0, 0, frame->width, frame->height};
        SDL_UpdateWindowSurfaceRects(w, &r, 1);
        av_frame_unref(frame);
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    avfilter_graph_free(&graph);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
