// SitemapCrawl: the network side of sitemap discovery. Fetches each sitemap address once
// through the crawl's transport (GET, 8 MiB cap, only status 200 counts, nothing decompressed
// here), follows indexes with InputSource::resolveSitemap and collects every URL and every
// problem met on the way. Entries and problems come in the order of a sequential walk; with a
// width above one the next documents are fetched ahead of their turn. Never throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselEngine/InputSource.h"

namespace tessel::engine {

// How a sitemap resolution may use time: documents fetched at once, and a moment after which
// none is started (each one skipped then is an invalid entry naming `timeLimit`).
struct SitemapPace {
    std::size_t width = 1;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::chrono::seconds timeLimit{0};
};

class SitemapCrawl {
public:
    static constexpr std::int64_t maxBodyBytes = 8'388'608;
    // The index depth the crawl session uses. The protocol lets no index name another index,
    // so real sites nest one level, rarely two; five is generous and still ends a chain.
    static constexpr std::int64_t crawlIndexDepth = 5;
    // Sitemap documents one crawl fetches at most (top-level addresses and references, failed
    // fetches included). 2,000 documents hold up to 100 million URLs at the protocol's 50,000
    // per sitemap, and still 2 million in sitemaps of 1,000 URLs: more than a crawl's URL limit
    // admits. At the 8 MiB cap and one fetch at a time the work stays bounded.
    static constexpr std::int64_t crawlDocumentLimit = 2'000;
    // Skipped references listed one by one per crawl; the rest are counted in one entry, so an
    // index of hundreds of thousands of references cannot grow the list without end.
    static constexpr std::int64_t crawlSkippedListLimit = 10'000;

    // Documents fetched at once by a crawl (the one read next included), each on a thread of
    // its own and holding one of the crawl's limiter slots; at the 8 MiB cap this keeps at
    // most 32 MiB of sitemaps in memory.
    static constexpr std::size_t crawlWidth = 4;
    // How long sitemap discovery may add to a crawl: no document is started after it, so the
    // crawl ends at most one request time-out later. Generous for thousands of sitemaps on a
    // server that answers, and it ends a run of sitemaps that never answer.
    static constexpr std::chrono::seconds crawlTimeLimit{300};

    using Pace = SitemapPace;

    struct Result {
        std::vector<InputSource::Entry> entries;         // discovery order
        std::vector<InputSource::InvalidEntry> invalid;  // discovery order; line 0 for whole documents
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Addresses are handled in order, each distinct one (by URL key) fetched once. References
    // inside every nested index resolve against the top-level address. `bounds` stops the work
    // early (cancel, entry bound); what was collected until then is returned. Its budget and
    // reference check skip single documents: each skipped one is an invalid entry.
    static Result resolve(const std::vector<core::NormalizedURL>& addresses, net::HTTPTransport& transport,
                          const net::HTTPRequestHeaders& headers, const core::NormalizationPolicy& policy,
                          std::int64_t maxIndexDepth, const SitemapBounds& bounds = {}, const Pace& pace = {});

    // The reason of a document skipped for the time limit.
    static std::string timeLimitReason(std::chrono::seconds limit);

private:
    // The body of a 200 answer; throws the transport's HTTPTransportError, or other("Status N für URL").
    static net::Bytes fetch(const core::NormalizedURL& url, net::HTTPTransport& transport,
                            const net::HTTPRequestHeaders& headers);
};

}  // namespace tessel::engine
