#include "TesselStore/Column.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstddef>

namespace tessel::store::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4'096;
// Below this a buffer lives among the allocator's small chunks; advice would reach its
// neighbours and gains nothing.
constexpr std::size_t kLargeBuffer = std::size_t{4} << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// The whole pages of [data, data + bytes) at the given granularity.
bool innerRange(void* data, std::size_t bytes, std::size_t granularity, std::uintptr_t& begin, std::size_t& length) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    begin = (start + granularity - 1) & ~(granularity - 1);
    const std::uintptr_t end = (start + bytes) & ~(granularity - 1);
    if (end <= begin) return false;
    length = end - begin;
    return true;
}

}  // namespace

void adviseLargeBuffer(void* data, std::size_t bytes) noexcept {
    if (bytes < kLargeBuffer) return;
    std::uintptr_t begin;
    std::size_t length;
    if (innerRange(data, bytes, kHugePage, begin, length)) {
        (void)::madvise(reinterpret_cast<void*>(begin), length, MADV_HUGEPAGE);
    }
}

void* mapBuffer(std::size_t bytes, std::size_t& mappedBytes) noexcept {
    if (bytes > SIZE_MAX - kPage - kHugePage) return nullptr;
    const std::size_t size = (bytes + kPage - 1) & ~(kPage - 1);
    const std::size_t wholePages = (size + kHugePage - 1) & ~(kHugePage - 1);
    if (size < kHugePage && wholePages - size > size / 8) {
        void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) return nullptr;
        mappedBytes = size;
        return data;
    }
    // A buffer of a huge page or more starts on a huge-page boundary, so that every whole
    // 2 MiB of it can be one huge page: filling a loaded column then takes one fault per
    // 2 MiB instead of 512. A buffer just short of whole huge pages (a column of 2^20 rows
    // plus its header) is rounded up to them when that adds at most an eighth; otherwise its
    // tail stays in small pages. The slack around the aligned range goes straight back.
    const std::size_t length = wholePages - size <= size / 8 ? wholePages : size;
    void* raw = ::mmap(nullptr, length + kHugePage - kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = start + length + kHugePage - kPage;
    if (aligned > start) (void)::munmap(raw, aligned - start);
    if (end > aligned + length) (void)::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    (void)::madvise(reinterpret_cast<void*>(aligned), length & ~(kHugePage - 1), MADV_HUGEPAGE);
    mappedBytes = length;
    return reinterpret_cast<void*>(aligned);
}

void unmapBuffer(void* data, std::size_t mappedBytes) noexcept { (void)::munmap(data, mappedBytes); }

void* remapBuffer(void* data, std::size_t mappedBytes, std::size_t bytes, std::size_t& newMappedBytes) noexcept {
    if (bytes > SIZE_MAX - kPage) return nullptr;
    const std::size_t size = (bytes + kPage - 1) & ~(kPage - 1);
    void* moved = ::mremap(data, mappedBytes, size, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
    newMappedBytes = size;
    return moved;
}

void prefaultForWrite(void* data, std::size_t bytes) noexcept {
    if (bytes < kLargeBuffer) return;
    std::uintptr_t begin;
    std::size_t length;
    if (innerRange(data, bytes, kPage, begin, length)) {
        // Kernels before 5.14 refuse the advice; the pages then fault in one by one as before.
        (void)::madvise(reinterpret_cast<void*>(begin), length, MADV_POPULATE_WRITE);
    }
}

}  // namespace tessel::store::detail
