#include "TesselCore/ProcessMetrics.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <charconv>
#include <cstdio>
#include <utility>

// jemalloc's control interface when the program runs on it (release builds); null under the
// sanitizers' allocators and glibc's.
extern "C" int mallctl(const char* name, void* oldValue, std::size_t* oldLength, void* newValue,
                       std::size_t newLength) __attribute__((weak));

namespace tessel::core {

void releaseFreedMemory() noexcept {
    if (mallctl) {
        // "arena.<MALLCTL_ARENAS_ALL>.purge": every arena's unused dirty pages go back now.
        (void)mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
}

std::optional<HeapPages> heapPages() noexcept {
    if (!mallctl) return std::nullopt;
    // The statistics are a snapshot taken at each new epoch.
    std::uint64_t epoch = 1;
    std::size_t length = sizeof epoch;
    if (mallctl("epoch", &epoch, &length, &epoch, sizeof epoch) != 0) return std::nullopt;
    std::size_t active = 0, dirtyPages = 0;
    std::size_t size = sizeof active;
    if (mallctl("stats.active", &active, &size, nullptr, 0) != 0) return std::nullopt;
    size = sizeof dirtyPages;
    // Every arena's (MALLCTL_ARENAS_ALL) freed pages not yet given back, in pages.
    if (mallctl("stats.arenas.4096.pdirty", &dirtyPages, &size, nullptr, 0) != 0) return std::nullopt;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return std::nullopt;
    return HeapPages{active, static_cast<uint64_t>(dirtyPages) * static_cast<uint64_t>(page)};
}

bool freedPagesWorthReleasing(const HeapPages& pages, uint64_t reusedSoonBytes) noexcept {
    // What a crawl's workers free and take again between two looks stays below both bounds; a
    // larger share of the heap would be kept just when a large crawl's heap and stores peak.
    constexpr uint64_t shareOfActive = 16;
    return pages.freedBytes > std::max(reusedSoonBytes, minimumReusedSoonBytes) &&
           pages.freedBytes > pages.activeBytes / shareOfActive;
}

uint64_t ProcessMetrics::residentBytes() {
    FILE* file = std::fopen("/proc/self/statm", "re");
    if (file == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    if (read != 2) return 0;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return 0;
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(page);
}

double ProcessMetrics::cpuSeconds() {
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1'000'000.0;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double continuousClockSeconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

ProcessLoadSampler::ProcessLoadSampler() : ProcessLoadSampler(continuousClockSeconds, ProcessMetrics::cpuSeconds) {}

ProcessLoadSampler::ProcessLoadSampler(Clock clock, CPUSource cpu) : clock_(std::move(clock)), cpu_(std::move(cpu)) {
    lastCPUSeconds = cpu_();
    lastSample = clock_();
}

ProcessLoadSampler::Sample ProcessLoadSampler::sample() {
    double now = clock_();
    double cpu = cpu_();
    double elapsed = now - lastSample;
    double percent = 0;
    if (elapsed > 0) {
        percent = (cpu - lastCPUSeconds) / elapsed * 100.0;
        if (std::isnan(percent) || percent < 0) percent = 0;
    }
    lastCPUSeconds = cpu;
    lastSample = now;
    return Sample{ProcessMetrics::residentBytes(), percent};
}

std::string formatBytes(uint64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // to_chars rounds the exact binary value like printf, but never follows the process
    // locale (a Qt application sets LC_NUMERIC from the environment).
    char buffer[64];
    int precision = (unit != 0 && value < 10.0) ? 2 : 0;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    std::string text(buffer, result.ptr);
    text += ' ';
    text += units[unit];
    return text;
}

}  // namespace tessel::core
