// SipHash-1-3 with one fixed built-in key: the 64-bit hash of byte strings that identifies
// pages (NormalizedURL::key), indexes intern pools and names per-page files. Values are
// stored across runs, so the key and the algorithm never change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tessel::core {

class SipHash13 {
public:
    // The built-in key. An identity constant of stored row keys and file names, not a secret:
    // changing it would orphan every saved crawl.
    static constexpr std::uint64_t k0 = 0x5065'6c6d'6f72'6131ULL;
    static constexpr std::uint64_t k1 = 0x5465'7373'656c'4b31ULL;

    // All forms hash the same byte sequence to the same value.
    static std::uint64_t hash(std::span<const std::uint8_t> bytes) noexcept;
    static std::uint64_t hash(const std::vector<std::uint8_t>& bytes) noexcept;
    static std::uint64_t hash(std::span<const std::byte> bytes) noexcept;
    // UTF-8 text, without terminator or length prefix.
    static std::uint64_t hash(std::string_view utf8) noexcept;
    static std::uint64_t hash(const std::string& utf8) noexcept { return hash(std::string_view(utf8)); }
    static std::uint64_t hash(const char* utf8) noexcept { return hash(std::string_view(utf8 ? utf8 : "")); }
    static std::uint64_t hash(std::u8string_view utf8) noexcept;
    // A read-only buffer; an absent (null) or empty buffer hashes as empty input.
    static std::uint64_t hashBuffer(const void* data, std::size_t size) noexcept;

    // Any other sequence of bytes (a list, a deque, a generator): collected in order first.
    template <std::ranges::input_range R>
        requires(sizeof(std::ranges::range_value_t<R>) == 1 &&
                 std::is_integral_v<std::ranges::range_value_t<R>>)
    static std::uint64_t hashSequence(R&& bytes) {
        if constexpr (std::ranges::contiguous_range<R> && std::ranges::sized_range<R>) {
            return hashBuffer(std::ranges::data(bytes), std::ranges::size(bytes));
        } else {
            std::vector<std::uint8_t> collected;
            for (auto b : bytes) collected.push_back(static_cast<std::uint8_t>(b));
            return hash(collected);
        }
    }

    // The same algorithm under a caller's key. Only for checking against published vectors;
    // everything the system stores uses the built-in key above.
    static std::uint64_t hashWithKeyForTesting(std::uint64_t key0, std::uint64_t key1, const void* data,
                                               std::size_t size) noexcept;

    // Incremental form: feeding the bytes in pieces gives the same value as one call over
    // their concatenation (used to hash a text assembled from parts without building it).
    class Hasher {
    public:
        Hasher() noexcept;
        void update(const void* data, std::size_t size) noexcept;
        void update(std::string_view utf8) noexcept { update(utf8.data(), utf8.size()); }
        std::uint64_t finish() const noexcept;

    private:
        std::uint64_t v0_, v1_, v2_, v3_;
        std::uint64_t tail_ = 0;       // pending bytes, little-endian
        std::size_t tailCount_ = 0;    // 0..7
        std::uint64_t length_ = 0;
    };
};

}  // namespace tessel::core
