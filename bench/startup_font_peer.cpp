// The fair peer of bench/startup: bench/startup_peer's window, after the
// font lookup any program that draws Chinese text does before its first
// paint: fontconfig's configuration and cache, the face of the dialog's
// font family looked up, and the face opened with FreeType at the dialog's
// pixel size.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "PeerWindow.h"

int main() {
    if (!FcInit()) return 1;
    FT_Library ft = nullptr;
    if (FT_Init_FreeType(&ft) != 0) return 1;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("AR PL UMing CN"));
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    FT_Face face = nullptr;
    if (fs && fs->nfont > 0) {
        FcChar8* file = nullptr;
        int index = 0;
        FcPatternGetString(fs->fonts[0], FC_FILE, 0, &file);
        FcPatternGetInteger(fs->fonts[0], FC_INDEX, 0, &index);
        if (file && FT_New_Face(ft, reinterpret_cast<const char*>(file), index, &face) == 0)
            FT_Set_Pixel_Sizes(face, 0, 12);
    }
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    const int status = bench::runPeerWindow([](const SDL_Event&) { return true; });
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(ft);
    return status;
}
