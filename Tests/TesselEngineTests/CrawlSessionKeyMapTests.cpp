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
