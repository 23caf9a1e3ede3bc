/*
 * Keeps the drawing contexts in one table that owns them and gives callers handles, which LookupDC
 * turns back into contexts. The surface is only borrowed, so it must outlive its context.
 */
#include "platform/gdi/DeviceContext.h"

#include <algorithm>
#include <memory>

#include "platform/gdi/HandleTable.h"

namespace plat {

namespace {

HandleTable<HDC, std::unique_ptr<DeviceContext>>& contexts() {
    static HandleTable<HDC, std::unique_ptr<DeviceContext>> table;
    return table;
}

// Far beyond any surface, and eight of them still add up inside int.
constexpr long long kCoordinateLimit = 1LL << 27;

}  // namespace

DeviceContext::DeviceContext(Surface* surface, POINT origin, RECT clip)
    : font(SystemFont()), m_surface(surface), m_scale(surface->scale()) {
    m_origin = POINT{scaled(origin.x), scaled(origin.y)};
    // The clip is not shifted by the origin, as both are measured from the surface's corner.
    m_clip = IntersectR(scaled(clip), surface->bounds());
}

int DeviceContext::scaled(long long v) const {
    // Multiplied as long long, so an int coordinate cannot wrap before the clamp: at scale 2,
    // 100000000 gives 134217728, not 200000000.
    return static_cast<int>(std::clamp(v * m_scale, -kCoordinateLimit, kCoordinateLimit));
}

DeviceContext* LookupDC(HDC hdc) {
    auto* slot = contexts().find(hdc);
    return slot ? slot->get() : nullptr;
}

HDC CreateSurfaceDC(Surface* surface, POINT origin, RECT clip) {
    // The constructor dereferences the surface at once.
    if (!surface) return nullptr;
    return contexts().add(std::make_unique<DeviceContext>(surface, origin, clip));
}

void DeleteSurfaceDC(HDC hdc) { contexts().remove(hdc); }

bool IsDC(HDC hdc) { return LookupDC(hdc) != nullptr; }

void IntersectDCClip(HDC hdc, const RECT& clip) {
    if (DeviceContext* dc = LookupDC(hdc)) dc->intersectClip(clip);
}

int ContextScale(HDC hdc) {
    const DeviceContext* dc = LookupDC(hdc);
    return dc ? dc->scale() : 0;
}

}  // namespace plat
