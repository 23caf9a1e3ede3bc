#include "platform/resource/ResourceStringTable.h"

#include "platform/base/ResourceReader.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceText.h"
#include "platform/resource/ResourceWriter.h"

namespace plat {

bool ResourceStringTable::add(WORD id, const std::string& utf8, std::string* error) {
    std::u16string text;
    auto fail = [&](const std::string& why) {
        if (error) *error = "string " + std::to_string(id) + ": " + why;
        return false;
    };
    if (!ResourceText::toUtf16(utf8, &text)) return fail("not valid UTF-8");
    if (text.find(u'\0') != std::u16string::npos) return fail("contains a NUL character");
    // The length is stored in one word, so a longer text would not fit its count.
    if (text.size() > 0xFFFF) return fail("longer than 65535 code units");
    strings_[id] = std::move(text);
    return true;
}

std::map<WORD, std::vector<std::uint8_t>> ResourceStringTable::blocks() const {
    std::map<WORD, std::vector<std::uint8_t>> blocks;
    std::map<WORD, bool> used;
    for (const auto& kv : strings_) used[blockId(kv.first)] = true;
    for (const auto& kv : used) {
        const WORD block = kv.first;
        ResourceWriter w;
        for (unsigned index = 0; index < 16; ++index) {
            // The inverse of blockId: block 3 with index 5 gives (2 << 4) | 5 = 37. Block ids
            // start at 1, so block - 1 is never negative.
            const WORD id = static_cast<WORD>(((block - 1) << 4) | index);
            auto it = strings_.find(id);
            if (it == strings_.end()) {
                // A gap still needs its zero count, because a reader reaches index 5 only by
                // stepping over strings 0 to 4.
                w.u16(0);
                continue;
            }
            w.u16(static_cast<std::uint16_t>(it->second.size()));
            for (char16_t u : it->second) w.u16(static_cast<std::uint16_t>(u));
        }
        blocks[block] = w.take();
    }
    return blocks;
}

void ResourceStringTable::registerBlocks(WORD language) const {
    // The map returned by blocks() lives until the loop ends, so its images can be moved into the
    // registry instead of copied.
    for (auto& kv : blocks()) RegisterResource(RT_STRING, kv.first, std::move(kv.second), language);
}

bool ResourceStringTable::readFromBlock(ResourceSpan block, unsigned index, std::u16string* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "string block: " + why;
        return false;
    };
    if (index > 15) return fail("index " + std::to_string(index) + " out of range");
    ResourceReader r(block);
    for (unsigned i = 0;; ++i) {
        std::uint16_t count = 0;
        if (!r.readU16(&count)) return fail("string " + std::to_string(i) + ": count past end");
        if (r.remaining() < static_cast<std::size_t>(count) * 2)
            return fail("string " + std::to_string(i) + ": " + std::to_string(count) + " units past end");
        if (i == index) {
            std::u16string text;
            text.reserve(count);
            for (std::uint16_t k = 0; k < count; ++k) {
                std::uint16_t u = 0;
                r.readU16(&u);
                text += static_cast<char16_t>(u);
            }
            *out = std::move(text);
            return true;
        }
        r.skip(static_cast<std::size_t>(count) * 2);
    }
}

std::string LoadStringUtf8(UINT id) {
    if (id > 0xFFFF) return {};
    const WORD sid = static_cast<WORD>(id);
    auto block = FindResource(RT_STRING, ResourceStringTable::blockId(sid));
    if (!block) return {};
    std::u16string text;
    if (!ResourceStringTable::readFromBlock(*block, sid & 15, &text)) return {};
    return ResourceText::toUtf8(text);
}

}  // namespace plat
