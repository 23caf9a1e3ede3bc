/*
 * Converts resource text between UTF-16 and UTF-8 on top of the shared text helpers; toUtf16
 * decodes one code point at a time and gives up at the first bad sequence.
 */
#include "platform/resource/ResourceText.h"

#include "platform/text/Utf8.h"

namespace plat {

std::string ResourceText::toUtf8(const std::u16string& text, bool* hadLoneSurrogate) {
    return Utf16ToUtf8(text.data(), text.size(), hadLoneSurrogate);
}

bool ResourceText::toUtf16(const std::string& utf8, std::u16string* out) {
    std::u16string result;
    // One unit per byte is enough: a sequence of 1 to 3 bytes gives one unit, and 4 bytes give
    // two.
    result.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        std::size_t n = DecodeUtf8(s + i, utf8.size() - i, &cp);
        if (!n) return false;
        AppendUtf16(result, cp);
        i += n;
    }
    *out = std::move(result);
    return true;
}

}  // namespace plat
