/*
 * Keeps the drawing contexts in one table that owns them and hands out handles to them. LookupDC
 * lends a pointer that lasts until DeleteSurfaceDC; the surface is not owned and must outlive the
 * handle.
 */
#include "platform/gdi/DeviceContext.h"

#include <memory>

#include "platform/gdi/HandleTable.h"

namespace plat {

namespace {

HandleTable<HDC, std::unique_ptr<DeviceContext>>& contexts() {
    static HandleTable<HDC, std::unique_ptr<DeviceContext>> table;
    return table;
}

}  // namespace

DeviceContext::DeviceContext(Surface* surface, POINT origin, RECT clip)
    : font(SystemFont()), m_surface(surface), m_origin(origin), m_clip(IntersectR(clip, surface->bounds())) {}

DeviceContext* LookupDC(HDC hdc) {
    auto* slot = contexts().find(hdc);
    return slot ? slot->get() : nullptr;
}

HDC CreateSurfaceDC(Surface* surface, POINT origin, RECT clip) {
    if (!surface) return nullptr;
    return contexts().add(std::make_unique<DeviceContext>(surface, origin, clip));
}

void DeleteSurfaceDC(HDC hdc) { contexts().remove(hdc); }

bool IsDC(HDC hdc) { return LookupDC(hdc) != nullptr; }

// The clip is in surface coordinates, not shifted by the origin, and can only shrink.
void IntersectDCClip(HDC hdc, const RECT& clip) {
    if (DeviceContext* dc = LookupDC(hdc)) dc->intersectClip(clip);
}

}  // namespace plat
