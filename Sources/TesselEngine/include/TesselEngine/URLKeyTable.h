// The set of URL keys a crawl has already admitted: open addressing over 64-bit keys with
// linear probing, a power-of-two capacity and at most 70 % fill. No URL texts are kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tessel::engine {

class URLKeyTable {
public:
    // The capacity is the smallest power of two c >= 16 with c * 7 >= max(n, 16) * 10.
    explicit URLKeyTable(std::int64_t minimumCapacity = 16);

    // True when `key` was not yet present. Grows (doubling) before probing when one more key
    // would exceed 70 % fill, also when the key turns out to be present already.
    bool insert(std::uint64_t key);
    bool contains(std::uint64_t key) const noexcept;
    // Asks the processor to load the key's first slot: a later insert or contains of a batch of
    // keys then waits for memory once, not once per key.
    void prefetch(std::uint64_t key) const noexcept { __builtin_prefetch(slots_.data() + (key & mask_)); }
    // The same from a thread that does not hold the owner's lock, for a lookup that follows
    // under it: reads the slots' place as of the last growth, which may be stale, and only
    // prefetches, which never faults.
    void prefetchUnlocked(std::uint64_t key) const noexcept {
        __builtin_prefetch(hintSlots_.load(std::memory_order_relaxed) + (key & hintMask_.load(std::memory_order_relaxed)));
    }

    std::size_t capacity() const noexcept { return slots_.size(); }
    std::int64_t occupied() const noexcept { return occupied_; }
    bool hasZeroKey() const noexcept { return hasZeroKey_; }
    // Keys in the set, the key 0 included.
    std::int64_t count() const noexcept { return occupied_ + (hasZeroKey_ ? 1 : 0); }

private:
    // Zeroed slots owning their memory. A frontier's table grows to megabytes on a large
    // crawl, so from 64 KiB on the slots are a private anonymous mapping: the system hands out
    // zero pages as they are first touched, where zero-filling a heap block would make all of
    // it resident and fault it in page by page, and a growth gives the old slots back whole.
    // Tables of megabytes also get huge pages, since their lookups land all over them. The
    // small tables of a page's links stay on the heap: a mapping per page would cost system calls.
    class Slots {
    public:
        Slots() = default;
        // Throws std::bad_alloc when the memory is refused.
        explicit Slots(std::size_t capacity);
        Slots(Slots&& other) noexcept;
        Slots& operator=(Slots&& other) noexcept;
        Slots(const Slots&) = delete;
        Slots& operator=(const Slots&) = delete;
        ~Slots();

        std::uint64_t* data() const noexcept { return data_; }
        std::size_t size() const noexcept { return size_; }
        std::uint64_t& operator[](std::size_t i) const noexcept { return data_[i]; }
        const std::uint64_t* begin() const noexcept { return data_; }
        const std::uint64_t* end() const noexcept { return data_ + size_; }

    private:
        void release() noexcept;

        std::uint64_t* data_ = nullptr;
        std::size_t size_ = 0;
        std::size_t mappedBytes_ = 0;  // 0: from the heap
    };

    void rehash(std::size_t newCapacity);
    static void place(std::uint64_t key, Slots& slots, std::size_t mask);
    void publishHint() noexcept;

    Slots slots_;                       // 0 marks an empty slot
    std::size_t mask_ = 0;
    std::int64_t occupied_ = 0;         // non-zero keys stored
    bool hasZeroKey_ = false;           // 0 cannot live in a slot
    std::atomic<const std::uint64_t*> hintSlots_{nullptr};  // slots_ and mask_ for prefetchUnlocked
    std::atomic<std::size_t> hintMask_{0};
};

}  // namespace tessel::engine
