// StretchDIBits: 24-bit uncompressed DIBs onto a context, nearest neighbour.
// The 1:1 case converts whole rows; scaled cases use a precomputed column
// map and copy repeated destination rows instead of resampling them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the row converter reads pixels as little-endian words");

namespace {

// Pictures beyond this are refused: no capture or file format we serve
// comes near it, and it keeps every offset computation far from overflow.
constexpr std::int64_t kMaxDibSide = 32768;

inline std::uint32_t bgr24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}

void convertRowBgr24Scalar(const std::uint8_t* s, std::uint32_t* d, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4, s += 12) {
        std::uint32_t a, b, c;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + 4, 4);
        std::memcpy(&c, s + 8, 4);
        d[i] = a & 0xFFFFFFu;
        d[i + 1] = (a >> 24) | ((b & 0xFFFFu) << 8);
        d[i + 2] = (b >> 16) | ((c & 0xFFu) << 16);
        d[i + 3] = c >> 8;
    }
    for (; i < n; ++i, s += 3) d[i] = bgr24(s);
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time: three 16-byte loads hold them exactly (no byte
// beyond the run is read), one byte shuffle spreads four of them to 32 bits.
// A live picture is converted this way at every frame, five times faster
// than the scalar loop.
__attribute__((target("ssse3"))) void convertRowBgr24Ssse3(const std::uint8_t* s, std::uint32_t* d, int n) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int i = 0;
    for (; i + 16 <= n; i += 16, s += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_shuffle_epi8(a, spread));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 4), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 12), _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
    }
    convertRowBgr24Scalar(s, d + i, n - i);
}
#endif

// Back the other way: 32-bit pixels to 24-bit (the top byte dropped).
void packRowBgr24Scalar(const std::uint32_t* s, std::uint8_t* d, int n) {
    for (int i = 0; i < n; ++i, d += 3) {
        const std::uint32_t p = s[i];
        d[0] = static_cast<std::uint8_t>(p);
        d[1] = static_cast<std::uint8_t>(p >> 8);
        d[2] = static_cast<std::uint8_t>(p >> 16);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time: each 16-byte load of four is packed to twelve
// bytes, and the four packs are joined into three 16-byte stores (nothing is
// written beyond the run). Rows that start on 16 bytes are written past the
// cache: a picture read back is for whoever asks for its bytes later, if at
// all, and streaming it out costs a quarter of what filling the cache with
// it does. The caller fences (packRowsDone) before the bytes are handed on.
template <bool Streamed>
__attribute__((target("ssse3"))) void packRowsBgr24Ssse3(const std::uint32_t* s, std::uint8_t* d, int n) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    auto put = [](std::uint8_t* at, __m128i v) {
        if (Streamed)
            _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    };
    int i = 0;
    for (; i + 16 <= n; i += 16, d += 48) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4)), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)), pack);
        const __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 12)), pack);
        // 12 bytes of a, then 4 of b | 8 of b, then 8 of c | 4 of c, then 12 of e.
        put(d, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        put(d + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        put(d + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
    }
    packRowBgr24Scalar(s + i, d, n - i);
}

__attribute__((target("ssse3"))) void packRowBgr24Ssse3(const std::uint32_t* s, std::uint8_t* d, int n) {
    if ((reinterpret_cast<std::uintptr_t>(d) & 15) == 0)
        packRowsBgr24Ssse3<true>(s, d, n);
    else
        packRowsBgr24Ssse3<false>(s, d, n);
}
#endif

// Streamed stores are seen by other threads once fenced.
void packRowsDone() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_sfence();
#endif
}

using RowPacker = void (*)(const std::uint32_t*, std::uint8_t*, int);

RowPacker pickRowPacker() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3")) return &packRowBgr24Ssse3;
#endif
    return &packRowBgr24Scalar;
}

void packRowBgr24(const std::uint32_t* s, std::uint8_t* d, int n) {
    static const RowPacker pack = pickRowPacker();
    pack(s, d, n);
}

using RowConverter = void (*)(const std::uint8_t*, std::uint32_t*, int);

RowConverter pickRowConverter() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3")) return &convertRowBgr24Ssse3;
#endif
    return &convertRowBgr24Scalar;
}

void convertRowBgr24(const std::uint8_t* s, std::uint32_t* d, int n) {
    static const RowConverter convert = pickRowConverter();
    convert(s, d, n);
}

void mapRowBgr24(const std::uint8_t* s, const std::uint32_t* offsets, std::uint32_t* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = bgr24(s + offsets[i]);
}

// Source index for destination index i (0-based within the destination
// run): the source pixel under the destination pixel's centre. Exact in
// integers, so an n-times stretch repeats every source pixel n times.
inline std::int64_t sourceIndex(std::int64_t srcStart, std::int64_t i, std::int64_t srcLen, std::int64_t destLen) {
    return srcStart + ((2 * i + 1) * srcLen) / (2 * destLen);
}

// Exact doubling: each source pixel is converted once and written twice.
// oddStart: the run begins on the second copy of a source pixel.
void doubleRowBgr24(const std::uint8_t* s, const std::uint32_t* offsets, std::uint32_t* d, int n, bool oddStart) {
    int i = 0;
    if (oddStart && n > 0) {
        d[0] = bgr24(s + offsets[0]);
        i = 1;
    }
    for (; i + 1 < n; i += 2) d[i] = d[i + 1] = bgr24(s + offsets[i]);
    if (i < n) d[i] = bgr24(s + offsets[i]);
}

}  // namespace

namespace {

// The source rectangle of the DIB onto the destination rectangle given in
// surface pixels (dl, dt, destWidth x destHeight), within the context's clip.
int stretchOnto(plat::DeviceContext& dc, std::int64_t dl, std::int64_t dt, std::int64_t destWidth,
                std::int64_t destHeight, int xSrc, int ySrc, int srcWidth, int srcHeight, const void* bits,
                const BITMAPINFO* bmi, UINT usage, DWORD rop) {
    if (!bits || !bmi) return 0;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 24 || h.biCompression != BI_RGB ||
        usage != DIB_RGB_COLORS || rop != SRCCOPY)
        return 0;
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
    const std::int64_t W = h.biWidth;
    const std::int64_t H = std::llabs(static_cast<std::int64_t>(h.biHeight));
    if (W <= 0 || H <= 0 || W > kMaxDibSide || H > kMaxDibSide) return 0;
    const std::int64_t stride = plat::DibStride24(static_cast<int>(W));
    // A header that declares a smaller image than its dimensions need cannot
    // be read safely.
    if (h.biSizeImage != 0 && static_cast<std::int64_t>(h.biSizeImage) < stride * H) return 0;
    const bool bottomUp = h.biHeight > 0;

    // Destination trimmed to the clip.
    const RECT clip = dc.clip();
    std::int64_t cl = std::max<std::int64_t>(dl, clip.left);
    std::int64_t ct = std::max<std::int64_t>(dt, clip.top);
    std::int64_t cr = std::min<std::int64_t>(dl + destWidth, clip.right);
    std::int64_t cb = std::min<std::int64_t>(dt + destHeight, clip.bottom);
    if (cl >= cr || ct >= cb) return srcHeight;

    // Source rectangle with rows counted from the picture's top.
    const std::int64_t srcTop = bottomUp ? H - (static_cast<std::int64_t>(ySrc) + srcHeight) : ySrc;

    // Destination columns whose source lies inside the picture. The mapping
    // is monotonic, so the valid ones form one run.
    std::vector<std::uint32_t> xoff;
    xoff.reserve(static_cast<std::size_t>(cr - cl));
    std::int64_t firstCol = -1;
    for (std::int64_t x = cl; x < cr; ++x) {
        const std::int64_t sx = sourceIndex(xSrc, x - dl, srcWidth, destWidth);
        if (sx < 0) continue;
        if (sx >= W) break;
        if (firstCol < 0) firstCol = x;
        xoff.push_back(static_cast<std::uint32_t>(sx * 3));
    }
    if (firstCol < 0) return srcHeight;
    cl = firstCol;
    cr = firstCol + static_cast<std::int64_t>(xoff.size());

    std::int64_t firstRow = -1, lastRow = -1;
    for (std::int64_t y = ct; y < cb; ++y) {
        const std::int64_t ty = sourceIndex(srcTop, y - dt, srcHeight, destHeight);
        if (ty < 0) continue;
        if (ty >= H) break;
        if (firstRow < 0) firstRow = y;
        lastRow = y;
    }
    if (firstRow < 0) return srcHeight;
    ct = firstRow;
    cb = lastRow + 1;

    plat::Surface& surface = dc.surface();
    const auto* base = static_cast<const std::uint8_t*>(bits);
    const int n = static_cast<int>(cr - cl);
    const bool oneToOneX = srcWidth == destWidth;
    const bool doubleX = static_cast<std::int64_t>(srcWidth) * 2 == destWidth;
    const bool oddStart = ((cl - dl) & 1) != 0;
    const std::uint32_t x0 = xoff.front();
    std::int64_t prevTy = -1;
    std::uint32_t* prevRow = nullptr;
    for (std::int64_t y = ct; y < cb; ++y) {
        const std::int64_t ty = sourceIndex(srcTop, y - dt, srcHeight, destHeight);
        std::uint32_t* d = surface.row(static_cast<int>(y)) + cl;
        if (ty == prevTy && prevRow) {
            std::memcpy(d, prevRow, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
            continue;
        }
        const std::uint8_t* s = base + (bottomUp ? (H - 1 - ty) : ty) * stride;
        if (oneToOneX)
            convertRowBgr24(s + x0, d, n);
        else if (doubleX)
            doubleRowBgr24(s, xoff.data(), d, n, oddStart);
        else
            mapRowBgr24(s, xoff.data(), d, n);
        prevTy = ty;
        prevRow = d;
    }
    surface.markDirty(RECT{static_cast<LONG>(cl), static_cast<LONG>(ct), static_cast<LONG>(cr), static_cast<LONG>(cb)});
    return srcHeight;
}

}  // namespace

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop) {
    plat::DeviceContext* dc = plat::LookupDC(hdc);
    if (!dc) return 0;
    const POINT org = dc->origin();
    const std::int64_t s = dc->scale();
    return stretchOnto(*dc, xDest * s + org.x, yDest * s + org.y, destWidth * s, destHeight * s, xSrc, ySrc, srcWidth,
                       srcHeight, bits, bmi, usage, rop);
}

namespace plat {

int DrawDibDevicePixels(HDC hdc, int x, int y, int zoom, const void* bits, const BITMAPINFO* bmi) {
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || !bmi || zoom < 1) return 0;
    const POINT org = dc->origin();
    const int w = bmi->bmiHeader.biWidth;
    const int h =
        static_cast<int>(std::min<std::int64_t>(std::llabs(static_cast<std::int64_t>(bmi->bmiHeader.biHeight)),
                                                kMaxDibSide + 1));
    return stretchOnto(*dc, static_cast<std::int64_t>(x) + org.x, static_cast<std::int64_t>(y) + org.y,
                       static_cast<std::int64_t>(w) * zoom, static_cast<std::int64_t>(h) * zoom, 0, 0, w, h, bits, bmi,
                       DIB_RGB_COLORS, SRCCOPY);
}

namespace {

// A rectangle of device pixels from the context's origin, on the surface.
RECT devicePixels(const DeviceContext& dc, const RECT& r) { return OffsetR(r, dc.origin().x, dc.origin().y); }

}  // namespace

std::uint32_t* LendPixels(HDC hdc, const RECT& r, int* pitch) {
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || !pitch || IsRectEmptyR(r)) return nullptr;
    const RECT onSurface = devicePixels(*dc, r);
    if (!EqualR(IntersectR(onSurface, dc->clip()), onSurface)) return nullptr;
    Surface& surface = dc->surface();
    surface.markDirty(onSurface);
    *pitch = surface.pitch();
    return surface.row(onSurface.top) + onSurface.left;
}

bool ReadDib24(HDC hdc, const RECT& r, std::uint8_t* out) {
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || !out || IsRectEmptyR(r)) return false;
    const RECT onSurface = devicePixels(*dc, r);
    const Surface& surface = dc->surface();
    if (!EqualR(IntersectR(onSurface, surface.bounds()), onSurface)) return false;
    const int width = onSurface.right - onSurface.left;
    const int height = onSurface.bottom - onSurface.top;
    const std::size_t stride = DibStride24(width);
    // Bottom-up: the surface's top row is the buffer's last.
    for (int y = 0; y < height; ++y)
        packRowBgr24(surface.row(onSurface.top + y) + onSurface.left, out + (height - 1 - y) * stride, width);
    packRowsDone();
    return true;
}

}  // namespace plat
