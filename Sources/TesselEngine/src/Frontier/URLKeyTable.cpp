/*
 * Keeps a set of 64-bit keys in one open-addressed array with a power-of-two size, probing forward
 * slot by slot from the key's low bits. Zero marks an empty slot, so the key zero is held in a
 * flag instead. Inserts grow the array before it gets more than seven tenths full, which leaves
 * empty slots to end each probe. Mask and hint must change together with the array.
 */
#include "TesselEngine/URLKeyTable.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include <TesselStore/Column.h>

namespace tessel::engine {

URLKeyTable::URLKeyTable(std::int64_t minimumCapacity) {
    const std::int64_t m = std::max<std::int64_t>(minimumCapacity, 16);
    // Doubling from 16 keeps the size a power of two, which the mask needs. A request for 100 ends
    // at 256, because 128 * 7 = 896 is still below 1000.
    std::size_t c = 16;
    // c * 7 >= m * 10, computed without overflow for any 64-bit m.
    while (static_cast<unsigned __int128>(c) * 7 < static_cast<unsigned __int128>(m) * 10) c *= 2;
    slots_ = Slots(c);
    mask_ = c - 1;
    publishHint();
}

URLKeyTable::Slots::Slots(std::size_t capacity) : size_(capacity) {
    if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(std::uint64_t))
        throw std::length_error("URL key table too large");
    const std::size_t bytes = capacity * sizeof(std::uint64_t);
    if (bytes >= store::detail::mappedBufferBytes) {
        // Mapped memory reads as zeros; huge pages are asked for from about 2 MiB on.
        void* raw = store::detail::mapBuffer(bytes, mappedBytes_);
        if (!raw) throw std::bad_alloc();
        data_ = static_cast<std::uint64_t*>(raw);
    } else {
        // The empty parentheses zero the array; leftover bits would otherwise pass for stored
        // keys.
        data_ = new std::uint64_t[capacity]();
    }
}

URLKeyTable::Slots::Slots(Slots&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)) {}

URLKeyTable::Slots& URLKeyTable::Slots::operator=(Slots&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }
    return *this;
}

URLKeyTable::Slots::~Slots() { release(); }

void URLKeyTable::Slots::release() noexcept {
    if (mappedBytes_ != 0) {
        store::detail::unmapBuffer(data_, mappedBytes_);
    } else {
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    mappedBytes_ = 0;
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
    // Growth comes before the index is taken because it changes mask_. With 32 slots, 22 keys fit
    // (220 <= 224) and the next nonzero insert doubles the array, even for a key already present.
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
    // Allocated before any member changes, so a failed allocation throws with the old table
    // intact. occupied_ needs no update, as the same keys only move.
    Slots fresh(newCapacity);
    const std::size_t newMask = newCapacity - 1;
    for (const std::uint64_t key : slots_)
        if (key != 0) place(key, fresh, newMask);
    // The old slots go back to the system here, not when the table is destroyed.
    slots_ = std::move(fresh);
    mask_ = newMask;
    publishHint();
}

// Needs no duplicate test, unlike insert: the source array holds each key once.
void URLKeyTable::place(std::uint64_t key, Slots& slots, std::size_t mask) {
    std::size_t i = static_cast<std::size_t>(key) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = key;
}

}  // namespace tessel::engine
