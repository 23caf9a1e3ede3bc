// The process's resources: byte images identified by a numeric type and a
// numeric id, as the program's resource section would hold them.
//
// Registration and lookup run on the UI thread (or before any other thread
// starts); there is no lock. A span handed out stays valid until the process
// ends, even if its (type, id) is registered again later: replaced images are
// kept, never freed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/resource/ResourceSpan.h"
#include "platform/base/WinTypes.h"

namespace plat {

struct ResourceEntry {
    WORD type = 0;
    WORD id = 0;
    WORD language = LANG_CHINESE_PRC;
    ResourceSpan data;
};

class ResourceRegistry {
public:
    static ResourceRegistry& instance();

    // Borrows the bytes: they must live as long as the process (static data).
    // A null pointer with a non-zero size is refused.
    bool add(WORD type, WORD id, ResourceSpan bytes, WORD language = LANG_CHINESE_PRC);
    // Takes the bytes over; answers the span of the stored image.
    ResourceSpan add(WORD type, WORD id, std::vector<std::uint8_t> bytes, WORD language = LANG_CHINESE_PRC);

    // The language is recorded but not matched: every resource of ours has one.
    std::optional<ResourceEntry> find(WORD type, WORD id) const;
    std::vector<ResourceEntry> entries() const;

private:
    ResourceRegistry() = default;

    std::map<std::pair<WORD, WORD>, ResourceEntry> entries_;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> owned_;
};

// Shorthands on the one registry.
bool RegisterResource(WORD type, WORD id, ResourceSpan bytes, WORD language = LANG_CHINESE_PRC);
ResourceSpan RegisterResource(WORD type, WORD id, std::vector<std::uint8_t> bytes,
                              WORD language = LANG_CHINESE_PRC);
std::optional<ResourceSpan> FindResource(WORD type, WORD id);

}  // namespace plat
