// Heap allocation counting for the benchmark programs: link the `PelmoraBenchAllocator` object
// library and read `allocationCount()` before and after the work.
//
// Outside sanitizer builds the program's malloc family is replaced (forwarding to glibc's own
// allocator), so every heap allocation counts: C++ operator new, which calls malloc, as well as
// C and Qt code (QString storage comes from malloc, not operator new). Under AddressSanitizer or
// ThreadSanitizer, whose runtimes own malloc, only the global operator new is replaced and
// counted; `countsMalloc()` tells which.
#pragma once

#include <cstdint>

namespace tessel::bench {

// Allocations (malloc, calloc, realloc, aligned forms or operator new) made by every thread of
// the process so far.
std::uint64_t allocationCount() noexcept;

// True when malloc itself is counted; false when only operator new is.
bool countsMalloc() noexcept;

}  // namespace tessel::bench
