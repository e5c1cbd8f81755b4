// An allocator for the large scratch and result arrays of the store's analyses: a buffer of
// 1 MiB or more is rounded up to whole 2 MiB huge pages, starts on a huge-page boundary and
// asks for transparent huge pages, so that filling millions of entries takes hundreds of times
// fewer page faults (where a fault is expensive, as on virtual machines, faults are most of
// the cost of building a large array). Smaller buffers come from the ordinary heap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace tessel::store::detail {

// Raw storage of at least `bytes` bytes, aligned to `alignment` (at most 64) below the large
// size and to 2 MiB from it; release with the same byte count.
void* allocateLargeBuffer(std::size_t bytes, std::size_t alignment);
void releaseLargeBuffer(void* p, std::size_t bytes, std::size_t alignment) noexcept;

template <class T>
struct LargeBufferAllocator {
    using value_type = T;

    LargeBufferAllocator() noexcept = default;
    template <class U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2) throw std::bad_array_new_length();
        return static_cast<T*>(allocateLargeBuffer(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { releaseLargeBuffer(p, n * sizeof(T), alignof(T)); }

    template <class U>
    friend bool operator==(const LargeBufferAllocator&, const LargeBufferAllocator<U>&) noexcept {
        return true;
    }
};

template <class T>
using LargeVector = std::vector<T, LargeBufferAllocator<T>>;

}  // namespace tessel::store::detail
