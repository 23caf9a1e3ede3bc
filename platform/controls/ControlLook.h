// Pieces of the classic 3-D look the edit, combo and group boxes share, in
// logical pixels (each line one logical pixel, drawn at the context's
// scale).
#pragma once

#include "platform/window/WinApi.h"

namespace plat {

// The two-pixel sunken edge around a field: shadow and dark shadow on the
// top and left, highlight and light on the bottom and right.
void DrawFieldEdge(HDC dc, const RECT& r);
// An etched line around r: a shadow ring with a highlight ring one pixel
// down and right of it.
void DrawEtchedFrame(HDC dc, const RECT& r);
// A solid triangle pointing down (or up), centred in r, its base `width`
// pixels (odd widths come out symmetric).
void DrawArrow(HDC dc, const RECT& r, int width, bool down, COLORREF color);

}  // namespace plat
