#include <TesselNet/RobotsPolicy.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/Text.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselNet/URLSessionTransport.h>

#include <cmath>
#include <exception>
#include <span>
#include <string_view>

namespace tessel::net {

const RobotsPolicy::Configuration& RobotsPolicy::Configuration::polite() {
    static const Configuration preset{
        true, "Pelmora", URLSessionTransport::defaultUserAgent, std::chrono::hours(1), 5, 512'000,
    };
    return preset;
}

RobotsPolicy::RobotsPolicy(std::shared_ptr<HTTPTransport> transport, Configuration configuration,
                           std::shared_ptr<const Clock> clock)
    : transport_(std::move(transport)),
      clock_(clock ? std::move(clock) : SteadyClock::shared()),
      config_(std::move(configuration)) {}

RobotsPolicy::Configuration RobotsPolicy::configuration() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void RobotsPolicy::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    config_.enabled = enabled;
}

void RobotsPolicy::setTruncationHandler(TruncationHandler handler) {
    std::lock_guard lock(mutex_);
    truncationHandler_ = std::move(handler);
}

void RobotsPolicy::setOverride(std::string_view robotsText, const core::NormalizedURL& anyURLOfOrigin) {
    // Parsed before taking the lock: the parse may be long.
    auto robots = std::make_shared<const RobotsTxt>(RobotsTxt::parse(robotsText));
    std::string key = originKey(anyURLOfOrigin);
    std::lock_guard lock(mutex_);
    overrides_.insert_or_assign(std::move(key), std::move(robots));
}

void RobotsPolicy::clearOverride(const core::NormalizedURL& anyURLOfOrigin) {
    const std::string key = originKey(anyURLOfOrigin);
    std::lock_guard lock(mutex_);
    if (const auto it = overrides_.find(key); it != overrides_.end()) overrides_.erase(it);
}

std::string RobotsPolicy::originKey(const core::NormalizedURL& url) {
    std::string key = url.host;
    key += ':';
    if (url.port) {
        key += std::to_string(*url.port);
    } else {
        key += '-';
    }
    return key;
}

std::chrono::milliseconds RobotsPolicy::delayFromSeconds(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return std::chrono::milliseconds(0);
    const double ms = std::round(seconds * 1000.0);  // halves away from zero
    // Compared in double before converting, so an infinite or huge value never reaches the
    // integer conversion.
    if (!(ms < static_cast<double>(maxCrawlDelay.count()))) return maxCrawlDelay;
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

RobotsDecision::Source RobotsPolicy::sourceOf(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::parsed: return RobotsDecision::Source::fetched;
        case OutcomeKind::allowAll: return RobotsDecision::Source::fetchFailed4xx;
        case OutcomeKind::disallowAll: break;
    }
    return RobotsDecision::Source::fetchFailed5xxOrTimeout;
}

RobotsPolicy::Resolved RobotsPolicy::resolve(const core::NormalizedURL& url, std::stop_token stop) {
    const std::string key = originKey(url);
    Configuration config;
    TruncationHandler truncation;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = overrides_.find(key); it != overrides_.end()) {
            return {Outcome{OutcomeKind::parsed, it->second}, RobotsDecision::Source::override};
        }
        if (const auto it = cache_.find(key); it != cache_.end() && clock_->now() < it->second.expiresAt) {
            return {it->second.outcome, sourceOf(it->second.outcome.kind)};
        }
        config = config_;
        truncation = truncationHandler_;
    }

    // The fetch runs without the lock, so other origins (and other queries) go on meanwhile.
    // Two first queries of one origin that overlap both fetch; the later store wins.
    Fetched fetched = fetch(url, config, truncation, stop);
    if (fetched.cacheable) {
        std::lock_guard lock(mutex_);
        cache_.insert_or_assign(key, CacheEntry{fetched.outcome, saturatingAdd(clock_->now(), config.cacheTTL)});
    }
    return {fetched.outcome, sourceOf(fetched.outcome.kind)};
}

RobotsPolicy::Fetched RobotsPolicy::fetch(const core::NormalizedURL& url, const Configuration& config,
                                          const TruncationHandler& truncation, std::stop_token stop) const {
    const Fetched cancelled{Outcome{OutcomeKind::disallowAll, nullptr}, false};
    const Fetched disallow{Outcome{OutcomeKind::disallowAll, nullptr}, true};

    core::NormalizedURL target{url.scheme, url.host, url.port, "/robots.txt", std::nullopt};
    std::int64_t redirects = 0;
    for (;;) {
        if (stop.stop_requested()) return cancelled;
        if (!transport_) return disallow;
        // RFC 9309 2.5: a crawler parses at least the first 500 KiB; what lies beyond the cap is
        // ignored rather than making the whole file (and with it the site) unusable.
        HTTPRequest request{target, HTTPMethod::get, {{"User-Agent", config.fetchUserAgent}}, std::nullopt,
                            config.maxBodyBytes, true};
        HTTPResponse response;
        try {
            response = transport_->fetch(request);
        } catch (const HTTPTransportError& error) {
            if (error.kind() == HTTPTransportError::Kind::cancelled || stop.stop_requested()) return cancelled;
            // A host the crawl may not reach: its pages' own requests are refused the same way
            // and keep their rows with the reason, which a refusal by robots rules would hide.
            if (error.kind() == HTTPTransportError::Kind::refusedAddress)
                return Fetched{Outcome{OutcomeKind::allowAll, nullptr}, false};
            return disallow;  // time-out, connection failure, tooManyBytes, other
        } catch (const std::exception&) {
            if (stop.stop_requested()) return cancelled;
            return disallow;
        }
        // An answer that arrives after the caller gave up is not kept: the caller is gone, and
        // the next query fetches afresh.
        if (stop.stop_requested()) return cancelled;

        const int status = response.status;
        if (status >= 300 && status <= 399) {
            if (!response.location || redirects + 1 > config.maxRedirects) return disallow;
            auto next = core::URLNormalizer::tryResolve(*response.location, target, core::NormalizationPolicy::crawl());
            if (!next) return disallow;
            // A redirect may lead to any host; the outcome still belongs to the first origin.
            target = std::move(*next);
            ++redirects;
            continue;
        }
        if (status >= 200 && status <= 299) {
            std::span<const std::uint8_t> kept(response.body);
            if (response.truncated) {
                // The cut line could be a rule cut short ("Disallow: /a" of "/admin"): it goes too.
                std::size_t end = kept.size();
                while (end > 0 && kept[end - 1] != '\n' && kept[end - 1] != '\r') --end;
                kept = kept.first(end);
                if (truncation) truncation(target, static_cast<std::int64_t>(kept.size()));
            }
            const std::string text = core::text::decodeUTF8Lossy(kept);
            return Fetched{Outcome{OutcomeKind::parsed, std::make_shared<const RobotsTxt>(RobotsTxt::parse(text))},
                           true};
        }
        if (status >= 400 && status <= 499) return Fetched{Outcome{OutcomeKind::allowAll, nullptr}, true};
        return disallow;
    }
}

RobotsDecision RobotsPolicy::isAllowed(std::string_view path, const core::NormalizedURL& url, std::stop_token stop) {
    std::string productToken;
    {
        std::lock_guard lock(mutex_);
        if (!config_.enabled) return RobotsDecision{true, RobotsDecision::Source::disabled, std::nullopt};
        productToken = config_.productToken;
    }
    const Resolved resolved = resolve(url, stop);
    switch (resolved.outcome.kind) {
        case OutcomeKind::allowAll: return RobotsDecision{true, resolved.source, std::nullopt};
        case OutcomeKind::disallowAll: return RobotsDecision{false, resolved.source, std::nullopt};
        case OutcomeKind::parsed: break;
    }
    RobotsTxt::MatchResult match = resolved.outcome.robots->evaluate(path, productToken);
    return RobotsDecision{match.isAllowed, resolved.source, std::move(match.matchedDirective)};
}

std::optional<std::chrono::milliseconds> RobotsPolicy::crawlDelay(const core::NormalizedURL& url,
                                                                  std::stop_token stop) {
    std::string productToken;
    {
        std::lock_guard lock(mutex_);
        if (!config_.enabled) return std::nullopt;
        productToken = config_.productToken;
    }
    const Resolved resolved = resolve(url, stop);
    if (resolved.outcome.kind != OutcomeKind::parsed) return std::nullopt;
    const auto seconds = resolved.outcome.robots->crawlDelaySeconds(productToken);
    if (!seconds) return std::nullopt;
    return delayFromSeconds(*seconds);
}

std::vector<core::NormalizedURL> RobotsPolicy::sitemaps(const core::NormalizedURL& url, std::stop_token stop) {
    // Sitemap discovery works also while robots rules are off.
    const Resolved resolved = resolve(url, stop);
    if (resolved.outcome.kind != OutcomeKind::parsed) return {};
    return resolved.outcome.robots->sitemaps;
}

}  // namespace tessel::net
