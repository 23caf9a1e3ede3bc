// Implements SimSceneSource: renders the part of the panorama in view for
// each picture, follows the state file. See SimSceneSource.h for what it
// does not do.
#include "platform/capture/sim/SimSceneSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

constexpr int kPpd = SimSceneSource::kPixelsPerDegree;
constexpr int kViewW = SimSceneSource::kViewWidth;
constexpr int kViewH = SimSceneSource::kViewHeight;
// The whole panorama: columns wrap around (column c looks at pan
// c / kPixelsPerDegree - 180 degrees); rows run from the view's highest top
// edge to its lowest bottom edge.
constexpr int kPanoW = 360 * kPpd;
constexpr int kPanoH = static_cast<int>(2 * SimSceneSource::kTiltLimit) * kPpd + kViewH;

struct Rgb {
    std::uint8_t r, g, b;
};

// The part of the panorama in view: kViewW x kViewH pixels of packed blue,
// green, red, whose top-left pixel is panorama column `left` (0..kPanoW-1)
// and row `top`. `stride` is the step from one view row to the next, which
// may be negative (a bottom-up picture).
struct View {
    std::uint8_t* origin;
    std::ptrdiff_t stride;
    int left;
    int top;
    std::uint8_t* at(int vx, int vy) const { return origin + vy * stride + vx * 3; }
};

int wrapColumn(int x) { return ((x % kPanoW) + kPanoW) % kPanoW; }

// Fills the panorama rectangle (x, y, w, h), x wrapping around, where it is
// in view.
void fill(const View& v, int x, int y, int w, int h, Rgb c) {
    const int y0 = std::max({y, v.top, 0}), y1 = std::min({y + h, v.top + kViewH, kPanoH});
    if (y0 >= y1 || w <= 0) return;
    w = std::min(w, kPanoW);
    // View columns of the rectangle, counted from the view's left edge: one
    // run, and its wrapped-around part.
    const int start = wrapColumn(x - v.left);
    for (int shift : {0, kPanoW}) {
        const int c0 = std::max(start - shift, 0), c1 = std::min(start + w - shift, kViewW);
        if (c0 >= c1) continue;
        for (int yy = y0; yy < y1; ++yy) {
            std::uint8_t* px = v.at(c0, yy - v.top);
            for (int i = c0; i < c1; ++i, px += 3) {
                px[0] = c.b;
                px[1] = c.g;
                px[2] = c.r;
            }
        }
    }
}

// Whether any of the panorama rectangle (x, y, w, h) is in view.
bool inView(const View& v, int x, int y, int w, int h) {
    if (y + h <= v.top || y >= v.top + kViewH) return false;
    const int start = wrapColumn(x - v.left);
    return start < kViewW || start + w > kPanoW;
}

// The panorama row of the given tilt and column of the given pan.
int rowOf(double tilt) {
    return static_cast<int>(std::lround((SimSceneSource::kTiltLimit - tilt) * kPpd)) + kViewH / 2;
}
int columnOf(double pan) { return static_cast<int>(std::lround((pan + 180.0) * kPpd)); }

// 5 x 7 glyphs, one byte a row, the high five bits used left to right.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x70, 0x88, 0x98, 0xA8, 0xC8, 0x88, 0x70}}, {'1', {0x20, 0x60, 0x20, 0x20, 0x20, 0x20, 0x70}},
    {'2', {0x70, 0x88, 0x08, 0x10, 0x20, 0x40, 0xF8}}, {'3', {0xF8, 0x10, 0x20, 0x10, 0x08, 0x88, 0x70}},
    {'4', {0x10, 0x30, 0x50, 0x90, 0xF8, 0x10, 0x10}}, {'5', {0xF8, 0x80, 0xF0, 0x08, 0x08, 0x88, 0x70}},
    {'6', {0x30, 0x40, 0x80, 0xF0, 0x88, 0x88, 0x70}}, {'7', {0xF8, 0x08, 0x10, 0x20, 0x40, 0x40, 0x40}},
    {'8', {0x70, 0x88, 0x88, 0x70, 0x88, 0x88, 0x70}}, {'9', {0x70, 0x88, 0x88, 0x78, 0x08, 0x10, 0x60}},
    {'+', {0x00, 0x20, 0x20, 0xF8, 0x20, 0x20, 0x00}}, {'-', {0x00, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x00}},
    {'P', {0xF0, 0x88, 0x88, 0xF0, 0x80, 0x80, 0x80}}, {'T', {0xF8, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
    {'N', {0x88, 0xC8, 0xA8, 0x98, 0x88, 0x88, 0x88}}, {'E', {0xF8, 0x80, 0x80, 0xF0, 0x80, 0x80, 0xF8}},
    {'S', {0x78, 0x80, 0x80, 0x70, 0x08, 0x08, 0xF0}}, {'W', {0x88, 0x88, 0x88, 0xA8, 0xA8, 0xA8, 0x50}},
};

void text(const View& p, int x, int y, const std::string& s, int scale, Rgb c) {
    if (!inView(p, x, y, 6 * scale * static_cast<int>(s.size()), 7 * scale)) return;
    for (char ch : s) {
        for (const Glyph& g : kGlyphs) {
            if (g.c != ch) continue;
            for (int r = 0; r < 7; ++r)
                for (int col = 0; col < 5; ++col)
                    if (g.rows[r] & (0x80 >> col)) fill(p, x + col * scale, y + r * scale, scale, scale, c);
        }
        x += 6 * scale;
    }
}

std::string signedNumber(int v) { return (v < 0 ? "-" : v > 0 ? "+" : "") + std::to_string(std::abs(v)); }

void paint(const View& p) {
    // Sky above the horizon (tilt 0), ground below, both shaded with height
    // so a tilt shows even between grid lines; a faint pan shading keeps
    // neighbouring cells apart.
    const int horizon = rowOf(0.0);
    std::array<std::uint8_t, kViewW> panShade;
    for (int vx = 0; vx < kViewW; ++vx) panShade[vx] = static_cast<std::uint8_t>((wrapColumn(p.left + vx) / kPpd) % 10);
    Rgb last{};
    for (int vy = 0; vy < kViewH; ++vy) {
        const int y = p.top + vy;
        Rgb c;
        if (y < horizon) {
            int t = y * 160 / horizon;
            c = {static_cast<std::uint8_t>(40 + t / 2), static_cast<std::uint8_t>(70 + t / 2), 200};
        } else {
            int t = (y - horizon) * 120 / (kPanoH - horizon);
            c = {static_cast<std::uint8_t>(60 + t), static_cast<std::uint8_t>(110 - t / 2), 40};
        }
        std::uint8_t* px = p.at(0, vy);
        // The shading changes every few rows: a row like the one above is
        // copied from it.
        if (vy > 0 && c.r == last.r && c.g == last.g && c.b == last.b) {
            std::memcpy(px, p.at(0, vy - 1), kViewW * 3);
            continue;
        }
        last = c;
        for (int vx = 0; vx < kViewW; ++vx, px += 3) {
            px[0] = c.b;
            px[1] = static_cast<std::uint8_t>(c.g + panShade[vx]);
            px[2] = c.r;
        }
    }
    // Towers standing on the horizon every 45 degrees, each its own colour
    // and height.
    const Rgb towers[] = {{220, 40, 40},  {240, 200, 30}, {40, 200, 90},   {230, 120, 20},
                          {170, 60, 200}, {30, 200, 210}, {250, 250, 250}, {120, 70, 30}};
    for (int i = 0; i < 8; ++i) {
        int pan = -180 + 45 * i;
        int h = (12 + 5 * i) * kPpd;
        fill(p, columnOf(pan) - 3 * kPpd, horizon - h, 6 * kPpd, h, towers[i]);
    }
    // The grid: a line every 10 degrees, a heavier one every 30.
    const Rgb line{20, 20, 20};
    for (int pan = -180; pan < 180; pan += 10) {
        int w = pan % 30 == 0 ? 3 : 1;
        fill(p, columnOf(pan) - w / 2, 0, w, kPanoH, line);
    }
    for (int tilt = -120; tilt <= 120; tilt += 10) {
        int w = tilt % 30 == 0 ? 3 : 1;
        fill(p, 0, rowOf(tilt) - w / 2, kPanoW, w, line);
    }
    // Every grid crossing labelled with its pan and tilt, and the compass
    // points under the labels below the horizon.
    for (int pan = -180; pan < 180; pan += 10) {
        for (int tilt = -120; tilt < 120; tilt += 10) {
            int x = columnOf(pan) + 6, y = rowOf(tilt) + 6;
            // Both labels, five glyphs wide at most, or neither.
            if (!inView(p, x, y, 6 * 2 * 5, 18 + 7 * 2)) continue;
            text(p, x, y, "P" + signedNumber(pan), 2, {255, 255, 255});
            text(p, x, y + 18, "T" + signedNumber(tilt), 2, {255, 255, 160});
        }
    }
    const char* compass[] = {"S", "W", "N", "E"};
    for (int i = 0; i < 4; ++i) text(p, columnOf(-180 + 90 * i) + 25, horizon + 42, compass[i], 6, {255, 255, 255});
}

}  // namespace

SimSceneSource::SimSceneSource(std::string statePath) : m_path(std::move(statePath)) {}

SimSceneSource::~SimSceneSource() = default;

std::unique_ptr<SimSceneSource> SimSceneSource::open(const std::string& statePath, std::string* error) {
    if (statePath.empty()) {
        *error = "no state file named (sim:<path of the simulator's --state file>)";
        return nullptr;
    }
    return std::unique_ptr<SimSceneSource>(new SimSceneSource(statePath));
}

bool SimSceneSource::resize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kViewWidth || height > kViewHeight) return false;
    m_width = width;
    m_height = height;
    m_columns.clear();
    m_view.clear();
    m_view.shrink_to_fit();
    if (width != kViewWidth || height != kViewHeight) {
        m_view.resize(static_cast<std::size_t>(kViewWidth) * kViewHeight * 3);
        m_columns.resize(static_cast<std::size_t>(width));
        for (int i = 0; i < width; ++i) m_columns[static_cast<std::size_t>(i)] = i * kViewWidth / width;
    }
    return true;
}

bool SimSceneSource::resume(std::string*) {
    m_framesRead = 0;
    return true;
}

void SimSceneSource::refreshState() {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        m_haveStat = false;
        m_state = MountState{};
        return;
    }
    std::int64_t mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The simulator renames a new file over the old one, so the inode alone
    // tells a new state; size and time catch a writer that rewrites in place.
    if (m_haveStat && st.st_dev == m_dev && st.st_ino == m_ino && st.st_size == m_size && mtimeNs == m_mtimeNs) return;
    m_haveStat = true;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_size = st.st_size;
    m_mtimeNs = mtimeNs;
    MountState s;
    m_state = readMountState(m_path, &s) ? s : MountState{};
}

FrameSource::Read SimSceneSource::next(double* seconds, std::string*) {
    refreshState();
    *seconds = static_cast<double>(m_framesRead++) / kFrameRate;
    return Read::Frame;
}

void SimSceneSource::convert(std::vector<std::uint8_t>& out) {
    const int stride = DibStride24(m_width);
    // Every picture byte is written below; row padding keeps the zeroes
    // resize gave it.
    out.resize(DibImageBytes24(m_width, m_height));
    const double tilt = std::clamp(m_state.tilt, -kTiltLimit, kTiltLimit);
    const int top = static_cast<int>(std::lround((kTiltLimit - tilt) * kPixelsPerDegree));
    const int panPixels =
        static_cast<int>(std::lround((m_state.pan + 180.0 - kViewWidth / 2.0 / kPixelsPerDegree) * kPixelsPerDegree));
    const int left = wrapColumn(panPixels);
    if (m_view.empty()) {
        // Bottom-up: the view's top row is the buffer's last.
        paint(View{out.data() + static_cast<std::ptrdiff_t>(m_height - 1) * stride, -stride, left, top});
        return;
    }
    paint(View{m_view.data(), kViewWidth * 3, left, top});
    for (int r = 0; r < m_height; ++r) {
        const std::uint8_t* src = m_view.data() + static_cast<std::size_t>(r * kViewHeight / m_height) * kViewWidth * 3;
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(m_height - 1 - r) * static_cast<std::size_t>(stride);
        for (int i = 0; i < m_width; ++i) std::memcpy(dst + i * 3, src + m_columns[static_cast<std::size_t>(i)] * 3, 3);
    }
}

}  // namespace plat
