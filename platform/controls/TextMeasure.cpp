/*
 * Answers text widths and the line height through a device context on a private scratch surface,
 * which the constructor makes and the destructor deletes.
 */
#include "platform/controls/TextMeasure.h"

namespace plat {

TextMeasure::TextMeasure(HFONT font, int scale) : m_surface(Surface::owning(scale, scale, scale)) {
    m_dc = CreateSurfaceDC(&m_surface, POINT{0, 0}, RECT{0, 0, 1, 1});
    if (m_dc && font) SelectFont(m_dc, font);
}

TextMeasure::~TextMeasure() {
    if (m_dc) DeleteSurfaceDC(m_dc);
}

int TextMeasure::width(const std::string& utf8) const {
    SIZE s{0, 0};
    // Without a context, or for empty text, the size stays zero and so does the width.
    if (m_dc && !utf8.empty()) GetTextExtentPoint32A(m_dc, utf8.data(), static_cast<int>(utf8.size()), &s);
    return s.cx;
}

int TextMeasure::height() const {
    TEXTMETRICA tm{};
    if (m_dc && GetTextMetricsA(m_dc, &tm) && tm.tmHeight > 0) return tm.tmHeight;
    return 12;
}

}  // namespace plat
