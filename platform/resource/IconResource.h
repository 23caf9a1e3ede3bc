// Icons stored as resources: RT_GROUP_ICON entries holding a whole .ico
// file image.
//
// UI thread only.
#pragma once

#include "platform/base/WinTypes.h"

namespace plat {

// Icon resource `id` at the entry that fits (width, height) best. Null when
// there is no such resource or its image is malformed (the reason goes to
// stderr). The caller owns the icon.
HICON LoadIconResource(WORD id, int width, int height);

}  // namespace plat
