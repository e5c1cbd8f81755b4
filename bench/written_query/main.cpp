// What keeping a link's query in the page's own order costs (robots rules are matched against
// that order too): the memory of a queued URL with and without such a query, and the time it
// takes to find that order per link.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <malloc.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/URLFrontier.h>

using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;
using tessel::engine::URLFrontier;
using Clock = std::chrono::steady_clock;

namespace {

// Serves as the frontier's limit, the loop's length and the divisor, so the three must stay the
// same number.
constexpr int urlCount = 1'000'000;

// The item as it was before it kept the written query.
struct ItemWithoutWrittenQuery {
    // Only sizeof is taken of this struct, in main(). Field order and types matter because padding
    // counts in that size.
    NormalizedURL url;
    std::uint8_t depth = 0;
    bool fromSitemap = false;
};

// Heap bytes in use (small blocks and mapped large ones), exact and independent of page reuse.
double heapBytes() {
    // The fields of mallinfo2 are size_t; the int fields of the older mallinfo would wrap once the
    // heap passes 2 GiB.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Bytes per queued URL for a million URLs whose written query is `written(i)`.
template <class Written>
double bytesPerQueuedURL(Written written) {
    URLFrontier::Scope scope;
    scope.maxURLs = urlCount;
    scope.maxDepth = 255;
    std::vector<URLFrontier::Item> batch;
    // Reserved before the first reading, so the batch's own buffer is in both readings and cancels
    // out.
    batch.reserve(1000);
    // Read before the frontier is constructed, so whatever its constructor allocates is shared out
    // over the URLs too.
    const double before = heapBytes();
    URLFrontier frontier(scope, URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    for (int i = 0; i < urlCount; ++i) {
        // Paths repeat after 977 values but the query holds i itself, so all URLs differ: i = 1000
        // gives /search/23 with q=item-1000.
        batch.push_back({NormalizedURL{"https", "shop.example", std::nullopt, "/search/" + std::to_string(i % 977),
                                       "lang=en&q=item-" + std::to_string(i)},
                         1, false, written(i)});
        // Nothing flushes a partial batch after the loop, so urlCount must be a multiple of 1000.
        // With 1,000,000 the last batch goes in at i = 999,999.
        if (batch.size() == 1000) {
            frontier.addMany(batch);
            batch.clear();
        }
    }
    // The frontier must still be alive here, and the batch already cleared, so that the difference
    // is what the frontier holds.
    const double after = heapBytes();
    return (after - before) / urlCount;
}

template <class Work>
double nanosecondsPerLink(const std::vector<std::string>& links, Work work) {
    // Adds up what the calls return, and the test below uses the sum, so the compiler cannot drop
    // the calls as unused.
    std::size_t sink = 0;
    const auto start = Clock::now();
    constexpr int rounds = 50;
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < links.size(); ++i) sink += work(i);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (sink == 1) std::puts("");
    // Averages over all rounds: 50 rounds of 2,000 links divide the total by 100,000 calls.
    return ns / (static_cast<double>(rounds) * static_cast<double>(links.size()));
}

}  // namespace

int main() {
    std::printf("item: %zu bytes, %zu before the written query (goal: <= 32 bytes more)\n",
                sizeof(URLFrontier::Item), sizeof(ItemWithoutWrittenQuery));

    const double none = bytesPerQueuedURL([](int) { return std::string(); });
    // The remainder keeps the number to five digits, so the longest text, q=99999&lang=en, is
    // exactly 15 bytes, the most libstdc++'s std::string holds without a heap block.
    const double shortQuery = bytesPerQueuedURL([](int i) { return "q=" + std::to_string(i % 100000) + "&lang=en"; });
    // Even i = 0 gives 32 bytes, too long for the string's inline buffer.
    const double longQuery =
        bytesPerQueuedURL([](int i) { return "q=running-shoes-" + std::to_string(i) + "&lang=en&page=2"; });
    std::printf("memory per queued URL: %.0f bytes in page order already, %.0f with a short written query "
                "(<= 15 bytes, kept inline), %.0f with a 32-byte written query (goal: nothing beyond the item "
                "unless the order differs)\n",
                none, shortQuery, longQuery);

    const NormalizedURL base = URLNormalizer::normalize("https://shop.example/catalogue/page.html",
                                                        NormalizationPolicy::crawl());
    const auto& crawl = NormalizationPolicy::crawl();
    std::vector<std::string> links;
    // For i = 20 the link is /search?q=shoes-20&lang=en&size=7.
    for (int i = 0; i < 2000; ++i)
        links.push_back("/search?q=shoes-" + std::to_string(i) + "&lang=en&size=" + std::to_string(i % 13));
    std::vector<NormalizedURL> resolved;
    // Resolved ahead of the timing because writtenQueryOrder() takes the finished URL. Its figure
    // is then only what comes on top of a resolve. Both vectors share the index i.
    for (const auto& link : links) resolved.push_back(URLNormalizer::resolve(link, base, crawl));
    const double resolve = nanosecondsPerLink(links, [&](std::size_t i) {
        auto url = URLNormalizer::tryResolve(links[i], base, crawl);
        return url ? url->path.size() : 0;
    });
    const double written = nanosecondsPerLink(links, [&](std::size_t i) {
        auto query = URLNormalizer::writtenQueryOrder(links[i], resolved[i], crawl);
        return query ? query->size() : 0;
    });
    // One link repeated, so the single resolved URL below fits every index. A lone parameter has
    // only one possible order, which makes this the case where there is nothing to keep.
    std::vector<std::string> single(links.size(), "/search?q=shoes");
    const NormalizedURL singleURL = URLNormalizer::resolve(single[0], base, crawl);
    const double one = nanosecondsPerLink(single, [&](std::size_t i) {
        return URLNormalizer::writtenQueryOrder(single[i], singleURL, crawl) ? 1 : 0;
    });
    std::printf("link with three query parameters in another order: %.0f ns to resolve, %.0f ns more for the "
                "page's order; link with one parameter: %.0f ns more (goal: below one resolve)\n",
                resolve, written, one);
    return 0;
}
