// The version block (RT_VERSION, id VS_VERSION_INFO): a tree of blocks, each
// WORD length, WORD value length, WORD type (0 binary, 1 text), a UTF-16 key,
// padding to 32 bits, the value, padding, then child blocks. The root is
// "VS_VERSION_INFO" with the fixed file information as its value; its
// children are "StringFileInfo" (string tables keyed by language and code
// page, e.g. "080404B0", holding the strings) and "VarFileInfo" (the
// "Translation" list of language / code-page pairs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ResourceSpan.h"
#include "platform/base/WinTypes.h"

namespace plat {

// The fixed file information, 13 DWORDs (52 bytes) in this order.
struct VersionFixedInfo {
    DWORD signature = VS_FFI_SIGNATURE;
    DWORD structVersion = VS_FFI_STRUCVERSION;
    DWORD fileVersionMS = 0;  // major << 16 | minor
    DWORD fileVersionLS = 0;  // build << 16 | revision
    DWORD productVersionMS = 0;
    DWORD productVersionLS = 0;
    DWORD fileFlagsMask = 0;
    DWORD fileFlags = 0;
    DWORD fileOS = 0;
    DWORD fileType = 0;
    DWORD fileSubtype = 0;
    DWORD fileDateMS = 0;
    DWORD fileDateLS = 0;
};

struct VersionTranslation {
    WORD language = 0;
    WORD codePage = 0;
    bool operator==(const VersionTranslation& o) const { return language == o.language && codePage == o.codePage; }
};

class VersionInfo {
public:
    struct Block {
        std::string key;  // UTF-8
        WORD type = 0;
        std::vector<std::uint8_t> value;
        std::vector<Block> children;
    };

    // Refuses, with a reason: a block whose length runs past its parent or
    // the data, an unterminated key, a value past its block, a root not keyed
    // "VS_VERSION_INFO", fixed information of the wrong size or signature,
    // nesting deeper than any version block needs.
    static std::optional<VersionInfo> parse(ResourceSpan data, std::string* error);

    // Queries by sub-block path, as the platform's value query takes them;
    // keys match without regard to ASCII case.
    // "\\": the fixed information (none when the root carries no value).
    std::optional<VersionFixedInfo> queryFixed() const;
    // "\\StringFileInfo\\080404B0\\ProductName": a text value, as UTF-8.
    std::optional<std::string> queryString(const std::string& subBlock) const;
    // "\\VarFileInfo\\Translation": the pairs.
    std::optional<std::vector<VersionTranslation>> queryTranslations(
        const std::string& subBlock = "\\VarFileInfo\\Translation") const;
    // The raw value bytes of any block.
    std::optional<std::vector<std::uint8_t>> queryValue(const std::string& subBlock) const;

    const Block& root() const { return root_; }

private:
    const Block* find(const std::string& subBlock) const;

    Block root_;
};

// The registered version block, parsed.
std::optional<VersionInfo> LoadVersionInfo(std::string* error);

}  // namespace plat
