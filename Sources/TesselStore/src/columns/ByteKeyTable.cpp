#include "TesselStore/ByteKeyTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>

#include <TesselCore/SipHash13.h>

namespace tessel::store {

namespace detail {
void checkByteKeyLimits(std::uint64_t keyCount, std::uint64_t storageSize, std::uint64_t keyBytes) {
    if (keyCount >= 0x8000'0000ULL) {
        throw ByteKeyTableCapacityError("ByteKeyTable: no key id left below 2^31");
    }
    // The end must fit in 32 bits too, so offset + length never wraps for a caller adding in u32.
    if (storageSize > 0xFFFF'FFFFULL || keyBytes > 0xFFFF'FFFFULL - storageSize) {
        throw ByteKeyTableCapacityError("ByteKeyTable: key bytes would end beyond the 32-bit offset range");
    }
}
}  // namespace detail

namespace {
// Room for `extra` more elements with geometric growth (a bare reserve would grow one by one).
template <class T>
void growFor(std::vector<T>& v, std::size_t extra) {
    const std::size_t needed = v.size() + extra;
    if (needed > v.capacity()) v.reserve(std::max(needed, v.capacity() * 2));
}
}  // namespace

std::size_t ByteKeyTable::SlotMap::home(const Slot& slot) const noexcept {
    // The hash is already a SipHash value; the scope is folded in so that equal bytes under
    // neighbouring scopes do not crowd one probe run.
    const std::uint64_t h =
        slot.hash ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(slot.scope)) * 0x9E37'79B9'7F4A'7C15ULL);
    return static_cast<std::size_t>((h * 0xD6E8'FEB8'6659'FD93ULL) >> shift_);
}

std::int32_t ByteKeyTable::SlotMap::find(const Slot& slot) const noexcept {
    if (entries_.empty()) return -1;
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = home(slot);; i = (i + 1) & mask) {
        const Entry& e = entries_[i];
        if (e.id < 0) return -1;
        if (e.hash == slot.hash && e.scope == slot.scope) return e.id;
    }
}

void ByteKeyTable::SlotMap::assign(const Slot& slot, std::int32_t id) {
    reserve(size_ + 1);
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = home(slot);; i = (i + 1) & mask) {
        Entry& e = entries_[i];
        if (e.id < 0) {
            e = Entry{slot.hash, slot.scope, id};
            ++size_;
            return;
        }
        if (e.hash == slot.hash && e.scope == slot.scope) {
            e.id = id;
            return;
        }
    }
}

void ByteKeyTable::SlotMap::reserve(std::size_t n) {
    // At most half full, so probe runs stay short.
    std::size_t buckets = entries_.empty() ? 16 : entries_.size();
    while (buckets / 2 < n) buckets *= 2;
    if (buckets != entries_.size()) rehash(buckets);
}

void ByteKeyTable::SlotMap::rehash(std::size_t buckets) {
    std::vector<Entry> old = std::move(entries_);
    try {
        entries_.assign(buckets, Entry{});
    } catch (...) {
        entries_ = std::move(old);
        throw;
    }
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(buckets));
    const std::size_t mask = buckets - 1;
    for (const Entry& e : old) {
        if (e.id < 0) continue;
        std::size_t i = home(Slot{e.scope, e.hash});
        while (entries_[i].id >= 0) i = (i + 1) & mask;
        entries_[i] = e;
    }
}

ByteKeyTable::ByteKeyTable(std::int64_t capacity) {
    if (capacity >= 1) {
        const auto n = static_cast<std::size_t>(std::min(capacity, maxReservedKeys));
        offset.reserve(n);
        length.reserve(n);
        next.reserve(n);
        slots.reserve(n);
    }
}

std::int32_t ByteKeyTable::id(std::int32_t scope, std::span<const std::uint8_t> buffer, std::size_t from,
                              std::size_t to) {
    if (from > to || to > buffer.size()) {
        throw std::out_of_range("ByteKeyTable::id: slice " + std::to_string(from) + "..<" + std::to_string(to) +
                                " of a buffer of " + std::to_string(buffer.size()) + " bytes");
    }
    const std::size_t n = std::min(to - from, maxKeyBytes);
    const std::uint8_t* key = buffer.data() + from;
    const Slot slot{scope, core::SipHash13::hashBuffer(key, n)};

    const std::int32_t head = slots.find(slot);
    for (std::int32_t k = head; k >= 0; k = next[static_cast<std::size_t>(k)]) {
        const auto i = static_cast<std::size_t>(k);
        if (length[i] == n && (n == 0 || std::memcmp(storage.data() + offset[i], key, n) == 0)) return k;
    }

    detail::checkByteKeyLimits(offset.size(), storage.size(), n);
    const auto k = static_cast<std::int32_t>(offset.size());
    // A slice of the table's own storage stays valid across the reserve below.
    const std::uint8_t* const base = storage.data();
    const bool ownBytes = n > 0 && !std::less<>()(key, base) && std::less<>()(key, base + storage.size());
    const std::size_t ownAt = ownBytes ? static_cast<std::size_t>(key - base) : 0;
    // Allocate everything first; the changes after that cannot fail, so a failed allocation
    // leaves the table as it was.
    growFor(offset, 1);
    growFor(length, 1);
    growFor(next, 1);
    growFor(storage, n);
    slots.reserve(slots.size() + 1);
    slots.assign(slot, k);
    if (ownBytes) key = storage.data() + ownAt;
    offset.push_back(static_cast<std::uint32_t>(storage.size()));
    length.push_back(static_cast<std::uint16_t>(n));
    next.push_back(head);
    storage.insert(storage.end(), key, key + n);
    return k;
}

std::span<const std::uint8_t> ByteKeyTable::bytes(std::int32_t id) const {
    if (id < 0 || static_cast<std::uint64_t>(id) >= offset.size()) {
        throw std::out_of_range("ByteKeyTable: " + std::to_string(id) + " is no key id");
    }
    const auto i = static_cast<std::size_t>(id);
    return {storage.data() + offset[i], length[i]};
}

bool ByteKeyTable::less(std::int32_t a, std::int32_t b) const {
    const auto x = bytes(a);
    const auto y = bytes(b);
    const std::size_t common = std::min(x.size(), y.size());
    if (common > 0) {
        // memcmp compares as unsigned char, so 0xC3 sorts after every ASCII byte.
        const int c = std::memcmp(x.data(), y.data(), common);
        if (c != 0) return c < 0;
    }
    return x.size() < y.size();
}

}  // namespace tessel::store
