// The version block, a tree of length-prefixed blocks. A tree that parses
// is written out again in the documented layout (fresh lengths, minimal
// padding) and must parse to the same tree; a refusal must say why. The
// queries run on every tree that parses.
#include "fuzz/FuzzCheck.h"
#include "platform/resource/ResourceText.h"
#include "platform/resource/ResourceWriter.h"
#include "platform/resource/VersionInfo.h"

namespace {

using Block = plat::VersionInfo::Block;

// False when the tree does not fit the format again (a block over 65535
// bytes).
bool writeBlock(const Block& b, plat::ResourceWriter& w) {
    std::u16string key;
    if (!plat::ResourceText::toUtf16(b.key, &key)) return false;
    const std::size_t valueLength = b.type == 1 ? b.value.size() / 2 : b.value.size();
    if (valueLength > 0xFFFF) return false;
    w.alignTo(4);
    const std::size_t start = w.size();
    w.u16(0);
    w.u16(static_cast<std::uint16_t>(valueLength));
    w.u16(b.type);
    w.utf16z(key);
    if (!b.value.empty()) {
        w.alignTo(4);
        w.bytes(b.value);
    }
    for (const Block& child : b.children)
        if (!writeBlock(child, w)) return false;
    const std::size_t length = w.size() - start;
    if (length > 0xFFFF) return false;
    w.patchU16(start, static_cast<std::uint16_t>(length));
    return true;
}

bool sameTree(const Block& a, const Block& b) {
    if (a.key != b.key || a.type != b.type || a.value != b.value || a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!sameTree(a.children[i], b.children[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto info = plat::VersionInfo::parse(plat::ResourceSpan(data, size), &error);
    if (!info) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const Block& root = info->root();
    FUZZ_CHECK(root.key == "VS_VERSION_INFO");
    auto fixed = info->queryFixed();
    FUZZ_CHECK(fixed.has_value() == !root.value.empty());
    if (fixed) FUZZ_CHECK(fixed->signature == VS_FFI_SIGNATURE);
    info->queryTranslations();
    // "\\StringFileInfo\\080404B0\\ProductName" and whatever else the tree names.
    for (const Block& group : root.children)
        for (const Block& table : group.children)
            for (const Block& entry : table.children)
                info->queryString("\\" + group.key + "\\" + table.key + "\\" + entry.key);

    plat::ResourceWriter w;
    if (!writeBlock(root, w)) return 0;
    const std::vector<std::uint8_t> bytes = w.take();
    auto again = plat::VersionInfo::parse(plat::ResourceSpan(bytes), &error);
    FUZZ_CHECK(again);
    FUZZ_CHECK(sameTree(again->root(), root));
    return 0;
}
