/*
 * Builds integers and text from single bytes, low byte first, so neither the host's byte order nor
 * the data's alignment matters. Each method checks the bytes left before touching them and moves
 * pos_ only once nothing can fail. This keeps pos_ within the size, which the unsigned subtraction
 * in remaining() relies on.
 */
#include "platform/base/ResourceReader.h"

namespace plat {

bool ResourceReader::readU8(std::uint8_t* out) {
    if (remaining() < 1) return false;
    *out = data_.data[pos_++];
    return true;
}

bool ResourceReader::peekU16(std::uint16_t* out) const {
    if (remaining() < 2) return false;
    *out = static_cast<std::uint16_t>(data_.data[pos_] | (data_.data[pos_ + 1] << 8));
    return true;
}

bool ResourceReader::readU16(std::uint16_t* out) {
    if (!peekU16(out)) return false;
    pos_ += 2;
    return true;
}

bool ResourceReader::readU32(std::uint32_t* out) {
    if (remaining() < 4) return false;
    const std::uint8_t* p = data_.data + pos_;
    *out = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    pos_ += 4;
    return true;
}

bool ResourceReader::readI16(std::int16_t* out) {
    std::uint16_t v;
    if (!readU16(&v)) return false;
    *out = static_cast<std::int16_t>(v);
    return true;
}

bool ResourceReader::readI32(std::int32_t* out) {
    std::uint32_t v;
    if (!readU32(&v)) return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

bool ResourceReader::readBytes(std::size_t count, std::vector<std::uint8_t>* out) {
    // Comparing against what is left, not pos_ + count, keeps a huge count from wrapping past the
    // check.
    if (remaining() < count) return false;
    out->assign(data_.data + pos_, data_.data + pos_ + count);
    pos_ += count;
    return true;
}

bool ResourceReader::skip(std::size_t count) {
    if (remaining() < count) return false;
    pos_ += count;
    return true;
}

bool ResourceReader::seek(std::size_t offset) {
    // An offset equal to the size is accepted and leaves the cursor at the end.
    if (offset > data_.size) return false;
    pos_ = offset;
    return true;
}

bool ResourceReader::readUtf16z(std::u16string* out) {
    std::u16string text;
    std::size_t p = pos_;
    for (;;) {
        // A lone odd byte at the end fails here too.
        if (data_.size - p < 2) return false;
        char16_t u = static_cast<char16_t>(data_.data[p] | (data_.data[p + 1] << 8));
        p += 2;
        if (u == 0) break;
        text += u;
    }
    pos_ = p;
    *out = std::move(text);
    return true;
}

bool ResourceReader::alignTo(std::size_t alignment) {
    // Rounds up: with alignment 4, offset 5 gives 8 / 4 * 4 = 8, and 8 stays 8. Alignment must not
    // be zero.
    std::size_t target = (pos_ + alignment - 1) / alignment * alignment;
    if (target > data_.size) return false;
    pos_ = target;
    return true;
}

}  // namespace plat
