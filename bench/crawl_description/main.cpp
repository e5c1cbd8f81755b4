// Scope test and rewrite speed over 1,000,000 URLs: CrawlScope::contains without patterns
// (goal: 50 ns per call) and with two patterns, URLRewriteEngine::apply without rules and
// with two. Best of several rounds, in nanoseconds per call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/CrawlScope.h>
#include <TesselEngine/URLRewriteEngine.h>

using namespace tessel;
using Clock = std::chrono::steady_clock;

namespace {

// Each of the three rounds times one whole pass over `urls` and divides by its size, so the list
// must not be empty; the lowest figure wins, which leaves out rounds slowed by other work. The
// results of `f` are added to `sink`, which main prints, so the optimiser can't drop the calls.
template <typename F>
double nsPerCall(const std::vector<core::NormalizedURL>& urls, F&& f, std::size_t& sink) {
    double best = 1e18;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (const auto& url : urls) sink += f(url);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        best = std::min(best, ns / static_cast<double>(urls.size()));
    }
    return best;
}

}  // namespace

int main() {
    constexpr int count = 1'000'000;
    std::vector<core::NormalizedURL> urls;
    urls.reserve(count);
    const char* hosts[] = {"https://www.shop.example", "https://blog.shop.example", "https://other.example"};
    for (int i = 0; i < count; ++i) {
        // For i = 4 this gives the blog host, /kategorie-4/produkt-4 and, as 4 is divisible by 4,
        // the query ?farbe=blau. Host and query cycle with 3 and 4, which share no factor, so each
        // host gets URLs with and without a query.
        std::string text = std::string(hosts[i % 3]) + "/kategorie-" + std::to_string(i % 97) + "/produkt-" +
                           std::to_string(i);
        if (i % 4 == 0) text += "?farbe=blau";
        urls.push_back(core::URLNormalizer::normalize(text, core::NormalizationPolicy::crawl()));
    }
    std::size_t sink = 0;
    // The two scopes differ only in their pattern lists, so the gap between their figures is the
    // cost of matching patterns.
    const auto plain = engine::CrawlScope::seeds({urls[0]}, true, {}, {}, {}, 10, count, engine::CrawlLimits::none());
    const auto patterned = engine::CrawlScope::seeds({urls[0]}, true, {}, {"/produkt-"}, {"\\?farbe="}, 10, count,
                                                     engine::CrawlLimits::none());
    const engine::URLRewriteEngine none;
    // The texts built above start with https:, so the first pattern finds nothing in them, while
    // the second matches the blog host, a third of the list.
    const engine::URLRewriteEngine two({{"^http:", "https:"}, {"//blog\\.", "//www."}});

    const double containsPlain = nsPerCall(urls, [&](const auto& u) { return plain.contains(u) ? 1u : 0u; }, sink);
    const double containsPatterns =
        nsPerCall(urls, [&](const auto& u) { return patterned.contains(u) ? 1u : 0u; }, sink);
    const double applyNone = nsPerCall(urls, [&](const auto& u) { return none.apply(u).value.index(); }, sink);
    const double applyTwo = nsPerCall(urls, [&](const auto& u) { return two.apply(u).value.index(); }, sink);

    std::printf("contains, no patterns:   %8.1f ns per call (goal 50 ns)\n", containsPlain);
    std::printf("contains, two patterns:  %8.1f ns per call (no goal)\n", containsPatterns);
    std::printf("apply, no rules:         %8.1f ns per call (no goal)\n", applyNone);
    std::printf("apply, two rules:        %8.1f ns per call (no goal)\n", applyTwo);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
