/*
 * Writes a table of texts into a range of a Google spreadsheet and reports how many rows, columns
 * and cells the service says it updated. write takes a rate limiter slot, fetches the token,
 * builds the body, sends it and checks the response for errors before readAnswer looks at the
 * body. readAnswer insists on an object with an "updates" object inside, but count lets single
 * figures be absent and gives 0 for them.
 */
#include "TesselIntegrations/SheetsClient.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <TesselCore/JSONFields.h>

#include "ClientCalls.h"
#include "TesselIntegrations/IntegrationError.h"
#include "TesselIntegrations/RequestEncoding.h"

namespace tessel::integrations {

namespace {

// A count of the answer: a number's whole part, saturated at the ends of the 64-bit range (a
// count the service cannot mean must not overflow); anything else 0.
std::int64_t count(const nlohmann::json& updates, std::string_view key) {
    const auto found = updates.find(key);
    if (found == updates.end() || !found->is_number()) return 0;
    // Tested before is_number_integer, which is true for unsigned values as well; read as signed,
    // a value above the 64-bit signed maximum would turn negative.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return value > limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    // 12.9 gives 12, and 1e30 ends at the maximum. The range tests must precede the cast, since
    // converting an out-of-range double to an integer is undefined.
    const double value = std::trunc(found->get<double>());
    // 2^63 is exact as a double; everything at or above it, and below -2^63, is out of range.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

SheetsClient::WriteResult readAnswer(const net::HTTPResponse& response) {
    nlohmann::json answer;
    try {
        // Text that does not parse gets the same message as valid JSON that is no object, so
        // callers see one error for both.
        answer = core::parseUserJSON(detail::text(response.body));
    } catch (const nlohmann::json::exception&) {
        throw IntegrationError::malformedResponse(std::string(SheetsClient::notAnObjectText));
    } catch (const core::JSONDecodingError&) {
        throw IntegrationError::malformedResponse(std::string(SheetsClient::notAnObjectText));
    }
    if (!answer.is_object()) throw IntegrationError::malformedResponse(std::string(SheetsClient::notAnObjectText));
    const auto updates = answer.find("updates");
    if (updates == answer.end() || !updates->is_object()) {
        throw IntegrationError::malformedResponse(std::string(SheetsClient::noUpdatesText));
    }
    return {count(*updates, "updatedRows"), count(*updates, "updatedColumns"), count(*updates, "updatedCells")};
}

}  // namespace

SheetsClient::SheetsClient(Configuration configuration, std::shared_ptr<net::HTTPTransport> transport,
                           std::shared_ptr<CredentialStore> credentials, std::shared_ptr<RateLimiter> rateLimiter,
                           WallClockNow now)
    : config_(std::move(configuration)),
      transport_(std::move(transport)),
      credentials_(std::move(credentials)),
      rateLimiter_(std::move(rateLimiter)),
      now_(now ? std::move(now) : WallClockNow([] { return WallClock::now(); })) {}

// Both parts are encoded, so marks in a range cannot split the path: Data!A1:C9 becomes
// Data%21A1%3AC9.
std::string SheetsClient::valuesPath() const {
    return "/v4/spreadsheets/" + RequestEncoding::percentEncoded(config_.spreadsheetID) + "/values/" +
           RequestEncoding::percentEncoded(config_.range);
}

SheetsClient::WriteResult SheetsClient::write(const std::vector<std::string>& columns,
                                              const std::vector<std::vector<std::string>>& rows) const {
    // The slot counts even when the call fails later.
    rateLimiter_->acquire();
    const OAuthToken token =
        detail::requireOAuthToken(*credentials_, IntegrationService::sheets, std::string(missingTokenText),
                                  std::string(expiredTokenText), now_());

    nlohmann::json values = nlohmann::json::array();
    // The column names go in as the first row, so 3 data rows make 4 rows in the sheet. With no
    // data rows the header is still written.
    values.push_back(columns);
    for (const auto& row : rows) values.push_back(row);
    const nlohmann::json body = {{"range", config_.range}, {"majorDimension", "ROWS"}, {"values", std::move(values)}};

    // RAW makes the service keep the texts as they are, so "=1+1" stays text and is not evaluated
    // as a formula. The override header asks it to treat the request as a PUT.
    net::HTTPRequest request = net::HTTPRequest::json(
        ServiceHosts::at(config_.service, valuesPath(), "valueInputOption=RAW"), detail::encodeBody(body),
        {{"Authorization", "Bearer " + token.accessToken}, {"X-HTTP-Method-Override", "PUT"}});
    // Set before sending, as the transport reads the limit from the request.
    request.maxBodyBytes = responseBodyCap;

    const net::HTTPResponse response = detail::send(*transport_, request);
    TransportInvocation::throwIfError(response);
    return readAnswer(response);
}

}  // namespace tessel::integrations
