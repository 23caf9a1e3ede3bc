#include "platform/gdi/FontRegistry.h"

#include "platform/tell/Tell.h"
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace plat {

namespace {

// A font file fontconfig offered, with the weight and slant it really has, so that settleStyle can
// tell what must be synthesised.
struct Candidate {
    FaceSource source;
    int fcWeight = FC_WEIGHT_REGULAR;
    int fcSlant = FC_SLANT_ROMAN;
    bool hasCjk = false;
};

constexpr int kMaxPixelHeight = 512;
// The system font's request: 宋体 at 12 pixels, regular.
const char* const kSystemFace = "\xE5\xAE\x8B\xE4\xBD\x93";
constexpr int kSystemPixels = 12;
constexpr int kSystemWeight = 400;

bool isSongFace(const std::string& face) {
    if (face == "\xE5\xAE\x8B\xE4\xBD\x93" || face == "\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93")
        return true;  // 宋体, 新宋体
    std::string lower;
    for (char c : face) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower == "simsun" || lower == "nsimsun";
}

bool coversCjk(FcPattern* p) {
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !cs) return false;
    // Two common characters, 一 and 回, stand for the whole script; both must be present. The
    // character set belongs to the pattern and is not freed here.
    return FcCharSetHasChar(cs, 0x4E00) && FcCharSetHasChar(cs, 0x56DE);
}

std::optional<Candidate> fromPattern(FcPattern* p) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    Candidate c;
    // The string belongs to the pattern, so it is copied to outlive it.
    c.source.file = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch) c.source.index = index;
    int weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetInteger(p, FC_WEIGHT, 0, &weight) == FcResultMatch) c.fcWeight = weight;
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch) c.fcSlant = slant;
    c.hasCjk = coversCjk(p);
    return c;
}

// The installed face of exactly this family (or language) closest to the
// wanted weight and slant. Ties go to the lower file name and index so the
// choice never depends on the order fontconfig lists in.
std::optional<Candidate> listBest(const char* object, const char* value, bool bold, bool italic) {
    FcPattern* pat = FcPatternCreate();
    if (std::string(object) == FC_LANG) {
        FcLangSet* ls = FcLangSetCreate();
        FcLangSetAdd(ls, reinterpret_cast<const FcChar8*>(value));
        FcPatternAddLangSet(pat, FC_LANG, ls);
        FcLangSetDestroy(ls);
    } else {
        FcPatternAddString(pat, object, reinterpret_cast<const FcChar8*>(value));
    }
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_CHARSET, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    if (!fs) return std::nullopt;
    const int wantWeight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    std::optional<Candidate> best;
    long bestScore = 0;
    for (int i = 0; i < fs->nfont; ++i) {
        auto c = fromPattern(fs->fonts[i]);
        if (!c) continue;
        const long score = std::abs(c->fcWeight - wantWeight) + (((c->fcSlant != FC_SLANT_ROMAN) != italic) ? 1000 : 0);
        const bool better = !best || score < bestScore ||
                            (score == bestScore && std::tie(c->source.file, c->source.index) <
                                                       std::tie(best->source.file, best->source.index));
        if (better) {
            best = c;
            bestScore = score;
        }
    }
    FcFontSetDestroy(fs);
    return best;
}

std::optional<Candidate> songFace(bool bold, bool italic) {
    static const char* const families[] = {"AR PL UMing CN",    "AR PL UMing TW",    "AR PL SungtiL GB",
                                           "Noto Serif CJK SC", "WenQuanYi Zen Hei", "Noto Sans CJK SC"};
    for (const char* family : families)
        if (auto c = listBest(FC_FAMILY, family, bold, italic)) return c;
    return listBest(FC_LANG, "zh-cn", bold, italic);
}

// Unlike listBest, this accepts fontconfig's nearest substitute, so the face found may belong to
// another family. An empty name leaves the choice of family to fontconfig's defaults.
std::optional<Candidate> matchFace(const std::string& face, bool bold, bool italic) {
    FcPattern* pat = FcPatternCreate();
    if (!face.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions have to be made before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    if (!match) return std::nullopt;
    auto c = fromPattern(match);
    FcPatternDestroy(match);
    return c;
}

// Synthetic styles only where the face found lacks them.
void settleStyle(Candidate& c, bool bold, bool italic) {
    // A semi-bold face already counts as bold, and an italic or oblique one as slanted, so neither
    // is thickened or sheared twice.
    c.source.embolden = bold && c.fcWeight < FC_WEIGHT_DEMIBOLD;
    c.source.oblique = italic && c.fcSlant == FC_SLANT_ROMAN;
}

// The start-up lookup: a thread that makes the registry and opens the
// system font, joined before anyone else reaches the registry.
std::mutex g_lookupMutex;
std::thread g_lookup;
std::atomic<bool> g_lookupPending{false};

}  // namespace

void BeginFontLookup() {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    if (g_lookup.joinable()) return;
    try {
        // Only the registry's own cache is filled there; the handle, whose
        // value every GDI object shares, is made by the first caller.
        g_lookup = std::thread([] { FontRegistry::registry().load(kSystemFace, kSystemPixels, kSystemWeight, false); });
        g_lookupPending.store(true, std::memory_order_release);
    } catch (const std::system_error&) {
        // No thread: the first font call looks it up.
    }
}

// After the join, callers pay for one atomic read. Those that arrive during it wait on the mutex
// and then find nothing left to join.
void EndFontLookup() {
    if (!g_lookupPending.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    if (g_lookup.joinable()) g_lookup.join();
    // Cleared after the join, so a thread that reads false here also sees everything the lookup
    // wrote.
    g_lookupPending.store(false, std::memory_order_release);
}

// Does not wait for the lookup. The lookup thread must come in this way, as instance() would have
// it wait for its own end.
FontRegistry& FontRegistry::registry() {
    static FontRegistry registry;
    return registry;
}

FontRegistry& FontRegistry::instance() {
    EndFontLookup();
    return registry();
}

FontRegistry::FontRegistry() {
    if (FT_Init_FreeType(&m_library) != 0) {
        m_library = nullptr;
        Tell(Part::fonts(), Severity::Error, "FreeType failed to initialise; no text will be drawn");
    }
    if (!FcInit()) Tell(Part::fonts(), Severity::Error, "fontconfig failed to initialise");
}

FontRegistry::~FontRegistry() {
    // Every face must close before the library that opened it.
    m_handles.clear();
    m_requests.clear();
    m_cache.clear();
    if (m_library) FT_Done_FreeType(m_library);
    // Releases fontconfig's parsed configuration, which the leak checker
    // of sanitizer builds would otherwise report at every exit.
    FcFini();
}

void FontRegistry::forgetMisses() {
    // Drops the failed requests and keeps the loaded fonts, so that fonts installed since can be
    // found; the next failure is reported again.
    for (auto it = m_cache.begin(); it != m_cache.end();) it = it->second ? std::next(it) : m_cache.erase(it);
    m_saidNoFont = false;
}

std::shared_ptr<Font> FontRegistry::load(const std::string& faceUtf8, int pixelHeight, int weight, bool italic,
                                         int drawnAt) {
    if (!m_library) return nullptr;
    const Key key{faceUtf8, pixelHeight, weight, italic, drawnAt};
    if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;

    const bool bold = weight >= 600;
    std::optional<Candidate> primary = isSongFace(faceUtf8) ? songFace(bold, italic)
                                                            : matchFace(faceUtf8, bold, italic);
    std::optional<Candidate> fallback;
    if (!primary || !primary->hasCjk) fallback = songFace(bold, italic);
    if (!primary) primary.swap(fallback);
    if (!primary) primary = matchFace("", bold, italic);
    if (!primary) {
        // Said once: the system font is asked for at every drawing context,
        // and no later request can find what none found now.
        if (!m_saidNoFont) {
            // fontconfig tells no cause: one that cannot open the font files
            // for lack of descriptors finds none installed.
            const Shortage s = ShortageNow();
            Tell(Part::fonts(), Severity::Error,
                 s ? "no font could be opened for \"" + faceUtf8 + "\": " + s.words
                   : "no font installed matches \"" + faceUtf8 + "\" and no CJK font is available",
                 s.cure);
        }
        m_saidNoFont = true;
        m_cache.emplace(key, nullptr);
        return nullptr;
    }
    settleStyle(*primary, bold, italic);
    if (fallback) settleStyle(*fallback, bold, italic);

    std::string error;
    std::shared_ptr<Font> font =
        Font::open(m_library, primary->source, fallback ? &fallback->source : nullptr, pixelHeight, weight, &error);
    if (!font && fallback) {
        font = Font::open(m_library, fallback->source, nullptr, pixelHeight, weight, &error);
    }
    if (!font) {
        Tell(Part::fonts(), Severity::Error, "font \"" + faceUtf8 + "\": " + error);
        m_cache.emplace(key, nullptr);  // a failed request is not looked up and reported again
        return nullptr;
    }
    m_cache.emplace(key, font);
    m_requests.emplace(font.get(), key);
    return font;
}

Font* FontRegistry::atScale(Font* font, int scale) {
    if (!font || scale <= 1) return font;
    auto it = m_requests.find(font);
    if (it == m_requests.end()) return font;
    const auto& [face, pixels, weight, italic, drawnAt] = it->second;
    if (drawnAt != 1) return font;
    const Key key{face, std::min(pixels * scale, kMaxPixelHeight), weight, italic, scale};
    if (auto known = m_cache.find(key); known != m_cache.end()) return known->second.get();
    std::shared_ptr<Font> large = load(face, std::get<1>(key), weight, italic, scale);
    // Hinting draws a small size's thin strokes a whole pixel wide; the
    // outline at the larger size keeps them thin. The text at a scale keeps
    // the weight it has at its own size.
    if (large) {
        const double want = font->stemWidth() * scale, have = large->stemWidth();
        if (have > 0 && want - have > 0.25) large->widenStems(want - have);
    }
    return large.get();
}

// The sign of the height is ignored, 0 means 12 and large sizes are capped: -16 gives 16, 900
// gives 512. A weight of 0 or less becomes 400 and so shares the cache entry of an explicit 400.
// Each call makes a new handle, even for a font already loaded.
HFONT FontRegistry::create(const std::string& faceUtf8, int pixelHeight, int weight, bool italic) {
    int px = std::abs(pixelHeight);
    if (px == 0) px = 12;
    px = std::min(px, kMaxPixelHeight);
    std::shared_ptr<Font> font = load(faceUtf8, px, weight > 0 ? weight : 400, italic);
    if (!font) return nullptr;
    return m_handles.add(std::move(font));
}

HFONT FontRegistry::systemFont() {
    // Made on first use and then shared. If creation fails m_system stays null and the next call
    // tries again, which the cached failure keeps cheap.
    if (!m_system || !m_handles.find(m_system)) m_system = create(kSystemFace, kSystemPixels, kSystemWeight, false);
    return m_system;
}

Font* FontRegistry::find(HFONT font) {
    auto* slot = m_handles.find(font);
    return slot ? slot->get() : nullptr;
}

bool FontRegistry::remove(HFONT font) {
    // The system handle is refused because every new drawing context starts with it. For others
    // only the handle's share goes; the cache still holds the font for the next request.
    if (!font || font == m_system) return false;
    return m_handles.remove(font);
}

Font* LookupFont(HFONT font) { return FontRegistry::instance().find(font); }

HFONT CreateFontHandle(const std::string& faceUtf8, int pixelHeight, int weight, bool italic) {
    return FontRegistry::instance().create(faceUtf8, pixelHeight, weight, italic);
}

HFONT SystemFont() { return FontRegistry::instance().systemFont(); }

bool FontMetrics(HFONT font, TEXTMETRICA* tm) {
    Font* f = LookupFont(font);
    if (!f || !tm) return false;
    *tm = f->metrics();
    return true;
}

SIZE FontBaseUnits(HFONT font) {
    Font* f = LookupFont(font);
    // An unknown handle gives 0 by 0, so a caller that divides by the base units must check first.
    return f ? f->baseUnits() : SIZE{0, 0};
}

std::string FontFile(HFONT font) {
    Font* f = LookupFont(font);
    return f ? f->file() : std::string();
}

}  // namespace plat

BOOL DeleteFont(HFONT font) { return plat::FontRegistry::instance().remove(font) ? TRUE : FALSE; }
