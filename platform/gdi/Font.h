// A face (plus a CJK fallback face) at one character height, with the
// metrics the dialog manager lays out by and a cache of rasterised glyphs.
//
// Cell model: a line of text occupies exactly tmHeight = em pixels. The
// face's ascent and descent are scaled to fit that box, and glyph ink that
// would leave it is clipped, so an opaque redraw of the same text always
// covers all of its previous ink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"

// FreeType's library handle (FT_Library), declared here so that FreeType's
// headers stay in gdi's implementation files.
struct FT_LibraryRec_;

namespace plat {

struct Glyph {
    int left = 0;  // ink offset from the pen position
    int top = 0;   // ink offset from the top of the cell
    int width = 0;
    int height = 0;
    int advance = 0;
    std::vector<std::uint8_t> coverage;  // width * height, 0 (none) .. 255 (full)
};

// Where a face lives on disk and which styles must be synthesised because
// the face itself is not bold or not slanted.
struct FaceSource {
    std::string file;
    int index = 0;
    bool embolden = false;
    bool oblique = false;
};

class Font {
public:
    // Null (with a reason in *error) when FreeType cannot open the primary face.
    static std::unique_ptr<Font> open(FT_LibraryRec_* library, const FaceSource& primary, const FaceSource* fallback,
                                      int emPixels, int weight, std::string* error);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const TEXTMETRICA& metrics() const { return m_metrics; }
    SIZE baseUnits() const { return SIZE{m_metrics.tmAveCharWidth, m_metrics.tmHeight}; }
    const std::string& file() const;

    const Glyph& glyph(char32_t cp);
    int textWidth(const std::u32string& text);
    // The width in pixels (coverage summed across it) of a vertical stem:
    // the stroke of "丨", or of "l" in a face without it.
    double stemWidth();
    // Widens every outline glyph's strokes by this many pixels from now
    // on: a font drawn at a scale keeps the stroke weight of its logical
    // size, which hinting made bolder than the outline at the larger size.
    void widenStems(double pixels);
    // Blends the text's glyphs in xrgb with the first cell's top-left at
    // (x, y) on the surface, touching nothing outside clip. Background and
    // dirty marking are the caller's.
    void draw(Surface& surface, const RECT& clip, int x, int y, const std::u32string& text, std::uint32_t xrgb);

private:
    struct Face;
    Font() = default;
    Glyph rasterise(Face& face, unsigned glyphIndex);

    FT_LibraryRec_* m_library = nullptr;
    std::unique_ptr<Face> m_primary;
    std::unique_ptr<Face> m_fallback;
    TEXTMETRICA m_metrics{};
    long m_widen = 0;  // 26.6 pixels
    std::unordered_map<char32_t, Glyph> m_glyphs;
};

}  // namespace plat
