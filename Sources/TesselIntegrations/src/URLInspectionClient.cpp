/*
 * Asks Google's URL inspection service about one address and turns the JSON answer into a
 * URLInspectionResult. inspect takes a rate limiter slot, then the token, sends the request,
 * checks the response for errors and only then reads the body. The reading runs top down:
 * readAnswer picks out up to three sections and passes each to its own reader, together with its
 * path in the document. Sections and fields are optional, so a sparse answer gives a sparse
 * result.
 */
#include "TesselIntegrations/URLInspectionClient.h"

#include <nlohmann/json.hpp>

#include <TesselCore/JSONFields.h>

#include "ClientCalls.h"
#include "TesselIntegrations/IntegrationError.h"

namespace tessel::integrations {

namespace {

using core::JSONFields;

// Fills the caller's result directly, because these fields lie in the result itself, while the
// other two sections have their own types.
void readIndexStatus(const JSONFields& status, URLInspectionResult& result) {
    result.verdict = status.optionalString("verdict");
    result.coverageState = status.optionalString("coverageState");
    result.lastCrawlTime = status.optionalString("lastCrawlTime");
    result.pageFetchState = status.optionalString("pageFetchState");
    result.robotsTxtState = status.optionalString("robotsTxtState");
    result.indexingState = status.optionalString("indexingState");
    result.googleCanonical = status.optionalString("googleCanonical");
    result.userCanonical = status.optionalString("userCanonical");
}

// An issue's description, else its identifier; an issue with neither is left out.
MobileUsabilityResult readMobileUsability(const JSONFields& usability) {
    MobileUsabilityResult result;
    result.verdict = usability.optionalString("verdict");
    detail::forEachObject(usability, "issues", [&](std::size_t, const JSONFields& issue) {
        const std::optional<std::string> id = issue.optionalString("issueId");
        std::optional<std::string> text = issue.optionalString("description");
        // Given one issue with both texts, one with only an identifier and one with neither, the
        // list gets the first one's description and the second one's identifier.
        if (!text) text = id;
        if (text) result.issues.push_back(std::move(*text));
    });
    return result;
}

RichResultsResult readRichResults(const JSONFields& rich) {
    RichResultsResult result;
    result.verdict = rich.optionalString("verdict");
    detail::forEachObject(rich, "detectedItems", [&](std::size_t, const JSONFields& item) {
        // An item without a type adds nothing, so detectedTypes can be shorter than the list in
        // the answer, and its positions need not match.
        if (auto type = item.optionalString("richResultType")) result.detectedTypes.push_back(std::move(*type));
    });
    return result;
}

URLInspectionResult readAnswer(const nlohmann::json& answer) {
    URLInspectionResult result;
    const JSONFields top(answer, "");
    const nlohmann::json* inspection = top.optionalObject("inspectionResult");
    // An answer without the section is not an error: the caller gets a result with nothing filled
    // in.
    if (inspection == nullptr) return result;
    const JSONFields fields(*inspection, "inspectionResult");
    if (const nlohmann::json* status = fields.optionalObject("indexStatusResult")) {
        // The child path carries the parent's name along, so an error raised further down can name
        // the full place and not just the last key.
        readIndexStatus(JSONFields(*status, fields.childPath("indexStatusResult")), result);
    }
    // Without this section mobileUsability stays as constructed, so readMobileUsability runs only
    // when the service sent something to read.
    if (const nlohmann::json* usability = fields.optionalObject("mobileUsabilityResult")) {
        result.mobileUsability = readMobileUsability(JSONFields(*usability, fields.childPath("mobileUsabilityResult")));
    }
    if (const nlohmann::json* rich = fields.optionalObject("richResultsResult")) {
        result.richResults = readRichResults(JSONFields(*rich, fields.childPath("richResultsResult")));
    }
    return result;
}

}  // namespace

URLInspectionClient::URLInspectionClient(std::shared_ptr<net::HTTPTransport> transport,
                                         std::shared_ptr<CredentialStore> credentials,
                                         std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration,
                                         WallClockNow now)
    : transport_(std::move(transport)),
      credentials_(std::move(credentials)),
      rateLimiter_(std::move(rateLimiter)),
      config_(std::move(configuration)),
      now_(now ? std::move(now) : WallClockNow([] { return WallClock::now(); })) {}

URLInspectionResult URLInspectionClient::inspect(const std::string& url) const {
    // The slot counts even when the token turns out to be missing or expired.
    rateLimiter_->acquire();
    // Inspection uses the same stored credential as Search Console, not an entry of its own.
    const OAuthToken token =
        detail::requireOAuthToken(*credentials_, IntegrationService::searchConsole, std::string(missingTokenText),
                                  std::string(expiredTokenText), now_());

    // The address to inspect changes per call, while the site it is looked up under is fixed by
    // the configuration.
    const nlohmann::json body = {{"inspectionUrl", url}, {"siteUrl", config_.siteURL}};
    const net::HTTPRequest request =
        net::HTTPRequest::json(ServiceHosts::at(config_.service, std::string(path)), detail::encodeBody(body),
                               {{"Authorization", "Bearer " + token.accessToken}});

    const net::HTTPResponse response = detail::send(*transport_, request);
    TransportInvocation::throwIfError(response);
    // Parsing happens inside the callback and not before it, so a body that is not JSON fails in
    // the same place as a field of the wrong type, under the prefix naming the call.
    return detail::readAnswer("urlInspection.index:inspect: ",
                              [&] { return readAnswer(core::parseUserJSON(detail::text(response.body))); });
}

}  // namespace tessel::integrations
