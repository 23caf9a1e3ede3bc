/*
 * Checks string tables, which store sixteen strings to a block. A table is filled with UTF-8 text,
 * turned into blocks, and read either straight from a block or, after registration, through
 * LoadStringUtf8. Direct reads tell damaged data from an empty string; the loader gives an empty
 * string for both.
 */
#include <gtest/gtest.h>

#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceStringTable.h"
#include "platform/resource/ResourceText.h"

using plat::ResourceSpan;
using plat::ResourceStringTable;

namespace {

TEST(ResStringTable, BlocksFollowThePlatformNumbering) {
    ResourceStringTable t;
    ASSERT_TRUE(t.add(0xFF00, "first of block"));
    ASSERT_TRUE(t.add(0xFF0F, "last \xF0\x9F\x93\xB7"));
    ASSERT_TRUE(t.add(0xFF10, "next block"));
    auto blocks = t.blocks();
    ASSERT_EQ(blocks.size(), 2u);
    // The block number is id / 16 + 1 and the slot is id % 16: 0xFF0F gives block 0xFF1, slot 15,
    // and 0xFF10 gives block 0xFF2, slot 0.
    ASSERT_TRUE(blocks.count(0xFF1));
    ASSERT_TRUE(blocks.count(0xFF2));
    std::u16string s;
    ASSERT_TRUE(ResourceStringTable::readFromBlock(ResourceSpan(blocks[0xFF1]), 0, &s));
    EXPECT_EQ(s, std::u16string(u"first of block"));
    ASSERT_TRUE(ResourceStringTable::readFromBlock(ResourceSpan(blocks[0xFF1]), 15, &s));
    EXPECT_EQ(plat::ResourceText::toUtf8(s), "last \xF0\x9F\x93\xB7");
    // An unused slot is a string of length 0, so reading it succeeds.
    ASSERT_TRUE(ResourceStringTable::readFromBlock(ResourceSpan(blocks[0xFF1]), 7, &s));
    EXPECT_TRUE(s.empty());

    t.registerBlocks();
    EXPECT_EQ(plat::LoadStringUtf8(0xFF00), "first of block");
    EXPECT_EQ(plat::LoadStringUtf8(0xFF0F), "last \xF0\x9F\x93\xB7");
    EXPECT_EQ(plat::LoadStringUtf8(0xFF10), "next block");
    EXPECT_EQ(plat::LoadStringUtf8(0xFF01), "");
    EXPECT_EQ(plat::LoadStringUtf8(0xFF20), "");
}

TEST(ResStringTable, RefusesBadText) {
    ResourceStringTable t;
    std::string error;
    EXPECT_FALSE(t.add(1, "a\xC0", &error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos);
    EXPECT_FALSE(t.add(1, std::string("a\0b", 3), &error));
    EXPECT_NE(error.find("NUL"), std::string::npos);
    EXPECT_FALSE(t.add(1, std::string(65536, 'x'), &error));
    // A refused add leaves nothing behind in the table.
    EXPECT_TRUE(t.blocks().empty());
}

TEST(ResStringTable, MalformedBlocksAreRefusedAndLoadEmpty) {
    ResourceStringTable t;
    // Slot 15 is the last, so any cut loses bytes needed to reach or read it.
    ASSERT_TRUE(t.add(0xFE0F, "tail"));
    const auto full = t.blocks().at(0xFE1);
    for (std::size_t n = 0; n < full.size(); ++n) {
        std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        std::u16string s;
        EXPECT_FALSE(ResourceStringTable::readFromBlock(ResourceSpan(prefix.data(), prefix.size()), 15, &s)) << n;
    }
    // A count running past the end, registered where LoadStringUtf8 finds it.
    static const std::uint8_t bad[] = {0x10, 0x00, 'a', 0};
    // The count 0x10 asks for 16 units, or 32 bytes, and 2 follow.
    plat::RegisterResource(RT_STRING, ResourceStringTable::blockId(0xFD00), ResourceSpan(bad, sizeof bad));
    EXPECT_EQ(plat::LoadStringUtf8(0xFD00), "");
    std::string error;
    std::u16string s;
    EXPECT_FALSE(ResourceStringTable::readFromBlock(ResourceSpan(bad, sizeof bad), 0, &s, &error));
    EXPECT_NE(error.find("past end"), std::string::npos);
    EXPECT_FALSE(ResourceStringTable::readFromBlock(ResourceSpan(full), 16, &s, &error));
}

}  // namespace
