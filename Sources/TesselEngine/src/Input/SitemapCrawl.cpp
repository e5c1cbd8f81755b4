#include "TesselEngine/SitemapCrawl.h"

#include <string>
#include <unordered_set>

#include <TesselCore/URLNormalizer.h>

namespace tessel::engine {

using core::NormalizationPolicy;
using core::NormalizedURL;
using core::URLNormalizer;
using net::HTTPTransportError;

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
                                           std::int64_t maxIndexDepth, const SitemapBounds& bounds) {
    Result result;
    std::unordered_set<std::uint64_t> fetched;
    for (const NormalizedURL& address : addresses) {
        if (bounds.stop.stop_requested()) break;
        if (bounds.maxEntries && static_cast<std::int64_t>(result.entries.size()) >= *bounds.maxEntries) break;
        if (!fetched.insert(address.key()).second) continue;

        const std::string absolute = address.absoluteString();
        if (bounds.budget) {
            if (bounds.budget->documentsLeft <= 0) {
                result.invalid.push_back({0, absolute, "nicht abgerufen: mehr als " +
                                                           std::to_string(bounds.budget->documentLimit) +
                                                           " Sitemap-Dokumente in diesem Crawl"});
                continue;
            }
            --bounds.budget->documentsLeft;
        }
        net::Bytes body;
        try {
            body = fetch(address, transport, headers);
        } catch (const std::exception& error) {
            result.invalid.push_back({0, absolute, "Abruf fehlgeschlagen: " + InputSource::failureText(error)});
            continue;
        } catch (...) {
            result.invalid.push_back({0, absolute, "Abruf fehlgeschlagen: unknown"});
            continue;
        }

        // Every reference, also inside nested indexes, resolves against this top-level address.
        auto fetchReference = [&](const std::string& reference) -> std::vector<std::uint8_t> {
            auto url = URLNormalizer::tryResolve(reference, address, policy);
            if (!url) throw HTTPTransportError::other("ungültige Sitemap-Referenz: " + reference);
            if (bounds.allowsReference && !bounds.allowsReference(*url)) {
                throw SitemapReferenceRefused("nicht abgerufen: Sitemap auf einem fremden Host");
            }
            return fetch(*url, transport, headers);
        };
        SitemapBounds remaining{bounds.stop, std::nullopt, bounds.budget, bounds.allowsReference};
        if (bounds.maxEntries) remaining.maxEntries = *bounds.maxEntries - static_cast<std::int64_t>(result.entries.size());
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
