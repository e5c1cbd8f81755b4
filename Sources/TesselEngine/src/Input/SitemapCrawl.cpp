#include "TesselEngine/SitemapCrawl.h"

#include <future>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <TesselCore/URLNormalizer.h>

namespace tessel::engine {

using core::NormalizationPolicy;
using core::NormalizedURL;
using core::URLNormalizer;
using net::HTTPTransportError;

namespace {

using Clock = std::chrono::steady_clock;

// Fetches started ahead of their turn, each on a thread of its own, keyed by URL key. At most
// width - 1 run beside the document being read; a started fetch is taken once. Destruction
// waits for those never taken (each ends on the transport's own time-out).
class Prefetcher {
public:
    explicit Prefetcher(std::size_t width) : width_(width) {}

    bool hasRoom() const { return started_.size() + 1 < width_; }
    std::size_t outstanding() const { return started_.size(); }
    bool started(std::uint64_t key) const { return started_.contains(key); }

    void start(std::uint64_t key, std::function<net::Bytes()> fetch) {
        if (!hasRoom() || started_.contains(key)) return;
        try {
            started_.emplace(key, std::async(std::launch::async, std::move(fetch)));
        } catch (const std::exception&) {
            // No thread to spare: the document is fetched in its turn instead.
        }
    }

    // The body of a fetch started under `key` (rethrowing its failure), or nothing when none was.
    std::optional<net::Bytes> take(std::uint64_t key) {
        auto found = started_.find(key);
        if (found == started_.end()) return std::nullopt;
        std::future<net::Bytes> pending = std::move(found->second);
        started_.erase(found);
        return pending.get();
    }

private:
    std::size_t width_;
    std::unordered_map<std::uint64_t, std::future<net::Bytes>> started_;
};

}  // namespace

std::string SitemapCrawl::timeLimitReason(std::chrono::seconds limit) {
    return "nicht abgerufen: Zeitlimit der Sitemap-Suche (" + std::to_string(limit.count()) + " s) überschritten";
}

net::Bytes SitemapCrawl::fetch(const NormalizedURL& url, net::HTTPTransport& transport,
                               const net::HTTPRequestHeaders& headers) {
    net::HTTPRequest request{url, net::HTTPMethod::get, headers, std::nullopt, maxBodyBytes};
    net::HTTPResponse response = transport.fetch(request);
    // Redirects are not followed by the transport, so a moved sitemap is a failure like a 404.
    if (response.status != 200) {
        throw HTTPTransportError::other("Status " + std::to_string(response.status) + " für " + url.absoluteString());
    }
    return std::move(response.body);
}

SitemapCrawl::Result SitemapCrawl::resolve(const std::vector<NormalizedURL>& addresses, net::HTTPTransport& transport,
                                           const net::HTTPRequestHeaders& headers, const NormalizationPolicy& policy,
                                           std::int64_t maxIndexDepth, const SitemapBounds& bounds, const Pace& pace) {
    Result result;
    std::unordered_set<std::uint64_t> fetched;
    auto pastDeadline = [&] { return pace.deadline && Clock::now() >= *pace.deadline; };
    // A fetch ahead of its turn takes a document of the budget only when it is read; it starts
    // only while the budget still covers it and the ones already running.
    auto budgetCovers = [&](std::size_t running) {
        return !bounds.budget || bounds.budget->documentsLeft > static_cast<std::int64_t>(running);
    };
    // Declared after everything its threads read, so that it waits for them first.
    Prefetcher ahead(std::max<std::size_t>(pace.width, 1));
    // Near the entry bound documents are fetched one at a time, so none is fetched that the
    // crawl could never admit.
    constexpr std::int64_t minimumRoomAhead = 1'000;
    auto startAhead = [&](const NormalizedURL& url) {
        if (!ahead.hasRoom() || pastDeadline() || bounds.stop.stop_requested() || !budgetCovers(ahead.outstanding())) return;
        if (bounds.maxEntries && *bounds.maxEntries - static_cast<std::int64_t>(result.entries.size()) < minimumRoomAhead) return;
        ahead.start(url.key(), [url, &transport, &headers] { return fetch(url, transport, headers); });
    };
    auto fetchNow = [&](const NormalizedURL& url) {
        if (std::optional<net::Bytes> body = ahead.take(url.key())) return std::move(*body);
        return fetch(url, transport, headers);
    };

    for (std::size_t index = 0; index < addresses.size(); ++index) {
        const NormalizedURL& address = addresses[index];
        if (bounds.stop.stop_requested()) break;
        if (bounds.maxEntries && static_cast<std::int64_t>(result.entries.size()) >= *bounds.maxEntries) break;
        if (!fetched.insert(address.key()).second) continue;

        const std::string absolute = address.absoluteString();
        // Past the time limit only a document already started ahead is still read.
        if (pastDeadline() && !ahead.started(address.key())) {
            result.invalid.push_back({0, absolute, timeLimitReason(pace.timeLimit)});
            continue;
        }
        if (bounds.budget) {
            if (bounds.budget->documentsLeft <= 0) {
                result.invalid.push_back({0, absolute, "nicht abgerufen: mehr als " +
                                                           std::to_string(bounds.budget->documentLimit) +
                                                           " Sitemap-Dokumente in diesem Crawl"});
                continue;
            }
            --bounds.budget->documentsLeft;
        }
        for (std::size_t next = index + 1; next < addresses.size() && ahead.hasRoom(); ++next) {
            if (!fetched.contains(addresses[next].key())) startAhead(addresses[next]);
        }
        net::Bytes body;
        try {
            body = fetchNow(address);
        } catch (const std::exception& error) {
            result.invalid.push_back({0, absolute, "Abruf fehlgeschlagen: " + InputSource::failureText(error)});
            continue;
        } catch (...) {
            result.invalid.push_back({0, absolute, "Abruf fehlgeschlagen: unknown"});
            continue;
        }

        // Every reference, also inside nested indexes, resolves against this top-level address.
        auto allowed = [&](const std::string& reference) -> std::optional<NormalizedURL> {
            auto url = URLNormalizer::tryResolve(reference, address, policy);
            if (!url || (bounds.allowsReference && !bounds.allowsReference(*url))) return std::nullopt;
            return url;
        };
        auto fetchReference = [&](const std::string& reference) -> std::vector<std::uint8_t> {
            auto url = URLNormalizer::tryResolve(reference, address, policy);
            if (!url) throw HTTPTransportError::other("ungültige Sitemap-Referenz: " + reference);
            if (bounds.allowsReference && !bounds.allowsReference(*url)) {
                throw SitemapReferenceRefused("nicht abgerufen: Sitemap auf einem fremden Host");
            }
            if (pastDeadline() && !ahead.started(url->key())) {
                throw SitemapReferenceRefused(timeLimitReason(pace.timeLimit));
            }
            return fetchNow(*url);
        };
        SitemapBounds remaining{bounds.stop, std::nullopt, bounds.budget, bounds.allowsReference};
        if (bounds.maxEntries) remaining.maxEntries = *bounds.maxEntries - static_cast<std::int64_t>(result.entries.size());
        if (pace.width > 1) {
            // The first reference is the one fetched next, in its turn.
            remaining.lookahead = [&](const std::vector<std::string>& upcoming) {
                for (std::size_t i = 1; i < upcoming.size() && ahead.hasRoom(); ++i) {
                    if (auto url = allowed(upcoming[i])) startAhead(*url);
                }
            };
        }
        InputSource::ParseResult resolved =
            InputSource::resolveSitemap(body, policy, maxIndexDepth, fetchReference, remaining);
        body.clear();
        body.shrink_to_fit();
        std::move(resolved.entries.begin(), resolved.entries.end(), std::back_inserter(result.entries));
        std::move(resolved.invalid.begin(), resolved.invalid.end(), std::back_inserter(result.invalid));
    }
    return result;
}

}  // namespace tessel::engine
