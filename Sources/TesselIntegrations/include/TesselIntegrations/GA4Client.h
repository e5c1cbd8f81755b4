// Engagement per page path from a Google Analytics 4 property for a date range: sessions,
// active users, bounce rate and average session duration, read from the Analytics Data API's
// report call page by page until the row count the service reports is reached. Requests are
// signed with the OAuth token the sign-in flow stored; the client never refreshes it.
//
// Threads: one fetch at a time per client (calls block in the limiter and the transport; run
// them on a worker). The limiter is shared with the other clients of a workspace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/CredentialStore.h"
#include "TesselIntegrations/RateLimiter.h"
#include "TesselIntegrations/ServiceHosts.h"

namespace tessel::integrations {

struct GA4Row {
    std::string pagePath;  // the value of the page-path dimension
    // As the service's decimal texts say, no unit conversion.
    double sessions = 0;
    double activeUsers = 0;
    double bounceRate = 0;
    double averageSessionDuration = 0;

    friend bool operator==(const GA4Row&, const GA4Row&) = default;
};

class GA4Client {
public:
    struct Configuration {
        std::string propertyID;     // the numeric property ID as text
        std::int64_t pageSize = 0;  // rows asked for per request ("limit")
    };

    GA4Client(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<CredentialStore> credentials,
              std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration);
    // The first form reaches the public analyticsData host of ServiceHosts on the system clock.
    GA4Client(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<CredentialStore> credentials,
              std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration, ClientEnvironment environment);

    const Configuration& configuration() const noexcept { return config_; }

    // Every row of the date range (both texts sent as they are). The offset advances by the
    // rows received; the fetch ends on a page without rows, or once the offset reaches the
    // page's "rowCount" (an answer without one ends it after that page). Any failure discards
    // the pages fetched so far. Throws a credential store's own error unchanged,
    // OperationCancelled, and IntegrationError otherwise: unauthorized for a missing or
    // expired token, malformedResponse("runReport: …") for an answer that cannot be read or
    // a row of the wrong shape, and malformedResponse("Anfrage liess sich nicht kodieren: …")
    // for a request that cannot be built.
    std::vector<GA4Row> fetchEngagement(const std::string& startDate, const std::string& endDate);

    // The address of the report: the base address with the path
    // "/v1beta/properties/<percent-encoded property ID>:runReport".
    core::NormalizedURL requestURL() const;

    // A metric text as a number: a decimal floating-point text, whole ("12"), with a fraction
    // ("0.4375") or an exponent ("1.5e2"), read without the locale. None for an empty text,
    // trailing characters, or a value that is not finite.
    static std::optional<double> metricValue(std::string_view text) noexcept;

private:
    struct Page {
        std::vector<GA4Row> rows;
        std::int64_t rowCount = 0;
    };
    Page fetchPage(const std::string& startDate, const std::string& endDate, std::int64_t offset);

    std::shared_ptr<net::HTTPTransport> transport_;
    std::shared_ptr<CredentialStore> credentials_;
    std::shared_ptr<RateLimiter> rateLimiter_;
    Configuration config_;
    ClientEnvironment environment_;
};

}  // namespace tessel::integrations
