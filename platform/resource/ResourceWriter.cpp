/*
 * Appends values to one growing byte vector, low byte first, and can overwrite words already
 * written.
 */
#include "platform/resource/ResourceWriter.h"

namespace plat {

void ResourceWriter::u16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ResourceWriter::u32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

void ResourceWriter::bytes(const std::uint8_t* data, std::size_t count) {
    // An empty source may come with a null pointer, so it is skipped.
    if (count) bytes_.insert(bytes_.end(), data, data + count);
}

void ResourceWriter::utf16z(const std::u16string& text) {
    for (char16_t u : text) u16(static_cast<std::uint16_t>(u));
    u16(0);
}

// At size 5 and alignment 4 this adds three zeros. The alignment must not be zero.
void ResourceWriter::alignTo(std::size_t alignment) {
    while (bytes_.size() % alignment) bytes_.push_back(0);
}

void ResourceWriter::patchU16(std::size_t offset, std::uint16_t v) {
    // at() throws when the offset lies outside the bytes written so far, so a patch never grows
    // the image.
    bytes_.at(offset) = static_cast<std::uint8_t>(v & 0xFF);
    bytes_.at(offset + 1) = static_cast<std::uint8_t>(v >> 8);
}

void ResourceWriter::patchU32(std::size_t offset, std::uint32_t v) {
    // The low half goes first: 0x12345678 is stored as 78 56 34 12.
    patchU16(offset, static_cast<std::uint16_t>(v & 0xFFFF));
    patchU16(offset + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace plat
