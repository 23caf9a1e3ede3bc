/*
 * Decodes bytes to code points in one forward pass, trying a UTF-8 sequence at each position and
 * otherwise passing a single byte through.
 */
#include "platform/gdi/TextDecoding.h"

namespace plat {

std::u32string DecodeLenientUtf8(const char* text, std::size_t len) {
    std::u32string out;
    if (!text) return out;
    out.reserve(len);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < len) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t need = 0;
        char32_t cp = 0, min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, cp = b & 0x07, min = 0x10000;
        }
        bool ok = need > 0;
        for (std::size_t k = 1; ok && k <= need; ++k) {
            if (i + k >= len || (s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes
        // to 0, below 0x800, and ED A0 80 decodes to 0xD800.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.push_back(cp);
            i += need + 1;
        } else {
            // Only the lead byte is consumed, so the next byte is judged afresh: E9 41 gives
            // U+00E9 and then "A".
            out.push_back(b);
            ++i;
        }
    }
    return out;
}

}  // namespace plat
