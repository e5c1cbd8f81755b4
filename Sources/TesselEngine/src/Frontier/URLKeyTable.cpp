#include "TesselEngine/URLKeyTable.h"

#include <algorithm>

#include <TesselStore/Column.h>

namespace tessel::engine {

URLKeyTable::URLKeyTable(std::int64_t minimumCapacity) {
    const std::int64_t m = std::max<std::int64_t>(minimumCapacity, 16);
    std::size_t c = 16;
    // c * 7 >= m * 10, computed without overflow for any 64-bit m.
    while (static_cast<unsigned __int128>(c) * 7 < static_cast<unsigned __int128>(m) * 10) c *= 2;
    slots_ = zeroedSlots(c);
    mask_ = c - 1;
    publishHint();
}

std::vector<std::uint64_t> URLKeyTable::zeroedSlots(std::size_t capacity) {
    std::vector<std::uint64_t> slots;
    slots.reserve(capacity);
    // Before the zeros are written: the advice applies to pages not yet touched.
    store::detail::adviseLargeBuffer(slots.data(), capacity * sizeof(std::uint64_t));
    slots.resize(capacity, 0);
    return slots;
}

void URLKeyTable::publishHint() noexcept {
    hintSlots_.store(slots_.data(), std::memory_order_relaxed);
    hintMask_.store(mask_, std::memory_order_relaxed);
}

bool URLKeyTable::insert(std::uint64_t key) {
    if (key == 0) {
        const bool wasClear = !hasZeroKey_;
        hasZeroKey_ = true;
        return wasClear;
    }
    if (static_cast<std::size_t>(occupied_ + 1) * 10 > slots_.size() * 7) rehash(slots_.size() * 2);
    std::size_t i = static_cast<std::size_t>(key) & mask_;
    for (;;) {
        const std::uint64_t slot = slots_[i];
        if (slot == key) return false;
        if (slot == 0) {
            slots_[i] = key;
            ++occupied_;
            return true;
        }
        i = (i + 1) & mask_;
    }
}

bool URLKeyTable::contains(std::uint64_t key) const noexcept {
    if (key == 0) return hasZeroKey_;
    std::size_t i = static_cast<std::size_t>(key) & mask_;
    for (;;) {
        const std::uint64_t slot = slots_[i];
        if (slot == key) return true;
        if (slot == 0) return false;
        i = (i + 1) & mask_;
    }
}

void URLKeyTable::rehash(std::size_t newCapacity) {
    std::vector<std::uint64_t> fresh = zeroedSlots(newCapacity);
    const std::size_t newMask = newCapacity - 1;
    for (const std::uint64_t key : slots_)
        if (key != 0) place(key, fresh, newMask);
    slots_.swap(fresh);
    mask_ = newMask;
    publishHint();
}

void URLKeyTable::place(std::uint64_t key, std::vector<std::uint64_t>& slots, std::size_t mask) {
    std::size_t i = static_cast<std::size_t>(key) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = key;
}

}  // namespace tessel::engine
