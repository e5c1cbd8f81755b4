// A map from 64-bit URL keys to small values for the session's per-key bookkeeping (inbound
// link counts, the row of each key): open addressing with linear probing, a power-of-two
// capacity and at most 70 % fill, like the frontier's key table. Every link of every page
// touches it, so it keeps keys and values in two flat arrays and no URL texts.
#pragma once

#include <cstddef>
#include <cstdint>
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
        if ((occupied_ + 1) * 10 > keys_.size() * 7) rehash(keys_.size() * 2);
        std::size_t slot = key & mask_;
        while (true) {
            const std::uint64_t k = keys_[slot];
            if (k == key) return values_[slot];
            if (k == 0) {
                keys_[slot] = key;
                values_[slot] = Value{};
                ++occupied_;
                return values_[slot];
            }
            slot = (slot + 1) & mask_;
        }
    }

    // The value of `key`, or null.
    const Value* find(std::uint64_t key) const noexcept {
        if (key == 0) return hasZero_ ? &zeroValue_ : nullptr;
        std::size_t slot = key & mask_;
        while (true) {
            const std::uint64_t k = keys_[slot];
            if (k == key) return &values_[slot];
            if (k == 0) return nullptr;
            slot = (slot + 1) & mask_;
        }
    }

    std::size_t size() const noexcept { return occupied_ + (hasZero_ ? 1 : 0); }
    std::size_t capacity() const noexcept { return keys_.size(); }

private:
    static std::size_t capacityFor(std::size_t n) {
        std::size_t c = 16;
        while (c * 7 < n * 10) c *= 2;
        return c;
    }

    void rehash(std::size_t capacity) {
        std::vector<std::uint64_t> oldKeys(capacity, 0);
        std::vector<Value> oldValues(capacity);
        oldKeys.swap(keys_);
        oldValues.swap(values_);
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < oldKeys.size(); ++i) {
            const std::uint64_t key = oldKeys[i];
            if (key == 0) continue;
            std::size_t slot = key & mask_;
            while (keys_[slot] != 0) slot = (slot + 1) & mask_;
            keys_[slot] = key;
            values_[slot] = std::move(oldValues[i]);
        }
    }

    std::vector<std::uint64_t> keys_;  // 0 marks an empty slot
    std::vector<Value> values_;
    std::size_t mask_ = 0;
    std::size_t occupied_ = 0;
    bool hasZero_ = false;  // 0 cannot live in a slot
    Value zeroValue_{};
};

}  // namespace tessel::engine::detail
