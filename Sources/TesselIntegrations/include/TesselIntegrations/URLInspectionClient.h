// How Google sees one address of a verified Search Console property: index verdict and
// coverage, the last crawl, robots and indexing state, the chosen against the declared
// canonical, mobile usability with its issues and the detected rich-result types. The
// application does not call it; it is a library operation for later features.
//
// A call takes a limiter slot first (also when it then fails for want of a token), reads the
// Search Console OAuth token (never refreshed here), sends one POST and never retries. Errors:
// the credential store's own, or IntegrationError (unauthorized for a missing, API-key or
// expired credential, "Anfrage liess sich nicht kodieren: …", the mapped transport failure,
// the classified non-success answer, malformedResponse("urlInspection.index:inspect: …") for an
// unreadable answer).
//
// Threads: any; the client holds nothing that changes, calls block (run them on a worker).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/CredentialStore.h"
#include "TesselIntegrations/RateLimiter.h"
#include "TesselIntegrations/ServiceHosts.h"

namespace tessel::integrations {

struct MobileUsabilityResult {
    std::optional<std::string> verdict;
    std::vector<std::string> issues;  // each issue's description, else its identifier

    friend bool operator==(const MobileUsabilityResult&, const MobileUsabilityResult&) = default;
};

struct RichResultsResult {
    std::optional<std::string> verdict;
    std::vector<std::string> detectedTypes;

    friend bool operator==(const RichResultsResult&, const RichResultsResult&) = default;
};

// The service's own texts, uninterpreted; lastCrawlTime is its timestamp text.
struct URLInspectionResult {
    std::optional<std::string> verdict;
    std::optional<std::string> coverageState;
    std::optional<std::string> lastCrawlTime;
    std::optional<std::string> pageFetchState;
    std::optional<std::string> robotsTxtState;
    std::optional<std::string> indexingState;
    std::optional<std::string> googleCanonical;
    std::optional<std::string> userCanonical;
    std::optional<MobileUsabilityResult> mobileUsability;
    std::optional<RichResultsResult> richResults;

    friend bool operator==(const URLInspectionResult&, const URLInspectionResult&) = default;
};

class URLInspectionClient {
public:
    struct Configuration {
        std::string siteURL;  // the property, sent as it is
        // Scheme, host and port of the service; the client sets the path.
        core::NormalizedURL service = ServiceHosts{}.searchConsole;
    };

    using WallClockNow = std::function<WallClock::time_point()>;

    static constexpr std::string_view path = "/v1/urlInspection/index:inspect";
    static constexpr std::string_view missingTokenText =
        "Kein OAuth-Token für Search Console im Schlüsselbund — Anmeldefluss noch nicht durchlaufen (siehe "
        "Credentials).";
    static constexpr std::string_view expiredTokenText =
        "Search-Console-Token abgelaufen. Erneuern ist Sache des Anmeldeflusses, nicht dieses Clients.";

    // `now` decides whether the token has expired; the system clock by default.
    URLInspectionClient(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<CredentialStore> credentials,
                        std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration, WallClockNow now = {});

    // Inspects `url`, sent exactly as given (see the file comment for the errors).
    URLInspectionResult inspect(const std::string& url) const;

private:
    std::shared_ptr<net::HTTPTransport> transport_;
    std::shared_ptr<CredentialStore> credentials_;
    std::shared_ptr<RateLimiter> rateLimiter_;
    Configuration config_;
    WallClockNow now_;
};

}  // namespace tessel::integrations
