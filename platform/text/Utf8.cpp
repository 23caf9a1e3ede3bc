/*
 * Converts between UTF-8, UTF-16 and code points, and finds character boundaries in UTF-8 that may
 * be malformed. DecodeUtf8 is the one judge of what is well formed: the lenient decoder and both
 * boundary functions rely on it, and treat a byte it rejects as a character of its own.
 */
#include "platform/text/Utf8.h"

namespace plat {

// Returns the bytes used, or 0 for malformed or cut-off input, in which case *cp is left
// untouched. A NUL byte is a character of length 1, so test the return value and not *cp.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t avail, char32_t* cp) {
    if (!p || avail == 0) return 0;
    const unsigned char b0 = p[0];
    std::size_t n;
    char32_t min, c;
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, min = 0x80, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, min = 0x800, c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, min = 0x10000, c = b0 & 0x07;
    } else {
        return 0;
    }
    if (avail < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Rejects what the lead byte alone cannot: E0 80 AF would give 0x2F, below the 0x800 that
    // three bytes must reach, and F4 90 80 80 would give 0x110000. Surrogates are refused as well.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *cp = c;
    return n;
}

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

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // For U+1F600 this leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
        // 0x200, give DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

std::u32string DecodeLenientUtf8(const char* text, std::size_t len) {
    std::u32string out;
    if (!text) return out;
    out.reserve(len);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < len;) {
        char32_t cp;
        std::size_t n = DecodeUtf8(s + i, len - i, &cp);
        if (n) {
            out.push_back(cp);
            i += n;
        } else {
            // A stray byte becomes the code point of the same value, so E9 alone gives U+00E9 and
            // nothing is dropped.
            out.push_back(s[i]);
            ++i;
        }
    }
    return out;
}

std::size_t NextCharBoundary(const std::string& s, std::size_t i) {
    if (i >= s.size()) return s.size();
    char32_t cp;
    const std::size_t n = DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i, &cp);
    // Moves at least one byte on, so loops that step with it end on malformed text too.
    return i + (n ? n : 1);
}

// A well-formed sequence begins with a byte no sequence continues with, so
// one that ends at i is never part of an earlier one: the longest that fits
// is the character, and without one the byte before i stands alone.
std::size_t PrevCharBoundary(const std::string& s, std::size_t i) {
    if (i == 0) return 0;
    if (i > s.size()) i = s.size();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t n = 4; n >= 2; --n) {
        if (n > i) continue;
        char32_t cp;
        // The sequence must fill all n bytes: in "aé" with i = 3, three bytes from the start
        // decode only "a", so n = 2 matches and the result is 1.
        if (DecodeUtf8(p + i - n, n, &cp) == n) return i - n;
    }
    return i - 1;
}

std::string Utf16ToUtf8(const char16_t* text, std::size_t length, bool* hadLone) {
    std::string out;
    bool lone = false;
    if (text) {
        // Enough for any input: a single unit needs at most three bytes, and a surrogate pair four
        // for its two units.
        out.reserve(length * 3);
        for (std::size_t i = 0; i < length; ++i) {
            char16_t u = text[i];
            bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
            if (high && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
                ++i;
            } else if (high || low) {
                lone = true;
                // Only the lone unit is replaced, by U+FFFD; the unit after it is examined afresh.
                AppendUtf8(out, 0xFFFD);
            } else {
                AppendUtf8(out, u);
            }
        }
    }
    // Written on every call, null text included, so the caller need not set it beforehand.
    if (hadLone) *hadLone = lone;
    return out;
}

}  // namespace plat
