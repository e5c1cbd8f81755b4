// The process's own memory footprint and CPU time, and a sampler that turns CPU time into
// a load percentage between two samples (toolbar load display, benchmarks, self-checks).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessel::core {

namespace ProcessMetrics {
// Resident pages times the page size, from /proc/self/statm; 0 when unreadable.
uint64_t residentBytes();
// User plus system CPU seconds of the process (getrusage); 0 on failure.
double cpuSeconds();
}  // namespace ProcessMetrics

// Gives the heap pages the allocator keeps after frees back to the system (jemalloc: purges every
// arena; glibc: malloc_trim). Costs a system call per run of free pages: for checkpoints of
// long work, not per item.
void releaseFreedMemory() noexcept;

// The allocator's pages: those holding live blocks and the freed ones it keeps for reuse.
struct HeapPages {
    uint64_t activeBytes = 0;
    uint64_t freedBytes = 0;
};

// The allocator's figures now when it reports them (jemalloc); nothing under glibc's allocator
// and the sanitizers'. Refreshes the allocator's statistics: for a timer, not per item.
std::optional<HeapPages> heapPages() noexcept;

// Whether the freed pages are worth handing back. While a heap holds steady or grows, a few
// megabytes of freed pages are taken again within milliseconds (receive buffers, bodies, batches),
// and handing them back only makes the next use fault them in again. Pages pile up beyond that
// when the heap shrinks for good (a crawl's queue draining at its end): then they go back.
// `reusedSoonBytes` is what the running work frees and takes again between two looks (a crawl:
// some per worker); never less than minimumReusedSoonBytes.
constexpr uint64_t minimumReusedSoonBytes = 6 << 20;
bool freedPagesWorthReleasing(const HeapPages& pages, uint64_t reusedSoonBytes = minimumReusedSoonBytes) noexcept;

// Seconds on a monotonic clock that keeps running while the machine sleeps (CLOCK_BOOTTIME).
double continuousClockSeconds();

struct ProcessLoadSampler {
    struct Sample {
        uint64_t residentBytes = 0;
        double cpuPercent = 0;
        bool operator==(const Sample&) const = default;
    };

    using Clock = std::function<double()>;      // seconds on the continuous clock
    using CPUSource = std::function<double()>;  // CPU seconds of the process

    double lastCPUSeconds = 0;
    double lastSample = 0;

    ProcessLoadSampler();
    // Clocks are injectable so tests set the instants.
    ProcessLoadSampler(Clock clock, CPUSource cpu);

    Sample sample();

private:
    Clock clock_;
    CPUSource cpu_;
};

// "0 B", "1.50 KB", "10 KB", "2048 GB": binary steps up to GB, two decimals below 10.
std::string formatBytes(uint64_t bytes);

}  // namespace tessel::core
