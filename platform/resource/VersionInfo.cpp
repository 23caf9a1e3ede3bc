/*
 * Turns the bytes of a version resource into a tree of keyed blocks and answers questions about
 * that tree by path. LoadVersionInfo fetches the registered bytes and hands them to parse, where
 * TreeParser descends recursively, holding each block to the space of its parent. parse then
 * checks the root's key and fixed information. The query methods find a block first and decode its
 * stored value bytes on demand, so a value of the wrong shape shows up there as an empty answer.
 */
#include "platform/resource/VersionInfo.h"

#include "platform/base/ResourceReader.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceText.h"

namespace plat {

namespace {

constexpr std::size_t kFixedInfoSize = 52;
// The deepest real tree is four levels (root, StringFileInfo, table, string);
// the cap keeps hostile data from recursing without bound.
constexpr int kMaxDepth = 8;

class TreeParser {
public:
    explicit TreeParser(ResourceSpan data) : data_(data) {}

    std::string error;

    // Parses the block at `start`, which must end at or before `limit`;
    // answers its length through *length.
    bool parseBlock(std::size_t start, std::size_t limit, int depth, VersionInfo::Block* out, std::size_t* length) {
        // The root is depth 0, so depths 0 to 8 pass and a tenth level is refused.
        if (depth > kMaxDepth) return fail("blocks nested deeper than " + std::to_string(kMaxDepth), start);
        ResourceReader head(ResourceSpan(data_.data + start, limit - start));
        std::uint16_t wLength = 0, wValueLength = 0, wType = 0;
        if (!head.readU16(&wLength) || !head.readU16(&wValueLength) || !head.readU16(&wType))
            return fail("block header past end", start);
        if (wLength < 6) return fail("block length " + std::to_string(wLength) + " too small", start);
        // Both sides are lengths counted from start, so passing this test means start + wLength
        // stays within limit, and the reader made below cannot leave the parent.
        if (wLength > limit - start)
            return fail("block length " + std::to_string(wLength) + " runs past its parent", start);
        if (wType > 1) return fail("block type " + std::to_string(wType) + " unknown", start);

        // A reader over exactly this block, at the block's offset so 32-bit
        // alignment counts from the start of the resource.
        ResourceReader r(ResourceSpan(data_.data, start + wLength));
        r.seek(start + 6);
        std::u16string key;
        if (!r.readUtf16z(&key)) return fail("unterminated key", start);
        out->key = ResourceText::toUtf8(key);
        out->type = wType;
        // A text value's length counts UTF-16 units, a binary one's counts bytes: 12 means 24
        // bytes for type 1 and 12 bytes for type 0.
        const std::size_t valueBytes = wType == 1 ? std::size_t{wValueLength} * 2 : wValueLength;
        if (valueBytes) {
            if (!r.alignTo(4) || !r.readBytes(valueBytes, &out->value))
                return fail("value of \"" + out->key + "\" past the end of its block", start);
        }
        const std::size_t end = start + wLength;
        // Children sit on 32-bit boundaries: one at 40 with length 30 ends at 70, and the next is
        // looked for at 72. Fewer than 6 bytes left cannot hold a header and are taken as padding.
        // A parsed child is at least 6 bytes long, so each round moves forward.
        for (;;) {
            if (!r.alignTo(4) || end - r.offset() < 6) break;
            VersionInfo::Block child;
            std::size_t childLength = 0;
            if (!parseBlock(r.offset(), end, depth + 1, &child, &childLength)) return false;
            r.skip(childLength);
            out->children.push_back(std::move(child));
        }
        *length = wLength;
        return true;
    }

private:
    bool fail(const std::string& why, std::size_t at) {
        error = "version block: " + why + " at offset " + std::to_string(at);
        return false;
    }

    ResourceSpan data_;
};

bool KeyEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads little-endian whatever the host's order: BD 04 EF FE gives 0xFEEF04BD. The caller must
// make sure that at + 3 lies inside v.
DWORD Dword(const std::vector<std::uint8_t>& v, std::size_t at) {
    return static_cast<DWORD>(v[at]) | (static_cast<DWORD>(v[at + 1]) << 8) | (static_cast<DWORD>(v[at + 2]) << 16) |
           (static_cast<DWORD>(v[at + 3]) << 24);
}

}  // namespace

std::optional<VersionInfo> VersionInfo::parse(ResourceSpan data, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<VersionInfo> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (data.data == nullptr) return fail("version block: no data");
    TreeParser parser(data);
    VersionInfo info;
    std::size_t length = 0;
    if (!parser.parseBlock(0, data.size, 0, &info.root_, &length)) return fail(parser.error);
    // Compared exactly, while find matches the keys below the root without regard to case.
    if (info.root_.key != "VS_VERSION_INFO") return fail("version block: root key \"" + info.root_.key + "\"");
    const auto& fixed = info.root_.value;
    if (!fixed.empty()) {
        if (fixed.size() != kFixedInfoSize)
            return fail("version block: fixed information of " + std::to_string(fixed.size()) + " bytes");
        if (Dword(fixed, 0) != VS_FFI_SIGNATURE) return fail("version block: bad fixed-information signature");
    }
    return info;
}

// Walks one path part per round from the root. Leading, doubled and trailing backslashes are
// skipped, so an empty path and a lone backslash both answer the root. Among children with equal
// keys the first wins. The pointer leads into this object's own tree.
const VersionInfo::Block* VersionInfo::find(const std::string& subBlock) const {
    const Block* node = &root_;
    std::size_t i = 0;
    while (i < subBlock.size()) {
        if (subBlock[i] == '\\') {
            ++i;
            continue;
        }
        std::size_t j = subBlock.find('\\', i);
        if (j == std::string::npos) j = subBlock.size();
        const std::string part = subBlock.substr(i, j - i);
        const Block* next = nullptr;
        for (const Block& child : node->children) {
            if (KeyEquals(child.key, part)) {
                next = &child;
                break;
            }
        }
        if (!next) return nullptr;
        node = next;
        i = j;
    }
    return node;
}

std::optional<VersionFixedInfo> VersionInfo::queryFixed() const {
    const auto& v = root_.value;
    if (v.size() != kFixedInfoSize) return std::nullopt;
    VersionFixedInfo f;
    // The order here is the order in the block: field k is read from offset k * 4, so the last,
    // fileDateLS, comes from 48.
    DWORD* fields[] = {&f.signature,        &f.structVersion, &f.fileVersionMS, &f.fileVersionLS, &f.productVersionMS,
                       &f.productVersionLS, &f.fileFlagsMask, &f.fileFlags,     &f.fileOS,        &f.fileType,
                       &f.fileSubtype,      &f.fileDateMS,    &f.fileDateLS};
    for (std::size_t k = 0; k < 13; ++k) *fields[k] = Dword(v, k * 4);
    return f;
}

std::optional<std::string> VersionInfo::queryString(const std::string& subBlock) const {
    const Block* b = find(subBlock);
    if (!b || b->type != 1 || b == &root_) return std::nullopt;
    std::u16string text;
    // Joins low and high byte to a unit and stops at the first zero, so a terminator counted in
    // the value's length stays out of the text.
    for (std::size_t k = 0; k + 1 < b->value.size(); k += 2) {
        char16_t u = static_cast<char16_t>(b->value[k] | (b->value[k + 1] << 8));
        if (u == 0) break;
        text += u;
    }
    return ResourceText::toUtf8(text);
}

std::optional<std::vector<VersionTranslation>> VersionInfo::queryTranslations(const std::string& subBlock) const {
    const Block* b = find(subBlock);
    if (!b || b->type != 0 || b == &root_ || b->value.size() % 4 != 0) return std::nullopt;
    std::vector<VersionTranslation> out;
    // The low word is the language: bytes 04 08 B0 04 read as 0x04B00804, giving language 0x0804
    // and code page 0x04B0. An empty value gives an empty list, not a refusal.
    for (std::size_t k = 0; k < b->value.size(); k += 4) {
        DWORD d = Dword(b->value, k);
        out.push_back({LOWORD(d), HIWORD(d)});
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> VersionInfo::queryValue(const std::string& subBlock) const {
    const Block* b = find(subBlock);
    if (!b) return std::nullopt;
    return b->value;
}

std::optional<VersionInfo> LoadVersionInfo(std::string* error) {
    auto bytes = FindResource(RT_VERSION, VS_VERSION_INFO);
    if (!bytes) {
        if (error) *error = "version block: no such resource";
        return std::nullopt;
    }
    return VersionInfo::parse(*bytes, error);
}

}  // namespace plat
