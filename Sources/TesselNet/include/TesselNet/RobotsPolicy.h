// The crawl's robots.txt rules per origin: fetches each origin's robots.txt once through the
// crawl's HTTP transport, keeps the outcome for a fixed time, and answers whether a path may be
// fetched, which crawl delay the site asks for and which sitemaps it announces. A caller may
// replace an origin's file by a given text (the robots tester, list mode).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/Clock.h>
#include <TesselNet/HTTP.h>
#include <TesselNet/RobotsTxt.h>

namespace tessel::net {

struct RobotsDecision {
    enum class Source : std::uint8_t {
        disabled = 0,                 // the policy is switched off
        override = 1,                 // a text given by setOverride
        fetched = 2,                  // a robots.txt fetched with a 2xx answer
        fetchFailed4xx = 3,           // a 4xx answer: everything allowed
        fetchFailed5xxOrTimeout = 4,  // any other answer or failure: everything disallowed
    };

    bool isAllowed = true;
    Source source = Source::disabled;
    // The deciding rule ("Allow: <pattern>" / "Disallow: <pattern>"), absent when none decided.
    std::optional<std::string> matchedDirective;

    friend bool operator==(const RobotsDecision&, const RobotsDecision&) = default;
};

class RobotsPolicy {
public:
    struct Configuration {
        bool enabled = true;
        std::string productToken;    // the name looked up among the robots.txt groups
        std::string fetchUserAgent;  // User-Agent header of the robots.txt requests
        Duration cacheTTL = std::chrono::hours(1);
        std::int64_t maxRedirects = 5;
        std::int64_t maxBodyBytes = 512'000;  // parsed at most; the rest of a longer file is ignored

        // Enabled, "Pelmora", the transport's default user agent, one hour, 5 redirects,
        // 512,000 bytes.
        static const Configuration& polite();

        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    // The largest crawl delay handed out. A robots.txt may ask for any non-negative number of
    // seconds, infinity included; a delay whose milliseconds do not fit std::chrono::nanoseconds
    // (about 292 years and more) is clamped to this value, so callers can convert it to any
    // standard duration without overflow. It still means "practically never again".
    static constexpr std::chrono::milliseconds maxCrawlDelay =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max());

    // Told about a robots.txt longer than maxBodyBytes, of which only the beginning (the
    // complete lines of the first maxBodyBytes) was parsed: the file's address and the bytes
    // parsed. Called on the querying thread, without the policy's lock held.
    using TruncationHandler = std::function<void(const core::NormalizedURL& robotsURL, std::int64_t parsedBytes)>;

    RobotsPolicy(std::shared_ptr<HTTPTransport> transport, Configuration configuration,
                 std::shared_ptr<const Clock> clock = SteadyClock::shared());
    RobotsPolicy(const RobotsPolicy&) = delete;
    RobotsPolicy& operator=(const RobotsPolicy&) = delete;

    Configuration configuration() const;
    void setTruncationHandler(TruncationHandler handler);
    // Switches the policy on or off; cache and overrides stay.
    void setEnabled(bool enabled);
    // Parses the text and makes it the robots.txt of the URL's origin until cleared (no expiry).
    void setOverride(std::string_view robotsText, const core::NormalizedURL& anyURLOfOrigin);
    void clearOverride(const core::NormalizedURL& anyURLOfOrigin);

    // Whether the crawler may fetch `path` (the URL's path, then "?" and the query when it has
    // one). When switched off: allowed with source `disabled`, nothing fetched. Never fails.
    // A stop request before or during the robots.txt fetch disallows without caching.
    RobotsDecision isAllowed(std::string_view path, const core::NormalizedURL& url, std::stop_token stop = {});

    // The crawl delay the origin's robots.txt asks of the product token, in milliseconds rounded
    // half away from zero (0.0004 s gives a present 0 ms); absent when switched off, when the
    // file names none, or when no file could be parsed. See maxCrawlDelay for huge values.
    std::optional<std::chrono::milliseconds> crawlDelay(const core::NormalizedURL& url, std::stop_token stop = {});

    // The sitemaps the origin's robots.txt announces. Works also while switched off.
    std::vector<core::NormalizedURL> sitemaps(const core::NormalizedURL& url, std::stop_token stop = {});

    // "host:port", or "host:-" without a port. The scheme is not part of it, so the plain and the
    // secure address of one host and port share one entry.
    static std::string originKey(const core::NormalizedURL& url);

    // Seconds to whole milliseconds, halves away from zero, clamped to maxCrawlDelay.
    static std::chrono::milliseconds delayFromSeconds(double seconds);

private:
    enum class OutcomeKind : std::uint8_t { parsed, allowAll, disallowAll };
    struct Outcome {
        OutcomeKind kind = OutcomeKind::disallowAll;
        std::shared_ptr<const RobotsTxt> robots;  // set for `parsed`
    };
    struct Resolved {
        Outcome outcome;
        RobotsDecision::Source source;
    };
    struct Fetched {
        Outcome outcome;
        bool cacheable;
    };
    struct CacheEntry {
        Outcome outcome;
        Instant expiresAt;
    };

    Resolved resolve(const core::NormalizedURL& url, std::stop_token stop);
    Fetched fetch(const core::NormalizedURL& url, const Configuration& config, const TruncationHandler& truncation,
                  std::stop_token stop) const;
    static RobotsDecision::Source sourceOf(OutcomeKind kind);

    const std::shared_ptr<HTTPTransport> transport_;
    const std::shared_ptr<const Clock> clock_;

    mutable std::mutex mutex_;
    Configuration config_;
    TruncationHandler truncationHandler_;
    std::map<std::string, CacheEntry, std::less<>> cache_;  // never shrinks
    std::map<std::string, std::shared_ptr<const RobotsTxt>, std::less<>> overrides_;
};

}  // namespace tessel::net
