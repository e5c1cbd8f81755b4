/*
 * Fetches search analytics rows per page address for a date range from Search Console. fetchAll
 * asks for page after page through fetchPage and joins the rows until an answer comes back short.
 * For each page, fetchPage takes a rate limiter slot, gets the token, sends the request and hands
 * the body to readRows, in that order. An exception at any page ends the whole fetch, and the rows
 * gathered so far are lost with it.
 */
#include "TesselIntegrations/SearchConsoleClient.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include <TesselCore/JSONFields.h>

#include "BearerRequest.h"
#include "TesselIntegrations/IntegrationError.h"
#include "TesselIntegrations/RequestEncoding.h"

namespace tessel::integrations {

namespace {

const detail::BearerTexts bearerTexts{
    "Kein OAuth-Token für Search Console im Schlüsselbund — Anmeldefluss noch nicht durchlaufen (siehe Credentials).",
    "Search-Console-Token abgelaufen. Erneuern ist Sache des Anmeldeflusses, nicht dieses Clients.",
};

// The rows of one answer, strictly: "rows" may be absent, but every row needs its keys (an
// array of texts) and its four numbers. A row with no key names no page and is left out.
void readRows(const net::Bytes& body, std::vector<SearchConsoleRow>& rows, std::size_t& received) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    const nlohmann::json root = core::parseUserJSON(text);
    const core::JSONFields top(root, "");
    const nlohmann::json* list = top.optionalArray("rows");
    if (!list) return;
    // Counts the rows as sent, before keyless ones are dropped, because fetchAll decides from this
    // number whether another page follows.
    received = list->size();
    rows.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const core::JSONFields row((*list)[i], core::JSONFields::elementPath("rows", i));
        const nlohmann::json& keys = row.requireArray("keys");
        // All keys are checked, though only the first is used, and the error path names the exact
        // element, such as the second key of the first row.
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!keys[k].is_string()) {
                throw core::JSONDecodingError::typeMismatch(core::JSONFields::elementPath(row.childPath("keys"), k));
            }
        }
        SearchConsoleRow out;
        out.clicks = row.requireNumber("clicks");
        out.impressions = row.requireNumber("impressions");
        out.ctr = row.requireNumber("ctr");
        out.position = row.requireNumber("position");
        // Skipped only after the four numbers were read, so a keyless row with a missing number
        // still fails the answer.
        if (keys.empty()) continue;
        out.url = keys[0].get<std::string>();
        rows.push_back(std::move(out));
    }
}

}  // namespace

SearchConsoleClient::SearchConsoleClient(std::shared_ptr<net::HTTPTransport> transport,
                                         std::shared_ptr<CredentialStore> credentials,
                                         std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration)
    : SearchConsoleClient(std::move(transport), std::move(credentials), std::move(rateLimiter),
                          std::move(configuration), ClientEnvironment{ServiceHosts{}.searchConsole, {}, {}}) {}

SearchConsoleClient::SearchConsoleClient(std::shared_ptr<net::HTTPTransport> transport,
                                         std::shared_ptr<CredentialStore> credentials,
                                         std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration,
                                         ClientEnvironment environment)
    : transport_(std::move(transport)),
      credentials_(std::move(credentials)),
      rateLimiter_(std::move(rateLimiter)),
      config_(std::move(configuration)),
      environment_(std::move(environment)) {}

core::NormalizedURL SearchConsoleClient::requestURL() const {
    return ServiceHosts::at(
        environment_.baseURL,
        "/webmasters/v3/sites/" + RequestEncoding::percentEncoded(config_.siteURL) + "/searchAnalytics/query");
}

std::vector<SearchConsoleRow> SearchConsoleClient::fetchAll(const std::string& startDate, const std::string& endDate) {
    // startRow would never advance, and a service that keeps answering full pages would be
    // asked for ever.
    if (config_.pageSize < 1) {
        throw IntegrationError::malformedResponse(
            "Anfrage liess sich nicht kodieren: Seitengrösse muss mindestens 1 sein, ist " +
            std::to_string(config_.pageSize));
    }
    std::vector<SearchConsoleRow> result;
    std::int64_t startRow = 0;
    for (;;) {
        // The slot and the token are taken anew for each page, so a long fetch stays within the
        // rate limit and sees a token that expires midway.
        Page page = fetchPage(startDate, endDate, startRow);
        result.insert(result.end(), std::make_move_iterator(page.rows.begin()),
                      std::make_move_iterator(page.rows.end()));
        // Short by what the service sent: a keyless row left out of a full page does not mean
        // the data has run out.
        if (static_cast<std::int64_t>(page.received) < config_.pageSize) return result;
        // With a page size of 1000 and 2300 rows, the requests start at 0, 1000 and 2000, and the
        // last answer of 300 ends the loop. With exactly 2000 rows a third request is needed,
        // whose empty answer ends it.
        startRow += config_.pageSize;
    }
}

SearchConsoleClient::Page SearchConsoleClient::fetchPage(const std::string& startDate, const std::string& endDate,
                                                         std::int64_t startRow) {
    detail::takeSlot(*rateLimiter_, environment_.stop);
    const std::string token =
        detail::accessToken(*credentials_, IntegrationService::searchConsole, environment_.now, bearerTexts);

    // The only dimension is the page, so the first key of a row is its address, which readRows
    // relies on.
    const nlohmann::json body = {
        {"startDate", startDate},       {"endDate", endDate},   {"dimensions", nlohmann::json::array({"page"})},
        {"rowLimit", config_.pageSize}, {"startRow", startRow},
    };
    const net::HTTPRequest request =
        net::HTTPRequest::json(requestURL(), detail::encodeBody(body), {{"Authorization", "Bearer " + token}});
    const net::HTTPResponse response = detail::sendChecked(*transport_, request);

    Page page;
    // Both the JSON library's exceptions and the field reader's become a malformedResponse that
    // names the call, so callers need not know either type.
    try {
        readRows(response.body, page.rows, page.received);
    } catch (const nlohmann::json::exception& error) {
        throw IntegrationError::malformedResponse(std::string("searchAnalytics.query: ") + error.what());
    } catch (const core::JSONDecodingError& error) {
        throw IntegrationError::malformedResponse(std::string("searchAnalytics.query: ") + error.what());
    }
    return page;
}

}  // namespace tessel::integrations
