/*
 * Keeps one process-wide count that the replacement allocation functions raise and
 * allocationCount() reads. The preprocessor picks one of two sets: under a sanitizer the operator
 * new forms count, otherwise the malloc family counts and forwards to glibc. A wrapper such as
 * array new or aligned_alloc leaves the counting to the function it calls, so one request is not
 * counted twice. The count goes up before the memory is requested, so a failed allocation counts
 * too.
 */
#include "common/CountingAllocator.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
// Constant-initialised, so allocations made by static constructors before main already count.
std::atomic<std::uint64_t> allocations{0};

// Runs inside malloc, so it must not allocate itself or it would recurse. Relaxed order is enough:
// the counter guards no other data.
void counted() noexcept { allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

namespace tessel::bench {
std::uint64_t allocationCount() noexcept { return allocations.load(std::memory_order_relaxed); }
}  // namespace tessel::bench

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace tessel::bench {
bool countsMalloc() noexcept { return false; }
}  // namespace tessel::bench

void* operator new(std::size_t size) {
    counted();
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for 1 byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    counted();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#else

namespace tessel::bench {
bool countsMalloc() noexcept { return true; }
}  // namespace tessel::bench

// glibc's own allocator under its internal names; the definitions below take the public names
// for the whole process (shared libraries included).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept {
    counted();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    counted();
    return __libc_calloc(count, size);
}
// Counts per call, even when the block is resized in place.
void* realloc(void* p, std::size_t size) noexcept {
    counted();
    return __libc_realloc(p, size);
}
void free(void* p) noexcept { __libc_free(p); }
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    counted();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    // With 8-byte pointers, 24 fails (24 & 23 is 16) and so does 4 (no multiple of 8); neither is
    // counted.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) noexcept { return memalign(4096, size); }
// Rounds up to whole 4096-byte pages: 5000 becomes 9095, then 8192.
void* pvalloc(std::size_t size) noexcept { return memalign(4096, (size + 4095) & ~std::size_t{4095}); }
}

#endif
