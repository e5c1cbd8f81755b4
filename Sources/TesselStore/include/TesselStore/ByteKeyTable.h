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

    // Map from Slot to the newest id that has it: open addressing with linear probing in one
    // flat array, so a lookup costs one or two cache lines and an insert no allocation of its
    // own (a table of a million paths would otherwise spend most of its time in the allocator
    // and in pointer chasing).
    class SlotMap {
    public:
        // The id stored for the slot, or -1.
        std::int32_t find(const Slot& slot) const noexcept;
        // Sets the slot's id (ids are never negative). Never allocates after reserve(size() + 1).
        void assign(const Slot& slot, std::int32_t id);
        // Room for n slots without growing.
        void reserve(std::size_t n);
        std::size_t size() const noexcept { return size_; }
        bool empty() const noexcept { return size_ == 0; }
        std::size_t bucketCount() const noexcept { return entries_.size(); }
        // Every (slot, id) pair, in no particular order.
        template <class Visit>
        void forEach(Visit&& visit) const {
            for (const Entry& e : entries_) {
                if (e.id >= 0) visit(Slot{e.scope, e.hash}, e.id);
            }
        }

    private:
        struct Entry {
            std::uint64_t hash = 0;
            std::int32_t scope = 0;
            std::int32_t id = -1;  // -1: empty
        };
        std::size_t home(const Slot& slot) const noexcept;
        void rehash(std::size_t buckets);

        std::vector<Entry> entries_;
        std::size_t size_ = 0;
        unsigned shift_ = 64;
    };

    // The bytes of all keys, one after another, in id order.
    std::vector<std::uint8_t> storage;
    // Per id: start of the key in `storage`, its byte count, and the previous id with the same
    // scope and hash (-1 ends the chain).
    std::vector<std::uint32_t> offset;
    std::vector<std::uint16_t> length;
    std::vector<std::int32_t> next;
    // Per (scope, hash): the newest id that has it.
    SlotMap slots;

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
