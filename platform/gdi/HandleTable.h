// A table of objects addressed by opaque handles. Handle values are drawn
// from one process-wide 64-bit counter shared by every drawing-object kind,
// so a value is never reused and a stale or foreign handle simply finds
// nothing.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace plat {

inline std::uint64_t NextGdiHandleValue() {
    // Starts well above small integers so a stray int cast to a handle misses.
    static std::uint64_t next = 0x10000;
    return next++;
}

template <typename Handle, typename T>
class HandleTable {
public:
    Handle add(T item) {
        const std::uint64_t id = NextGdiHandleValue();
        m_items.emplace(id, std::move(item));
        return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(id));
    }
    T* find(Handle h) {
        if (!h) return nullptr;
        auto it = m_items.find(key(h));
        return it == m_items.end() ? nullptr : &it->second;
    }
    bool remove(Handle h) { return h && m_items.erase(key(h)) > 0; }
    void clear() { m_items.clear(); }
    std::size_t size() const { return m_items.size(); }

private:
    static std::uint64_t key(Handle h) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h)); }
    std::unordered_map<std::uint64_t, T> m_items;
};

}  // namespace plat
