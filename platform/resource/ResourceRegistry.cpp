#include "platform/resource/ResourceRegistry.h"

namespace plat {

ResourceRegistry& ResourceRegistry::instance() {
    static ResourceRegistry registry;
    return registry;
}

bool ResourceRegistry::add(WORD type, WORD id, ResourceSpan bytes, WORD language) {
    if (bytes.data == nullptr && bytes.size != 0) return false;
    entries_[{type, id}] = ResourceEntry{type, id, language, bytes};
    return true;
}

ResourceSpan ResourceRegistry::add(WORD type, WORD id, std::vector<std::uint8_t> bytes, WORD language) {
    owned_.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    ResourceSpan span(*owned_.back());
    entries_[{type, id}] = ResourceEntry{type, id, language, span};
    return span;
}

std::optional<ResourceEntry> ResourceRegistry::find(WORD type, WORD id) const {
    auto it = entries_.find({type, id});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::vector<ResourceEntry> ResourceRegistry::entries() const {
    std::vector<ResourceEntry> out;
    out.reserve(entries_.size());
    for (const auto& kv : entries_) out.push_back(kv.second);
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
