/*
 * Serialises the collected fixed information, strings and translations into one version block.
 * VersionInfoWriter::write opens nested blocks through BlockWriter::begin, appends their values,
 * and closes them innermost first with end(), which fills in the length that begin() left at zero.
 * All blocks share one ResourceWriter buffer, so a block's length covers whatever was appended
 * since its start. The first failure leaves its text in BlockWriter::error, and write() answers
 * nullopt.
 */
#include "platform/resource/VersionInfoWriter.h"

#include "platform/resource/ResourceText.h"
#include "platform/resource/ResourceWriter.h"

namespace plat {

namespace {

constexpr WORD kBinary = 0;
constexpr WORD kText = 1;

// Calls must nest: each begin() needs an end() with the start it answered, after the block's value
// and children are written.
class BlockWriter {
public:
    std::string error;
    ResourceWriter w;

    // Writes a block header and key; answers the block's start for end().
    bool begin(const std::string& key, WORD type, WORD valueLength, std::size_t* start) {
        std::u16string k;
        // The key is checked before anything is appended, so a refused key adds no bytes.
        if (!encode(key, &k)) return false;
        // Aligning before the start is recorded puts the padding between siblings into the
        // parent's length, not into the length of the block before. The second alignTo, after the
        // key, places the value or first child on a 32-bit boundary.
        w.alignTo(4);
        *start = w.size();
        w.u16(0);  // patched by End
        w.u16(valueLength);
        w.u16(type);
        w.utf16z(k);
        w.alignTo(4);
        return true;
    }

    bool end(std::size_t start, const std::string& key) {
        std::size_t length = w.size() - start;
        // The length field is a WORD. Because a parent contains its children, the limit holds for
        // the root and so for the whole resource.
        if (length > 0xFFFF) {
            error = "version block: \"" + key + "\" longer than 65535 bytes";
            return false;
        }
        w.patchU16(start, static_cast<std::uint16_t>(length));
        return true;
    }

    // A NUL inside the text would end it early for a reader that stops at the terminator, as
    // VersionInfo::queryString does.
    bool encode(const std::string& utf8, std::u16string* out) {
        if (!ResourceText::toUtf16(utf8, out)) {
            error = "version block: \"" + utf8 + "\" is not valid UTF-8";
            return false;
        }
        if (out->find(u'\0') != std::u16string::npos) {
            error = "version block: text contains a NUL character";
            return false;
        }
        return true;
    }
};

}  // namespace

// The table is found by exact key. A repeated string key is appended again, not replaced.
void VersionInfoWriter::addString(const std::string& tableKey, const std::string& key, const std::string& value) {
    for (Table& t : tables_) {
        if (t.key == tableKey) {
            t.strings.emplace_back(key, value);
            return;
        }
    }
    tables_.push_back(Table{tableKey, {{key, value}}});
}

std::optional<std::vector<std::uint8_t>> VersionInfoWriter::write(std::string* error) const {
    BlockWriter b;
    auto fail = [&]() -> std::optional<std::vector<std::uint8_t>> {
        if (error) *error = b.error;
        return std::nullopt;
    };
    std::size_t root = 0;
    // The value length of 52 must equal the 13 DWORDs written next, and their order is the one
    // queryFixed reads back.
    if (!b.begin("VS_VERSION_INFO", kBinary, 52, &root)) return fail();
    for (DWORD v : {fixed_.signature, fixed_.structVersion, fixed_.fileVersionMS, fixed_.fileVersionLS,
                    fixed_.productVersionMS, fixed_.productVersionLS, fixed_.fileFlagsMask, fixed_.fileFlags,
                    fixed_.fileOS, fixed_.fileType, fixed_.fileSubtype, fixed_.fileDateMS, fixed_.fileDateLS})
        b.w.u32(v);

    if (!tables_.empty()) {
        std::size_t sfi = 0;
        if (!b.begin("StringFileInfo", kText, 0, &sfi)) return fail();
        for (const Table& t : tables_) {
            std::size_t table = 0;
            if (!b.begin(t.key, kText, 0, &table)) return fail();
            for (const auto& kv : t.strings) {
                std::u16string value;
                if (!b.encode(kv.second, &value)) return fail();
                // Keeps the cast to WORD below from wrapping: 65534 units plus the terminator is
                // the largest count that fits, though end() then refuses such a block for its byte
                // length.
                if (value.size() + 1 > 0xFFFF) {
                    b.error = "version block: value of \"" + kv.first + "\" too long";
                    return fail();
                }
                std::size_t str = 0;
                // A text value's length counts UTF-16 units, terminator included.
                if (!b.begin(kv.first, kText, static_cast<WORD>(value.size() + 1), &str)) return fail();
                b.w.utf16z(value);
                if (!b.end(str, kv.first)) return fail();
            }
            if (!b.end(table, t.key)) return fail();
        }
        if (!b.end(sfi, "StringFileInfo")) return fail();
    }

    if (!translations_.empty()) {
        std::size_t vfi = 0, var = 0;
        // At four bytes a pair, 16383 pairs (65532 bytes) still fit the WORD value length.
        if (translations_.size() * 4 > 0xFFFF) {
            b.error = "version block: too many translations";
            return fail();
        }
        if (!b.begin("VarFileInfo", kText, 0, &vfi)) return fail();
        if (!b.begin("Translation", kBinary, static_cast<WORD>(translations_.size() * 4), &var)) return fail();
        for (const VersionTranslation& t : translations_) {
            b.w.u16(t.language);
            b.w.u16(t.codePage);
        }
        // The inner block is closed first; the order of the two calls does not change the bytes,
        // but it decides which block an overlong one is reported as.
        if (!b.end(var, "Translation") || !b.end(vfi, "VarFileInfo")) return fail();
    }
    if (!b.end(root, "VS_VERSION_INFO")) return fail();
    return b.w.take();
}

}  // namespace plat
