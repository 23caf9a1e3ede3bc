// Icons stored as resources: RT_GROUP_ICON entries holding a whole .ico
// file image.
//
// UI thread only.
#pragma once

#include "platform/base/WinTypes.h"

namespace plat {

// Icon resource `id` at the entry that fits (width, height) best. Null when
// there is no such resource or its image is malformed (the reason goes to
// stderr, once for each image and size). Shared: every load of the same
// resource at the same size answers the same handle, which the caller does
// not destroy (one that was destroyed anyway is made anew).
HICON LoadIconResource(WORD id, int width, int height);

}  // namespace plat
