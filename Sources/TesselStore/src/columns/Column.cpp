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

void* mapBuffer(std::size_t bytes, std::size_t& mappedBytes, std::size_t headerBytes) noexcept {
    if (bytes > SIZE_MAX - 2 * kPage - 2 * kHugePage || headerBytes > kPage || headerBytes > bytes) return nullptr;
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
    // 2 MiB instead of 512. A buffer just short of whole huge pages (a column of 2^20 rows)
    // is rounded up to them when that adds at most an eighth; otherwise its tail stays in small
    // pages. The slack around the aligned range goes straight back.
    // A header in front of the contents goes at the end of one small page before the boundary:
    // writing it then makes 4 KiB resident rather than the first huge page of contents, so
    // contents that stay zero over whole huge pages (a loaded column of a field no row has)
    // never become resident.
    const std::size_t contents = bytes - headerBytes;
    const std::size_t contentPages = (contents + kPage - 1) & ~(kPage - 1);
    const std::size_t contentWhole = (contentPages + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t contentLength = contentWhole - contentPages <= contentPages / 8 ? contentWhole : contentPages;
    const std::size_t lead = headerBytes == 0 ? 0 : kPage;
    const std::size_t length = lead + contentLength;
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + lead + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t begin = aligned - lead;
    const std::uintptr_t end = start + length + kHugePage;
    if (begin > start) (void)::munmap(raw, begin - start);
    if (end > begin + length) (void)::munmap(reinterpret_cast<void*>(begin + length), end - (begin + length));
    // A buffer without a header page is advised whole: a mapping split into parts with different
    // advice can no longer be moved by mremap (it fails with EFAULT), and growth would copy it.
    // Huge pages only ever fill whole aligned 2 MiB inside a mapping, so its tail stays in small
    // pages either way.
    if (lead == 0) {
        (void)::madvise(reinterpret_cast<void*>(begin), length, MADV_HUGEPAGE);
    } else {
        (void)::madvise(reinterpret_cast<void*>(aligned), contentLength & ~(kHugePage - 1), MADV_HUGEPAGE);
    }
    mappedBytes = length;
    return reinterpret_cast<void*>(aligned - headerBytes);
}

// A mapping starts on the page of its first byte (its header may sit at the end of that page).
void unmapBuffer(void* data, std::size_t mappedBytes) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    (void)::munmap(reinterpret_cast<void*>(address & ~(kPage - 1)), mappedBytes);
}

// Moves a mapping of a huge page or more to a place at the same offset within a huge page, so
// that its huge pages move whole instead of being split into small ones; null when refused.
void* moveKeepingHugePages(std::uintptr_t begin, std::size_t mappedBytes, std::size_t size) noexcept {
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t target = start + ((begin - start) & (kHugePage - 1));
    const std::uintptr_t end = start + size + kHugePage;
    if (target > start) (void)::munmap(raw, target - start);
    if (end > target + size) (void)::munmap(reinterpret_cast<void*>(target + size), end - (target + size));
    // Replaces the reservation at `target` in the same step.
    void* moved = ::mremap(reinterpret_cast<void*>(begin), mappedBytes, size, MREMAP_MAYMOVE | MREMAP_FIXED,
                           reinterpret_cast<void*>(target));
    if (moved != MAP_FAILED) return moved;
    (void)::munmap(reinterpret_cast<void*>(target), size);
    return nullptr;
}

void* remapBuffer(void* data, std::size_t mappedBytes, std::size_t bytes, std::size_t& newMappedBytes) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = address & ~(kPage - 1);
    const std::size_t lead = address - begin;
    if (bytes > SIZE_MAX - 2 * kPage - 2 * kHugePage) return nullptr;
    const std::size_t size = (lead + bytes + kPage - 1) & ~(kPage - 1);
    void* moved = size >= kHugePage ? moveKeepingHugePages(begin, mappedBytes, size) : nullptr;
    if (!moved) {
        moved = ::mremap(reinterpret_cast<void*>(begin), mappedBytes, size, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return nullptr;
    }
    // Advised whole, as mapBuffer does, so the mapping stays one piece that can move again.
    if (size >= kLargeBuffer) (void)::madvise(moved, size, MADV_HUGEPAGE);
    newMappedBytes = size;
    return static_cast<std::byte*>(moved) + lead;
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

bool populateForWrite(void* data, std::size_t bytes) noexcept {
    if (bytes == 0) return true;
    // Whole pages around the range: a mapped buffer's pages are all its own.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = start & ~(kPage - 1);
    const std::uintptr_t end = (start + bytes + kPage - 1) & ~(kPage - 1);
    return ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
}

}  // namespace tessel::store::detail
