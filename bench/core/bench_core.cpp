// Figures of the URL and text foundation, each printed beside the figure it is held against:
// normalize / resolve time per call over typical link texts, heap allocations per call of the
// no-op fast paths (expected 0), SipHash-1-3 throughput, intern calls per second.
// Run by hand from a release build: build/app/bin/bench_core
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "TesselCore/InternPool.h"
#include "TesselCore/SipHash13.h"
#include "TesselCore/URLNormalizer.h"

// ---- Allocation hook: every global operator new counts one allocation.
namespace {
// Running total for the whole process that is never reset, so a reader has to take the difference
// of two readings. It is atomic because operator new may be called from any thread; relaxed
// increments are enough since only the count matters, not its order with other memory.
std::atomic<std::uint64_t> allocations{0};
}
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, which does the counting; an increment here as well would count
// arrays twice.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The replaced deletes must all end in free, because the replaced news take their memory from
// malloc. Releases are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace tessel::core;
using Clock = std::chrono::steady_clock;

namespace {

// Mean wall time of one body(i), loop overhead included. The warm-up repeats indexes from 0 and is
// not timed: 200,000 calls are preceded by 20,001. `calls` must not be 0, as it is the divisor.
template <class F>
double nanosPerCall(std::size_t calls, F&& body) {
    // Warm up, then time.
    for (std::size_t i = 0; i < calls / 10 + 1; ++i) body(i);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < calls; ++i) body(i);
    const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return elapsed / static_cast<double>(calls);
}

template <class F>
double allocationsPerCall(std::size_t calls, F&& body) {
    // One uncounted call first, so that one-time allocations, such as a buffer growing to its
    // working size, do not show up in the per-call figure.
    body(0);
    const std::uint64_t before = allocations.load();
    for (std::size_t i = 0; i < calls; ++i) body(i);
    return static_cast<double>(allocations.load() - before) / static_cast<double>(calls);
}

// The column widths match the header row that main prints; change both together.
void line(const char* what, double figure, const char* unit, const char* goal) {
    std::printf("%-58s %12.2f %-9s %s\n", what, figure, unit, goal);
}

}  // namespace

int main() {
    const auto& crawl = NormalizationPolicy::crawl();
    const std::vector<std::string> absolute = {
        "https://shop.test/",
        "https://shop.test/products/shoes/running-shoe-42.html",
        "https://www.shop.test/category/summer-sale?utm_source=newsletter&utm_medium=email&page=2",
        "HTTP://Shop.TEST:80/%7euser/a/../b/./c?utm_source=x&B=2&a=1#top",
        "https://shop.test/blog/2024/05/a-long-article-title-with-many-words/#comments",
        "https://cdn.shop.test/assets/img/hero@2x.jpg",
        "https://shop.test/search?q=red+shoes&sort=price&fbclid=abc123",
        "http://shop.test:8080/admin/../login",
    };
    const std::vector<std::string> references = {
        "other.html", "../up", "/root/path/", "//cdn.test/x.js", "?q=1", "#top", "products/item-17.html",
        "/category/shoes?utm_campaign=spring&color=red", "./a/./b/../c.html", "https://other.test/page",
        "mailto:someone@shop.test",
    };
    // Normalized once, outside the timed loop, so the resolve figure does not include preparing
    // the base.
    const NormalizedURL base = URLNormalizer::normalize("https://shop.test/dir/page.html", crawl);

    std::printf("%-58s %12s %-9s %s\n", "figure", "value", "unit", "compared with");
    const double normalizeNs = nanosPerCall(200000, [&](std::size_t i) {
        // The inputs are taken in turn, 25,000 timed calls for each of the eight links, so the
        // figure is a mean over the mix. Destroying the result is timed too.
        auto url = URLNormalizer::tryNormalize(absolute[i % absolute.size()], crawl);
        benchmark::DoNotOptimize(url);
    });
    line("normalize, typical absolute links", normalizeNs, "ns/call", "budget <= 1000 ns/call");
    const double resolveNs = nanosPerCall(200000, [&](std::size_t i) {
        auto url = URLNormalizer::tryResolve(references[i % references.size()], base, crawl);
        benchmark::DoNotOptimize(url);
    });
    line("resolve, typical link references", resolveNs, "ns/call", "budget <= 1500 ns/call");

    // Fast paths: nothing to do means no allocation.
    std::string scratch;
    // The inputs are built before counting starts, so their own allocations stay out of the
    // figures.
    const std::string clean = "https://shop.test/products/shoes/running-shoe-42";
    // Has no ".html" ending, unlike the next text, because a single '.' would leave the case being
    // measured.
    const std::string noDots = "/products/shoes/running-shoe-42";
    const std::string noPercent = "/products/shoes/running-shoe-42.html";
    line("allocations: sanitize with no byte below 0x21",
         allocationsPerCall(10000, [&](std::size_t) { benchmark::DoNotOptimize(URLNormalizer::sanitize(clean, scratch)); }),
         "per call", "expected 0");
    line("allocations: dot removal on a path without '.'",
         allocationsPerCall(10000, [&](std::size_t) { benchmark::DoNotOptimize(URLNormalizer::removeDotSegments(noDots, scratch)); }),
         "per call", "expected 0");
    line("allocations: percent normalisation without '%'",
         allocationsPerCall(10000, [&](std::size_t) {
             benchmark::DoNotOptimize(URLNormalizer::normalizePercentEncoding(noPercent, scratch));
         }),
         "per call", "expected 0");
    line("allocations: query normalisation without a query",
         allocationsPerCall(10000, [&](std::size_t) {
             benchmark::DoNotOptimize(URLNormalizer::normalizeQuery(std::nullopt, crawl));
         }),
         "per call", "expected 0");
    line("allocations: whole normalize (for information)",
         allocationsPerCall(10000, [&](std::size_t i) {
             benchmark::DoNotOptimize(URLNormalizer::tryNormalize(absolute[i % absolute.size()], crawl));
         }),
         "per call", "no limit");

    // SipHash-1-3 throughput.
    for (std::size_t size : {8u, 64u, 1024u}) {
        std::vector<std::uint8_t> data(size, 0x5A);
        // Every size hashes the same 64 MiB in its timed loop: 8,388,608 calls at 8 bytes, 65,536
        // at 1,024.
        const std::size_t calls = (64u << 20) / size;
        const double ns = nanosPerCall(calls, [&](std::size_t i) {
            // A changed first byte gives each call a new input, so the compiler cannot compute one
            // hash and reuse it.
            data[0] = static_cast<std::uint8_t>(i);
            benchmark::DoNotOptimize(SipHash13::hash(data));
        });
        char label[64];
        std::snprintf(label, sizeof label, "SipHash13 throughput, %zu-byte inputs", size);
        // Bytes per nanosecond equal GB/s: 1,024 bytes in 512 ns give 2.0.
        line(label, static_cast<double>(size) / ns, "GB/s",
             size == 1024 ? "budget >= 1.0 GB/s" : "no limit (short inputs are call-bound)");
    }

    // Interning host-name-like texts: 2,000 distinct names, each seen many times.
    std::vector<std::string> hosts;
    // 10007 is prime, so the numbers do not repeat for i below 2,000, and they come out of order:
    // 0, 7919, 5831. The largest product, 15,830,081, fits an int.
    for (int i = 0; i < 2000; ++i) hosts.push_back("www.host-" + std::to_string(i * 7919 % 10007) + ".example.test");
    InternPool pool(1 << 16);
    const double internNs = nanosPerCall(1000000, [&](std::size_t i) {
        // 31 shares no factor with 2,000, so any 2,000 calls in a row visit every name once. The
        // warm-up has therefore interned them all, and the timed calls measure repeated names
        // only.
        benchmark::DoNotOptimize(pool.intern(hosts[(i * 31) % hosts.size()]));
    });
    // Turns time per call into a rate: 200 ns per call is 5,000,000 calls/s.
    line("intern, host names (2,000 distinct)", 1e9 / internNs, "calls/s", "budget >= 5,000,000 calls/s");
    return 0;
}
