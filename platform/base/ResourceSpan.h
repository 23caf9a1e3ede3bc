// A read-only view of resource bytes. The bytes belong to whoever registered
// them; a span handed out by the registry stays valid for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

struct ResourceSpan {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    ResourceSpan() = default;
    ResourceSpan(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
    explicit ResourceSpan(const std::vector<std::uint8_t>& v) : data(v.data()), size(v.size()) {}

    bool empty() const { return size == 0; }
    const std::uint8_t* begin() const { return data; }
    const std::uint8_t* end() const { return data + size; }
    std::vector<std::uint8_t> toVector() const { return std::vector<std::uint8_t>(begin(), end()); }
};

}  // namespace plat
