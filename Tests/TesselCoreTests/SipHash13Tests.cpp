#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "TesselCore/SipHash13.h"

using tessel::core::SipHash13;

namespace {

// SipHash-1-3 outputs for key 00 01 .. 0f and the messages 00 01 02 .. of 0 to 63 bytes,
// as published with common implementations (little-endian output read as u64).
constexpr std::array<std::uint64_t, 64> referenceVectors = {
    0xabac0158050fc4dcULL, 0xc9f49bf37d57ca93ULL, 0x82cb9b024dc7d44dULL, 0x8bf80ab8e7ddf7fbULL,
    0xcf75576088d38328ULL, 0xdef9d52f49533b67ULL, 0xc50d2b50c59f22a7ULL, 0xd3927d989bb11140ULL,
    0x369095118d299a8eULL, 0x25a48eb36c063de4ULL, 0x79de85ee92ff097fULL, 0x70c118c1f94dc352ULL,
    0x78a384b157b4d9a2ULL, 0x306f760c1229ffa7ULL, 0x605aa111c0f95d34ULL, 0xd320d86d2a519956ULL,
    0xcc4fdd1a7d908b66ULL, 0x9cf2689063dbd80cULL, 0x8ffc389cb473e63eULL, 0xf21f9de58d297d1cULL,
    0xc0dc2f46a6cce040ULL, 0xb992abfe2b45f844ULL, 0x7ffe7b9ba320872eULL, 0x525a0e7fdae6c123ULL,
    0xf464aeb267349c8cULL, 0x45cd5928705b0979ULL, 0x3a3e35e3ca9913a5ULL, 0xa91dc74e4ade3b35ULL,
    0xfb0bed02ef6cd00dULL, 0x88d93cb44ab1e1f4ULL, 0x540f11d643c5e663ULL, 0x2370dd1f8c21d1bcULL,
    0x81157b6c16a7b60dULL, 0x4d54b9e57a8ff9bfULL, 0x759f12781f2a753eULL, 0xcea1a3bebf186b91ULL,
    0x2cf508d3ada26206ULL, 0xb6101c2da3c33057ULL, 0xb3f47496ae3a36a1ULL, 0x626b57547b108392ULL,
    0xc1d2363299e41531ULL, 0x667cc1923f1ad944ULL, 0x65704ffec8138825ULL, 0x24f280d1c28949a6ULL,
    0xc2ca1cedfaf8876bULL, 0xc2164bfc9f042196ULL, 0xa16e9c9368b1d623ULL, 0x49fb169c8b5114fdULL,
    0x9f3143f8df074c46ULL, 0xc6fdaf2412cc86b3ULL, 0x7eaf49d10a52098fULL, 0x1cf313559d292f9aULL,
    0xc44a30dda2f41f12ULL, 0x36fae98943a71ed0ULL, 0x318fb34c73f0bce6ULL, 0xa27abf3670a7e980ULL,
    0xb4bcc0db243c6d75ULL, 0x23f8d852fdb71513ULL, 0x8f035f4da67d8a08ULL, 0xd89cd0e5b7e8f148ULL,
    0xf6f4e6bcf7a644eeULL, 0xaec59ad80f1837f2ULL, 0xc3b2f6154b6694e0ULL, 0x9d199062b7bbb3a8ULL,
};

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
}

}  // namespace

TEST(SipHash13, MatchesPublishedVectorsUnderTheTestKey) {
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    const auto message = counting(64);
    for (std::size_t len = 0; len < 64; ++len) {
        EXPECT_EQ(SipHash13::hashWithKeyForTesting(k0, k1, message.data(), len), referenceVectors[len])
            << "length " << len;
    }
}

TEST(SipHash13, EmptyInputIsTheSameThroughEveryForm) {
    const std::uint64_t empty = SipHash13::hash(std::vector<std::uint8_t>{});
    EXPECT_EQ(SipHash13::hash(std::string_view("")), empty);
    EXPECT_EQ(SipHash13::hash(std::string()), empty);
    EXPECT_EQ(SipHash13::hash(std::u8string_view(u8"")), empty);
    EXPECT_EQ(SipHash13::hashBuffer(nullptr, 0), empty);
    EXPECT_EQ(SipHash13::hashBuffer(nullptr, 5), empty);  // absent buffer
    const char c = 'x';
    EXPECT_EQ(SipHash13::hashBuffer(&c, 0), empty);
    EXPECT_EQ(SipHash13::hashSequence(std::list<std::uint8_t>{}), empty);
    EXPECT_EQ(SipHash13::Hasher().finish(), empty);
    // The built-in key is not the all-zero or test key.
    EXPECT_NE(empty, referenceVectors[0]);
    EXPECT_NE(empty, SipHash13::hashWithKeyForTesting(0, 0, nullptr, 0));
    EXPECT_EQ(empty, SipHash13::hashWithKeyForTesting(SipHash13::k0, SipHash13::k1, nullptr, 0));
}

TEST(SipHash13, BlockBoundaryInputsAgreeAcrossForms) {
    for (std::size_t len : {7u, 8u, 9u, 15u, 16u, 17u}) {
        std::string text;
        for (std::size_t i = 0; i < len; ++i) text += static_cast<char>('a' + i);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        const std::uint64_t expected = SipHash13::hash(bytes);
        EXPECT_EQ(SipHash13::hash(text), expected) << len;
        EXPECT_EQ(SipHash13::hash(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), len)), expected);
        EXPECT_EQ(SipHash13::hashBuffer(text.data(), len), expected);
        EXPECT_EQ(SipHash13::hash(std::span<const std::uint8_t>(bytes)), expected);
        EXPECT_EQ(SipHash13::hashSequence(std::list<char>(text.begin(), text.end())), expected);
        EXPECT_EQ(SipHash13::hashSequence(std::deque<std::uint8_t>(bytes.begin(), bytes.end())), expected);
        EXPECT_EQ(SipHash13::hashWithKeyForTesting(SipHash13::k0, SipHash13::k1, text.data(), len), expected);
    }
}

TEST(SipHash13, LengthByteDistinguishesTrailingZeros) {
    // The top byte of the last block is the length mod 256, so zero padding is not ambiguous.
    EXPECT_NE(SipHash13::hash(std::vector<std::uint8_t>{0}), SipHash13::hash(std::vector<std::uint8_t>{}));
    EXPECT_NE(SipHash13::hash(std::vector<std::uint8_t>(7, 0)), SipHash13::hash(std::vector<std::uint8_t>(6, 0)));
}

TEST(SipHash13, ComposedAndDecomposedTextsDiffer) {
    EXPECT_NE(SipHash13::hash("\xC3\xA9"), SipHash13::hash("e\xCC\x81"));
}

TEST(SipHash13, IncrementalHasherMatchesOneShotForEverySplit) {
    const auto message = counting(40);
    const std::uint64_t whole = SipHash13::hash(message);
    for (std::size_t chunk : {1u, 3u, 7u, 8u, 9u, 40u}) {
        SipHash13::Hasher h;
        for (std::size_t i = 0; i < message.size(); i += chunk)
            h.update(message.data() + i, std::min(chunk, message.size() - i));
        EXPECT_EQ(h.finish(), whole) << "chunk " << chunk;
    }
    // 256+ bytes: the length byte wraps.
    const auto big = std::vector<std::uint8_t>(300, 0xAB);
    SipHash13::Hasher h;
    h.update(big.data(), 100);
    h.update(big.data() + 100, 200);
    EXPECT_EQ(h.finish(), SipHash13::hash(big));
}
