// A little-endian byte builder for resource images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class ResourceWriter {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void bytes(const std::uint8_t* data, std::size_t count);
    void bytes(const std::vector<std::uint8_t>& data) { bytes(data.data(), data.size()); }
    // The code units, then a zero terminator.
    void utf16z(const std::u16string& text);
    // Zero bytes up to the next multiple of `alignment` from the start.
    void alignTo(std::size_t alignment);
    // Overwrites a value written earlier (a length known only afterwards).
    void patchU16(std::size_t offset, std::uint16_t v);
    void patchU32(std::size_t offset, std::uint32_t v);

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace plat
