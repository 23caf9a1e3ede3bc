// Builds a version block (see VersionInfo.h for the layout).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/resource/VersionInfo.h"

namespace plat {

class VersionInfoWriter {
public:
    void setFixed(const VersionFixedInfo& fixed) { fixed_ = fixed; }
    // Strings keep their order; a table is created by its first string.
    void addString(const std::string& tableKey, const std::string& key, const std::string& value);
    void addTranslation(WORD language, WORD codePage) { translations_.push_back({language, codePage}); }

    // Refuses texts that are not valid UTF-8 or contain a NUL, and a block
    // that would exceed 65535 bytes.
    std::optional<std::vector<std::uint8_t>> write(std::string* error) const;

private:
    struct Table {
        std::string key;
        std::vector<std::pair<std::string, std::string>> strings;
    };

    VersionFixedInfo fixed_;
    std::vector<Table> tables_;
    std::vector<VersionTranslation> translations_;
};

}  // namespace plat
