/*
 * Opens font faces through FreeType, turns characters into 8-bit coverage bitmaps and blends those
 * onto a surface. Opening sets each face's size, slant and baseline, then measures letters to fill
 * in the metrics. Measuring, stem probing and drawing all go through one cached lookup, which
 * picks a face and rasterises a character the first time it is asked for. FreeType reuses one
 * glyph slot per face, so pixels are copied out before the next load. Stroke widening is baked
 * into the cached bitmaps, so changing it empties the cache.
 */
#include "platform/gdi/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace plat {

// Owns the FreeType face; destroying it also closes the stream and its descriptor. It has to go
// before the FreeType library that opened it is shut down.
struct Font::Face {
    FT_Face ft = nullptr;
    FaceSource source;
    bool strike = false;  // glyphs come from an embedded bitmap strike
    int drawAscent = 0;   // cell row of this face's baseline
    ~Face() {
        if (ft) FT_Done_Face(ft);
    }
};

namespace {

// Ascent and descent in font units: the Windows metrics of the OS/2 table
// where present, else the horizontal header.
void designExtent(FT_Face f, double* ascent, double* descent) {
    // FreeType gives version 0xFFFF to a face without an OS/2 table. The tests for a positive sum
    // keep the division in scaledAscent from dividing by zero.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascent = os2->usWinAscent;
        *descent = os2->usWinDescent;
    } else if (f->ascender - f->descender > 0) {
        *ascent = f->ascender;
        *descent = -f->descender;
    } else {
        *ascent = 0.8;
        *descent = 0.2;
    }
}

// Splits the em in the ratio of ascent to descent: with em 12, ascent 1800 and descent 600 the
// baseline is at row 12 * 1800 / 2400 = 9, leaving 3 rows below it.
int scaledAscent(FT_Face f, int em) {
    double a = 0, d = 0;
    designExtent(f, &a, &d);
    return std::clamp(static_cast<int>(std::lround(em * a / (a + d))), 0, em);
}

// Only an exact size counts. y_ppem is in 26.6 fixed point, so 12 pixels is compared as 768.
bool hasStrike(FT_Face f, int em) {
    for (int i = 0; i < f->num_fixed_sizes; ++i)
        if (f->available_sizes[i].y_ppem == static_cast<FT_Pos>(em) * 64) return true;
    return false;
}

// Bitmap strikes carry their own baseline, usually not the one the scaled
// outline metrics imply; measure it from the strike's glyphs so its ink
// lands inside the cell.
int strikeAscent(FT_Face f, int em) {
    int maxTop = 0, minBottom = 0;
    bool any = false;
    for (char32_t cp : std::u32string(U"AZaz|[]gjy\u00C9")) {
        const FT_UInt gi = FT_Get_Char_Index(f, cp);
        // Needs the face's size to be set already. Characters the face lacks, or supplies only as
        // outlines, say nothing about the strike and are skipped.
        if (!gi || FT_Load_Glyph(f, gi, FT_LOAD_DEFAULT) != 0 || f->glyph->format != FT_GLYPH_FORMAT_BITMAP) continue;
        const int top = f->glyph->bitmap_top;
        const int bottom = top - static_cast<int>(f->glyph->bitmap.rows);
        maxTop = any ? std::max(maxTop, top) : top;
        minBottom = any ? std::min(minBottom, bottom) : bottom;
        any = true;
    }
    if (!any) return scaledAscent(f, em);
    const int descent = std::max(0, -minBottom);
    // When the ink fits, its lowest row is put at the bottom of the cell: em 12, top 9 and descent
    // 2 give baseline 10, so ink covers rows 1 to 11. When it is too tall, the overflow is shared
    // in proportion: top 12 and descent 4 give baseline 9, with 3 rows lost above and 1 below.
    if (maxTop + descent <= em) return em - descent;
    return std::clamp(static_cast<int>(std::lround(static_cast<double>(em) * maxTop / (maxTop + descent))), 0, em);
}

// A font file read with pread where FreeType would map it whole: a CJK
// collection is tens of megabytes, and every glyph looked up in a mapping
// brings its neighbourhood into memory with it (the kernel maps the cached
// pages around each fault), megabytes resident for a few dozen glyphs. Read,
// only the tables FreeType keeps and the glyphs drawn take memory.
struct FileStream {
    // FreeType keeps a pointer to this record for as long as the face is open, so the object lives
    // on the heap and must not move. The descriptor pointer leads the callbacks back to it.
    FT_StreamRec rec{};
    int fd = -1;

    static unsigned long read(FT_Stream s, unsigned long offset, unsigned char* buffer, unsigned long count) {
        auto* self = static_cast<FileStream*>(s->descriptor.pointer);
        // A count of zero asks for a seek: 0 is success.
        if (count == 0) return offset > s->size ? 1 : 0;
        unsigned long done = 0;
        // pread may deliver less than asked, so it is repeated from where it stopped. End of file
        // or an error ends the loop, and the short count tells FreeType that the read failed.
        while (done < count) {
            const ssize_t n = pread(self->fd, buffer + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<unsigned long>(n);
        }
        return done;
    }
    static void close(FT_Stream s) {
        auto* self = static_cast<FileStream*>(s->descriptor.pointer);
        ::close(self->fd);
        // This frees the record that s points to, so s must not be touched afterwards.
        delete self;
    }
};

// FT_New_Face, but read through a FileStream.
FT_Error OpenFaceFile(FT_Library library, const std::string& path, long index, FT_Face* face) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FT_Err_Cannot_Open_Resource;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return FT_Err_Cannot_Open_Resource;
    }
    auto* stream = new FileStream;
    stream->fd = fd;
    stream->rec.size = static_cast<unsigned long>(st.st_size);
    stream->rec.descriptor.pointer = stream;
    stream->rec.read = &FileStream::read;
    stream->rec.close = &FileStream::close;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &stream->rec;
    // From here FreeType owns the stream: it closes it with the face, or at
    // once when the face cannot be opened.
    return FT_Open_Face(library, &args, index, face);
}

}  // namespace

// Only the primary face is essential: a fallback that fails to open is left null and the font
// works without it. The faces must be ready before the metrics, which are measured from rasterised
// letters.
std::unique_ptr<Font> Font::open(FT_LibraryRec_* library, const FaceSource& primary, const FaceSource* fallback,
                                 int emPixels, int weight, std::string* error) {
    std::unique_ptr<Font> font(new Font());  // private constructor: make_unique cannot reach it
    font->m_library = library;

    auto openFace = [&](const FaceSource& src) -> std::unique_ptr<Face> {
        auto face = std::make_unique<Face>();
        face->source = src;
        if (OpenFaceFile(library, src.file, src.index, &face->ft) != 0) {
            face->ft = nullptr;
            return nullptr;
        }
        const bool scalable = FT_IS_SCALABLE(face->ft);
        if (FT_Set_Pixel_Sizes(face->ft, 0, static_cast<FT_UInt>(emPixels)) != 0) {
            // A bitmap-only face without this size: its nearest strike.
            if (scalable || face->ft->num_fixed_sizes <= 0) return nullptr;
            // With strikes of height 10, 13 and 16 and a request for 12, the differences are 2, 1
            // and 4, so 13 is chosen. On a tie the earlier strike stays.
            int best = 0;
            for (int i = 1; i < face->ft->num_fixed_sizes; ++i)
                if (std::abs(face->ft->available_sizes[i].height - emPixels) <
                    std::abs(face->ft->available_sizes[best].height - emPixels))
                    best = i;
            if (FT_Select_Size(face->ft, best) != 0) return nullptr;
        }
        if (src.oblique && scalable) {
            // The matrix is in 16.16 fixed point: 0x366A / 0x10000 is about 0.21, so a point 10
            // pixels above the baseline moves about 2.1 pixels to the right. The transform stays
            // set on the face and applies to later glyph loads.
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
            FT_Set_Transform(face->ft, &shear, nullptr);
        }
        // Bitmap strikes cannot be slanted.
        face->strike = !scalable || (!src.oblique && hasStrike(face->ft, emPixels));
        // Comes after the size is selected and the strike decided, since measuring a strike loads
        // glyphs at the current size.
        face->drawAscent = face->strike ? strikeAscent(face->ft, emPixels) : scaledAscent(face->ft, emPixels);
        return face;
    };

    font->m_primary = openFace(primary);
    if (!font->m_primary) {
        if (error) *error = "cannot open font file " + primary.file;
        return nullptr;
    }
    // The same file and index would hold no character the primary lacks, so it is not opened
    // twice.
    if (fallback && (fallback->file != primary.file || fallback->index != primary.index))
        font->m_fallback = openFace(*fallback);

    TEXTMETRICA& tm = font->m_metrics;
    tm.tmHeight = emPixels;
    tm.tmAscent = scaledAscent(font->m_primary->ft, emPixels);
    tm.tmDescent = emPixels - tm.tmAscent;
    tm.tmInternalLeading = 0;
    tm.tmExternalLeading = 0;
    tm.tmWeight = weight > 0 ? weight : 400;
    int sum = 0;
    for (char32_t c = U'A'; c <= U'Z'; ++c) sum += font->glyph(c).advance;
    for (char32_t c = U'a'; c <= U'z'; ++c) sum += font->glyph(c).advance;
    // Adding half of 52 rounds to the nearest pixel: a sum of 350 gives 376 / 52 = 7.
    tm.tmAveCharWidth = (sum + 26) / 52;
    const FT_Size_Metrics& sm = font->m_primary->ft->size->metrics;
    // max_advance is in 26.6 fixed point and is rounded up: 12.25 pixels is 784, and (784 + 63) >>
    // 6 is 13.
    tm.tmMaxCharWidth = std::max<LONG>(static_cast<LONG>((sm.max_advance + 63) >> 6), tm.tmAveCharWidth);
    return font;
}

// Defined here because the unique_ptr members need the complete Face type to delete it.
Font::~Font() = default;

const std::string& Font::file() const { return m_primary->source.file; }

// Failure yields a glyph without ink: advance 0 if loading failed, the real advance if only
// rendering did.
Glyph Font::rasterise(Face& face, unsigned index) {
    Glyph g;
    FT_Int32 flags = FT_LOAD_DEFAULT;
    if (!face.strike) flags |= FT_LOAD_NO_BITMAP;
    FT_Face f = face.ft;
    if (FT_Load_Glyph(f, index, flags) != 0) return g;
    FT_GlyphSlot slot = f->glyph;
    if (face.source.embolden) FT_GlyphSlot_Embolden(slot);
    // Both emboldening steps must precede rendering. The first can also enlarge the slot's
    // advance, which is why the advance is read afterwards; this one changes the outline alone, so
    // widened text keeps its spacing.
    if (m_widen > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_EmboldenXY(&slot->outline, m_widen, 0);
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return g;

    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = face.drawAscent - slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.height = static_cast<int>(bm.rows);
    // A blank such as a space ends here with its advance intact, so the pen still moves.
    if (g.width <= 0 || g.height <= 0 || !bm.buffer) {
        g.width = g.height = 0;
        return g;
    }
    g.coverage.assign(static_cast<std::size_t>(g.width) * g.height, 0);
    // A negative pitch means the top row is stored last: with height 8 and pitch -4 it starts at
    // buffer + 28, and adding the pitch walks down the picture.
    const unsigned char* top = bm.pitch >= 0 ? bm.buffer
                                             : bm.buffer + static_cast<std::ptrdiff_t>(g.height - 1) * -bm.pitch;
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* src = top + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        std::uint8_t* dst = g.coverage.data() + static_cast<std::size_t>(y) * g.width;
        for (int x = 0; x < g.width; ++x) {
            switch (bm.pixel_mode) {
                // One bit per pixel, leftmost in the high bit: x = 10 reads bit 5 of byte 1.
                case FT_PIXEL_MODE_MONO: dst[x] = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0; break;
                case FT_PIXEL_MODE_GRAY:
                    dst[x] = bm.num_grays == 256
                                 ? src[x]
                                 : static_cast<std::uint8_t>(src[x] * 255 / std::max(1, bm.num_grays - 1));
                    break;
                // Only alpha is kept, so a colour glyph is drawn as a silhouette in the text
                // colour.
                case FT_PIXEL_MODE_BGRA: dst[x] = src[x * 4 + 3]; break;
                default: dst[x] = 0; break;
            }
        }
    }
    return g;
}

// The returned reference survives later insertions, as unordered_map does not move its elements,
// but not widenStems, which clears the map. Glyphs that failed to rasterise are cached too and are
// not tried again.
const Glyph& Font::glyph(char32_t cp) {
    auto it = m_glyphs.find(cp);
    if (it != m_glyphs.end()) return it->second;

    Face* face = m_primary.get();
    FT_UInt index = FT_Get_Char_Index(face->ft, cp);
    if (!index && m_fallback) {
        if (FT_UInt fi = FT_Get_Char_Index(m_fallback->ft, cp)) {
            face = m_fallback.get();
            index = fi;
        }
    }
    if (!index) {
        // Nothing has this character: the replacement character if a face
        // has one, else the primary face's missing-glyph box.
        face = m_primary.get();
        index = FT_Get_Char_Index(face->ft, 0xFFFD);
        if (!index && m_fallback) {
            if (FT_UInt fi = FT_Get_Char_Index(m_fallback->ft, 0xFFFD)) {
                face = m_fallback.get();
                index = fi;
            }
        }
    }
    return m_glyphs.emplace(cp, rasterise(*face, index)).first->second;
}

double Font::stemWidth() {
    for (char32_t cp : {U'\u4E28', U'l'}) {
        const Glyph& g = glyph(cp);
        if (g.width == 0 || g.height < 3) continue;
        long sum = 0;
        // Sums the middle row, so partly covered edges count as fractions: 0, 255, 128, 0 is 383 /
        // 255, about 1.5 pixels.
        const std::uint8_t* row = g.coverage.data() + static_cast<std::size_t>(g.height / 2) * g.width;
        for (int x = 0; x < g.width; ++x) sum += row[x];
        return sum / 255.0;
    }
    return 0;
}

void Font::widenStems(double pixels) {
    // Kept in 1/64 pixel, so 0.5 becomes 32. A call replaces the earlier amount instead of adding
    // to it, and the metrics computed at opening stay as they were.
    m_widen = pixels > 0 ? std::lround(pixels * 64) : 0;
    m_glyphs.clear();
}

int Font::textWidth(const std::u32string& text) {
    int w = 0;
    for (char32_t cp : text) w += glyph(cp).advance;
    return w;
}

void Font::draw(Surface& surface, const RECT& clipIn, int x, int y, const std::u32string& text, std::uint32_t xrgb) {
    // Clipping to the surface as well keeps the row and column indices below within its pixels.
    const RECT clip = IntersectR(clipIn, surface.bounds());
    if (IsRectEmptyR(clip) || !surface.pixels()) return;
    const std::uint32_t fr = (xrgb >> 16) & 0xFF, fg = (xrgb >> 8) & 0xFF, fb = xrgb & 0xFF;
    int pen = x;
    for (char32_t cp : text) {
        const Glyph& g = glyph(cp);
        const int gx = pen + g.left, gy = y + g.top;
        // The pen moves before blank glyphs are skipped; otherwise spaces would take no room and
        // the text would not match textWidth.
        pen += g.advance;
        if (g.width == 0) continue;
        const int x0 = std::max<int>(gx, clip.left), x1 = std::min<int>(gx + g.width, clip.right);
        const int y0 = std::max<int>(gy, clip.top), y1 = std::min<int>(gy + g.height, clip.bottom);
        for (int py = y0; py < y1; ++py) {
            const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(py - gy) * g.width;
            std::uint32_t* row = surface.row(py);
            for (int px = x0; px < x1; ++px) {
                const std::uint32_t a = cov[px - gx];
                if (a == 0) continue;
                if (a == 255) {
                    row[px] = xrgb;
                    continue;
                }
                const std::uint32_t d = row[px], ia = 255 - a;
                // Weighted mean of text and background, with 127 added to round to nearest: 200
                // over 100 at coverage 64 is (12800 + 19100 + 127) / 255 = 125.
                const std::uint32_t r = (fr * a + ((d >> 16) & 0xFF) * ia + 127) / 255;
                const std::uint32_t gg = (fg * a + ((d >> 8) & 0xFF) * ia + 127) / 255;
                const std::uint32_t b = (fb * a + (d & 0xFF) * ia + 127) / 255;
                row[px] = (r << 16) | (gg << 8) | b;
            }
        }
    }
}

}  // namespace plat
