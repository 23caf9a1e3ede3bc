// UTF-8 and UTF-16 conversions shared by drawing, resources and automation
// values. Narrow text is UTF-8 everywhere in the program.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// The well-formed UTF-8 sequence at p (at most `avail` bytes): its length,
// with the code point in *cp, or 0. Overlong forms, surrogates and code
// points above U+10FFFF are not well formed.
std::size_t DecodeUtf8(const unsigned char* p, std::size_t avail, char32_t* cp);
void AppendUtf8(std::string& out, char32_t cp);
void AppendUtf16(std::u16string& out, char32_t cp);

// UTF-8 where the bytes form valid UTF-8; any byte that does not start a
// complete, shortest-form sequence stands for its own Latin-1 code point.
// Keys are echoed as single bytes >= 0x80, which are never valid UTF-8 on
// their own, and must still show something (and survive as one character).
std::u32string DecodeLenientUtf8(const char* text, std::size_t len);

// Character boundaries as DecodeLenientUtf8 counts characters: a
// well-formed sequence is one, every other byte is one. Next answers the
// end of the character at i (i < size), Prev the start of the one that ends
// at i (0 < i <= size, i itself a boundary).
std::size_t NextCharBoundary(const std::string& s, std::size_t i);
std::size_t PrevCharBoundary(const std::string& s, std::size_t i);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD and sets *hadLone.
std::string Utf16ToUtf8(const char16_t* text, std::size_t length, bool* hadLone = nullptr);

}  // namespace plat
