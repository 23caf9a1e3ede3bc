/*
 * Converts text between UTF-16 and UTF-8, with different answers to bad input. ToUtf8() always
 * produces text, putting U+FFFD in place of a lone surrogate and reporting it through the optional
 * flag. ToUtf16() is strict: one malformed sequence fails the whole conversion, and the output is
 * assigned only on success.
 */
#include "platform/window/ResourceText.h"

namespace plat {

namespace {

// Each trailing byte carries six bits under the 0x80 mark: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string ResourceText::ToUtf8(const std::u16string& text, bool* hadLoneSurrogate) {
    std::string out;
    // Three bytes per unit is the upper bound, as a surrogate pair gives four bytes for two units.
    out.reserve(text.size() * 3);
    bool lone = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (IsHigh(u) || IsLow(u)) {
            lone = true;
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    if (hadLoneSurrogate) *hadLoneSurrogate = lone;
    return out;
}

bool ResourceText::ToUtf16(const std::string& utf8, std::u16string* out) {
    std::u16string result;
    result.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        char32_t cp;
        std::size_t len;
        // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes
        // to 0, below 0x80, and is refused.
        char32_t min;
        if (b < 0x80) {
            cp = b;
            len = 1;
            min = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
            min = 0x10000;
        } else {
            // A continuation byte in lead position (80..BF), or F8 and above.
            return false;
        }
        // Stops a sequence cut off by the end of the text before the loop reads past it.
        if (len > n - i) return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char c = s[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            // The reverse split: 0x1F600 leaves 0xF600, whose upper ten bits give D83D and lower
            // ten DE00.
            cp -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (cp >> 10));
            result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            result += static_cast<char16_t>(cp);
        }
        i += len;
    }
    *out = std::move(result);
    return true;
}

}  // namespace plat
