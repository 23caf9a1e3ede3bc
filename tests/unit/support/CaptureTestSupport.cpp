/*
 * Lets a test choose driver 0's device through the environment, run the message queue until
 * something has happened, and check what was drawn. The setting must be made before the code under
 * test reads it, and it is removed again when the test ends. Pixels are read from the top-level
 * window's surface, so a child's position is first turned into an offset there.
 */
#include "tests/unit/support/CaptureTestSupport.h"

#include <cstdlib>
#include <thread>

namespace testsupport {

void CaptureScreenTest::SetUp() { MemoryScreenTest::SetUp(); }

// Without a newline, the whole text is taken and *err is left empty.
std::string TakeStartLine(std::string* err) {
    if (err->rfind("pelmora: mount ", 0) != 0 && err->rfind("pelmora: no mount", 0) != 0) return {};
    const std::size_t nl = err->find('\n');
    std::string line = err->substr(0, nl);
    err->erase(0, nl == std::string::npos ? nl : nl + 1);
    return line;
}

void CaptureScreenTest::TearDown() {
    MemoryScreenTest::TearDown();
    ::unsetenv("PELMORA_CAPTURE0");
}

void CaptureScreenTest::useDriver(const std::string& setting) { ::setenv("PELMORA_CAPTURE0", setting.c_str(), 1); }

bool CaptureScreenTest::pumpUntil(const std::function<bool()>& pred, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Only the child's offset is scaled: 10 units in at scale 2 with x = 3 reads column 23. Without a
// surface the answer is 0xFFFFFFFF, which no real pixel can equal after the 24-bit mask.
std::uint32_t CaptureScreenTest::pixelOf(HWND hwnd, int x, int y) const {
    HWND top = GetAncestorTopLevel(hwnd);
    POINT p{0, 0};
    ClientToScreen(hwnd, &p);
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    plat::Surface* s = screen->surface(top);
    if (!s) return 0xFFFFFFFFu;
    return s->pixel((p.x - origin.x) * s->scale() + x, (p.y - origin.y) * s->scale() + y) & 0xFFFFFFu;
}

bool CaptureScreenTest::areaIs(HWND hwnd, int w, int h, std::uint32_t p) const {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixelOf(hwnd, x, y) != p) return false;
    return true;
}

// Rows are stored from the bottom, so in a picture 2 high, y = 0 reads row 1. The bytes lie as
// blue, green, red.
std::uint32_t dibPixel(const std::uint8_t* bits, int width, int height, int x, int y) {
    const int stride = plat::DibStride24(width);
    const std::uint8_t* p = bits + static_cast<std::ptrdiff_t>(height - 1 - y) * stride + x * 3;
    return (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}

}  // namespace testsupport
