// Which URLs belong to a spider crawl, and the crawl's quantitative limits. The scope only
// answers questions; the frontier and the page worker count and refuse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <TesselCore/NormalizedURL.h>

#include "TesselEngine/UserPattern.h"

namespace tessel::engine {

struct CrawlLimits {
    struct PathLimit {
        std::string pathPrefix;
        std::int64_t maxURLs = 0;

        friend bool operator==(const PathLimit&, const PathLimit&) = default;
    };

    std::optional<std::int64_t> maxFolderDepth;        // non-empty path segments
    std::optional<std::int64_t> maxQueryParameters;    // non-empty query parameters
    std::optional<std::int64_t> maxURLsPerClickDepth;  // admitted URLs at one depth
    std::optional<std::int64_t> maxURLsPerSubdomain;   // admitted URLs per registrable host
    std::optional<std::int64_t> maxLinksPerPage;       // followable links handed on per page
    std::optional<std::int64_t> maxPageSizeBytes;      // body length of one response
    std::vector<PathLimit> pathLimits;                 // first matching prefix decides

    static CrawlLimits none() { return {}; }

    friend bool operator==(const CrawlLimits&, const CrawlLimits&) = default;
};

// Non-empty pieces of the query split at "&" (0 without a query).
std::int64_t queryParameterCount(const core::NormalizedURL& url) noexcept;
// Non-empty pieces of the path split at "/".
std::int64_t pathSegmentCount(const core::NormalizedURL& url) noexcept;

class CrawlScope {
public:
    struct Authority {
        std::string host;               // lower case, without one leading "www."
        std::optional<std::int64_t> port;  // absent: the scheme's default port

        Authority(std::string_view host, std::optional<std::int64_t> port);
        explicit Authority(const core::NormalizedURL& url);

        friend bool operator==(const Authority&, const Authority&) = default;
    };
    struct AuthorityHash {
        std::size_t operator()(const Authority& a) const noexcept;
    };
    using AuthoritySet = std::unordered_set<Authority, AuthorityHash>;

    // Throws RegexError for the first include, then exclude pattern that does not compile.
    CrawlScope(AuthoritySet authorities, bool includeSubdomains, std::vector<std::string> pathPrefixes,
               std::vector<std::string> includePatterns, std::vector<std::string> excludePatterns,
               std::uint8_t maxDepth, std::int64_t maxURLs, CrawlLimits limits);

    // Authorities from the seeds; throws RegexError as the constructor.
    static CrawlScope seeds(const std::vector<core::NormalizedURL>& seeds, bool includeSubdomains,
                            std::vector<std::string> pathPrefixes, std::vector<std::string> includePatterns,
                            std::vector<std::string> excludePatterns, std::uint8_t maxDepth, std::int64_t maxURLs,
                            CrawlLimits limits);

    // No authorities (contains nothing): the scope of a list crawl.
    static CrawlScope unrestricted(std::uint8_t maxDepth, std::int64_t maxURLs, CrawlLimits limits);

    AuthoritySet authorities;
    bool includeSubdomains = false;
    std::vector<std::string> pathPrefixes;
    std::uint8_t maxDepth = 0;
    std::int64_t maxURLs = 0;
    CrawlLimits limits;

    const std::vector<std::string>& includePatterns() const noexcept { return includePatterns_; }
    const std::vector<std::string>& excludePatterns() const noexcept { return excludePatterns_; }

    // The scope test. A pattern that hits its time limit cannot decide: the URL is outside.
    bool contains(const core::NormalizedURL& url) const;

    // True for a link target on another site: its host and port are none of the crawl's
    // authorities (a page of the crawled site outside the path prefixes or include patterns
    // is no such link), and no exclude pattern matches it (one that times out keeps it out).
    // Never true with no authorities (a list crawl).
    bool checksOutsideLink(const core::NormalizedURL& url) const;

    // True when the URL's registrable host is an authority's host, or below one with
    // includeSubdomains; ports are not compared. For credentials that belong to the crawl's
    // own hosts.
    bool coversHost(const core::NormalizedURL& url) const;
    // True when the URL's host and port are one of `authorities` (or, with includeSubdomains,
    // its host lies below one with the same port).
    static bool authorityMatches(const AuthoritySet& authorities, bool includeSubdomains, const core::NormalizedURL& url);

    // "sub=<bool>", authorities "host:port" ("-" without port), prefixes, include and exclude
    // patterns, each group sorted, joined with ",".
    std::string fingerprint() const;

    // Patterns that hit their time limit since the last call, each reported once per scope
    // (copies share the report).
    std::vector<std::string> takeTimedOutPatterns() const;

private:
    std::vector<std::string> includePatterns_;
    std::vector<std::string> excludePatterns_;
    std::vector<std::shared_ptr<const UserPattern>> includeExpressions_;
    std::vector<std::shared_ptr<const UserPattern>> excludeExpressions_;
};

}  // namespace tessel::engine
