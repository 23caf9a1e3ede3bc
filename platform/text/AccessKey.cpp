/*
 * Reads the '&' marks in a text: one function removes them for display, the other finds the key.
 * For "Save && E&xit" they give "Save & Exit" and 'X'.
 */
#include "platform/text/AccessKey.h"

namespace plat {

std::string StripAccessPrefix(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out.push_back('&');
                ++i;
            }
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

int AccessKeyOf(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        // Both characters are skipped, or the second '&' would be taken for a mark.
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(text[i + 1]);
        if (c >= 0x80) return 0;
        return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    }
    return 0;
}

}  // namespace plat
