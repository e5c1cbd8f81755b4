/*
 * Asks the PageSpeed Insights service about one address and turns its JSON answer into a
 * PageSpeedResult. fetch takes a rate limiter slot, obtains the API key, sends the GET and hands
 * the parsed body to result, which reads the lab half (Lighthouse audits) and then the field half
 * (loading experience). Either half may be absent and then leaves its part of the result
 * untouched, but a half that is present with unreadable members fails the whole answer.
 * answerShape names the same members that the readers use, so both must change together.
 */
#include "TesselIntegrations/PageSpeedInsightsClient.h"

#include <algorithm>

#include "ClientCalls.h"
#include "TesselIntegrations/IntegrationError.h"
#include "TesselIntegrations/RequestEncoding.h"

namespace tessel::integrations {

namespace {

using core::JSONFields;

// Filled while the audits are scanned; a value stays empty when its audit is missing or has no
// numericValue.
struct LabAudits {
    std::optional<double> lcp, cls, totalBlockingTime;
};

// One audit of the map: a lab value when it is one of the three, then an opportunity, a
// diagnostic or nothing. Every member is read, so a wrong type anywhere fails the answer.
void scanAudit(const std::string& key, const JSONFields& audit, LabAudits& lab, PageSpeedResult& result) {
    const std::optional<double> numericValue = audit.optionalNumber("numericValue");
    std::optional<std::string> title = audit.optionalString("title");
    std::optional<std::string> description = audit.optionalString("description");
    std::optional<std::string> displayValue = audit.optionalString("displayValue");
    const std::optional<double> score = audit.optionalNumber("score");
    std::optional<std::string> detailsType;
    std::optional<double> savings;
    if (const nlohmann::json* details = audit.optionalObject("details")) {
        const JSONFields fields(*details, audit.childPath("details"));
        detailsType = fields.optionalString("type");
        savings = fields.optionalNumber("overallSavingsMs");
    }

    // These tests do not end the function, so a lab metric with a score below 1 is also listed as
    // a diagnostic further down.
    if (key == "largest-contentful-paint") lab.lcp = numericValue;
    if (key == "cumulative-layout-shift") lab.cls = numericValue;
    if (key == "total-blocking-time") lab.totalBlockingTime = numericValue;

    // An audit lands in one list at most. The type "opportunity" decides first, whatever the
    // score; of the rest, a score of 0.45 makes a diagnostic, while a score of 1 or none at all
    // adds nothing.
    if (detailsType == "opportunity") {
        result.opportunities.push_back(
            {key, title.value_or(key), description.value_or(""), displayValue.value_or(""), savings});
    } else if (score && *score < 1.0) {
        result.diagnostics.push_back({key, title.value_or(key), description.value_or(""), score});
    }
}

void readLighthouse(const JSONFields& top, PageSpeedResult& result) {
    const nlohmann::json* lighthouse = top.optionalObject("lighthouseResult");
    if (lighthouse == nullptr) return;
    const JSONFields fields(*lighthouse, "lighthouseResult");
    // Once lighthouseResult is present, audits is mandatory, whereas a missing lighthouseResult is
    // accepted above.
    const nlohmann::json& audits = fields.requireObject("audits");
    const std::string auditsPath = fields.childPath("audits");
    LabAudits lab;
    for (const auto& [key, audit] : audits.items()) {
        scanAudit(key, JSONFields(audit, auditsPath + "." + key), lab, result);
    }
    result.lcpLabMS = lab.lcp;
    result.clsLab = lab.cls;
    result.totalBlockingTimeLabMS = lab.totalBlockingTime;

    // Largest saving first, with an unknown saving counted as 0. The audits arrive sorted by key,
    // as nlohmann::json stores objects, and the stable sort keeps that order among equals.
    std::stable_sort(result.opportunities.begin(), result.opportunities.end(),
                     [](const PageSpeedOpportunity& a, const PageSpeedOpportunity& b) {
                         return a.estimatedSavingsMs.value_or(0) > b.estimatedSavingsMs.value_or(0);
                     });
    // Worst score first, so 0.2 comes before 0.9; equal scores stay in key order.
    std::stable_sort(result.diagnostics.begin(), result.diagnostics.end(),
                     [](const PageSpeedDiagnostic& a, const PageSpeedDiagnostic& b) {
                         return a.score.value_or(1) < b.score.value_or(1);
                     });
}

void readLoadingExperience(const JSONFields& top, PageSpeedResult& result) {
    const nlohmann::json* experience = top.optionalObject("loadingExperience");
    if (experience == nullptr) return;
    const JSONFields fields(*experience, "loadingExperience");
    if (const nlohmann::json* metrics = fields.optionalObject("metrics")) {
        const std::string metricsPath = fields.childPath("metrics");
        for (const auto& [key, value] : metrics->items()) {
            // Every metric present must be readable, also those not shown.
            const JSONFields metric(value, metricsPath + "." + key);
            // Both members are required, so a metric without a percentile or a category fails the
            // answer even when its key matches none of the branches below.
            FieldMetric field{metric.requireNumber("percentile"),
                              CoreWebVitalsCategory::parse(metric.requireString("category"))};
            if (key == "LARGEST_CONTENTFUL_PAINT_MS") {
                result.lcpFieldMS = field;
            } else if (key == "CUMULATIVE_LAYOUT_SHIFT_SCORE") {
                // The service sends the layout shift times 100.
                field.percentile /= 100.0;
                // A percentile of 12 is stored as 0.12, the same scale as the lab value.
                result.clsField = field;
            } else if (key == "INTERACTION_TO_NEXT_PAINT") {
                result.inpFieldMS = field;
            }
        }
    }
    // Read independently of the metrics, so an overall category can be set while all three field
    // values are empty.
    if (const auto overall = fields.optionalString("overall_category")) {
        result.overallCategory = CoreWebVitalsCategory::parse(*overall);
    }
}

}  // namespace

// Everything other than desktop is written as mobile.
std::string_view PageSpeedInsightsClient::rawValue(Strategy strategy) noexcept {
    return strategy == Strategy::desktop ? "desktop" : "mobile";
}

// The match is exact and case-sensitive: "desktop" is recognized, "Desktop" gives none.
std::optional<PageSpeedInsightsClient::Strategy> PageSpeedInsightsClient::strategy(std::string_view raw) noexcept {
    if (raw == "mobile") return Strategy::mobile;
    if (raw == "desktop") return Strategy::desktop;
    return std::nullopt;
}

PageSpeedInsightsClient::PageSpeedInsightsClient(std::shared_ptr<net::HTTPTransport> transport,
                                                 std::shared_ptr<CredentialStore> credentials,
                                                 std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration)
    : transport_(std::move(transport)),
      credentials_(std::move(credentials)),
      rateLimiter_(std::move(rateLimiter)),
      config_(std::move(configuration)) {}

// The address usually contains characters such as "?" and "&" itself; unencoded they would split
// the query and cut the address short. The strategy needs no encoding because rawValue yields one
// of two plain words.
std::string PageSpeedInsightsClient::query(std::string_view url, Strategy strategy, std::string_view key) {
    std::string out = "url=" + RequestEncoding::percentEncoded(url);
    out += "&strategy=";
    out += rawValue(strategy);
    out += "&category=performance&key=";
    out += RequestEncoding::percentEncoded(key);
    return out;
}

// Built once on first use, so the returned reference stays valid for later calls. The "*" entries
// stand where the readers loop over whatever keys the service sends.
const core::JSONShape& PageSpeedInsightsClient::answerShape() {
    using core::JSONShape;
    static const JSONShape shape = [] {
        const JSONShape details{{{"type", {}}, {"overallSavingsMs", {}}}};
        const JSONShape audit{{{"numericValue", {}},
                               {"title", {}},
                               {"description", {}},
                               {"displayValue", {}},
                               {"score", {}},
                               {"details", details}}};
        const JSONShape metric{{{"percentile", {}}, {"category", {}}}};
        return JSONShape{{
            {"lighthouseResult", JSONShape{{{"audits", JSONShape{{{"*", audit}}}}}}},
            {"loadingExperience", JSONShape{{{"metrics", JSONShape{{{"*", metric}}}}, {"overall_category", {}}}}},
        }};
    }();
    return shape;
}

// The result carries the address that was asked for, not one taken from the answer. The empty path
// marks the top level for the field reader.
PageSpeedResult PageSpeedInsightsClient::result(const std::string& url, const nlohmann::json& answer) {
    const JSONFields top(answer, "");
    PageSpeedResult result;
    result.url = url;
    readLighthouse(top, result);
    readLoadingExperience(top, result);
    return result;
}

PageSpeedResult PageSpeedInsightsClient::fetch(const std::string& url) const {
    // The slot counts even when the key turns out to be missing.
    rateLimiter_->acquire();
    // Looked up on each fetch and not kept in the client, so a key changed in the store applies
    // from the next call.
    const std::string key =
        detail::requireAPIKey(*credentials_, IntegrationService::pageSpeedInsights, std::string(missingKeyText));

    net::HTTPRequest request;
    request.url = ServiceHosts::at(config_.service, std::string(path), query(url, config_.strategy, key));
    request.method = net::HTTPMethod::get;
    request.maxBodyBytes = responseBodyCap;

    const net::HTTPResponse response = detail::send(*transport_, request);
    // An error response has to be dealt with before the body is read as an answer; otherwise it
    // could pass for an empty result, as both halves are optional.
    TransportInvocation::throwIfError(response);
    // Parsing and reading both happen inside the callback, so readAnswer surrounds failures of
    // either step.
    return detail::readAnswer(
        "runPagespeed: ", [&] { return result(url, core::parseUserJSON(detail::text(response.body), answerShape())); });
}

}  // namespace tessel::integrations
