// ByteKeyTable: dense 32-bit ids for short byte strings taken as slices of larger buffers
// (path segments, path prefixes, parameter names), so analyses can count and group by them in
// plain arrays without building a string per occurrence. Keys live in scopes: equal bytes under
// two scope numbers are two keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessel::store {

// A new key the table cannot hold: it would need id 2^31, or its bytes would end beyond the
// 32-bit offset range of `storage`. The table is left exactly as before the call.
class ByteKeyTableCapacityError : public std::length_error {
public:
    using std::length_error::length_error;
};

// A value: copying a table copies every key. One analysis builds and uses it on one thread.
struct ByteKeyTable {
    // Longest key; a longer slice is keyed by its first this many bytes.
    static constexpr std::size_t maxKeyBytes = 65'535;
    // Most ids a creation hint reserves room for.
    static constexpr std::int64_t maxReservedKeys = 65'536;

    struct Slot {
        std::int32_t scope = 0;
        std::uint64_t hash = 0;
        friend bool operator==(const Slot&, const Slot&) = default;
    };
    struct SlotHasher {
        // `hash` is already a SipHash value; folding the scope in keeps scopes apart.
        std::size_t operator()(const Slot& s) const noexcept {
            return static_cast<std::size_t>(s.hash ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.scope)) *
                                                      0x9E37'79B9'7F4A'7C15ULL));
        }
    };

    // The bytes of all keys, one after another, in id order.
    std::vector<std::uint8_t> storage;
    // Per id: start of the key in `storage`, its byte count, and the previous id with the same
    // scope and hash (-1 ends the chain).
    std::vector<std::uint32_t> offset;
    std::vector<std::uint16_t> length;
    std::vector<std::int32_t> next;
    // Per (scope, hash): the newest id that has it.
    std::unordered_map<Slot, std::int32_t, SlotHasher> slots;

    ByteKeyTable() = default;
    // Reserves room for min(capacity, 65,536) ids when capacity >= 1; storage is not reserved.
    explicit ByteKeyTable(std::int64_t capacity);

    // The id of buffer[from ..< to] (its first 65,535 bytes) under `scope`, adding the key when
    // it is new. Throws std::out_of_range, with the table unchanged, when from > to or to is
    // beyond the buffer, and ByteKeyTableCapacityError when a new key cannot be held.
    std::int32_t id(std::int32_t scope, std::span<const std::uint8_t> buffer, std::size_t from, std::size_t to);
    std::int32_t id(std::int32_t scope, std::string_view buffer, std::size_t from, std::size_t to) {
        return id(scope, std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()), from, to);
    }

    // True when a's bytes sort before b's: unsigned bytes, the first difference decides, a proper
    // prefix first; false for equal keys. Throws std::out_of_range for an id that is no key.
    bool less(std::int32_t a, std::int32_t b) const;

    std::int64_t count() const noexcept { return static_cast<std::int64_t>(offset.size()); }
    // The key's bytes; throws std::out_of_range for an id that is no key.
    std::span<const std::uint8_t> bytes(std::int32_t id) const;
    std::string_view text(std::int32_t id) const {
        const auto b = bytes(id);
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
};

namespace detail {
// The limits of adding one key, apart so they can be checked at their boundaries without 4 GiB
// tables: throws ByteKeyTableCapacityError when key number `keyCount` would be 2^31 or beyond,
// or when `keyBytes` bytes appended at `storageSize` would end beyond 0xFFFFFFFF.
void checkByteKeyLimits(std::uint64_t keyCount, std::uint64_t storageSize, std::uint64_t keyBytes);
}  // namespace detail

}  // namespace tessel::store
