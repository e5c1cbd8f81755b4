// What keeping a link's query in the page's own order costs (robots rules are matched against
// that order too): the memory of a queued URL with and without such a query, and the time of the
// second resolve that finds it, which only links with two or more query parameters pay.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/URLFrontier.h>

using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;
using tessel::engine::URLFrontier;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int urlCount = 1'000'000;

// The item as it was before it kept the written query.
struct ItemWithoutWrittenQuery {
    NormalizedURL url;
    std::uint8_t depth = 0;
    bool fromSitemap = false;
};

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Bytes per queued URL for a million URLs whose written query is `written(i)`.
template <class Written>
double bytesPerQueuedURL(Written written) {
    URLFrontier::Scope scope;
    scope.maxURLs = urlCount;
    scope.maxDepth = 255;
    std::vector<URLFrontier::Item> batch;
    batch.reserve(1000);
    const double before = residentMB();
    URLFrontier frontier(scope, URLFrontier::Mode::spider, URLFrontier::Priority::breadthFirst());
    for (int i = 0; i < urlCount; ++i) {
        batch.push_back({NormalizedURL{"https", "shop.example", std::nullopt, "/search/" + std::to_string(i % 977),
                                       "lang=en&q=item-" + std::to_string(i)},
                         1, false, written(i)});
        if (batch.size() == 1000) {
            frontier.addMany(batch);
            batch.clear();
        }
    }
    const double after = residentMB();
    return (after - before) * 1024.0 * 1024.0 / urlCount;
}

double nanosecondsPerResolve(const std::vector<std::string>& links, const NormalizedURL& base,
                             const NormalizationPolicy& policy) {
    std::size_t sink = 0;
    const auto start = Clock::now();
    constexpr int rounds = 50;
    for (int round = 0; round < rounds; ++round)
        for (const auto& link : links)
            if (auto url = URLNormalizer::tryResolve(link, base, policy)) sink += url->path.size();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (sink == 1) std::puts("");
    return ns / (static_cast<double>(rounds) * static_cast<double>(links.size()));
}

}  // namespace

int main() {
    std::printf("item: %zu bytes, %zu before the written query (goal: <= 32 bytes more)\n",
                sizeof(URLFrontier::Item), sizeof(ItemWithoutWrittenQuery));

    const double none = bytesPerQueuedURL([](int) { return std::string(); });
    const double shortQuery = bytesPerQueuedURL([](int i) { return "q=" + std::to_string(i % 100000) + "&lang=en"; });
    const double longQuery =
        bytesPerQueuedURL([](int i) { return "q=running-shoes-" + std::to_string(i) + "&lang=en&page=2"; });
    std::printf("memory per queued URL: %.0f bytes in page order already, %.0f with a short written query "
                "(<= 15 bytes, kept inline), %.0f with a 32-byte written query (goal: nothing beyond the item "
                "unless the order differs)\n",
                none, shortQuery, longQuery);

    const NormalizedURL base = URLNormalizer::normalize("https://shop.example/catalogue/page.html",
                                                        NormalizationPolicy::crawl());
    std::vector<std::string> links;
    for (int i = 0; i < 2000; ++i)
        links.push_back("/search?q=shoes-" + std::to_string(i) + "&lang=en&size=" + std::to_string(i % 13));
    NormalizationPolicy unsorted = NormalizationPolicy::crawl();
    unsorted.sortQueryParameters = false;
    const double sorted = nanosecondsPerResolve(links, base, NormalizationPolicy::crawl());
    const double second = nanosecondsPerResolve(links, base, unsorted);
    std::printf("link with three query parameters: %.0f ns to resolve, %.0f ns more for the page's order "
                "(goal: at most one more resolve, and only for links with two or more parameters)\n",
                sorted, second);
    return 0;
}
