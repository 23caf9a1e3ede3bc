#include "platform/resource/ResourceRegistry.h"

namespace plat {

ResourceRegistry& ResourceRegistry::instance() {
    static ResourceRegistry registry;
    return registry;
}

bool ResourceRegistry::add(WORD type, WORD id, ResourceSpan bytes, WORD language) {
    if (bytes.data == nullptr && bytes.size != 0) return false;
    Slot& slot = slots_[{type, id}];
    // Set only while the slot is empty, so registering the same language again replaces its image
    // but not the fallback.
    if (slot.byLanguage.empty()) slot.first = language;
    slot.byLanguage[language] = ResourceEntry{type, id, language, bytes};
    return true;
}

ResourceSpan ResourceRegistry::add(WORD type, WORD id, std::vector<std::uint8_t> bytes, WORD language) {
    // The span points into the stored vector's own buffer, which stays put when owned_ grows.
    // Replaced images remain in owned_, which keeps older spans valid.
    owned_.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    ResourceSpan span(*owned_.back());
    add(type, id, span, language);
    return span;
}

std::optional<ResourceEntry> ResourceRegistry::find(WORD type, WORD id) const { return find(type, id, UiLanguage()); }

std::optional<ResourceEntry> ResourceRegistry::find(WORD type, WORD id, WORD language) const {
    auto it = slots_.find({type, id});
    if (it == slots_.end()) return std::nullopt;
    const auto& byLanguage = it->second.byLanguage;
    // Images are never removed, so the language registered first is still in the map and the last
    // candidate finds it. With images in Chinese and then English and none neutral, a request for
    // a third language gets the Chinese one.
    for (WORD candidate : {language, LANG_NEUTRAL, it->second.first}) {
        auto found = byLanguage.find(candidate);
        if (found != byLanguage.end()) return found->second;
    }
    return std::nullopt;
}

std::vector<ResourceEntry> ResourceRegistry::entries() const {
    std::vector<ResourceEntry> out;
    for (const auto& kv : slots_)
        for (const auto& entry : kv.second.byLanguage) out.push_back(entry.second);
    return out;
}

bool RegisterResource(WORD type, WORD id, ResourceSpan bytes, WORD language) {
    return ResourceRegistry::instance().add(type, id, bytes, language);
}

ResourceSpan RegisterResource(WORD type, WORD id, std::vector<std::uint8_t> bytes, WORD language) {
    return ResourceRegistry::instance().add(type, id, std::move(bytes), language);
}

std::optional<ResourceSpan> FindResource(WORD type, WORD id) {
    auto entry = ResourceRegistry::instance().find(type, id);
    if (!entry) return std::nullopt;
    return entry->data;
}

}  // namespace plat
