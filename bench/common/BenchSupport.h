// Timing, memory and data helpers the benchmark programs share.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace tessel::bench {

using Clock = std::chrono::steady_clock;

// Wall seconds since `since`.
inline double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The calling thread's CPU time in milliseconds.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The best of `runs` runs, in the thread's CPU time: on a shared, busy machine wall time also
// counts the time the thread waited for a core.
inline double bestMs(const std::function<void()>& work, int runs) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuMs();
        work();
        best = std::min(best, threadCpuMs() - start);
    }
    return best;
}

// "ok" when a figure where less is better meets its goal.
inline const char* verdict(double value, double goal) { return value <= goal ? "ok" : "MISSES"; }

// The process's peak resident set so far, in MiB.
inline double peakRSSMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// xorshift64: the same data on every run from the same seed.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    bool chance(unsigned percent) { return next() % 100 < percent; }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

}  // namespace tessel::bench
