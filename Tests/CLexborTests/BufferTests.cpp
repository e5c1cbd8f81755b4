#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "buffer.h"

TEST(BufferGrowth, DoublesFromTheInitialCapacity)
{
    uint32_t cap = 0;
    ASSERT_TRUE(tessel_grow_capacity(0, 1, 4096, &cap));
    EXPECT_EQ(cap, 4096u);
    ASSERT_TRUE(tessel_grow_capacity(4096, 4097, 4096, &cap));
    EXPECT_EQ(cap, 8192u);
    ASSERT_TRUE(tessel_grow_capacity(16, 1000, 16, &cap));
    EXPECT_EQ(cap, 1024u);
}

TEST(BufferGrowth, StopsAtTheThirtyTwoBitRangeInsteadOfWrapping)
{
    uint32_t cap = 0;
    // Doubling 2^31 would wrap a 32-bit size to 0; it ends at the range instead.
    ASSERT_TRUE(tessel_grow_capacity(0x80000000u, 0x80000001u, 4096, &cap));
    EXPECT_EQ(cap, UINT32_MAX);
    ASSERT_TRUE(tessel_grow_capacity(0x80000000u, UINT32_MAX, 4096, &cap));
    EXPECT_EQ(cap, UINT32_MAX);
    // Needing more than the range fails like an allocation failure.
    cap = 7;
    EXPECT_FALSE(tessel_grow_capacity(UINT32_MAX, uint64_t{UINT32_MAX} + 1, 4096, &cap));
    EXPECT_EQ(cap, 7u);
}

TEST(BufferGrowth, AppendBeyondTheRangeDropsTheItem)
{
    tessel_bytes_t bytes{};
    ASSERT_TRUE(tessel_bytes_append(&bytes, reinterpret_cast<const uint8_t*>("abc"), 3, 256));
    EXPECT_EQ(bytes.capacity, 256u);
    // Pretend the buffer is nearly full: a growth past 4 GiB must fail before allocating.
    uint32_t realLength = bytes.length;
    bytes.length = UINT32_MAX - 1;
    EXPECT_FALSE(tessel_bytes_append(&bytes, reinterpret_cast<const uint8_t*>("xyz"), 3, 256));
    EXPECT_EQ(bytes.length, UINT32_MAX - 1);
    bytes.length = realLength;
    tessel_bytes_release(&bytes);
}

TEST(ArenaStore, URLsLoseTabsAndLineBreaksButKeepSpaces)
{
    tessel_bytes_t arena{};
    const std::string input = " \t/bad/a\tb\nc\r\nd  e\f \n";
    tessel_str_t slot = tessel_arena_store_url(&arena, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(arena.data) + slot.offset, slot.length), "/bad/abcd  e");
    tessel_str_t blank = tessel_arena_store_url(&arena, reinterpret_cast<const uint8_t*>(" \n\t"), 3);
    EXPECT_EQ(blank.length, 0u);
    tessel_bytes_release(&arena);
}

TEST(ArenaStore, CollapsesWhitespace)
{
    tessel_bytes_t arena{};
    const std::string input = " \t a \n\r\f b  c\t";
    tessel_str_t slot = tessel_arena_store_collapsed(&arena, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(arena.data) + slot.offset, slot.length), "a b c");
    tessel_str_t blank = tessel_arena_store_collapsed(&arena, reinterpret_cast<const uint8_t*>(" \n "), 3);
    EXPECT_EQ(blank.length, 0u);
    EXPECT_EQ(arena.length, 5u);
    EXPECT_EQ(arena.capacity, 4096u);
    tessel_bytes_release(&arena);
}
