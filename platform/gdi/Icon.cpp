/*
 * Turns the bytes of an .ico file into pixel arrays, keeps the results behind HICON handles and
 * blends them onto surfaces. Parsing first checks the directory and each bitmap header, recording
 * offsets and strides in an Entry, and only then decodes, so the decoder indexes the data without
 * bounds checks of its own. One ranking picks the image both when loading and when drawing. The
 * handle functions at the end share a single table that owns the icons, and the drawing call
 * converts context coordinates to surface pixels before it hands over to the blending loop.
 */
#include "platform/gdi/Icon.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/ResourceReader.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/HandleTable.h"

namespace plat {

namespace {

constexpr int kMaxIconSide = 256;
constexpr int kDefaultIconSide = 32;
// The largest scale a screen is drawn at.
constexpr int kMaxScale = 8;

// One directory entry, checked against the data and its bitmap header.
struct Entry {
    int number = 0;  // 1-based, for messages
    // Borrowed pointer into the caller's .ico data, so an Entry must not outlive the call that
    // parses it.
    const std::uint8_t* image = nullptr;
    std::size_t bytes = 0;
    bool png = false;
    int width = 0, height = 0, bpp = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t colours = 0;  // palette entries
    // Bytes per row of the colour bitmap and of the 1-bit mask, each padded to a multiple of four.
    std::size_t xorStride = 0, andStride = 0;
    bool hasMask = true;
};

std::string imageError(int number, const std::string& what) { return "image " + std::to_string(number) + " " + what; }

// Fills in the geometry of an entry whose image and bytes are already set and lie within the data.
// A true result is the precondition of decode: palette, colour rows and, if hasMask is set, mask
// rows all fit in e.bytes.
bool checkBitmap(Entry& e, std::string* error) {
    ResourceReader r(ResourceSpan(e.image, e.bytes));
    // The fields read below take 36 bytes in all, so this one test covers them and their results
    // need no checking.
    if (r.remaining() < 40) {
        *error = imageError(e.number, "is too small for a bitmap header");
        return false;
    }
    r.readU32(&e.headerSize);
    // The palette is located by this size rather than by a fixed 40, so longer headers work, but
    // one reaching past the image must be refused before it is used as an offset.
    if (e.headerSize < 40 || e.headerSize > e.bytes) {
        *error = imageError(e.number, "has a bad bitmap header size");
        return false;
    }
    std::int32_t w = 0, h2 = 0;  // the height counts the mask's rows too
    std::uint16_t bpp = 0;
    std::uint32_t compression = 0, clrUsed = 0;
    r.readI32(&w);
    r.readI32(&h2);
    r.skip(2);  // planes
    r.readU16(&bpp);
    r.readU32(&compression);
    r.skip(12);  // image size, resolution
    r.readU32(&clrUsed);
    e.bpp = bpp;
    // A stored height of 1 would halve to no rows, hence the h2 < 2 test. Bounding both sides also
    // keeps the size sums below small.
    if (w <= 0 || h2 <= 0 || w > kMaxIconSide || h2 / 2 > kMaxIconSide || h2 < 2) {
        *error = imageError(e.number, "has unsupported dimensions " + std::to_string(w) + "x" + std::to_string(h2 / 2));
        return false;
    }
    e.width = w;
    e.height = h2 / 2;
    if (e.bpp != 1 && e.bpp != 4 && e.bpp != 8 && e.bpp != 24 && e.bpp != 32) {
        *error = imageError(e.number, "has unsupported bit depth " + std::to_string(e.bpp));
        return false;
    }
    if (compression != 0) {
        *error = imageError(e.number, "is compressed (method " + std::to_string(compression) + "), not supported");
        return false;
    }
    // Zero colours used means a full palette, 16 entries at 4 bits per pixel. Above 8 bits colours
    // stays 0, and the pixels are taken to start right after the header.
    if (e.bpp <= 8) {
        const std::uint32_t maxColours = 1u << e.bpp;
        e.colours = clrUsed == 0 ? maxColours : clrUsed;
        if (e.colours > maxColours) {
            *error = imageError(e.number, "declares " + std::to_string(clrUsed) + " palette colours");
            return false;
        }
    }
    // Rounds the bits of a row up to whole 32-bit words. A 17-pixel row at 4 bits is 68 bits, so 3
    // words or 12 bytes; its mask row is 17 bits, so 4 bytes.
    e.xorStride = ((static_cast<std::size_t>(e.width) * e.bpp + 31) / 32) * 4;
    e.andStride = ((static_cast<std::size_t>(e.width) + 31) / 32) * 4;
    const std::size_t base = e.headerSize + static_cast<std::size_t>(e.colours) * 4 + e.xorStride * e.height;
    const std::size_t withMask = base + e.andStride * e.height;
    if (withMask > e.bytes) {
        // Alpha icons carry their transparency in the pixels; a missing
        // mask is tolerable there and nowhere else.
        if (e.bpp == 32 && base <= e.bytes) {
            e.hasMask = false;
        } else {
            *error = imageError(e.number, "pixel data extend past the image's size");
            return false;
        }
    }
    return true;
}

// Returns rows top-down as 0xAARRGGBB with straight alpha. The entry must have passed checkBitmap,
// since nothing here tests an offset against e.bytes.
std::vector<std::uint32_t> decode(const Entry& e) {
    const std::uint8_t* palette = e.image + e.headerSize;
    const std::uint8_t* xorBase = palette + static_cast<std::size_t>(e.colours) * 4;
    const std::uint8_t* andBase = xorBase + e.xorStride * e.height;
    const int w = e.width, h = e.height;
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * h, 0);

    // A 32-bit image whose alpha bytes are all zero would come out invisible if they were
    // believed. In that case the mask decides, or, with no mask either, the whole image is opaque.
    bool alphaUsed = false;
    if (e.bpp == 32) {
        for (int y = 0; y < h && !alphaUsed; ++y)
            for (int x = 0; x < w; ++x)
                if (xorBase[y * e.xorStride + x * 4 + 3] != 0) {
                    alphaUsed = true;
                    break;
                }
    }
    for (int y = 0; y < h; ++y) {
        const std::size_t srcRow = static_cast<std::size_t>(h - 1 - y);  // bottom-up
        const std::uint8_t* xr = xorBase + srcRow * e.xorStride;
        const std::uint8_t* ar = andBase + srcRow * e.andStride;
        for (int x = 0; x < w; ++x) {
            std::uint32_t rgb = 0, alpha = 255;
            if (e.bpp <= 8) {
                const int perByte = 8 / e.bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives shift 4 and
                // x = 1 gives shift 0, both from the same byte.
                const int shift = 8 - e.bpp * (x % perByte + 1);
                const std::uint32_t idx = (xr[x / perByte] >> shift) & ((1u << e.bpp) - 1);
                // A palette may be shorter than the index range; an index past its end stays black
                // instead of reading pixel data as a colour.
                if (idx < e.colours) {
                    const std::uint8_t* q = palette + idx * 4;
                    rgb = (static_cast<std::uint32_t>(q[2]) << 16) | (q[1] << 8) | q[0];
                }
            } else {
                const std::uint8_t* q = xr + static_cast<std::size_t>(x) * (e.bpp / 8);
                rgb = (static_cast<std::uint32_t>(q[2]) << 16) | (q[1] << 8) | q[0];
                if (alphaUsed) alpha = q[3];
            }
            // A set mask bit means transparent, highest bit first: x = 10 is bit 5 of byte 1. Once
            // real alpha is in use the mask is ignored.
            if (!alphaUsed && e.hasMask && ((ar[x >> 3] >> (7 - (x & 7))) & 1)) alpha = 0;
            argb[static_cast<std::size_t>(y) * w + x] = alpha == 0 ? 0 : (alpha << 24) | rgb;
        }
    }
    return argb;
}

// How well an image of w x h fits the wanted size; lower is better: exact,
// then larger (smallest first), then smaller (largest first).
std::pair<int, long> fitRank(int w, int h, int want_w, int want_h) {
    const long area = static_cast<long>(w) * h;
    if (w == want_w && h == want_h) return std::make_pair(0, 0L);
    if (w >= want_w && h >= want_h) return std::make_pair(1, area);
    // Negating the area makes the largest image rank first. For a wanted 32x32, 48x48 gives (1,
    // 2304) and beats 24x24 at (2, -576), which beats 16x16 at (2, -256). An image too small on
    // just one side lands here as well.
    return std::make_pair(2, -area);
}

// The result points into entries, so the vector must stay unchanged while it is in use. On a full
// tie the image listed first wins. Null means that there was no entry other than PNG ones.
const Entry* choose(const std::vector<Entry>& entries, int want_w, int want_h) {
    const Entry* best = nullptr;
    auto rank = [&](const Entry& e) { return fitRank(e.width, e.height, want_w, want_h); };
    for (const Entry& e : entries) {
        if (e.png) continue;
        if (!best || rank(e) < rank(*best) || (rank(e) == rank(*best) && e.bpp > best->bpp)) best = &e;
    }
    return best;
}

// The table is built on first use and owns the icons; removing an entry destroys its Icon.
HandleTable<HICON, std::unique_ptr<Icon>>& icons() {
    static HandleTable<HICON, std::unique_ptr<Icon>> table;
    return table;
}

}  // namespace

// A malformed entry rejects the whole file, even when another image would have fitted, whereas a
// PNG entry is merely passed over.
std::unique_ptr<Icon> Icon::fromIcoData(const std::uint8_t* data, std::size_t size, int width, int height,
                                        std::string* errorOut) {
    std::string scratch;
    std::string* error = errorOut ? errorOut : &scratch;
    if (!data || size == 0) {
        *error = "no icon data";
        return nullptr;
    }
    ResourceReader r(ResourceSpan(data, size));
    std::uint16_t reserved = 0, type = 0, count = 0;
    if (!r.readU16(&reserved) || !r.readU16(&type) || !r.readU16(&count)) {
        *error = "icon directory truncated";
        return nullptr;
    }
    if (reserved != 0) {
        *error = "icon directory: reserved field is not zero";
        return nullptr;
    }
    if (type != 1) {
        *error = "not an icon file (resource type " + std::to_string(type) + ")";
        return nullptr;
    }
    if (count == 0) {
        *error = "icon directory lists no images";
        return nullptr;
    }
    // Six header bytes plus 16 per entry, so three images end at 54. With this checked, the
    // directory reads in the loop cannot run short.
    const std::size_t dirEnd = 6 + 16 * static_cast<std::size_t>(count);
    if (dirEnd > size) {
        *error = "icon directory truncated";
        return nullptr;
    }
    std::vector<Entry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        Entry& e = entries[i];
        e.number = static_cast<int>(i + 1);
        std::uint32_t entryBytes = 0, entryOffset = 0;
        r.skip(8);  // size, colours, planes, bit count: the bitmap header says
        r.readU32(&entryBytes);
        r.readU32(&entryOffset);
        // Widened to 64 bits before adding: in 32 bits an offset of 0xFFFFFFF0 plus 0x20 bytes
        // would wrap to 0x10 and pass the test.
        const std::uint64_t bytes = entryBytes, offset = entryOffset;
        if (offset + bytes > size) {
            *error = imageError(e.number, "extends past end of data");
            return nullptr;
        }
        if (offset < dirEnd) {
            *error = imageError(e.number, "overlaps the icon directory");
            return nullptr;
        }
        e.image = data + offset;
        e.bytes = static_cast<std::size_t>(bytes);
        static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (e.bytes >= 8 && std::memcmp(e.image, kPng, 8) == 0) {
            e.png = true;
            // Width and height stay 0 for a PNG entry, so choose has to skip it by its flag.
            continue;
        }
        if (!checkBitmap(e, error)) return nullptr;
    }
    if (width <= 0) width = kDefaultIconSide;
    if (height <= 0) height = kDefaultIconSide;
    const Entry* pick = choose(entries, width, height);
    if (!pick) {
        *error = "icon images are PNG-compressed, which is not supported";
        return nullptr;
    }
    auto icon = std::make_unique<Icon>();
    icon->m_pixels.width = pick->width;
    icon->m_pixels.height = pick->height;
    icon->m_pixels.argb = decode(*pick);
    // What a screen at scale 2, 3 ... draws from: the image that fits the
    // icon's size that many times over, each once (a few at most, however
    // many the file lists).
    std::vector<const Entry*> larger;
    // The choice cannot be null here because pick itself qualifies. With images of 32, 48 and 64
    // and pick at 32, scale 2 selects 64 and the later scales fall back to that same 64, so 48 is
    // not kept.
    for (int scale = 2; scale <= kMaxScale; ++scale) {
        const Entry* e = choose(entries, pick->width * scale, pick->height * scale);
        // When nothing is big enough, choose may return pick itself or a smaller image; neither
        // belongs in the larger list.
        if (e->width <= pick->width || e->height <= pick->height) continue;
        if (std::find(larger.begin(), larger.end(), e) != larger.end()) continue;
        larger.push_back(e);
        icon->m_larger.push_back(IconPixels{e->width, e->height, decode(*e)});
    }
    error->clear();
    return icon;
}

// Starts from the chosen image and replaces it only on a strictly better rank. The reference
// points into this icon and is valid no longer than the icon is.
const IconPixels& Icon::source(int w, int h) const {
    const IconPixels* best = &m_pixels;
    for (const IconPixels& p : m_larger)
        if (fitRank(p.width, p.height, w, h) < fitRank(best->width, best->height, w, h)) best = &p;
    return *best;
}

void Icon::draw(Surface& surface, const RECT& clipIn, int x, int y, int w, int h) const {
    // Clipping to the surface keeps the row and column writes in range, and clipping to the target
    // rectangle keeps the source indexes below within the image.
    const RECT clip = IntersectR(IntersectR(clipIn, surface.bounds()), RECT{x, y, x + w, y + h});
    const IconPixels& from = source(w, h);
    if (IsRectEmptyR(clip) || from.argb.empty() || w <= 0 || h <= 0) return;
    const int iw = from.width, ih = from.height;
    std::vector<int> xmap(static_cast<std::size_t>(clip.right - clip.left));
    // Samples the source under each destination pixel's centre, worked out once per column. From
    // 32 to 64 wide, offsets 0 and 1 map to column 0 and offset 2 to column 1; the last offset
    // always stays below iw.
    for (int dx = clip.left; dx < clip.right; ++dx)
        xmap[dx - clip.left] = static_cast<int>((2LL * (dx - x) + 1) * iw / (2LL * w));
    for (int dy = clip.top; dy < clip.bottom; ++dy) {
        const int sy = static_cast<int>((2LL * (dy - y) + 1) * ih / (2LL * h));
        const std::uint32_t* src = from.argb.data() + static_cast<std::size_t>(sy) * iw;
        std::uint32_t* dst = surface.row(dy);
        for (int dx = clip.left; dx < clip.right; ++dx) {
            const std::uint32_t s = src[xmap[dx - clip.left]];
            const std::uint32_t a = s >> 24;
            if (a == 0) continue;
            if (a == 255) {
                dst[dx] = s & 0xFFFFFFu;
                continue;
            }
            // Weighted mean per channel, with 127 added so the division rounds to nearest: 200
            // over 100 at alpha 128 gives 38427 / 255 = 150.
            const std::uint32_t d = dst[dx], ia = 255 - a;
            const std::uint32_t r = (((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * ia + 127) / 255;
            const std::uint32_t g = (((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * ia + 127) / 255;
            const std::uint32_t b = ((s & 0xFF) * a + (d & 0xFF) * ia + 127) / 255;
            dst[dx] = (r << 16) | (g << 8) | b;
        }
    }
    surface.markDirty(clip);
}

// The table takes ownership, so the icon lives until DestroyIcon is called on the returned handle.
HICON CreateIconFromIcoData(const std::uint8_t* data, std::size_t size, int width, int height, std::string* error) {
    std::unique_ptr<Icon> icon = Icon::fromIcoData(data, size, width, height, error);
    if (!icon) return nullptr;
    return icons().add(std::move(icon));
}

// Reports the size of the image that was picked, which may differ from the size asked for at
// creation. Either output may be null.
bool IconSize(HICON icon, int* width, int* height) {
    auto* slot = icons().find(icon);
    if (!slot) return false;
    if (width) *width = (*slot)->width();
    if (height) *height = (*slot)->height();
    return true;
}

std::size_t LiveIconCount() { return icons().size(); }

// Gives out the picked image only, not the larger ones kept for scaling. On failure *out is left
// as it was.
bool IconArgb(HICON icon, IconPixels* out) {
    auto* slot = icons().find(icon);
    if (!slot || !out) return false;
    *out = (*slot)->pixels();
    return true;
}

}  // namespace plat

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height) {
    plat::DeviceContext* dc = plat::LookupDC(hdc);
    auto* slot = plat::icons().find(icon);
    if (!dc || !slot) return FALSE;
    const plat::Icon& ic = **slot;
    // The icon's own size is substituted before scaling, so a 32-pixel icon covers 64 surface
    // pixels at scale 2.
    if (width <= 0) width = ic.width();
    if (height <= 0) height = ic.height();
    const POINT o = dc->origin();
    const long long s = dc->scale();
    const long long left = x * s + o.x, top = y * s + o.y, w = width * s, h = height * s;
    constexpr long long kLimit = 1LL << 24;  // keeps every later sum inside int
    if (left < -kLimit || left > kLimit || top < -kLimit || top > kLimit || w > kLimit || h > kLimit)
        return TRUE;  // entirely off any surface
    ic.draw(dc->surface(), dc->clip(), static_cast<int>(left), static_cast<int>(top), static_cast<int>(w),
            static_cast<int>(h));
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) { return DrawIconEx(hdc, x, y, icon, 0, 0); }

// Handle values are not reused, so destroying the same icon twice returns FALSE the second time
// and cannot hit a newer one.
BOOL DestroyIcon(HICON icon) { return plat::icons().remove(icon) ? TRUE : FALSE; }
