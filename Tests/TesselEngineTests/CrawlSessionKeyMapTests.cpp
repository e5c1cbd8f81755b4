// The session's flat bookkeeping tables, past the sizes where they change their storage: a key
// table beyond 2 MiB (huge pages) and block lists across block boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../Sources/TesselEngine/src/Session/KeyMap.h"

using tessel::engine::detail::BlockList;
using tessel::engine::detail::KeyMap;

namespace {

std::uint64_t spread(std::uint64_t i) { return (i + 1) * 0x9E3779B97F4A7C15ull; }

}  // namespace

TEST(CrawlSessionKeyMap, KeepsEveryKeyThroughGrowthIncludingZero) {
    KeyMap<std::uint32_t> map;
    constexpr std::uint64_t count = 300'000;  // grows past 2 MiB of slots
    map[0] = 7;
    for (std::uint64_t i = 0; i < count; ++i) map[spread(i)] = static_cast<std::uint32_t>(i);
    for (std::uint64_t i = 0; i < count; i += 2) ++map[spread(i)];
    EXPECT_EQ(map.size(), count + 1);
    EXPECT_GT(map.capacity() * 12, std::size_t{1} << 21);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t* value = map.find(spread(i));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, static_cast<std::uint32_t>(i + (i % 2 == 0 ? 1 : 0))) << i;
    }
    ASSERT_NE(map.find(0), nullptr);
    EXPECT_EQ(*map.find(0), 7u);
    EXPECT_EQ(map.find(12345), nullptr);
}

// The link count keeps references to a row's entries while it inserts the row's other keys:
// after reserveFor(n), n new keys move nothing, at every fill where the table would grow.
TEST(CrawlSessionKeyMap, ReservedRoomKeepsReferencesThroughThatManyInserts) {
    KeyMap<std::uint32_t> map;
    std::uint64_t next = 0;
    for (const std::size_t more : {std::size_t{1}, std::size_t{11}, std::size_t{12}, std::size_t{50}, std::size_t{5'000}}) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(more);
            map.reserveFor(more);
            const std::size_t capacity = map.capacity();
            std::uint32_t& first = map[spread(next)];
            first = 1;
            std::uint32_t& zero = map[0];
            for (std::size_t i = 1; i < more; ++i) map[spread(next + i)] = 2;
            ASSERT_EQ(map.capacity(), capacity) << "round " << round;
            ++first;  // still the entry of that key
            ++zero;
            ASSERT_EQ(*map.find(spread(next)), 2u);
            next += more;
        }
    }
    EXPECT_EQ(map.size(), next + 1);
    EXPECT_EQ(*map.find(0), 200u);
    for (std::uint64_t i = 0; i < next; ++i) ASSERT_NE(map.find(spread(i)), nullptr) << i;
    // Room already there grows nothing.
    const std::size_t capacity = map.capacity();
    map.reserveFor(0);
    EXPECT_EQ(map.capacity(), capacity);
}

TEST(CrawlSessionKeyMap, BlockListAppendsAcrossBlocksInOrder) {
    BlockList<std::uint64_t> list;
    constexpr std::size_t block = BlockList<std::uint64_t>::blockSize;
    std::vector<std::uint64_t> expected;
    // Single elements and runs that start inside one block and end in the next.
    for (std::uint64_t i = 0; i < block - 3; ++i) {
        list.push_back(i);
        expected.push_back(i);
    }
    std::vector<std::uint64_t> run(block + 10);
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = 1'000'000 + i;
    list.append(run, [](std::uint64_t value) { return value * 2; });
    for (const std::uint64_t value : run) expected.push_back(value * 2);
    list.append(std::vector<std::uint64_t>{}, [](std::uint64_t value) { return value; });
    list.push_back(42);
    expected.push_back(42);

    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list[i], expected[i]) << i;

    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back(5);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], 5u);
}

TEST(CrawlSessionKeyMap, DeltaListReadsBackEverySequence) {
    using tessel::engine::detail::DeltaList;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> values;
        std::size_t expectedBytes;  // 0: not checked
    };
    std::vector<Case> cases;
    cases.push_back({"steps below 64 take one byte", {1, 2, 3, 40, 41, 1, 0, 63, 0}, 9});
    cases.push_back({"extremes both ways", {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0, 1}, 0});
    cases.push_back({"group boundaries", {64, 0, 8'192, 0, 1'048'576, 0, 134'217'728, 0}, 2 + 1 + 3 + 2 + 4 + 3 + 5 + 4});
    // Far more than one 2 MiB block of bytes, in steps of every size.
    std::vector<std::uint32_t> many;
    std::uint64_t x = 1;
    for (int i = 0; i < 1'000'000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        many.push_back(static_cast<std::uint32_t>(x >> (32 + (i % 32))));
    }
    cases.push_back({"a million values across blocks", many, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeltaList list;
        for (const std::uint32_t value : c.values) list.push_back(value);
        ASSERT_EQ(list.size(), c.values.size());
        if (c.expectedBytes != 0) {
            EXPECT_EQ(list.byteSize(), c.expectedBytes);
        }
        auto reader = list.reader();
        std::size_t wrong = 0;
        for (const std::uint32_t value : c.values) wrong += reader.next() != value;
        EXPECT_EQ(wrong, 0u);
    }

    DeltaList list;
    list.push_back(500);
    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back(7);
    EXPECT_EQ(list.byteSize(), 1u);  // from 0 again, not from 500
    EXPECT_EQ(list.reader().next(), 7u);
}
