#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "TesselCore/SipHash13.h"
#include "TesselStore/ByteKeyTable.h"

using namespace tessel::store;

namespace {

std::int32_t idOf(ByteKeyTable& t, std::int32_t scope, const std::string& s) { return t.id(scope, s, 0, s.size()); }

TEST(ByteKeyTable, ScopesSeparateKeysAndEqualBytesShareAnID) {
    ByteKeyTable t(4096);
    const std::string buf = "/produkte/produkte";
    const auto a0 = t.id(0, buf, 1, 9);
    const auto a1 = t.id(1, buf, 1, 9);
    const auto again = t.id(0, buf, 10, 18);  // same bytes elsewhere in the buffer
    EXPECT_NE(a0, a1);
    EXPECT_EQ(a0, again);
    EXPECT_EQ(t.text(a0), "produkte");
    EXPECT_EQ(t.text(a1), "produkte");
    EXPECT_EQ(t.count(), 2);
    // Both live in different slots; neither chains to the other.
    EXPECT_EQ(t.next[0], -1);
    EXPECT_EQ(t.next[1], -1);
}

TEST(ByteKeyTable, LongSlicesAreKeyedByTheirFirst65535Bytes) {
    ByteKeyTable t;
    std::string a(70'000, 'x');
    std::string b = a;
    a[65'535] = 'A';  // differ only beyond the cut
    b[69'999] = 'B';
    const auto ia = idOf(t, 0, a);
    const auto ib = idOf(t, 0, b);
    EXPECT_EQ(ia, ib);
    EXPECT_EQ(t.length[static_cast<std::size_t>(ia)], 65'535);
    EXPECT_EQ(t.storage.size(), 65'535u);
    // A slice of exactly 65,535 bytes is the same key; one of 65,534 is not.
    EXPECT_EQ(t.id(0, a, 0, 65'535), ia);
    EXPECT_NE(t.id(0, a, 0, 65'534), ia);
}

TEST(ByteKeyTable, EmptySlices) {
    ByteKeyTable t;
    const std::string buf = "abc";
    const auto e = t.id(0, buf, 2, 2);
    EXPECT_EQ(t.length[static_cast<std::size_t>(e)], 0);
    EXPECT_EQ(t.id(0, buf, 0, 0), e);
    EXPECT_EQ(t.id(0, std::string_view(), 0, 0), e);
    EXPECT_NE(t.id(7, buf, 1, 1), e);  // another scope
    EXPECT_TRUE(t.storage.empty());
}

TEST(ByteKeyTable, LessOrdersByUnsignedBytesShorterPrefixFirst) {
    ByteKeyTable t;
    const auto ab = idOf(t, 0, "ab");
    const auto abc = idOf(t, 0, "abc");
    const auto abd = idOf(t, 0, "abd");
    const auto umlaut = idOf(t, 0, "\xC3\xA4pfel");
    const auto tilde = idOf(t, 0, "~");
    const auto del = idOf(t, 0, "\x7F");
    const auto empty = idOf(t, 0, "");
    struct Case {
        std::int32_t a, b;
        bool less;
    };
    const Case cases[] = {
        {ab, abc, true},    {abc, ab, false},    {abc, abd, true},    {abd, abc, false},
        {tilde, umlaut, true}, {del, umlaut, true}, {umlaut, del, false}, {umlaut, abc, false},
        {empty, ab, true},  {ab, empty, false},  {ab, ab, false},     {empty, empty, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.less(c.a, c.b), c.less) << t.text(c.a) << " < " << t.text(c.b);
    }
    // Usable as a sort order.
    std::vector<std::int32_t> ids(static_cast<std::size_t>(t.count()));
    std::iota(ids.begin(), ids.end(), 0);
    std::sort(ids.begin(), ids.end(), [&](auto x, auto y) { return t.less(x, y); });
    EXPECT_EQ(ids, (std::vector<std::int32_t>{empty, ab, abc, abd, tilde, del, umlaut}));
}

TEST(ByteKeyTable, IDsAreDenseInOrderOfFirstSightAcrossScopes) {
    ByteKeyTable t(2);
    const std::string buf = "a/b/c";
    const std::vector<std::pair<std::int32_t, std::size_t>> seq = {{3, 0}, {0, 2}, {3, 0}, {-1, 4}, {0, 0}, {0, 2}};
    std::vector<std::int32_t> got;
    for (auto [scope, at] : seq) got.push_back(t.id(scope, buf, at, at + 1));
    EXPECT_EQ(got, (std::vector<std::int32_t>{0, 1, 0, 2, 3, 1}));
    EXPECT_EQ(t.offset, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(std::string(t.storage.begin(), t.storage.end()), "abca");
    EXPECT_EQ(t.next.size(), 4u);
    EXPECT_EQ(t.length.size(), 4u);
}

TEST(ByteKeyTable, CreationReservesAtMost65536IDs) {
    EXPECT_GE(ByteKeyTable(100).offset.capacity(), 100u);
    EXPECT_GE(ByteKeyTable(100).slots.bucketCount(), 200u);
    EXPECT_EQ(ByteKeyTable(0).slots.bucketCount(), 0u);
    EXPECT_LT(ByteKeyTable(10'000'000).offset.capacity(), 10'000'000u);
    EXPECT_GE(ByteKeyTable(10'000'000).next.capacity(), 65'536u);
    EXPECT_EQ(ByteKeyTable(0).offset.capacity(), 0u);
    EXPECT_EQ(ByteKeyTable(-5).length.capacity(), 0u);
    EXPECT_TRUE(ByteKeyTable(4096).storage.empty());
}

TEST(ByteKeyTable, CollidingHashesChainAndStillCompareBytes) {
    // Plant "alpha" under the slot "beta" will use, as a real 64-bit collision would: the lookup
    // walks the chain, finds no equal bytes and adds a key that links back to "alpha".
    ByteKeyTable t;
    const auto first = idOf(t, 0, "alpha");
    const ByteKeyTable::Slot betaSlot{0, tessel::core::SipHash13::hash("beta")};
    t.slots.assign(betaSlot, first);
    const auto second = idOf(t, 0, "beta");
    EXPECT_NE(second, first);
    EXPECT_EQ(t.next[static_cast<std::size_t>(second)], first);
    EXPECT_EQ(t.slots.find(betaSlot), second);
    EXPECT_EQ(idOf(t, 0, "beta"), second);
    EXPECT_EQ(idOf(t, 0, "alpha"), first);
    // The same hash under scope 1 is another slot, so "beta" there is a new key.
    EXPECT_EQ(t.slots.find(ByteKeyTable::Slot{1, betaSlot.hash}), -1);
    EXPECT_EQ(idOf(t, 1, "beta"), 2);
}

TEST(ByteKeyTable, ManyKeysInManyScopesSurviveGrowth) {
    ByteKeyTable t(16);
    std::string buf;
    std::vector<std::pair<std::size_t, std::size_t>> slices;
    for (int i = 0; i < 20'000; ++i) {
        const std::size_t from = buf.size();
        buf += "/seg" + std::to_string(i % 5'000);
        slices.emplace_back(from, buf.size());
    }
    // Scope i % 7 over names that repeat every 5,000: pairs repeat every 35,000, so all
    // 20,000 are new keys.
    for (std::size_t i = 0; i < slices.size(); ++i) {
        EXPECT_EQ(t.id(static_cast<std::int32_t>(i % 7), buf, slices[i].first, slices[i].second),
                  static_cast<std::int32_t>(i));
    }
    for (std::size_t i = 0; i < slices.size(); i += 97) {
        EXPECT_EQ(t.id(static_cast<std::int32_t>(i % 7), buf, slices[i].first, slices[i].second),
                  static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(t.count(), 20'000);
    EXPECT_EQ(t.slots.size(), 20'000u);
    EXPECT_LE(t.slots.size() * 2, t.slots.bucketCount());
    std::size_t visited = 0;
    t.slots.forEach([&](const ByteKeyTable::Slot&, std::int32_t) { ++visited; });
    EXPECT_EQ(visited, 20'000u);
}

TEST(ByteKeyTable, BadSlicesAndIDsAreRefusedWithoutChange) {
    ByteKeyTable t;
    const std::string buf = "abc";
    idOf(t, 0, "x");
    EXPECT_THROW(t.id(0, buf, 2, 1), std::out_of_range);
    EXPECT_THROW(t.id(0, buf, 0, 4), std::out_of_range);
    EXPECT_EQ(t.count(), 1);
    EXPECT_THROW(t.less(0, 1), std::out_of_range);
    EXPECT_THROW(t.less(-1, 0), std::out_of_range);
    EXPECT_THROW(t.bytes(5), std::out_of_range);
}

TEST(ByteKeyTable, LimitsAtTheirBoundaries) {
    struct Case {
        std::uint64_t keys, storage, bytes;
        bool fits;
    };
    const Case cases[] = {
        {0x7FFF'FFFF, 0, 1, true},            // the last id, 2^31 - 1
        {0x8000'0000, 0, 0, false},           // id 2^31 would be negative
        {0, 0xFFFF'FFFF - 10, 10, true},      // ends exactly at 0xFFFFFFFF
        {0, 0xFFFF'FFFF - 10, 11, false},     // one byte more
        {0, 0xFFFF'FFFF, 0, true},            // an empty key at the last offset
        {0, 0x1'0000'0000, 0, false},         // offset no longer fits
    };
    for (const auto& c : cases) {
        if (c.fits) {
            EXPECT_NO_THROW(detail::checkByteKeyLimits(c.keys, c.storage, c.bytes));
        } else {
            EXPECT_THROW(detail::checkByteKeyLimits(c.keys, c.storage, c.bytes), ByteKeyTableCapacityError);
        }
    }
}

TEST(ByteKeyTable, SliceOfItsOwnStorageAndCopiesAreIndependent) {
    ByteKeyTable t;
    idOf(t, 0, "abcdef");
    // Re-key a slice of the table's own bytes under another scope: storage grows under it.
    const auto k = t.id(1, std::span<const std::uint8_t>(t.storage), 1, 4);
    EXPECT_EQ(t.text(k), "bcd");
    ByteKeyTable copy = t;
    idOf(copy, 0, "zzz");
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(copy.count(), 3);
}

}  // namespace
