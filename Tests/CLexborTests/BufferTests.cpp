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

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string trimmedSpaces(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(static_cast<unsigned char>(text[begin]))) begin++;
    while (end > begin && isSpace(static_cast<unsigned char>(text[end - 1]))) end--;
    return text.substr(begin, end - begin);
}

}  // namespace

// The stores copy runs of eight bytes at once between the bytes they change; byte by byte, the
// result must be that of the rules: around the run edges, at every offset in the run, with the
// bytes just below and above each edge (0x0D/0x0E for URLs, 0x20/0x21 for texts) and high bytes.
TEST(ArenaStore, RunsAgreeWithTheRulesByteByByte)
{
    const unsigned char alphabet[] = {'a', 'Z', '/', ' ', '\t', '\n', '\f', '\r', 0x00, 0x01, 0x0B, 0x0E, 0x1F,
                                      0x20, 0x21, 0x7F, 0x80, 0xA0, 0xFF};
    uint32_t seed = 2024;
    tessel_bytes_t arena{};
    for (int round = 0; round < 3000; round++) {
        seed = seed * 1664525u + 1013904223u;
        const size_t length = (seed >> 24) % 41;
        std::string input;
        for (size_t i = 0; i < length; i++) {
            seed = seed * 1664525u + 1013904223u;
            // Mostly letters, so that long runs occur.
            input += (seed >> 28) < 10 ? 'k' : static_cast<char>(alphabet[(seed >> 16) % sizeof(alphabet)]);
        }
        const std::string trimmed = trimmedSpaces(input);
        std::string url;
        std::string collapsed;
        bool inSpace = false;
        for (char c : trimmed) {
            if (c != '\t' && c != '\n' && c != '\r') url += c;
            if (isSpace(static_cast<unsigned char>(c))) {
                inSpace = true;
                continue;
            }
            if (inSpace) collapsed += ' ';
            inSpace = false;
            collapsed += c;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
        tessel_str_t urlSlot = tessel_arena_store_url(&arena, bytes, input.size());
        ASSERT_EQ(std::string(reinterpret_cast<char*>(arena.data) + urlSlot.offset, urlSlot.length), url) << round;
        tessel_str_t textSlot = tessel_arena_store_collapsed(&arena, bytes, input.size());
        ASSERT_EQ(std::string(reinterpret_cast<char*>(arena.data) + textSlot.offset, textSlot.length), collapsed)
            << round;
        // Nothing written past a slot's end may reach the one before it.
        ASSERT_EQ(std::string(reinterpret_cast<char*>(arena.data) + urlSlot.offset, urlSlot.length), url) << round;
    }
    tessel_bytes_release(&arena);
}
