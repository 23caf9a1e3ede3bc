// String tables as the platform stores them: string `id` lives in block
// (id >> 4) + 1 of type RT_STRING, at index id & 15; a block holds 16
// strings, each a WORD count of UTF-16 code units followed by the units (no
// terminator). An empty string and a missing one are the same.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/ResourceSpan.h"
#include "platform/base/WinTypes.h"

namespace plat {

class ResourceStringTable {
public:
    static WORD blockId(WORD stringId) { return static_cast<WORD>((stringId >> 4) + 1); }

    // Refuses text that is not valid UTF-8, contains a NUL or is longer than
    // 65535 code units. Adding an id again replaces its text.
    bool add(WORD id, const std::string& utf8, std::string* error = nullptr);

    // Block images keyed by block id; only blocks holding a string appear.
    std::map<WORD, std::vector<std::uint8_t>> blocks() const;
    // Registers every block under RT_STRING.
    void registerBlocks(WORD language = LANG_CHINESE_PRC) const;

    // String `index` (0..15) of a block image. False, with a reason, when the
    // block is malformed (a count running past the end) or index > 15.
    static bool readFromBlock(ResourceSpan block, unsigned index, std::u16string* out, std::string* error = nullptr);

private:
    std::map<WORD, std::u16string> strings_;
};

// String `id` from the registered tables, as UTF-8; empty when it is missing
// or its block is malformed.
std::string LoadStringUtf8(UINT id);

}  // namespace plat
