// A map from 64-bit URL keys to small values for the session's per-key bookkeeping (inbound
// link counts, the row of each key): open addressing with linear probing, a power-of-two
// capacity and at most 70 % fill, like the frontier's key table. Every link of every page
// touches it, so it keeps keys and values in one flat array and no URL texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessel::engine::detail {

template <class Value>
class KeyMap {
public:
    explicit KeyMap(std::size_t minimumCapacity = 16) { rehash(capacityFor(minimumCapacity)); }

    // The value of `key`, inserted as Value{} when absent.
    Value& operator[](std::uint64_t key) {
        if (key == 0) {
            hasZero_ = true;
            return zeroValue_;
        }
        if ((occupied_ + 1) * 10 > slots_.size() * 7) rehash(slots_.size() * 2);
        std::size_t index = key & mask_;
        while (true) {
            Slot& slot = slots_[index];
            if (slot.key == key) return slot.value;
            if (slot.key == 0) {
                slot.key = key;
                slot.value = Value{};
                ++occupied_;
                return slot.value;
            }
            index = (index + 1) & mask_;
        }
    }

    // The value of `key`, or null.
    const Value* find(std::uint64_t key) const noexcept {
        if (key == 0) return hasZero_ ? &zeroValue_ : nullptr;
        std::size_t index = key & mask_;
        while (true) {
            const Slot& slot = slots_[index];
            if (slot.key == key) return &slot.value;
            if (slot.key == 0) return nullptr;
            index = (index + 1) & mask_;
        }
    }

    // Asks the processor to load the slot where a lookup of `key` starts, so that a run of
    // lookups of unrelated keys waits for memory in parallel rather than one after another.
    void prefetch(std::uint64_t key) const noexcept { __builtin_prefetch(&slots_[key & mask_]); }

    std::size_t size() const noexcept { return occupied_ + (hasZero_ ? 1 : 0); }
    std::size_t capacity() const noexcept { return slots_.size(); }

private:
    // Key and value side by side: one cache line holds both.
    struct Slot {
        std::uint64_t key = 0;  // 0 marks an empty slot
        Value value{};
    };

    static std::size_t capacityFor(std::size_t n) {
        std::size_t c = 16;
        while (c * 7 < n * 10) c *= 2;
        return c;
    }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        mask_ = capacity - 1;
        for (Slot& entry : old) {
            if (entry.key == 0) continue;
            std::size_t index = entry.key & mask_;
            while (slots_[index].key != 0) index = (index + 1) & mask_;
            slots_[index] = std::move(entry);
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t occupied_ = 0;
    bool hasZero_ = false;  // 0 cannot live in a slot
    Value zeroValue_{};
};

// An append-only sequence in blocks of fixed size: growing never moves what is stored, so tens
// of millions of elements are appended without the copies of a doubling array.
template <class T>
class BlockList {
public:
    static constexpr std::size_t blockSize = std::size_t{1} << 16;

    void push_back(const T& value) {
        if (size_ % blockSize == 0) {
            blocks_.emplace_back();
            blocks_.back().reserve(blockSize);
        }
        blocks_.back().push_back(value);
        ++size_;
    }
    const T& operator[](std::size_t i) const noexcept { return blocks_[i / blockSize][i % blockSize]; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept {
        std::vector<std::vector<T>>().swap(blocks_);
        size_ = 0;
    }

private:
    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

// Link edges awaiting the end sequence, column-wise: the target key of each edge (8 bytes) and
// the number of edges up to each row (8 bytes per row). A row's edges follow those of the row
// before, so the source of an edge is found from these positions instead of being stored. Kind,
// rel flags and anchor are kept only for a graph that stores its edges.
struct PendingEdges {
    BlockList<std::uint64_t> targetKeys;
    BlockList<std::uint64_t> rowEnds;     // per row: the number of edges up to and including it
    BlockList<std::uint16_t> kindAndRel;  // full mode: kind in the low byte, rel flags in the high byte
    std::string anchorBlob;               // full mode: the anchors one after the other
    BlockList<std::uint64_t> anchorEnds;  // full mode: end of each edge's anchor in the blob

    std::size_t size() const noexcept { return targetKeys.size(); }
    // Released, not only emptied: tens of millions of edges are freed at the end.
    void clear() {
        targetKeys.clear();
        rowEnds.clear();
        kindAndRel.clear();
        std::string().swap(anchorBlob);
        anchorEnds.clear();
    }
};

}  // namespace tessel::engine::detail
