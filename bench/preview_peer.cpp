// The equal-work peer of bench/preview and bench/picture_cost: the smallest
// program that does what the program's window does while it shows a live
// FFmpeg filter graph, on the same libraries, written as a plain program
// would be. A window of the main dialog's size on the screen at the scale
// given (1 by default; every size and point below is that many times larger
// each way), titled "Preview peer":
//
// - a reader thread builds the graph on libavfilter (one filter thread, as
//   the program's), paces it to its timestamps and hands the newest picture
//   to the window's thread (older ones replaced, never queued), waking it
//   with an SDL event; a picture of the preview's 640 x 480 goes over as it
//   came, one of any other size is scaled on the reader with libswscale
//   into the largest rectangle of its shape that fits, centred;
// - the window's thread converts a picture that came as it was straight
//   into the window's surface (or copies the scaled one between black
//   bars) at its top-left corner and presents that rectangle;
// - it draws the status strip's text with FreeType in the font fontconfig
//   gives for the program's face (AR PL UMing CN, 12 pixels), once a second
//   as the program's strip repaints with its picture rate, each glyph
//   rendered once and kept, as the program's font keeps them;
// - every 10 ms the window's thread, waiting for its events no longer than
//   that, puts the pointer back on the client point (283, 200) where it
//   has moved since (as its motion events tell), as the program's steering
//   does: no timer thread, which would wake it through the X server.
//
//   build/bench/preview_peer [graph [scale]]   (default testsrc2=size=640x480:rate=40, 1)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <SDL2/SDL.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Screen pixels per pixel of the program's window, and the preview's size
// and the pointer's rest point on the screen.
int g_scale = 1;
int g_previewW = 640, g_previewH = 480;
int g_restX = 283, g_restY = 200;

// One picture handed over: a frame as it came, or BGRA pixels already
// scaled into (x, y, w, h) of the preview.
struct Picture {
    AVFrame* frame = nullptr;
    std::vector<std::uint32_t> pixels;
    int x = 0, y = 0, w = 0, h = 0;
    void clear() {
        av_frame_free(&frame);
        w = h = 0;
    }
};

std::mutex g_lock;
Picture g_newest;
bool g_waiting = false;
std::atomic<bool> g_quit{false};
Uint32 g_frameEvent = 0;

void fit(int sw, int sh, AVRational sar, int* x, int* y, int* w, int* h) {
    const double pixel = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    const double aspect = sw * pixel / sh;
    if (g_previewW <= g_previewH * aspect) {
        *w = g_previewW;
        *h = std::clamp(static_cast<int>(std::lround(g_previewW / aspect)), 1, g_previewH);
    } else {
        *h = g_previewH;
        *w = std::clamp(static_cast<int>(std::lround(g_previewH * aspect)), 1, g_previewW);
    }
    *x = (g_previewW - *w) / 2;
    *y = (g_previewH - *h) / 2;
}

void reader(AVFilterContext* sink, AVRational tb) {
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    auto start = std::chrono::steady_clock::time_point{};
    while (!g_quit.load() && av_buffersink_get_frame(sink, frame) >= 0) {
        const auto due =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(frame->pts *
                                                                                                          av_q2d(tb)));
        if (start == std::chrono::steady_clock::time_point{}) start = std::chrono::steady_clock::now() - due;
        std::this_thread::sleep_until(start + due);
        Picture p;
        fit(frame->width, frame->height, frame->sample_aspect_ratio, &p.x, &p.y, &p.w, &p.h);
        if (frame->width == g_previewW && frame->height == g_previewH && p.w == g_previewW && p.h == g_previewH) {
            p.frame = av_frame_alloc();
            av_frame_move_ref(p.frame, frame);
        } else {
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), p.w, p.h, AV_PIX_FMT_BGRA,
                                          SWS_BILINEAR, nullptr, nullptr, nullptr);
            p.pixels.resize(static_cast<std::size_t>(p.w) * p.h);
            uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(p.pixels.data()), nullptr, nullptr, nullptr};
            const int dstStride[4] = {p.w * 4, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            av_frame_unref(frame);
        }
        bool wake = false;
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_newest.clear();
            g_newest = std::move(p);
            wake = !g_waiting;
            g_waiting = true;
        }
        if (wake) {
            SDL_Event e{};
            e.type = g_frameEvent;
            SDL_PushEvent(&e);
        }
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
}

// The strip's text, drawn with FreeType onto the face colour.
class Text {
public:
    bool open() {
        FcInit();
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("AR PL UMing CN"));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult r;
        FcPattern* match = FcFontMatch(nullptr, pat, &r);
        FcChar8* file = nullptr;
        bool ok = match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                  FT_Init_FreeType(&m_lib) == 0 && FT_New_Face(m_lib, reinterpret_cast<char*>(file), 0, &m_face) == 0 &&
                  FT_Set_Pixel_Sizes(m_face, 0, 12 * g_scale) == 0;
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pat);
        return ok;
    }
    void draw(SDL_Surface* s, int x, int baseline, const std::string& utf8) {
        for (std::size_t i = 0; i < utf8.size();) {
            const unsigned char c = static_cast<unsigned char>(utf8[i]);
            const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            std::uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
            for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
            i += n;
            const Glyph& g = glyph(cp);
            for (int row = 0; row < g.rows; ++row)
                for (int col = 0; col < g.width; ++col) {
                    const int px = x + g.left + col, py = baseline - g.top + row;
                    if (px < 0 || py < 0 || px >= s->w || py >= s->h) continue;
                    const int a = g.alpha[static_cast<std::size_t>(row) * g.width + col];
                    auto* p =
                        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + py * s->pitch) + px;
                    const std::uint32_t v = *p;
                    auto mix = [&](int shift) { return ((((v >> shift) & 0xFF) * (255 - a)) / 255) << shift; };
                    *p = 0xFF000000u | mix(16) | mix(8) | mix(0);
                }
            x += g.advance;
        }
    }

private:
    // A glyph rendered once, as the program's font keeps its glyphs.
    struct Glyph {
        int left = 0, top = 0, width = 0, rows = 0, advance = 0;
        std::vector<std::uint8_t> alpha;
    };
    const Glyph& glyph(std::uint32_t cp) {
        auto found = m_glyphs.find(cp);
        if (found != m_glyphs.end()) return found->second;
        Glyph& g = m_glyphs[cp];
        if (FT_Load_Char(m_face, cp, FT_LOAD_RENDER) != 0) return g;
        const FT_GlyphSlot slot = m_face->glyph;
        const FT_Bitmap& b = slot->bitmap;
        g = Glyph{slot->bitmap_left,
                  slot->bitmap_top,
                  static_cast<int>(b.width),
                  static_cast<int>(b.rows),
                  static_cast<int>(slot->advance.x >> 6),
                  std::vector<std::uint8_t>(b.width * b.rows)};
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                const unsigned char* line = b.buffer + row * b.pitch;
                // The face's own bitmaps at 12 pixels are one bit a pixel.
                g.alpha[row * b.width + col] =
                    b.pixel_mode == FT_PIXEL_MODE_MONO ? ((line[col / 8] >> (7 - col % 8)) & 1) * 255 : line[col];
            }
        return g;
    }

    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
    std::unordered_map<std::uint32_t, Glyph> m_glyphs;
};

void drawStrip(SDL_Window* w, Text& text, int fps) {
    SDL_Surface* s = SDL_GetWindowSurface(w);
    const SDL_Rect strip{0, g_previewH, s->w, s->h - g_previewH};
    SDL_FillRect(s, &strip, SDL_MapRGB(s->format, 0xD4, 0xD0, 0xC8));
    const std::string rate = "实时，" + std::to_string(fps) + " 帧/秒";
    const char* rows[][2] = {{"串口", "none"},
                             {"", "尚未打开  2400,n,8,1"},
                             {"摄像头", "lavfi:testsrc2"},
                             {"", rate.c_str()},
                             {"已发送", ""}};
    const int k = g_scale;
    for (int r = 0; r < 5; ++r) {
        text.draw(s, 4 * k, g_previewH + (26 + 15 * r) * k, rows[r][0]);
        text.draw(s, 46 * k, g_previewH + (26 + 15 * r) * k, rows[r][1]);
    }
    text.draw(s, 356 * k, g_previewH + 36 * k, "回车进行摄向头控制");
    SDL_UpdateWindowSurfaceRects(w, &strip, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const char* graphText = argc > 1 ? argv[1] : "testsrc2=size=640x480:rate=40";
    g_scale = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    g_previewW = 640 * g_scale;
    g_previewH = 480 * g_scale;
    g_restX = 283 * g_scale;
    g_restY = 200 * g_scale;
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = 1;
    AVFilterContext* sink = nullptr;
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    AVFilterInOut* out = avfilter_inout_alloc();
    out->name = av_strdup("out");
    out->filter_ctx = sink;
    if (avfilter_graph_parse_ptr(graph, graphText, &out, nullptr, nullptr) < 0 ||
        avfilter_graph_config(graph, nullptr) < 0) {
        std::fprintf(stderr, "preview_peer: cannot build %s\n", graphText);
        return 1;
    }
    avfilter_inout_free(&out);
    const AVRational tb = av_buffersink_get_time_base(sink);

    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("Preview peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 647 * g_scale,
                                     590 * g_scale, 0);
    Text text;
    if (!w || !text.open()) return 1;
    g_frameEvent = SDL_RegisterEvents(1);
    SDL_Surface* screen = SDL_GetWindowSurface(w);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0xD4, 0xD0, 0xC8));
    const SDL_Rect preview{0, 0, g_previewW, g_previewH};
    SDL_FillRect(screen, &preview, 0);
    SDL_UpdateWindowSurface(w);
    drawStrip(w, text, 0);

    std::thread readerThread(reader, sink, tb);
    SwsContext* scaler = nullptr;
    Picture shown;
    int frames = 0;
    SDL_Point pointer{-1, -1};
    using Clock = std::chrono::steady_clock;
    auto second = Clock::now();
    auto tick = second + std::chrono::milliseconds(10);
    for (bool quit = false; !quit && !g_quit.load();) {
        SDL_Event e;
        const auto left = tick - Clock::now();
        // Whole milliseconds, rounded up: a wait of 0 would only look.
        const int wait = left <= Clock::duration::zero()
                             ? 0
                             : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        if (!SDL_WaitEventTimeout(&e, wait)) e.type = SDL_FIRSTEVENT;
        if (const auto now = Clock::now(); now >= tick) {
            // Put back when it has moved since, as the program's steering does.
            if (pointer.x != g_restX || pointer.y != g_restY) {
                SDL_WarpMouseInWindow(w, g_restX, g_restY);
                pointer = SDL_Point{g_restX, g_restY};
            }
            tick = now + std::chrono::milliseconds(10);
            if (now - second >= std::chrono::seconds(1)) {
                drawStrip(w, text, frames);
                frames = 0;
                second = now;
            }
        }
        if (e.type == SDL_QUIT) quit = true;
        if (e.type == SDL_MOUSEMOTION) pointer = SDL_Point{e.motion.x, e.motion.y};
        if (e.type != g_frameEvent) continue;
        {
            std::lock_guard<std::mutex> g(g_lock);
            shown.clear();
            shown = std::move(g_newest);
            g_newest = Picture{};
            g_waiting = false;
        }
        SDL_LockSurface(screen);
        auto* px = static_cast<std::uint8_t*>(screen->pixels);
        if (shown.frame) {
            const AVFrame* f = shown.frame;
            scaler = sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                          f->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = {px, nullptr, nullptr, nullptr};
            const int dstStride[4] = {screen->pitch, 0, 0, 0};
            sws_scale(scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
        } else if (shown.w > 0) {
            for (int y = 0; y < g_previewH; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(px + y * screen->pitch);
                const int py = y - shown.y;
                if (py < 0 || py >= shown.h) {
                    std::fill(row, row + g_previewW, 0xFF000000u);
                    continue;
                }
                std::fill(row, row + shown.x, 0xFF000000u);
                std::memcpy(row + shown.x, shown.pixels.data() + static_cast<std::size_t>(py) * shown.w,
                            static_cast<std::size_t>(shown.w) * 4);
                std::fill(row + shown.x + shown.w, row + g_previewW, 0xFF000000u);
            }
        }
        SDL_UnlockSurface(screen);
        SDL_UpdateWindowSurfaceRects(w, &preview, 1);
        ++frames;
    }
    g_quit.store(true);
    readerThread.join();
    shown.clear();
    g_newest.clear();
    sws_freeContext(scaler);
    avfilter_graph_free(&graph);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
