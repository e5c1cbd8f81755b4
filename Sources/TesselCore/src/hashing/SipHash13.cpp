/*
 * Computes SipHash-1-3, a keyed 64-bit hash with one round per 8-byte block and three at the end.
 * The one-shot overloads all go through sip13 and differ only in input type and key. Hasher does
 * the same work in pieces, keeping the four state words and an unfinished block between updates,
 * so the way the input is split doesn't change the result.
 */
#include "TesselCore/SipHash13.h"

#include <bit>
#include <cstring>

namespace tessel::core {
namespace {

// memcpy allows unaligned input, and the swap on big-endian hosts makes the hash the same on all
// machines.
inline std::uint64_t load64(const unsigned char* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    State(std::uint64_t key0, std::uint64_t key1) noexcept
        : v0(key0 ^ 0x736f6d6570736575ULL),
          v1(key1 ^ 0x646f72616e646f6dULL),
          v2(key0 ^ 0x6c7967656e657261ULL),
          v3(key1 ^ 0x7465646279746573ULL) {}

    inline void round() noexcept {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
    inline void block(std::uint64_t m) noexcept {
        // The word goes into v3 before the round and into v0 after it; both steps and their order
        // are part of the algorithm, and changing them changes all hashes.
        v3 ^= m;
        round();
        v0 ^= m;
    }
    inline std::uint64_t finish() noexcept {
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

std::uint64_t sip13(std::uint64_t key0, std::uint64_t key1, const void* data, std::size_t size) noexcept {
    State s(key0, key1);
    const auto* p = static_cast<const unsigned char*>(data);
    // A null pointer hashes as empty input, whatever size was passed.
    if (p == nullptr) size = 0;
    const std::size_t whole = size & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) s.block(load64(p + i));
    // The closing block carries the length modulo 256 in its top byte and the 0 to 7 leftover
    // bytes below it. For 11 bytes, one whole block is mixed first, then 3 bytes with 11 on top.
    // It is mixed even when nothing is left over.
    std::uint64_t last = static_cast<std::uint64_t>(size & 0xff) << 56;
    const std::size_t rest = size - whole;
    for (std::size_t i = 0; i < rest; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
    s.block(last);
    return s.finish();
}

}  // namespace

std::uint64_t SipHash13::hash(std::span<const std::uint8_t> bytes) noexcept {
    return sip13(k0, k1, bytes.data(), bytes.size());
}
std::uint64_t SipHash13::hash(const std::vector<std::uint8_t>& bytes) noexcept {
    return sip13(k0, k1, bytes.data(), bytes.size());
}
std::uint64_t SipHash13::hash(std::span<const std::byte> bytes) noexcept {
    return sip13(k0, k1, bytes.data(), bytes.size());
}
std::uint64_t SipHash13::hash(std::string_view utf8) noexcept { return sip13(k0, k1, utf8.data(), utf8.size()); }
std::uint64_t SipHash13::hash(std::u8string_view utf8) noexcept { return sip13(k0, k1, utf8.data(), utf8.size()); }
std::uint64_t SipHash13::hashBuffer(const void* data, std::size_t size) noexcept {
    return sip13(k0, k1, data, size);
}
std::uint64_t SipHash13::hashWithKeyForTesting(std::uint64_t key0, std::uint64_t key1, const void* data,
                                               std::size_t size) noexcept {
    return sip13(key0, key1, data, size);
}

SipHash13::Hasher::Hasher() noexcept {
    State s(k0, k1);
    v0_ = s.v0;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

// Between calls tail_ holds tailCount_ pending bytes, 0 to 7, lowest first. After 5 bytes, an
// update with 6 uses 3 to complete the block and leaves 3 pending.
void SipHash13::Hasher::update(const void* data, std::size_t size) noexcept {
    if (data == nullptr || size == 0) return;
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += size;
    State s(0, 0);
    s.v0 = v0_; s.v1 = v1_; s.v2 = v2_; s.v3 = v3_;
    std::size_t i = 0;
    // Fill the pending block first.
    while (tailCount_ != 0 && i < size) {
        tail_ |= static_cast<std::uint64_t>(p[i++]) << (8 * tailCount_);
        if (++tailCount_ == 8) {
            s.block(tail_);
            tail_ = 0;
            tailCount_ = 0;
        }
    }
    // If input remains here, the pending block is empty, so whole words can be mixed directly
    // without breaking the byte order.
    for (; i + 8 <= size; i += 8) s.block(load64(p + i));
    for (; i < size; ++i) tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * tailCount_++);
    v0_ = s.v0; v1_ = s.v1; v2_ = s.v2; v3_ = s.v3;
}

// Works on a copy of the state, so it can be called midway and more updates may follow. The
// pending bytes and length form the same closing block as in sip13.
std::uint64_t SipHash13::Hasher::finish() const noexcept {
    State s(0, 0);
    s.v0 = v0_; s.v1 = v1_; s.v2 = v2_; s.v3 = v3_;
    s.block(tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56));
    return s.finish();
}

}  // namespace tessel::core
