/*
 * Holds a block of 32-bit pixels, kept in its own vector or lent by someone else, and remembers
 * which parts have changed. fillRect clips, writes the rows and hands the clipped rectangle to
 * markDirty; code that writes through row or pixels has to call markDirty itself. markDirty keeps
 * the list at kMaxDirtyRects entries or fewer by merging, so an entry may cover unchanged pixels.
 * The list stands until clearDirty empties it, and rebind only crops it.
 */
#include "platform/gdi/Surface.h"

#include <algorithm>
#include <limits>

namespace plat {

namespace {

constexpr std::size_t kMaxDirtyRects = 16;

// The width is widened before the multiplication: 50000 x 50000 is 2,500,000,000 pixels, too many
// for a 32-bit int.
std::int64_t area(const RECT& r) {
    if (IsRectEmptyR(r)) return 0;
    return static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
}

// Merging costs at most a quarter more pixels than presenting both apart.
bool worthMerging(const RECT& a, const RECT& b) { return area(UnionR(a, b)) * 4 <= (area(a) + area(b)) * 5; }

}  // namespace

Surface Surface::owning(int width, int height, int scale) {
    Surface s;
    s.setScale(scale);
    width = std::max(width, 0);
    height = std::max(height, 0);
    s.m_own.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    // A null m_pixels is what pixel and fillRect test for, so an empty surface gets null rather
    // than whatever data() returns for an empty vector.
    s.m_pixels = s.m_own.empty() ? nullptr : s.m_own.data();
    s.m_width = width;
    s.m_height = height;
    s.m_pitch = width;
    return s;
}

// Moving the vector hands over its buffer, so the copied m_pixels stays valid for owned pixels as
// well as for borrowed ones.
Surface::Surface(Surface&& o) noexcept
    : m_own(std::move(o.m_own)),
      m_pixels(o.m_pixels),
      m_width(o.m_width),
      m_height(o.m_height),
      m_pitch(o.m_pitch),
      m_scale(o.m_scale),
      m_dirty(std::move(o.m_dirty)) {
    o.m_pixels = nullptr;
    o.m_width = o.m_height = o.m_pitch = 0;
    o.m_dirty.clear();
}

Surface& Surface::operator=(Surface&& o) noexcept {
    if (this != &o) {
        m_own = std::move(o.m_own);
        m_pixels = o.m_pixels;
        m_width = o.m_width;
        m_height = o.m_height;
        m_pitch = o.m_pitch;
        m_scale = o.m_scale;
        m_dirty = std::move(o.m_dirty);
        // The source must drop its pointer and size, or it would go on drawing into pixels that
        // now belong to this surface.
        o.m_pixels = nullptr;
        o.m_width = o.m_height = o.m_pitch = 0;
        o.m_dirty.clear();
    }
    return *this;
}

std::uint32_t Surface::pixel(int x, int y) const {
    if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return row(y)[x] & 0x00FFFFFFu;  // the top byte is not colour
}

void Surface::fillRect(const RECT& r, std::uint32_t xrgb) {
    const RECT c = IntersectR(r, bounds());
    if (IsRectEmptyR(c) || !m_pixels) return;
    for (int y = c.top; y < c.bottom; ++y) std::fill(row(y) + c.left, row(y) + c.right, xrgb);
    markDirty(c);
}

void Surface::markDirty(const RECT& r) {
    RECT add = IntersectR(r, bounds());
    if (IsRectEmptyR(add)) return;
    for (const RECT& d : m_dirty)
        if (ContainsR(d, add)) return;

    // Absorb every listed rectangle the new one overlaps heavily; a grown
    // rectangle may now swallow others, so rescan until nothing changes.
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < m_dirty.size(); ++i) {
            // Two 10 x 10 rectangles side by side have a union of 200 pixels, and 800 <= 1000
            // merges them. With a gap of 10 between them the union is 300, and 1200 > 1000 keeps
            // them apart.
            if (ContainsR(add, m_dirty[i]) || worthMerging(add, m_dirty[i])) {
                add = UnionR(add, m_dirty[i]);
                m_dirty.erase(m_dirty.begin() + static_cast<std::ptrdiff_t>(i));
                merged = true;
                // The erase has shifted the indexes and add has grown, so the scan restarts. Each
                // merge shortens the list by one, which bounds the loop.
                break;
            }
        }
    }
    if (m_dirty.size() < kMaxDirtyRects) {
        m_dirty.push_back(add);
        return;
    }
    // The list is full: fold the new rectangle into the one it grows least.
    std::size_t best = 0;
    std::int64_t bestGrowth = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < m_dirty.size(); ++i) {
        const std::int64_t growth = area(UnionR(add, m_dirty[i])) - area(m_dirty[i]);
        if (growth < bestGrowth) {
            bestGrowth = growth;
            best = i;
        }
    }
    m_dirty[best] = UnionR(m_dirty[best], add);
}

void Surface::rebind(std::uint32_t* pixels, int width, int height, int pitchPixels) {
    m_own.clear();
    m_own.shrink_to_fit();
    m_pixels = pixels;
    m_width = pixels ? std::max(width, 0) : 0;
    m_height = pixels ? std::max(height, 0) : 0;
    // Uses the m_width just set: a pitch below the width would make rows overlap.
    m_pitch = pixels ? std::max(pitchPixels, m_width) : 0;
    std::vector<RECT> kept;
    for (const RECT& d : m_dirty) {
        // bounds() already gives the new size here, so entries are cropped to the new buffer and
        // those wholly outside it are dropped.
        const RECT c = IntersectR(d, bounds());
        if (!IsRectEmptyR(c)) kept.push_back(c);
    }
    m_dirty = std::move(kept);
}

}  // namespace plat
