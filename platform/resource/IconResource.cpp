#include "platform/resource/IconResource.h"

#include <cstdio>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/resource/ResourceRegistry.h"

namespace plat {

HICON LoadIconResource(WORD id, int width, int height) {
    auto span = FindResource(RT_GROUP_ICON, id);  // a whole .ico image
    if (!span) return nullptr;
    std::string error;
    HICON icon = CreateIconFromIcoData(span->data, span->size, width, height, &error);
    if (!icon) std::fprintf(stderr, "pelmora: icon %u: %s\n", id, error.c_str());
    return icon;
}

}  // namespace plat
