/*
 * Gets and frees raw memory for buffers, placing those of 1 MiB or more on 2 MiB boundaries in
 * whole 2 MiB units so the kernel can back them with huge pages.
 */
#include "TesselStore/detail/LargeBuffer.h"

#include <sys/mman.h>

#include <algorithm>

namespace tessel::store::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLarge = std::size_t{1} << 20;

std::size_t roundedSize(std::size_t bytes) noexcept { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

std::align_val_t heapAlignment(std::size_t alignment) noexcept {
    return std::align_val_t{std::max<std::size_t>(alignment, __STDCPP_DEFAULT_NEW_ALIGNMENT__)};
}

}  // namespace

void* allocateLargeBuffer(std::size_t bytes, std::size_t alignment) {
    if (bytes < kLarge) return ::operator new(bytes, heapAlignment(alignment));
    // Rounding up, 3 MiB to 4 MiB for example, keeps the advice below within this allocation.
    const std::size_t size = roundedSize(bytes);
    void* p = ::operator new(size, std::align_val_t{kHugePage});
    // Only advice: where the system refuses it, pages fault in one by one as usual.
    (void)::madvise(p, size, MADV_HUGEPAGE);
    return p;
}

// `bytes` must be the size first requested, not the rounded one: it alone selects the branch, and
// delete needs the same alignment as new.
void releaseLargeBuffer(void* p, std::size_t bytes, std::size_t alignment) noexcept {
    if (bytes < kLarge) {
        ::operator delete(p, heapAlignment(alignment));
    } else {
        ::operator delete(p, std::align_val_t{kHugePage});
    }
}

}  // namespace tessel::store::detail
