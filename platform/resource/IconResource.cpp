#include "platform/resource/IconResource.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "platform/gdi/Gdi.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

// Keyed by the resource's bytes as well as its id, so resources registered
// anew under the same id get their own icon.
using SharedIconKey = std::tuple<const void*, std::size_t, WORD, int, int>;

std::map<SharedIconKey, HICON>& sharedIcons() {
    static std::map<SharedIconKey, HICON> icons;
    return icons;
}

}  // namespace

HICON LoadIconResource(WORD id, int width, int height) {
    auto span = FindResource(RT_GROUP_ICON, id);  // a whole .ico image
    if (!span) return nullptr;
    const SharedIconKey key{span->data, span->size, id, width, height};
    // A damaged image stays damaged: it is decoded and reported once, not on
    // every dialog that shows it.
    static std::set<SharedIconKey> refused;
    if (refused.count(key)) return nullptr;
    HICON& shared = sharedIcons()[key];
    if (shared && IconSize(shared, nullptr, nullptr)) return shared;
    std::string error;
    shared = CreateIconFromIcoData(span->data, span->size, width, height, &error);
    if (!shared) {
        refused.insert(key);
        Tell(Part::resources(), Severity::Error, "icon " + std::to_string(id) + ": " + error);
    }
    return shared;
}

}  // namespace plat
