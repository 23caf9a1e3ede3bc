// The window system's types (Types.h) and constants (WindowConstants.h)
// together, as most of the tree wants them.
#pragma once

#include "platform/base/Types.h"
#include "platform/base/WindowConstants.h"
