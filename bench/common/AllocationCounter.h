// Counting of heap allocations for benchmark programs: replaces the global operator new (plain,
// array, aligned and nothrow forms) by malloc-based versions that add one to
// `tessel::bench::allocations` per call. Include it in exactly one source file of a program
// (the replacement functions are defined here, not declared).
//
// Qt and C code allocate with malloc, not operator new (a QString's text, for one). A program
// that measures such code defines TESSEL_BENCH_COUNT_MALLOC before the include: the malloc
// family is then replaced too (forwarding to glibc's own allocator) and every heap allocation
// counts once, operator new included, since it calls malloc. Sanitizer runtimes own malloc, so
// under AddressSanitizer or ThreadSanitizer only operator new is counted;
// `tessel::bench::countsMalloc` tells which.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(TESSEL_BENCH_COUNT_MALLOC) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TESSEL_BENCH_MALLOC_COUNTED 1
#endif

namespace tessel::bench {
inline std::atomic<std::uint64_t> allocations{0};
#ifdef TESSEL_BENCH_MALLOC_COUNTED
inline constexpr bool countsMalloc = true;
#else
inline constexpr bool countsMalloc = false;
#endif
namespace detail {
// Counts an operator new, unless the malloc it calls counts it already.
inline void countNew() noexcept {
#ifndef TESSEL_BENCH_MALLOC_COUNTED
    allocations.fetch_add(1, std::memory_order_relaxed);
#endif
}
}  // namespace detail
}  // namespace tessel::bench

#ifdef TESSEL_BENCH_MALLOC_COUNTED
// glibc's allocator under its internal names; the definitions below take the public names for
// the whole process, shared libraries included.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept {
    tessel::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    tessel::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    tessel::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void free(void* p) noexcept { __libc_free(p); }
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    tessel::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) noexcept { return memalign(4096, size); }
void* pvalloc(std::size_t size) noexcept { return memalign(4096, (size + 4095) & ~std::size_t{4095}); }
}
#endif

void* operator new(std::size_t size) {
    tessel::bench::detail::countNew();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    tessel::bench::detail::countNew();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) {
    tessel::bench::detail::countNew();
    void* p = nullptr;
    if (::posix_memalign(&p, std::max<std::size_t>(static_cast<std::size_t>(align), sizeof(void*)), size ? size : 1) != 0) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
