// The process's resources: byte images identified by a numeric type, a
// numeric id and a language, as the program's resource section would hold
// them. A lookup takes the image in the user-interface language
// (UiLanguage()), else a language-neutral one, else the first one
// registered for that type and id.
//
// Registration and lookup run on the UI thread (or before any other thread
// starts); there is no lock. A span handed out stays valid until the process
// ends, even if its (type, id, language) is registered again later: replaced
// images are kept, never freed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/ResourceSpan.h"
#include "platform/base/WinTypes.h"
#include "platform/tell/Tell.h"

namespace plat {

struct ResourceEntry {
    WORD type = 0;
    WORD id = 0;
    WORD language = LANG_CHINESE_PRC;
    ResourceSpan data;
};

// Resources are looked up in UiLanguage() (platform/tell/Words.h).

class ResourceRegistry {
public:
    static ResourceRegistry& instance();

    // Borrows the bytes: they must live as long as the process (static data).
    // A null pointer with a non-zero size is refused.
    bool add(WORD type, WORD id, ResourceSpan bytes, WORD language = LANG_CHINESE_PRC);
    // Takes the bytes over; answers the span of the stored image.
    ResourceSpan add(WORD type, WORD id, std::vector<std::uint8_t> bytes, WORD language = LANG_CHINESE_PRC);

    // In UiLanguage(), by the fallback above.
    std::optional<ResourceEntry> find(WORD type, WORD id) const;
    // In `language` by the same fallback.
    std::optional<ResourceEntry> find(WORD type, WORD id, WORD language) const;
    // Every image, every language.
    std::vector<ResourceEntry> entries() const;

private:
    ResourceRegistry() = default;

    struct Slot {
        std::map<WORD, ResourceEntry> byLanguage;
        WORD first = 0;  // the language registered first
    };
    std::map<std::pair<WORD, WORD>, Slot> slots_;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> owned_;
};

// Shorthands on the one registry.
bool RegisterResource(WORD type, WORD id, ResourceSpan bytes, WORD language = LANG_CHINESE_PRC);
ResourceSpan RegisterResource(WORD type, WORD id, std::vector<std::uint8_t> bytes, WORD language = LANG_CHINESE_PRC);
std::optional<ResourceSpan> FindResource(WORD type, WORD id);

}  // namespace plat
