// Turning the bytes the program hands to text calls into code points.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// UTF-8 where the bytes form valid UTF-8; any byte that does not start a
// complete, shortest-form sequence stands for its own Latin-1 code point.
// Keys are echoed as single bytes >= 0x80, which are never valid UTF-8 on
// their own, and must still show something.
std::u32string DecodeLenientUtf8(const char* text, std::size_t len);

}  // namespace plat
