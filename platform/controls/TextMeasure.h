// Text measured in a font as it is drawn at a scale, away from any window:
// on a scratch surface of its own. Widths are logical pixels, as
// GetTextExtentPoint32A answers them.
//
// UI thread only.
#pragma once

#include <string>

#include "platform/window/WinApi.h"

namespace plat {

class TextMeasure {
public:
    TextMeasure(HFONT font, int scale);
    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    int width(const std::string& utf8) const;
    // The font's line height; 12 when it has none.
    int height() const;

private:
    Surface m_surface;
    HDC m_dc = nullptr;
};

}  // namespace plat
