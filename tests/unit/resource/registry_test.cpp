/*
 * Checks the resource registry: entries are found by type and id, may borrow their data or own it,
 * and can be replaced. The tests share one registry and do not clear it, so each uses ids of its
 * own.
 */
#include <gtest/gtest.h>

#include "platform/resource/ResourceRegistry.h"

namespace {

// A type of our own, so these entries meet no real resource.
constexpr WORD kTestType = 0x7E01;

TEST(ResRegistry, FindsByTypeAndIdOnly) {
    // static because the registry keeps the pointer, and the entry outlives this test.
    static const std::uint8_t a[] = {1, 2, 3};
    static const std::uint8_t b[] = {9};
    ASSERT_TRUE(plat::RegisterResource(kTestType, 10, plat::ResourceSpan(a, sizeof a), 0x0409));
    ASSERT_TRUE(plat::RegisterResource(kTestType + 1, 10, plat::ResourceSpan(b, sizeof b)));
    auto found = plat::FindResource(kTestType, 10);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data, a);  // borrowed, not copied
    EXPECT_EQ(found->size, 3u);
    EXPECT_EQ(plat::FindResource(kTestType + 1, 10)->data, b);
    EXPECT_FALSE(plat::FindResource(kTestType, 11));
    EXPECT_FALSE(plat::FindResource(kTestType + 2, 10));
    EXPECT_EQ(plat::ResourceRegistry::instance().find(kTestType, 10)->language, 0x0409);
}

TEST(ResRegistry, ReplacedOwnedImageStaysReadable) {
    // Passing a vector makes the registry own the image; the returned span points into it.
    plat::ResourceSpan first = plat::RegisterResource(kTestType, 20, std::vector<std::uint8_t>(64, 0x5A));
    plat::RegisterResource(kTestType, 20, std::vector<std::uint8_t>{7});
    // A span handed out earlier must not dangle (ASan checks the reads).
    std::size_t sum = 0;
    for (std::uint8_t v : first) sum += v;
    EXPECT_EQ(sum, 64u * 0x5A);
    auto now = plat::FindResource(kTestType, 20);
    ASSERT_TRUE(now);
    ASSERT_EQ(now->size, 1u);
    EXPECT_EQ(now->data[0], 7);
}

TEST(ResRegistry, RefusesNullDataWithSize) {
    EXPECT_FALSE(plat::RegisterResource(kTestType, 30, plat::ResourceSpan(nullptr, 4)));
    EXPECT_FALSE(plat::FindResource(kTestType, 30));
    // An empty resource may have a null pointer and still counts as found, so size 0 does not mean
    // missing.
    EXPECT_TRUE(plat::RegisterResource(kTestType, 31, plat::ResourceSpan(nullptr, 0)));
    EXPECT_TRUE(plat::FindResource(kTestType, 31));
}

}  // namespace
