// The search analytics of one Search Console property for a date range: clicks, impressions,
// click-through rate and average position per page URL, fetched page by page and returned in
// the order the service sent them. Requests are signed with the OAuth token the sign-in flow
// stored; the client never refreshes it.
//
// Threads: one fetch at a time per client (calls block in the limiter and the transport; run
// them on a worker). The limiter is shared with the other clients of a workspace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/CredentialStore.h"
#include "TesselIntegrations/RateLimiter.h"
#include "TesselIntegrations/ServiceHosts.h"

namespace tessel::integrations {

struct SearchConsoleRow {
    std::string url;  // the page URL as the service reports it
    double clicks = 0;
    double impressions = 0;
    double ctr = 0;
    double position = 0;

    friend bool operator==(const SearchConsoleRow&, const SearchConsoleRow&) = default;
};

class SearchConsoleClient {
public:
    struct Configuration {
        // The property in the service's own form: a URL prefix ("https://example.test/") or a
        // domain property ("sc-domain:example.test").
        std::string siteURL;
        // Rows asked for per request and the step of startRow; at least 1.
        std::int64_t pageSize = 0;
    };

    SearchConsoleClient(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<CredentialStore> credentials,
                        std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration);
    // The first form reaches the public searchConsole host of ServiceHosts on the system clock.
    SearchConsoleClient(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<CredentialStore> credentials,
                        std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration,
                        ClientEnvironment environment);

    const Configuration& configuration() const noexcept { return config_; }

    // Every row of the date range (both texts sent as they are). Pages are asked for at
    // startRow 0, pageSize, 2 x pageSize, … until the service returns fewer rows than
    // pageSize. Any failure discards the pages fetched so far. Throws a credential store's own
    // error unchanged, OperationCancelled, and IntegrationError otherwise: unauthorized for a
    // missing or expired token, malformedResponse("searchAnalytics.query: <reason>") for an
    // answer that cannot be read, and malformedResponse("Anfrage liess sich nicht kodieren:
    // <reason>") for a request that cannot be built, a pageSize below 1 included.
    std::vector<SearchConsoleRow> fetchAll(const std::string& startDate, const std::string& endDate);

    // The address of the query: the base address with the path
    // "/webmasters/v3/sites/<percent-encoded siteURL>/searchAnalytics/query".
    core::NormalizedURL requestURL() const;

private:
    struct Page {
        std::vector<SearchConsoleRow> rows;
        std::size_t received = 0;  // rows the service sent, keyless ones included
    };
    Page fetchPage(const std::string& startDate, const std::string& endDate, std::int64_t startRow);

    std::shared_ptr<net::HTTPTransport> transport_;
    std::shared_ptr<CredentialStore> credentials_;
    std::shared_ptr<RateLimiter> rateLimiter_;
    Configuration config_;
    ClientEnvironment environment_;
};

}  // namespace tessel::integrations
