/*
 * Turns crawl settings into one configuration value and derives each request's headers from it.
 * Site and list crawls come from two factories that choose the seeds and the scope, then hand over
 * to a shared helper that fills in the remaining constructor arguments. The constructor is where
 * the worker count and the journal interval are forced into range, so values from either factory
 * pass through the same bounds. Request headers are built in two layers: a base set for every URL,
 * then the login cookie for hosts that qualify.
 */
#include "TesselEngine/CrawlConfiguration.h"

#include <algorithm>

#include <unistd.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>

namespace tessel::engine {

using core::NormalizedURL;

const std::string CrawlConfiguration::defaultUserAgent = "Pelmora/0.1 (+https://pelmora.example/bot)";

// The tiers are stored in ascending order whatever order the caller used. Repeated tiers are kept:
// {10, 2, 10} becomes {2, 10, 10}.
FrontierPriority FrontierPriority::weighted(std::int64_t sitemapBonus, std::vector<std::uint32_t> inlinkTiers) {
    std::stable_sort(inlinkTiers.begin(), inlinkTiers.end());
    return {Weighted{sitemapBonus, std::move(inlinkTiers)}};
}

std::int64_t CrawlConfiguration::recommendedWorkerCount() {
    // sysconf returns -1 when it cannot tell; the next line then counts one processor, so the
    // result never drops to zero or below through a failed query.
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    const std::int64_t n = processors > 0 ? processors : 1;
    return std::min<std::int64_t>(2 * n, workerCeiling);
}

namespace {
// An absent request takes the recommended count; a given one is bounded, so 0 or a negative number
// becomes 1 and anything above workerCeiling becomes workerCeiling.
std::int64_t clampWorkers(std::optional<std::int64_t> requested) {
    return std::clamp<std::int64_t>(requested.value_or(CrawlConfiguration::recommendedWorkerCount()), 1,
                                    CrawlConfiguration::workerCeiling);
}

bool isAtOrBelow(std::string_view host, std::string_view base) {
    if (host == base) return true;
    // The dot test keeps the match on a label boundary. With base "example.com" (11 characters),
    // "shop.example.com" (16) has '.' at index 4 and matches, while "badexample.com" (14) has 'd'
    // at index 2 and does not. The size test comes first because it keeps that index from wrapping
    // below zero, and it demands at least one character before the dot.
    return host.size() > base.size() + 1 && host.ends_with(base) && host[host.size() - base.size() - 1] == '.';
}
}  // namespace

// Parameters carry the names of the members they fill and many are moved from, so code added to
// the body would see the emptied parameter unless it writes this->. A journalInterval below 1 is
// raised to 1.
CrawlConfiguration::CrawlConfiguration(
    std::vector<NormalizedURL> seeds, CrawlScope scope, CrawlMode mode, std::optional<std::int64_t> workerCount,
    Duration politenessDelay, std::string userAgent, std::map<std::string, std::string> additionalHeaders,
    std::int64_t maxBodyBytes, bool fetchesAssets, FrontierPriority priority, bool seedsFromSitemaps,
    std::vector<NormalizedURL> explicitSitemapURLs, net::RobotsPolicy::Configuration robotsPolicy,
    bool respectsRobotsInListMode, RenderingMode renderingMode, RenderingSparseThreshold renderingSparseThreshold,
    store::LinkGraph::Mode linkGraphMode, std::vector<URLRewriteRule> urlRewriteRules,
    std::vector<parse::CustomSearchQuery> customSearchQueries,
    std::vector<parse::CustomExtractionRule> customExtractionRules,
    std::vector<JavaScriptSnippet> customJavaScriptSnippets, std::optional<FormLogin> formLogin,
    bool validatesStructuredData, bool checksAccessibility, bool checksAccessibilityAxe, bool checksImageSizes,
    std::optional<std::string> spellCheckLanguage, std::int64_t spellCheckMaxCharacters,
    std::optional<std::string> screenshotDirectory, std::int64_t screenshotWidth, std::optional<std::string> warcPath,
    std::optional<std::string> journalDirectory, std::int64_t journalInterval)
    : seeds(std::move(seeds)),
      scope(std::move(scope)),
      mode(mode),
      politenessDelay(politenessDelay),
      userAgent(std::move(userAgent)),
      additionalHeaders(std::move(additionalHeaders)),
      maxBodyBytes(maxBodyBytes),
      fetchesAssets(fetchesAssets),
      priority(std::move(priority)),
      seedsFromSitemaps(seedsFromSitemaps),
      explicitSitemapURLs(std::move(explicitSitemapURLs)),
      robotsPolicy(std::move(robotsPolicy)),
      respectsRobotsInListMode(respectsRobotsInListMode),
      renderingMode(renderingMode),
      renderingSparseThreshold(renderingSparseThreshold),
      linkGraphMode(linkGraphMode),
      urlRewriteRules(std::move(urlRewriteRules)),
      customSearchQueries(std::move(customSearchQueries)),
      customExtractionRules(std::move(customExtractionRules)),
      customJavaScriptSnippets(std::move(customJavaScriptSnippets)),
      validatesStructuredData(validatesStructuredData),
      checksAccessibility(checksAccessibility),
      checksAccessibilityAxe(checksAccessibilityAxe),
      checksImageSizes(checksImageSizes),
      spellCheckLanguage(std::move(spellCheckLanguage)),
      spellCheckMaxCharacters(spellCheckMaxCharacters),
      screenshotDirectory(std::move(screenshotDirectory)),
      screenshotWidth(screenshotWidth),
      warcPath(std::move(warcPath)),
      journalDirectory(std::move(journalDirectory)),
      journalInterval(std::max<std::int64_t>(journalInterval, 1)),
      formLogin(std::move(formLogin)),
      workerCount_(clampWorkers(workerCount)) {}

namespace {
CrawlConfiguration withDefaults(std::vector<NormalizedURL> seeds, CrawlScope scope, CrawlMode mode,
                                std::optional<std::int64_t> workerCount, CrawlConfiguration::Duration delay,
                                bool respectsRobotsInListMode) {
    // Arguments match the constructor by position alone, and neighbours often share a type, so a
    // swapped pair would still compile. The late numbers are spellCheckMaxCharacters 20'000,
    // screenshotWidth 1'280 and journalInterval 25'000.
    return CrawlConfiguration(std::move(seeds), std::move(scope), mode, workerCount, delay,
                              CrawlConfiguration::defaultUserAgent, {}, CrawlConfiguration::defaultMaxBodyBytes,
                              false, FrontierPriority::breadthFirst(), false, {},
                              net::RobotsPolicy::Configuration::polite(), respectsRobotsInListMode, RenderingMode::off,
                              RenderingSparseThreshold::standard(), store::LinkGraph::Mode::counted, {}, {}, {}, {},
                              std::nullopt, false, false, false, false, std::nullopt, 20'000, std::nullopt, 1'280,
                              std::nullopt, std::nullopt, 25'000);
}
}  // namespace

CrawlConfiguration CrawlConfiguration::site(std::string_view start, bool includeSubdomains, std::int64_t maxURLs,
                                            std::uint8_t maxDepth, Duration politenessDelay,
                                            std::optional<std::int64_t> workerCount) {
    auto url = core::URLNormalizer::normalize(start, core::NormalizationPolicy::crawl());
    // Must be built before url is moved into the seeds below.
    CrawlScope::AuthoritySet authorities{CrawlScope::Authority(url)};
    CrawlScope scope(std::move(authorities), includeSubdomains, {}, {}, {}, maxDepth, maxURLs, CrawlLimits::none());
    return withDefaults({std::move(url)}, std::move(scope), CrawlMode::spider, workerCount, politenessDelay, false);
}

CrawlConfiguration CrawlConfiguration::list(std::vector<NormalizedURL> urls, std::optional<std::int64_t> maxURLs,
                                            std::optional<std::int64_t> workerCount, Duration politenessDelay,
                                            bool respectsRobotsInListMode) {
    // Without a given maximum the limit is four times the list size, counted as at least 250: 10
    // URLs give 1'000, 1'000 URLs give 4'000. A given maximum is used as it is, even below the
    // list size. The size has to be read before urls is moved.
    const std::int64_t limit =
        maxURLs.value_or(4 * std::max<std::int64_t>(static_cast<std::int64_t>(urls.size()), 250));
    return withDefaults(std::move(urls), CrawlScope::unrestricted(0, limit, CrawlLimits::none()), CrawlMode::list,
                        workerCount, politenessDelay, respectsRobotsInListMode);
}

net::HTTPRequestHeaders CrawlConfiguration::requestHeaders() const {
    net::HTTPRequestHeaders headers(additionalHeaders.begin(), additionalHeaders.end());
    // Assignment, so userAgent wins over a "User-Agent" entry in additionalHeaders; the encoding
    // below is only filled in when additionalHeaders has none.
    headers["User-Agent"] = userAgent;
    headers.try_emplace("Accept-Encoding", "gzip, deflate");
    return headers;
}

bool CrawlConfiguration::loginCookieApplies(const NormalizedURL& url) const {
    if (!formLogin) return false;
    // The form's action host may lie outside the crawl scope, so it and its subdomains qualify on
    // their own. Its parent domain does not qualify through this second test.
    return scope.coversHost(url) || isAtOrBelow(url.registrableHost(), formLogin->actionURL.registrableHost());
}

net::HTTPRequestHeaders CrawlConfiguration::requestHeaders(const NormalizedURL& url,
                                                           const std::optional<std::string>& loginCookie) const {
    auto headers = requestHeaders();
    // Replaces a "Cookie" entry from additionalHeaders rather than joining the two; when the login
    // cookie is absent or does not apply, that entry stays.
    if (loginCookie && loginCookieApplies(url)) headers["Cookie"] = *loginCookie;
    return headers;
}

}  // namespace tessel::engine
