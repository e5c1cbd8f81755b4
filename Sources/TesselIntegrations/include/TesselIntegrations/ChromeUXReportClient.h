// The field record of one page address from the Chrome UX Report service: the 75th percentiles
// of LCP, CLS and INP, each rated here with fixed thresholds.
//
// A call takes a limiter slot first (also when it then fails for want of a key), reads the key,
// sends one POST and never retries. Errors: the credential store's own, or IntegrationError
// (unauthorized for a missing key or an OAuth token, "Anfrage liess sich nicht kodieren: …",
// the mapped transport failure, the no-record text for a 404, the classified non-success
// answer, malformedResponse("records:queryRecord: …") for an unreadable body).
//
// Threads: any; the client holds nothing that changes, calls block (run them on a worker) and
// several may be in flight at once, sharing only the rate limiter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include "TesselIntegrations/CoreWebVitals.h"
#include "TesselIntegrations/CredentialStore.h"
#include "TesselIntegrations/RateLimiter.h"
#include "TesselIntegrations/ServiceHosts.h"

namespace tessel::integrations {

struct CruxPercentileMetric {
    double p75 = 0;  // as received: milliseconds for LCP and INP, unitless for CLS
    CoreWebVitalsCategory category;

    friend bool operator==(const CruxPercentileMetric&, const CruxPercentileMetric&) = default;
};

struct ChromeUXReportResult {
    std::string url;  // the address asked for, unchanged
    std::optional<CruxPercentileMetric> lcp;
    std::optional<CruxPercentileMetric> cls;
    std::optional<CruxPercentileMetric> inp;

    friend bool operator==(const ChromeUXReportResult&, const ChromeUXReportResult&) = default;
};

class ChromeUXReportClient {
public:
    enum class FormFactor : std::uint8_t { phone, desktop, tablet };

    // "PHONE", "DESKTOP", "TABLET"; exactly these three texts back.
    static std::string_view rawValue(FormFactor formFactor) noexcept;
    static std::optional<FormFactor> formFactor(std::string_view raw) noexcept;

    struct Configuration {
        std::optional<FormFactor> formFactor;  // none: the record over all devices
        // Scheme, host and port of the service; the client sets path and query.
        core::NormalizedURL service = ServiceHosts{}.chromeUXReport;
    };

    static constexpr std::string_view path = "/v1/records:queryRecord";
    static constexpr std::string_view missingKeyText = "Kein API-Schlüssel für CrUX im Schlüsselbund.";
    static constexpr std::string_view noRecordText =
        "CrUX hat keinen Datensatz für diese URL (vermutlich zu wenig Chrome-Traffic) — queryRecordNotFound, "
        "ungeprüfte Annahme, siehe Kopfkommentar";

    // The bounds up to which, inclusive, a 75th percentile is good and needs improvement.
    struct Thresholds {
        double good;
        double needsImprovement;
    };
    static constexpr Thresholds lcpThresholds{2500, 4000};
    static constexpr Thresholds clsThresholds{0.1, 0.25};
    static constexpr Thresholds inpThresholds{200, 500};
    static CoreWebVitalsCategory rate(double p75, Thresholds thresholds);

    ChromeUXReportClient(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<CredentialStore> credentials,
                         std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration);

    // The record of `url` (see the file comment for the errors).
    ChromeUXReportResult fetch(const std::string& url) const;

private:
    std::shared_ptr<net::HTTPTransport> transport_;
    std::shared_ptr<CredentialStore> credentials_;
    std::shared_ptr<RateLimiter> rateLimiter_;
    Configuration config_;
};

}  // namespace tessel::integrations
