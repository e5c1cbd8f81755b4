#include <gtest/gtest.h>

#include <random>
#include <unordered_set>

#include <TesselEngine/URLKeyTable.h>

using tessel::engine::URLKeyTable;

TEST(URLKeyTable, CapacityIsSmallestPowerOfTwoWithinSeventyPercent) {
    struct Case {
        std::int64_t minimum;
        std::size_t capacity;
    };
    const Case cases[] = {
        {0, 32},          // m = 16: 16 * 7 < 160, 32 * 7 >= 160
        {-5, 32},
        {16, 32},
        {22, 32},         // 32 * 7 = 224 >= 220
        {23, 64},         // 224 < 230
        {3, 32},
        {1'000'000, 2'097'152},
        {1'048'576, 2'097'152},
    };
    for (const Case& c : cases) EXPECT_EQ(URLKeyTable(c.minimum).capacity(), c.capacity) << c.minimum;
}

TEST(URLKeyTable, InsertReportsNewKeysAndKeepsZeroAsFlag) {
    URLKeyTable table(16);
    EXPECT_TRUE(table.insert(0));
    EXPECT_FALSE(table.insert(0));
    EXPECT_TRUE(table.hasZeroKey());
    EXPECT_EQ(table.occupied(), 0);
    EXPECT_TRUE(table.insert(42));
    EXPECT_FALSE(table.insert(42));
    // Keys that share their low bits collide and must probe past each other.
    EXPECT_TRUE(table.insert(42 + 32));
    EXPECT_TRUE(table.insert(42 + 64));
    EXPECT_TRUE(table.contains(42 + 64));
    EXPECT_FALSE(table.contains(42 + 96));
    EXPECT_EQ(table.occupied(), 3);
    EXPECT_EQ(table.count(), 4);
}

TEST(URLKeyTable, GrowsBeforeProbingAlsoForAPresentKey) {
    URLKeyTable table(16);
    ASSERT_EQ(table.capacity(), 32u);
    for (std::uint64_t k = 1; k <= 22; ++k) ASSERT_TRUE(table.insert(k * 1'000'003));
    EXPECT_EQ(table.capacity(), 32u);
    EXPECT_FALSE(table.insert(5 * 1'000'003));  // present, yet (22 + 1) * 10 > 32 * 7
    EXPECT_EQ(table.capacity(), 64u);
    for (std::uint64_t k = 1; k <= 22; ++k) EXPECT_TRUE(table.contains(k * 1'000'003)) << k;
}

TEST(URLKeyTable, AgreesWithAReferenceSetThroughSeveralGrowths) {
    URLKeyTable table(16);
    std::unordered_set<std::uint64_t> reference;
    std::mt19937_64 random(7);
    for (int i = 0; i < 20'000; ++i) {
        // Small range so duplicates are frequent.
        const std::uint64_t key = random() % 8'000;
        EXPECT_EQ(table.insert(key), reference.insert(key).second) << key;
    }
    EXPECT_EQ(table.count(), static_cast<std::int64_t>(reference.size()));
    EXPECT_LE(static_cast<std::size_t>(table.occupied()) * 10, table.capacity() * 7);
}
