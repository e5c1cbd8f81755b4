// The complete, immutable description of one crawl run: what to crawl, how politely, how to
// fetch, what to analyse, what to record and how to log in first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/Clock.h>
#include <TesselNet/HTTP.h>
#include <TesselNet/RobotsPolicy.h>
#include <TesselParse/CustomExtractor.h>
#include <TesselParse/CustomSearch.h>
#include <TesselStore/LinkGraph.h>

#include "TesselEngine/CrawlScope.h"
#include "TesselEngine/FormLogin.h"
#include "TesselEngine/JavaScriptSnippet.h"
#include "TesselEngine/URLRewriteEngine.h"

namespace tessel::engine {

enum class CrawlMode : std::uint8_t { spider, list };

enum class RenderingMode : std::uint8_t { off, always, whenSparse };

struct RenderingSparseThreshold {
    std::int64_t maxLinks = 3;
    std::int64_t maxWords = 50;

    static constexpr RenderingSparseThreshold standard() { return {3, 50}; }
    // Both counts strictly below their maximum.
    constexpr bool isSparse(std::int64_t links, std::int64_t words) const noexcept {
        return links < maxLinks && words < maxWords;
    }

    friend bool operator==(const RenderingSparseThreshold&, const RenderingSparseThreshold&) = default;
};

// The order in which the frontier hands out admitted URLs.
struct FrontierPriority {
    struct Weighted {
        std::int64_t sitemapBonus = 0;
        std::vector<std::uint32_t> inlinkTiers;  // ascending

        friend bool operator==(const Weighted&, const Weighted&) = default;
    };
    struct BreadthFirst {
        friend bool operator==(const BreadthFirst&, const BreadthFirst&) = default;
    };
    using Kind = std::variant<Weighted, BreadthFirst>;

    Kind kind = BreadthFirst{};

    static FrontierPriority breadthFirst() { return {BreadthFirst{}}; }
    // Tiers stored in ascending order (stable sort).
    static FrontierPriority weighted(std::int64_t sitemapBonus, std::vector<std::uint32_t> inlinkTiers);

    bool isBreadthFirst() const noexcept { return std::holds_alternative<BreadthFirst>(kind); }

    friend bool operator==(const FrontierPriority&, const FrontierPriority&) = default;
};

class CrawlConfiguration {
public:
    using Duration = std::chrono::duration<double>;  // seconds and fractions

    static constexpr std::int64_t workerCeiling = 32;
    static constexpr std::int64_t defaultMaxBodyBytes = 8'388'608;
    static const std::string defaultUserAgent;  // "Pelmora/0.1 (+https://pelmora.example/bot)"

    // Twice the processors the system reports as active (asked on every call), at most 32.
    static std::int64_t recommendedWorkerCount();

    // Every argument required; the worker count (none: recommended) is clamped to 1...32, the
    // journal interval raised to at least 1.
    CrawlConfiguration(std::vector<core::NormalizedURL> seeds, CrawlScope scope, CrawlMode mode,
                       std::optional<std::int64_t> workerCount, Duration politenessDelay, std::string userAgent,
                       std::map<std::string, std::string> additionalHeaders, std::int64_t maxBodyBytes,
                       bool fetchesAssets, FrontierPriority priority, bool seedsFromSitemaps,
                       std::vector<core::NormalizedURL> explicitSitemapURLs,
                       net::RobotsPolicy::Configuration robotsPolicy, bool respectsRobotsInListMode,
                       RenderingMode renderingMode, RenderingSparseThreshold renderingSparseThreshold,
                       store::LinkGraph::Mode linkGraphMode, std::vector<URLRewriteRule> urlRewriteRules,
                       std::vector<parse::CustomSearchQuery> customSearchQueries,
                       std::vector<parse::CustomExtractionRule> customExtractionRules,
                       std::vector<JavaScriptSnippet> customJavaScriptSnippets, std::optional<FormLogin> formLogin,
                       bool validatesStructuredData, bool checksAccessibility, bool checksAccessibilityAxe,
                       bool checksImageSizes, std::optional<std::string> spellCheckLanguage,
                       std::int64_t spellCheckMaxCharacters, std::optional<std::string> screenshotDirectory,
                       std::int64_t screenshotWidth, std::optional<std::string> warcPath,
                       std::optional<std::string> journalDirectory, std::int64_t journalInterval);

    // Spider crawl of one start address (normalised for crawling; the normaliser's failure is
    // thrown unchanged), with the engine's defaults.
    static CrawlConfiguration site(std::string_view start, bool includeSubdomains, std::int64_t maxURLs,
                                   std::uint8_t maxDepth, Duration politenessDelay,
                                   std::optional<std::int64_t> workerCount);
    // List crawl; without maxURLs 4 × max(number of URLs, 250) admissions.
    static CrawlConfiguration list(std::vector<core::NormalizedURL> urls, std::optional<std::int64_t> maxURLs,
                                   std::optional<std::int64_t> workerCount, Duration politenessDelay,
                                   bool respectsRobotsInListMode);

    std::vector<core::NormalizedURL> seeds;
    CrawlScope scope;
    CrawlMode mode;
    Duration politenessDelay;
    std::string userAgent;
    std::map<std::string, std::string> additionalHeaders;
    std::int64_t maxBodyBytes;
    bool fetchesAssets;
    FrontierPriority priority;
    bool seedsFromSitemaps;
    std::vector<core::NormalizedURL> explicitSitemapURLs;
    net::RobotsPolicy::Configuration robotsPolicy;
    bool respectsRobotsInListMode;
    RenderingMode renderingMode;
    RenderingSparseThreshold renderingSparseThreshold;
    store::LinkGraph::Mode linkGraphMode;
    std::vector<URLRewriteRule> urlRewriteRules;
    std::vector<parse::CustomSearchQuery> customSearchQueries;
    std::vector<parse::CustomExtractionRule> customExtractionRules;
    std::vector<JavaScriptSnippet> customJavaScriptSnippets;
    bool validatesStructuredData;
    bool checksAccessibility;
    bool checksAccessibilityAxe;
    bool checksImageSizes;
    std::optional<std::string> spellCheckLanguage;
    std::int64_t spellCheckMaxCharacters;
    std::optional<std::string> screenshotDirectory;
    std::int64_t screenshotWidth;
    std::optional<std::string> warcPath;
    std::optional<std::string> journalDirectory;
    std::int64_t journalInterval;
    // Whether a finished crawl leaves its journal for the owner to remove (CrawlSession::
    // removeJournal) once the owner holds the rows elsewhere; otherwise the end sequence
    // removes it. A window whose hand-over fails must still be able to recover the crawl.
    bool ownerRemovesJournal = false;
    std::optional<FormLogin> formLogin;
    // Spider mode: a link from the crawled site to another site (CrawlScope::checksOutsideLink)
    // is fetched once, so its row shows whether it answers (status, or the failure of a closed
    // port) and is flagged external; the crawl follows none of that page's links. Off: such
    // links are refused by the frontier's scope test and only counted as outlinks.
    bool checksExternalLinks = false;
    // How long sitemap discovery may run beside the pages (SitemapCrawl::crawlTimeLimit unless
    // a caller sets a shorter one).
    std::chrono::seconds sitemapTimeLimit{300};

    std::int64_t workerCount() const noexcept { return workerCount_; }

    // Headers of every page request: additionalHeaders, "User-Agent" = userAgent, and
    // "Accept-Encoding" = "gzip, deflate" unless set. Names compared exactly as written.
    // Never holds the login cookie.
    net::HTTPRequestHeaders requestHeaders() const;

    // Whether a request to `url` may carry the form login's cookie: only with a form login, and
    // only to a host the scope's authorities cover (sub-hosts only with includeSubdomains,
    // ports not compared) or to the form action's host or a host below it.
    bool loginCookieApplies(const core::NormalizedURL& url) const;

    // requestHeaders(), plus "Cookie" = loginCookie (replacing a configured one) when the
    // login cookie applies to `url`.
    net::HTTPRequestHeaders requestHeaders(const core::NormalizedURL& url,
                                           const std::optional<std::string>& loginCookie) const;

    // Robots rules in effect: enabled, and spider mode or robots respected in list mode.
    bool robotsRulesActive() const noexcept {
        return robotsPolicy.enabled && (mode == CrawlMode::spider || respectsRobotsInListMode);
    }

private:
    std::int64_t workerCount_;
};

}  // namespace tessel::engine
