#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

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

// Growth from small heap slots into mapped ones and between mappings (each rehash moves every
// key into fresh memory and frees the old): every key stays findable, no absent one appears.
TEST(URLKeyTable, KeepsEveryKeyThroughGrowthIntoLargeTables) {
    struct Case {
        std::int64_t minimum;  // heap at start, mapped at start, huge-page sized at start
        int keys;
    };
    for (const Case c : {Case{16, 300'000}, Case{10'000, 300'000}, Case{1'000'000, 50'000}}) {
        URLKeyTable table(c.minimum);
        std::mt19937_64 random(static_cast<std::uint64_t>(c.minimum));
        std::vector<std::uint64_t> keys(static_cast<std::size_t>(c.keys));
        for (std::uint64_t& key : keys) key = random() | 1;
        for (const std::uint64_t key : keys) ASSERT_TRUE(table.insert(key)) << c.minimum;
        EXPECT_EQ(table.count(), c.keys) << c.minimum;
        for (const std::uint64_t key : keys) ASSERT_TRUE(table.contains(key)) << c.minimum;
        // Even keys were never inserted.
        for (int i = 0; i < 1'000; ++i) EXPECT_FALSE(table.contains(random() & ~std::uint64_t{1})) << c.minimum;
    }
}
