// Implements SimSceneSource: paints the panorama, follows the state file and
// copies the view's rows out of the panorama per picture. See
// SimSceneSource.h for what it does not do.
#include "platform/capture/SimSceneSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace plat {

// Top-down rows of packed blue, green, red. Columns wrap around: column c
// looks at pan c / kPixelsPerDegree - 180 degrees.
struct SimSceneSource::Panorama {
    static constexpr int kWidth = 360 * kPixelsPerDegree;
    static constexpr int kHeight = static_cast<int>(2 * kTiltLimit) * kPixelsPerDegree + kViewHeight;
    std::vector<std::uint8_t> pixels;

    Panorama() : pixels(static_cast<std::size_t>(kWidth) * kHeight * 3) {}
    std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3; }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * kWidth * 3; }
};

namespace {

using Panorama = SimSceneSource::Panorama;
constexpr int kPpd = SimSceneSource::kPixelsPerDegree;

struct Rgb {
    std::uint8_t r, g, b;
};

void put(Panorama& p, int x, int y, Rgb c) {
    if (y < 0 || y >= Panorama::kHeight) return;
    x = ((x % Panorama::kWidth) + Panorama::kWidth) % Panorama::kWidth;
    std::uint8_t* px = p.at(x, y);
    px[0] = c.b;
    px[1] = c.g;
    px[2] = c.r;
}

void fill(Panorama& p, int x, int y, int w, int h, Rgb c) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) put(p, i, j, c);
}

// The panorama row of the given tilt and column of the given pan.
int rowOf(double tilt) {
    return static_cast<int>(std::lround((SimSceneSource::kTiltLimit - tilt) * kPpd)) + SimSceneSource::kViewHeight / 2;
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

void text(Panorama& p, int x, int y, const std::string& s, int scale, Rgb c) {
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

void paint(Panorama& p) {
    // Sky above the horizon (tilt 0), ground below, both shaded with height
    // so a tilt shows even between grid lines.
    const int horizon = rowOf(0.0);
    for (int y = 0; y < Panorama::kHeight; ++y) {
        Rgb c;
        if (y < horizon) {
            int t = y * 160 / horizon;
            c = {static_cast<std::uint8_t>(40 + t / 2), static_cast<std::uint8_t>(70 + t / 2), 200};
        } else {
            int t = (y - horizon) * 120 / (Panorama::kHeight - horizon);
            c = {static_cast<std::uint8_t>(60 + t), static_cast<std::uint8_t>(110 - t / 2), 40};
        }
        for (int x = 0; x < Panorama::kWidth; ++x) {
            // A faint pan shading keeps neighbouring cells apart.
            std::uint8_t* px = p.at(x, y);
            px[0] = c.b;
            px[1] = static_cast<std::uint8_t>(c.g + (x / kPpd) % 10);
            px[2] = c.r;
        }
    }
    // Towers standing on the horizon every 45 degrees, each its own colour
    // and height.
    const Rgb towers[] = {{220, 40, 40},  {240, 200, 30}, {40, 200, 90},  {230, 120, 20},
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
        fill(p, columnOf(pan) - w / 2, 0, w, Panorama::kHeight, line);
    }
    for (int tilt = -120; tilt <= 120; tilt += 10) {
        int w = tilt % 30 == 0 ? 3 : 1;
        fill(p, 0, rowOf(tilt) - w / 2, Panorama::kWidth, w, line);
    }
    // Every grid crossing labelled with its pan and tilt, and the compass
    // points under the labels below the horizon.
    for (int pan = -180; pan < 180; pan += 10) {
        for (int tilt = -120; tilt < 120; tilt += 10) {
            int x = columnOf(pan) + 6, y = rowOf(tilt) + 6;
            text(p, x, y, "P" + signedNumber(pan), 2, {255, 255, 255});
            text(p, x, y + 18, "T" + signedNumber(tilt), 2, {255, 255, 160});
        }
    }
    const char* compass[] = {"S", "W", "N", "E"};
    for (int i = 0; i < 4; ++i) text(p, columnOf(-180 + 90 * i) + 25, horizon + 42, compass[i], 6, {255, 255, 255});
}

// One panorama for every simulated camera in the process: painting takes a
// while and it never changes.
std::shared_ptr<const Panorama> sharedPanorama() {
    static std::mutex lock;
    static std::weak_ptr<const Panorama> cached;
    std::lock_guard<std::mutex> g(lock);
    std::shared_ptr<const Panorama> p = cached.lock();
    if (!p) {
        auto fresh = std::make_shared<Panorama>();
        paint(*fresh);
        p = fresh;
        cached = p;
    }
    return p;
}

}  // namespace

SimSceneSource::SimSceneSource(std::string statePath, std::shared_ptr<const Panorama> panorama)
    : m_path(std::move(statePath)), m_panorama(std::move(panorama)) {}

SimSceneSource::~SimSceneSource() = default;

std::unique_ptr<SimSceneSource> SimSceneSource::open(const std::string& statePath, std::string* error) {
    if (statePath.empty()) {
        *error = "no state file named (sim:<path of the simulator's --state file>)";
        return nullptr;
    }
    return std::unique_ptr<SimSceneSource>(new SimSceneSource(statePath, sharedPanorama()));
}

bool SimSceneSource::resize(int width, int height) {
    if (width <= 0 || height <= 0 || width > kViewWidth || height > kViewHeight) return false;
    m_width = width;
    m_height = height;
    m_columns.clear();
    if (width != kViewWidth) {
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
    if (m_haveStat && st.st_dev == m_dev && st.st_ino == m_ino && st.st_size == m_size && mtimeNs == m_mtimeNs)
        return;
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
    const int stride = (m_width * 3 + 3) & ~3;
    // Every picture byte is written below; row padding keeps the zeroes
    // resize gave it.
    out.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(m_height));
    const double tilt = std::clamp(m_state.tilt, -kTiltLimit, kTiltLimit);
    const int top = static_cast<int>(std::lround((kTiltLimit - tilt) * kPixelsPerDegree));
    const int w = Panorama::kWidth;
    const int panPixels = static_cast<int>(std::lround((m_state.pan + 180.0 - kViewWidth / 2.0 / kPixelsPerDegree) * kPixelsPerDegree));
    const int left = ((panPixels % w) + w) % w;
    for (int r = 0; r < m_height; ++r) {
        const std::uint8_t* src = m_panorama->row(top + r * kViewHeight / m_height);
        // Bottom-up: the view's top row is the buffer's last.
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(m_height - 1 - r) * static_cast<std::size_t>(stride);
        if (m_columns.empty()) {
            const int first = std::min(kViewWidth, w - left);
            std::memcpy(dst, src + left * 3, static_cast<std::size_t>(first) * 3);
            if (first < kViewWidth) std::memcpy(dst + first * 3, src, static_cast<std::size_t>(kViewWidth - first) * 3);
        } else {
            for (int i = 0; i < m_width; ++i) {
                int c = left + m_columns[static_cast<std::size_t>(i)];
                if (c >= w) c -= w;
                std::memcpy(dst + i * 3, src + c * 3, 3);
            }
        }
    }
}

}  // namespace plat
