/*
 * Turns arbitrary bytes into showable UTF-8 by decoding one character at a time, copying it or
 * writing its bytes as \xNN.
 */
#include "platform/text/Escape.h"

#include "platform/text/Utf8.h"

namespace plat {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

std::string Escaped(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const std::size_t n = DecodeUtf8(p + i, bytes.size() - i, &cp);
        if (n == 0) {
            // Only one byte is given up, so decoding resumes at the next: E4 41 becomes "\xE4A".
            AppendHex(out, p[i]);
            ++i;
            continue;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            // Every byte of the character is written: U+0085, stored as C2 85, becomes "\xC2\x85".
            for (std::size_t k = 0; k < n; ++k) AppendHex(out, p[i + k]);
        } else {
            out.append(bytes.data() + i, n);
        }
        i += n;
    }
    return out;
}

}  // namespace plat
