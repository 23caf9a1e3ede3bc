// A little-endian cursor over resource bytes that never reads past the end:
// every read either succeeds whole or fails, leaving the cursor where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ResourceSpan.h"

namespace plat {

class ResourceReader {
public:
    explicit ResourceReader(ResourceSpan data) : data_(data) {}

    std::size_t offset() const { return pos_; }
    std::size_t size() const { return data_.size; }
    std::size_t remaining() const { return data_.size - pos_; }
    bool atEnd() const { return pos_ == data_.size; }

    bool readU8(std::uint8_t* out);
    bool readU16(std::uint16_t* out);
    bool readU32(std::uint32_t* out);
    bool readI16(std::int16_t* out);
    bool readI32(std::int32_t* out);
    bool readBytes(std::size_t count, std::vector<std::uint8_t>* out);
    bool skip(std::size_t count);
    bool seek(std::size_t offset);
    // Peeks without moving.
    bool peekU16(std::uint16_t* out) const;
    // A zero-terminated UTF-16 string; the terminator is consumed, not stored.
    // Fails when no terminator comes before the end.
    bool readUtf16z(std::u16string* out);
    // Moves to the next offset that is a multiple of `alignment`, counted from
    // the start of the data. Fails when that lies beyond the end.
    bool alignTo(std::size_t alignment);

private:
    ResourceSpan data_;
    std::size_t pos_ = 0;
};

}  // namespace plat
