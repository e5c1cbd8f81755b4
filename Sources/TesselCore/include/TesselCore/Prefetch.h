// Prefetch: ask for a cache line without waiting for it, for readers that go through rows in
// an order of their own and want each miss to overlap the work on the rows in between.
#pragma once

namespace tessel::core {

// A function doing nothing but prefetch looks free of effects to the optimiser, which then
// drops its calls (GCC 12 did); the empty volatile statement keeps them.
inline void prefetch(const void* address) noexcept {
    __builtin_prefetch(address);
    asm volatile("" : : "r"(address));
}

}  // namespace tessel::core
