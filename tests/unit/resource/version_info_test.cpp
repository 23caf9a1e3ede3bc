/*
 * Builds a version resource with VersionInfoWriter and checks it from two sides: field by field at
 * fixed offsets, and through the queries of VersionInfo::parse. The tests of damage start from the
 * same sample, cut it short or overwrite two bytes, and expect a refusal with a telling error.
 * Smaller images made by hand cover a wrong value size, an unterminated key and deep nesting, and
 * the last test covers text the writer must refuse.
 */
#include <gtest/gtest.h>

#include "platform/base/ResourceReader.h"
#include "platform/resource/ResourceWriter.h"
#include "platform/resource/VersionInfo.h"
#include "platform/resource/VersionInfoWriter.h"

using plat::ResourceSpan;
using plat::VersionInfo;
using plat::VersionInfoWriter;

namespace {

// Two string tables, one empty value and two translations, which the query test looks up by name.
// If writing fails, the expectation is recorded and an empty vector returned, so the caller still
// runs on and fails in its own checks.
std::vector<std::uint8_t> Sample() {
    VersionInfoWriter w;
    plat::VersionFixedInfo f;
    f.fileVersionMS = 0x00020003;
    f.fileVersionLS = 0x00040005;
    f.fileFlags = 1;
    w.setFixed(f);
    w.addString("080404B0", "ProductName", "产品 \xF0\x9F\x93\xB7");
    w.addString("080404B0", "Empty", "");
    w.addString("040904B0", "ProductName", "Product");
    w.addTranslation(0x0804, 0x04B0);
    w.addTranslation(0x0409, 0x04B0);
    std::string error;
    auto bytes = w.write(&error);
    EXPECT_TRUE(bytes) << error;
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

TEST(ResVersionInfo, RootLayoutAtDocumentedOffsets) {
    const auto bytes = Sample();
    plat::ResourceReader r{ResourceSpan(bytes)};
    WORD length, valueLength, type;
    ASSERT_TRUE(r.readU16(&length) && r.readU16(&valueLength) && r.readU16(&type));
    // The root's length counts its own header and all its children, so it equals the size of the
    // whole image.
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(valueLength, 52);
    EXPECT_EQ(type, 0);
    std::u16string key;
    ASSERT_TRUE(r.readUtf16z(&key));
    EXPECT_EQ(key, std::u16string(u"VS_VERSION_INFO"));
    // Three 16-bit fields take 6 bytes and the key 15 characters and a terminator, 32 bytes more:
    // 38. Two bytes of padding then bring the value to 40.
    EXPECT_EQ(r.offset(), 38u);
    ASSERT_TRUE(r.alignTo(4));
    EXPECT_EQ(r.offset(), 40u);
    DWORD signature, structVersion, ms, ls;
    ASSERT_TRUE(r.readU32(&signature) && r.readU32(&structVersion) && r.readU32(&ms) && r.readU32(&ls));
    EXPECT_EQ(signature, 0xFEEF04BDu);
    EXPECT_EQ(structVersion, 0x00010000u);
    EXPECT_EQ(ms, 0x00020003u);
    EXPECT_EQ(ls, 0x00040005u);
    // The first child, StringFileInfo, starts right after the 52 bytes.
    ASSERT_TRUE(r.seek(92));
    WORD childLength, childValue, childType;
    ASSERT_TRUE(r.readU16(&childLength) && r.readU16(&childValue) && r.readU16(&childType));
    EXPECT_EQ(childValue, 0);
    EXPECT_EQ(childType, 1);
    ASSERT_TRUE(r.readUtf16z(&key));
    EXPECT_EQ(key, std::u16string(u"StringFileInfo"));
}

TEST(ResVersionInfo, QueriesLikeThePlatformValueQuery) {
    const auto bytes = Sample();
    std::string error;
    auto info = VersionInfo::parse(ResourceSpan(bytes), &error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->queryFixed()->fileVersionLS, 0x00040005u);
    EXPECT_EQ(info->queryFixed()->fileFlags, 1u);
    EXPECT_EQ(*info->queryString("\\StringFileInfo\\080404B0\\ProductName"), "产品 \xF0\x9F\x93\xB7");
    EXPECT_EQ(*info->queryString("\\stringfileinfo\\080404b0\\productname"), "产品 \xF0\x9F\x93\xB7");
    EXPECT_EQ(*info->queryString("\\StringFileInfo\\040904B0\\ProductName"), "Product");
    EXPECT_EQ(*info->queryString("\\StringFileInfo\\080404B0\\Empty"), "");
    EXPECT_FALSE(info->queryString("\\StringFileInfo\\080404B0\\Missing"));
    EXPECT_FALSE(info->queryString("\\StringFileInfo\\000004B0\\ProductName"));
    // The root path leads to the binary fixed information, not to text, so the string query yields
    // nothing while queryValue below returns its 52 bytes.
    EXPECT_FALSE(info->queryString("\\"));
    auto tr = info->queryTranslations();
    ASSERT_TRUE(tr);
    ASSERT_EQ(tr->size(), 2u);
    EXPECT_EQ((*tr)[1].language, 0x0409);
    EXPECT_EQ((*tr)[1].codePage, 0x04B0);
    EXPECT_EQ(info->queryValue("\\")->size(), 52u);
    EXPECT_FALSE(info->queryTranslations("\\StringFileInfo"));
}

TEST(ResVersionInfo, EveryPrefixIsRefused) {
    const auto full = Sample();
    ASSERT_TRUE(VersionInfo::parse(ResourceSpan(full), nullptr));
    // The root still declares the full length in each prefix, so even one missing byte must be
    // noticed. Zero bytes count as a prefix too.
    for (std::size_t n = 0; n < full.size(); ++n) {
        std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        std::string error;
        EXPECT_FALSE(VersionInfo::parse(ResourceSpan(prefix.data(), prefix.size()), &error)) << n;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ResVersionInfo, DamagedBlocksAreRefused) {
    const auto good = Sample();
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint16_t value;
        const char* errorPart;
    };
    // Offsets follow the layout checked above: the root has its length at 0, its key at 6 and the
    // signature at 40; the first child has its length at 92, its value length at 94 and its type
    // at 96.
    const Case cases[] = {
        {"root longer than data", 0, 0xFFF0, "runs past"},
        {"root length too small", 0, 4, "too small"},
        {"fixed signature", 40, 0x1234, "signature"},
        {"root key", 6, 'X', "root key"},
        {"child longer than parent", 92, 0xF000, "runs past its parent"},
        {"child value past its block", 94, 0x4000, "past the end of its block"},
        {"unknown block type", 96, 7, "type 7"},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        // Fields are little-endian, so the low byte goes first. For the signature case 0x1234
        // replaces the lower half only, turning 0xFEEF04BD into 0xFEEF1234.
        bytes[c.offset] = static_cast<std::uint8_t>(c.value & 0xFF);
        bytes[c.offset + 1] = static_cast<std::uint8_t>(c.value >> 8);
        std::string error;
        EXPECT_FALSE(VersionInfo::parse(ResourceSpan(bytes.data(), bytes.size()), &error)) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ResVersionInfo, FixedInformationOfTheWrongSizeRefused) {
    // A root alone: header, key, padding to 40, then an 8-byte value.
    plat::ResourceWriter w;
    // The length of 48 is the 40 bytes up to the value plus its 8, so the block is consistent and
    // only the value's size is wrong.
    w.u16(48), w.u16(8), w.u16(0);
    w.utf16z(u"VS_VERSION_INFO");
    w.alignTo(4);
    w.u32(0xFEEF04BD), w.u32(0x00010000);
    const auto bytes = w.take();
    std::string error;
    EXPECT_FALSE(VersionInfo::parse(ResourceSpan(bytes), &error));
    EXPECT_NE(error.find("fixed information of 8 bytes"), std::string::npos) << error;
}

TEST(ResVersionInfo, UnterminatedKeyAndDeepNestingRefused) {
    // A root whose key runs to the end of its block.
    std::vector<std::uint8_t> key = {10, 0, 0, 0, 0, 0, 'V', 0, 'S', 0};
    std::string error;
    // The block's 10 bytes are 6 of header and two characters, which leaves no room for a
    // terminator.
    EXPECT_FALSE(VersionInfo::parse(ResourceSpan(key.data(), key.size()), &error));
    EXPECT_NE(error.find("unterminated key"), std::string::npos) << error;

    // Twenty blocks nested in one another, each with an empty key.
    const int depth = 20;
    std::vector<std::uint8_t> deep;
    for (int i = 0; i < depth; ++i) {
        // Lengths fall from 160 for the outermost block to 8 for the innermost, so each block ends
        // exactly where its parent does and only the depth is at fault.
        const WORD len = static_cast<WORD>((depth - i) * 8);
        const std::uint8_t block[8] = {
            static_cast<std::uint8_t>(len & 0xFF), static_cast<std::uint8_t>(len >> 8), 0, 0, 0, 0, 0, 0};
        deep.insert(deep.end(), block, block + 8);
    }
    EXPECT_FALSE(VersionInfo::parse(ResourceSpan(deep.data(), deep.size()), &error));
    EXPECT_NE(error.find("nested"), std::string::npos) << error;
}

TEST(ResVersionInfo, WriterRefusesBadText) {
    VersionInfoWriter w;
    // 0xC3 opens a two-byte sequence that never continues. The refusal is expected from write, not
    // from addString.
    w.addString("080404B0", "Bad", "\xC3");
    std::string error;
    EXPECT_FALSE(w.write(&error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos);
    VersionInfoWriter big;
    // As UTF-16 the value takes 80000 bytes, more than the 65535 a block's 16-bit length field can
    // hold.
    big.addString("080404B0", "Big", std::string(40000, 'x'));
    EXPECT_FALSE(big.write(&error));
}

}  // namespace
