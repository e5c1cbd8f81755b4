/*
 * Looks up the p75 values of one address with a single POST and rates them against fixed
 * thresholds. A fetch takes a limiter slot, reads the API key, builds and sends the body,
 * separates 404 from other failures, and only then reads the answer. The readers run inside
 * readAnswer, so a syntax error or a member of the wrong type reaches the caller as one
 * malformedResponse with the operation's prefix.
 */
#include "TesselIntegrations/ChromeUXReportClient.h"

#include <nlohmann/json.hpp>

#include <TesselCore/JSONFields.h>

#include "ClientCalls.h"
#include "TesselIntegrations/IntegrationError.h"
#include "TesselIntegrations/RequestEncoding.h"

namespace tessel::integrations {

namespace {

using core::JSONFields;

// A metric that is absent stays empty in the result. One that is present must carry percentiles
// with a p75; if either is missing, the throw fails the whole answer, not just this metric.
std::optional<CruxPercentileMetric> readMetric(const JSONFields& metrics, std::string_view key,
                                               ChromeUXReportClient::Thresholds thresholds) {
    const nlohmann::json* value = metrics.optionalObject(key);
    if (value == nullptr) return std::nullopt;
    const JSONFields metric(*value, metrics.childPath(key));
    const JSONFields percentiles(metric.requireObject("percentiles"), metric.childPath("percentiles"));
    const double p75 = percentiles.requireNumber("p75");
    return CruxPercentileMetric{p75, ChromeUXReportClient::rate(p75, thresholds)};
}

// The result carries the address that was asked for; the answer is not consulted for it.
ChromeUXReportResult readRecord(const std::string& url, const nlohmann::json& answer) {
    const JSONFields top(answer, "");
    const JSONFields record(top.requireObject("record"), "record");
    const JSONFields metrics(record.requireObject("metrics"), record.childPath("metrics"));
    ChromeUXReportResult result;
    result.url = url;
    result.lcp = readMetric(metrics, "largest_contentful_paint", ChromeUXReportClient::lcpThresholds);
    result.cls = readMetric(metrics, "cumulative_layout_shift", ChromeUXReportClient::clsThresholds);
    result.inp = readMetric(metrics, "interaction_to_next_paint", ChromeUXReportClient::inpThresholds);
    return result;
}

}  // namespace

std::string_view ChromeUXReportClient::rawValue(FormFactor formFactor) noexcept {
    switch (formFactor) {
        case FormFactor::phone: return "PHONE";
        case FormFactor::desktop: return "DESKTOP";
        case FormFactor::tablet: return "TABLET";
    }
    return {};
}

// Compares with rawValue's texts exactly, so "PHONE" is found and "phone" is not. A new form
// factor has to be added to this list as well as to the switch.
std::optional<ChromeUXReportClient::FormFactor> ChromeUXReportClient::formFactor(std::string_view raw) noexcept {
    for (const FormFactor candidate : {FormFactor::phone, FormFactor::desktop, FormFactor::tablet}) {
        if (raw == rawValue(candidate)) return candidate;
    }
    return std::nullopt;
}

// Both bounds are inclusive and tested from the lower one up, so good must not exceed
// needsImprovement. With bounds 10 and 20, a p75 of 10 is good, 20 is needsImprovement and 20.5 is
// poor.
CoreWebVitalsCategory ChromeUXReportClient::rate(double p75, Thresholds thresholds) {
    if (p75 <= thresholds.good) return CoreWebVitalsCategory::good();
    if (p75 <= thresholds.needsImprovement) return CoreWebVitalsCategory::needsImprovement();
    return CoreWebVitalsCategory::poor();
}

// fetch dereferences the three pointers without a check, so none of them may be null.
ChromeUXReportClient::ChromeUXReportClient(std::shared_ptr<net::HTTPTransport> transport,
                                           std::shared_ptr<CredentialStore> credentials,
                                           std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration)
    : transport_(std::move(transport)),
      credentials_(std::move(credentials)),
      rateLimiter_(std::move(rateLimiter)),
      config_(std::move(configuration)) {}

ChromeUXReportResult ChromeUXReportClient::fetch(const std::string& url) const {
    // The slot counts even when the key turns out to be missing.
    rateLimiter_->acquire();
    const std::string key =
        detail::requireAPIKey(*credentials_, IntegrationService::chromeUXReport, std::string(missingKeyText));

    nlohmann::json body = {{"url", url}};
    if (config_.formFactor) body["formFactor"] = std::string(rawValue(*config_.formFactor));
    // The key travels in the query string, so it is percent-encoded; a raw '&' in it would end the
    // parameter early.
    const net::HTTPRequest request = net::HTTPRequest::json(
        ServiceHosts::at(config_.service, std::string(path), "key=" + RequestEncoding::percentEncoded(key)),
        detail::encodeBody(body));

    const net::HTTPResponse response = detail::send(*transport_, request);
    // The service answers 404 when it has no record for the address, with an ordinary error
    // body; that is no failure of the request itself, so it gets its own text.
    if (response.status == 404) throw IntegrationError::malformedResponse(std::string(noRecordText));
    // Has to follow the 404 case, which it would otherwise report as an ordinary status failure.
    TransportInvocation::throwIfError(response);
    return detail::readAnswer("records:queryRecord: ",
                              [&] { return readRecord(url, core::parseUserJSON(detail::text(response.body))); });
}

}  // namespace tessel::integrations
