// Conversion between the UTF-16 text that resources store and the UTF-8 text
// that the rest of the system handles.
#pragma once

#include <string>

namespace plat {

class ResourceText {
public:
    // Surrogate pairs become one 4-byte sequence. A lone surrogate becomes
    // U+FFFD and sets *hadLoneSurrogate, so a caller can tell a lossy result.
    static std::string toUtf8(const std::u16string& text, bool* hadLoneSurrogate = nullptr);
    // Refuses (false, *out untouched) malformed UTF-8: stray continuation
    // bytes, truncated or over-long sequences, encoded surrogates and values
    // above U+10FFFF.
    static bool toUtf16(const std::string& utf8, std::u16string* out);
};

}  // namespace plat
