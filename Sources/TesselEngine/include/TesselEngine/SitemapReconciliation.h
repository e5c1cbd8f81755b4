// SitemapReconciliation: compares the URLs a site's sitemaps list with the rows of a crawl.
// URLs and rows meet by their 64-bit key (NormalizedURL::key, the store's `urlHash`); only the
// store's count and its urlHash, statusCode and flags columns are read. Pure; the caller keeps
// appends away from the store while it runs.
#pragma once

#include <cstdint>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLTypes.h>

namespace tessel::engine {

class SitemapReconciliation {
public:
    struct WeiterleitungOderFehler {
        core::NormalizedURL url;  // the sitemap URL
        std::int16_t status = 0;  // the row's statusCode (0: no response)
        friend bool operator==(const WeiterleitungOderFehler&, const WeiterleitungOderFehler&) = default;
    };

    struct Result {
        std::vector<core::NormalizedURL> nichtErreicht;                   // no row; sitemap order
        std::vector<store::URLID> fehltInSitemap;                         // rows not listed; row order
        std::vector<WeiterleitungOderFehler> weiterleitungOderFehler;     // status other than 200; sitemap order
        std::vector<core::NormalizedURL> noindex;                         // row flagged noindex; sitemap order
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Sitemap URLs are not de-duplicated: one listed twice is reported twice. When two rows
    // share a key, the later row stands for it.
    static Result evaluate(const std::vector<core::NormalizedURL>& sitemapURLs, const store::URLStore& store);
};

}  // namespace tessel::engine
