// One page-speed analysis of one page address with an API key, condensed into the field data of
// three Core Web Vitals, three lab values, the improvement opportunities by the time they would
// save and the failed diagnostics by score.
//
// A call takes a limiter slot first (also when it then fails for want of a key), reads the key,
// sends one GET and never retries. Errors: the credential store's own, or IntegrationError
// (unauthorized for a missing key or an OAuth token, the mapped transport failure, the
// classified non-success answer, malformedResponse("runPagespeed: …") for an unreadable body).
//
// Threads: any; the client holds nothing that changes, calls block (run them on a worker) and
// several may be in flight at once, sharing only the rate limiter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TesselCore/JSONFields.h>
#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/CoreWebVitals.h"
#include "TesselIntegrations/CredentialStore.h"
#include "TesselIntegrations/RateLimiter.h"
#include "TesselIntegrations/ServiceHosts.h"

namespace tessel::integrations {

struct FieldMetric {
    double percentile = 0;  // in the metric's unit (CLS unitless, the others milliseconds)
    CoreWebVitalsCategory category;

    friend bool operator==(const FieldMetric&, const FieldMetric&) = default;
};

struct PageSpeedOpportunity {
    std::string id;  // the audit's key in the answer
    std::string title;
    std::string description;
    std::string displayValue;
    std::optional<double> estimatedSavingsMs;

    friend bool operator==(const PageSpeedOpportunity&, const PageSpeedOpportunity&) = default;
};

struct PageSpeedDiagnostic {
    std::string id;  // the audit's key in the answer
    std::string title;
    std::string description;
    std::optional<double> score;  // 0 to 1

    friend bool operator==(const PageSpeedDiagnostic&, const PageSpeedDiagnostic&) = default;
};

struct PageSpeedResult {
    std::string url;  // the address asked for, unchanged
    std::optional<FieldMetric> lcpFieldMS;
    std::optional<FieldMetric> clsField;
    std::optional<FieldMetric> inpFieldMS;
    std::optional<CoreWebVitalsCategory> overallCategory;
    std::optional<double> lcpLabMS;
    std::optional<double> clsLab;
    std::optional<double> totalBlockingTimeLabMS;
    std::vector<PageSpeedOpportunity> opportunities;  // most savings first, absent counting 0
    std::vector<PageSpeedDiagnostic> diagnostics;     // lowest score first

    friend bool operator==(const PageSpeedResult&, const PageSpeedResult&) = default;
};

class PageSpeedInsightsClient {
public:
    enum class Strategy : std::uint8_t { mobile, desktop };

    // "mobile", "desktop"; exactly these two texts back.
    static std::string_view rawValue(Strategy strategy) noexcept;
    static std::optional<Strategy> strategy(std::string_view raw) noexcept;

    struct Configuration {
        Strategy strategy = Strategy::mobile;
        // Scheme, host and port of the service; the client sets path and query.
        core::NormalizedURL service = ServiceHosts{}.pageSpeedInsights;
    };

    static constexpr std::string_view path = "/pagespeedonline/v5/runPagespeed";
    static constexpr std::int64_t responseBodyCap = 8'388'608;
    static constexpr std::string_view missingKeyText = "Kein API-Schlüssel für PageSpeed Insights im Schlüsselbund.";

    PageSpeedInsightsClient(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<CredentialStore> credentials,
                            std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration);

    // One analysis of `url` (see the file comment for the errors).
    PageSpeedResult fetch(const std::string& url) const;

    // The query of one analysis: url, strategy, category=performance and key, in this order,
    // the address and the key percent-encoded.
    static std::string query(std::string_view url, Strategy strategy, std::string_view key);

    // The members of the answer that are read; the rest of a large answer is dropped while
    // parsing.
    static const core::JSONShape& answerShape();
    // The result of an answer: strict about the types of the members read, null as absent.
    // Throws core::JSONDecodingError.
    static PageSpeedResult result(const std::string& url, const nlohmann::json& answer);

private:
    std::shared_ptr<net::HTTPTransport> transport_;
    std::shared_ptr<CredentialStore> credentials_;
    std::shared_ptr<RateLimiter> rateLimiter_;
    Configuration config_;
};

}  // namespace tessel::integrations
