/*
 * Checks a pool that gives byte strings dense 32-bit IDs in order of first arrival and hands the
 * same ID back for equal bytes. The tests go from interning and lookup to the binary form, which
 * is written by serialized() and read by fromSerialized(). Reading is tested with the pool's own
 * output as well as with hand-built input whose ranges lie at or beyond the limits. A pool that
 * was read back must behave like a grown one: it finds its entries again and takes new ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TesselCore/InternPool.h"
#include "TesselCore/SipHash13.h"

using tessel::core::InternID;
using tessel::core::InternPool;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// A hand-written binary form: entries as (offset, length) pairs over `storage`.
std::vector<std::uint8_t> form(std::uint32_t n, std::uint32_t b, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                               std::string_view storage) {
    std::vector<std::uint8_t> out;
    // Writes the four bytes from the lowest up, so 3 becomes 3, 0, 0, 0 whatever the byte order of
    // the machine.
    auto put = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // n and b are written as given and not derived from pairs or storage, which lets a test
    // announce more than it supplies.
    put(n);
    put(b);
    for (auto [o, l] : pairs) {
        put(o);
        put(l);
    }
    out.insert(out.end(), storage.begin(), storage.end());
    return out;
}

}  // namespace

TEST(InternPool, InternsEachByteStringOnce) {
    InternPool pool(64);
    EXPECT_EQ(pool.count(), 0);
    const InternID a = pool.intern("host.test");
    const InternID b = pool.intern(bytesOf("other.test"));
    EXPECT_EQ(a.rawValue, 0u);
    EXPECT_EQ(b.rawValue, 1u);
    EXPECT_EQ(pool.count(), 2);
    // 9 bytes of "host.test" plus 10 of "other.test"; the repeated interns below leave the sum at
    // 19.
    EXPECT_EQ(pool.byteSize(), 19);
    EXPECT_EQ(pool.intern(bytesOf("host.test")), a);  // text and its bytes: same ID
    EXPECT_EQ(pool.intern(std::string("other.test")), b);
    EXPECT_EQ(pool.count(), 2);
    EXPECT_EQ(pool.byteSize(), 19);
    EXPECT_EQ(pool.string(a), "host.test");
    EXPECT_EQ(pool.find("other.test"), b);
    EXPECT_EQ(pool.find("missing"), std::nullopt);
}

TEST(InternPool, AbsentIDsAndEmptyEntries) {
    InternPool pool;
    EXPECT_EQ(pool.string(InternID::none), std::nullopt);
    EXPECT_EQ(pool.string(InternID{0}), std::nullopt);
    const InternID empty = pool.intern("");
    EXPECT_EQ(pool.string(empty), "");
    EXPECT_EQ(pool.intern(std::vector<std::uint8_t>{}), empty);
    // IDs run from 0 to count() - 1, so count() itself is the first one without an entry.
    EXPECT_EQ(pool.string(InternID{static_cast<std::uint32_t>(pool.count())}), std::nullopt);
    EXPECT_EQ(InternID::none.rawValue, 0xFFFFFFFFu);
    EXPECT_EQ(InternID{}, InternID::none);
}

TEST(InternPool, StringReplacesIllFormedUTF8) {
    InternPool pool;
    // The pool keeps the raw bytes. Just string() repairs them, turning 0xFF into U+FFFD (EF BF
    // BD), while bytes() returns the original three.
    const InternID id = pool.intern(std::vector<std::uint8_t>{'a', 0xFF, 'b'});
    EXPECT_EQ(pool.string(id), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(pool.bytes(id), std::string_view("a\xFF" "b", 3));
}

TEST(InternPool, ManyEntriesSurviveIndexGrowth) {
    InternPool pool;
    // IDs must equal the insertion order however often the index is rebuilt. The second loop
    // interns a sample again and would get IDs from 5000 up if growth had lost an entry.
    for (int i = 0; i < 5000; ++i) EXPECT_EQ(pool.intern("h" + std::to_string(i) + ".test").rawValue, static_cast<std::uint32_t>(i));
    for (int i = 0; i < 5000; i += 7) EXPECT_EQ(pool.intern("h" + std::to_string(i) + ".test").rawValue, static_cast<std::uint32_t>(i));
    EXPECT_EQ(pool.count(), 5000);
}

TEST(InternPool, SerialisedFormIsExact) {
    InternPool pool;
    pool.intern("ab");
    pool.intern("c");
    // Entry count 2, storage size 3, then the pairs (0, 2) and (2, 1), then the bytes: 8 + 2 * 8 +
    // 3 = 27. An empty pool is just the 8 header bytes, all zero.
    const std::vector<std::uint8_t> expected = {2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                                2, 0, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(pool.serialized(), expected);
    EXPECT_EQ(pool.serializedSize(), 27u);
    EXPECT_EQ(InternPool().serialized(), std::vector<std::uint8_t>(8, 0));
}

TEST(InternPool, ReadingBackTheForm) {
    InternPool pool;
    pool.intern("ab");
    pool.intern("c");
    const auto data = pool.serialized();

    auto back = InternPool::fromSerialized(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count(), 2);
    EXPECT_EQ(back->string(InternID{0}), "ab");
    EXPECT_EQ(back->string(InternID{1}), "c");
    EXPECT_EQ(back->intern("c"), InternID{1});
    EXPECT_EQ(back->intern("d"), InternID{2});  // a read pool can grow
    // After "d" there are three entries of 8 bytes each and 4 storage bytes behind the 8-byte
    // header, 36 in all.
    EXPECT_EQ(back->serialized().size(), 8u + 3 * 8 + 4);

    // Seven bytes cannot hold the header; in the next check the last storage byte is missing.
    EXPECT_FALSE(InternPool::fromSerialized(std::span(data).first(7)));
    EXPECT_FALSE(InternPool::fromSerialized(std::span(data).first(data.size() - 1)));
    EXPECT_FALSE(InternPool::fromSerialized(nullptr, 0));
    auto longer = data;
    // Bytes after the announced storage are ignored and do not come back when the pool is written
    // again.
    longer.insert(longer.end(), {9, 9, 9});
    auto extended = InternPool::fromSerialized(longer);
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->serialized(), data);
    auto empty = InternPool::fromSerialized(std::vector<std::uint8_t>(8, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count(), 0);
}

TEST(InternPool, DamagedRangesRejectTheWholeInput) {
    // Past the B storage bytes.
    EXPECT_FALSE(InternPool::fromSerialized(form(1, 3, {{2, 2}}, "abc")));
    // An empty range is still refused when its offset lies past the end: 4 is greater than 3,
    // whereas offset 3 with length 0 is accepted below.
    EXPECT_FALSE(InternPool::fromSerialized(form(1, 3, {{4, 0}}, "abc")));
    // End overflows 32 bits.
    EXPECT_FALSE(InternPool::fromSerialized(form(1, 3, {{0xFFFFFFFFu, 2}}, "abc")));
    // In 32 bits 1 + 0xFFFFFFFF wraps to 0 and would look like a range inside the storage.
    EXPECT_FALSE(InternPool::fromSerialized(form(1, 3, {{1, 0xFFFFFFFFu}}, "abc")));
    // A header announcing more than is there (counted in 64 bits).
    EXPECT_FALSE(InternPool::fromSerialized(form(0xFFFFFFFFu, 0xFFFFFFFFu, {}, "")));
    // 0x20000000 entries of 8 bytes are 2^32 bytes, which would wrap to 0 in 32 bits and seem to
    // fit.
    EXPECT_FALSE(InternPool::fromSerialized(form(0x20000000u, 0, {}, "")));
    // Ranges exactly at the end are fine; overlapping ranges are allowed.
    auto ok = InternPool::fromSerialized(form(2, 3, {{3, 0}, {0, 3}}, "abc"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->string(InternID{0}), "");
    EXPECT_EQ(ok->string(InternID{1}), "abc");
}

TEST(InternPool, DuplicateEntriesStaySeparateAndTheLowestWins) {
    // The pairs over "xyxy" give "x", "y", "x" and "xy". IDs 0 and 2 hold the same text and both
    // stay readable, but interning "x" yields 0, so IDs stored elsewhere keep their meaning.
    auto pool = InternPool::fromSerialized(form(4, 4, {{0, 1}, {1, 1}, {0, 1}, {2, 2}}, "xyxy"));
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->count(), 4);
    EXPECT_EQ(pool->string(InternID{0}), "x");
    EXPECT_EQ(pool->string(InternID{2}), "x");
    EXPECT_EQ(pool->intern("x"), InternID{0});
    EXPECT_EQ(pool->intern("y"), InternID{1});
    EXPECT_EQ(pool->intern("xy"), InternID{3});
    EXPECT_EQ(pool->count(), 4);
}
