// Owner of FreeType, of every opened Font and of the HFONT handles that
// name them. Fonts are shared between handles made with the same request,
// so each face is opened and each glyph rasterised once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "platform/gdi/Font.h"
#include "platform/gdi/HandleTable.h"

namespace plat {

class FontRegistry {
public:
    static FontRegistry& instance();
    ~FontRegistry();
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    HFONT create(const std::string& faceUtf8, int pixelHeight, int weight, bool italic);
    HFONT systemFont();
    Font* find(HFONT font);
    // The same request as `font` at scale times its pixel height, for
    // drawing on a surface of that scale; `font` itself at scale 1. Null
    // when that size finds no font. Lives as long as the registry.
    Font* atScale(Font* font, int scale);
    // The system font cannot be deleted; answers false for it and for stale handles.
    bool remove(HFONT font);
    // Forgets the requests that found no font, and that it was said: the
    // next such request looks again and says so again (tests that change
    // the font configuration).
    void forgetMisses();

private:
    friend void BeginFontLookup();
    // The registry itself, without waiting for the start-up lookup.
    static FontRegistry& registry();
    FontRegistry();
    // drawnAt: the scale a font is made for (1: as asked); see atScale.
    std::shared_ptr<Font> load(const std::string& faceUtf8, int pixelHeight, int weight, bool italic, int drawnAt = 1);

    FT_LibraryRec_* m_library = nullptr;
    using Key = std::tuple<std::string, int, int, bool, int>;
    std::map<Key, std::shared_ptr<Font>> m_cache;  // null: the request found no font
    std::map<const Font*, Key> m_requests;         // what each font was made for
    bool m_saidNoFont = false;
    HandleTable<HFONT, std::shared_ptr<Font>> m_handles;
    HFONT m_system = nullptr;
};

// The font behind a handle, or null for a null or stale one.
Font* LookupFont(HFONT font);

}  // namespace plat
