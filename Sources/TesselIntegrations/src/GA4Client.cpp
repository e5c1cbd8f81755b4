/*
 * Fetches page engagement figures from the GA4 runReport endpoint, one page of rows at a time, and
 * returns them as a single list. fetchEngagement drives the loop and owns the offset; fetchPage
 * makes one call: rate-limiter slot, token, POST, then the answer. The answer is read in two
 * stages, first JSON into texts, then texts into numbers, and a failure in either surfaces as a
 * malformedResponse error. The order of the four metrics in the request is a contract between
 * fetchPage and engagementRow, which picks them by position.
 */
#include "TesselIntegrations/GA4Client.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

#include <TesselCore/JSONFields.h>

#include "BearerRequest.h"
#include "TesselIntegrations/IntegrationError.h"
#include "TesselIntegrations/RequestEncoding.h"

namespace tessel::integrations {

namespace {

const detail::BearerTexts bearerTexts{
    "Kein OAuth-Token für GA4 im Schlüsselbund — Anmeldefluss noch nicht durchlaufen (siehe Credentials).",
    "GA4-Token abgelaufen. Erneuern ist Sache des Anmeldeflusses, nicht dieses Clients.",
};

constexpr std::string_view rowShapeText = "runReport: Zeile hat nicht die erwarteten 4 Metrikwerte";
constexpr std::string_view metricText = "runReport: Metrikwert liess sich nicht als Zahl lesen";

// One row as the service sent it: the texts of its dimension and metric values.
struct RawRow {
    // engagementRow uses the first entry alone; the request asks for one dimension, pagePath.
    std::vector<std::string> dimensions;
    // Still texts, in the order in which the request listed the metrics.
    std::vector<std::string> metrics;
};

struct RawPage {
    std::vector<RawRow> rows;
    // Empty when the answer carries no count; fetchPage then fills in a number that ends the
    // paging.
    std::optional<std::int64_t> rowCount;
};

// The array and the "value" of every element are required, so one missing value rejects the whole
// answer. An empty array is accepted here and refused later by engagementRow.
std::vector<std::string> readValues(const core::JSONFields& row, std::string_view key) {
    const nlohmann::json& list = row.requireArray(key);
    std::vector<std::string> values;
    values.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const core::JSONFields value(list[i], core::JSONFields::elementPath(row.childPath(key), i));
        values.push_back(value.requireString("value"));
    }
    return values;
}

// The whole answer is read before any row is judged, so an answer that cannot be read is
// reported as such even when a row before the damage has the wrong shape.
RawPage readPage(const net::Bytes& body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    const nlohmann::json root = core::parseUserJSON(text);
    const core::JSONFields top(root, "");
    RawPage page;
    page.rowCount = top.optionalInt("rowCount");
    // An answer without rows is no error: it gives an empty page, on which fetchEngagement stops.
    if (const nlohmann::json* list = top.optionalArray("rows")) {
        page.rows.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            const core::JSONFields row((*list)[i], core::JSONFields::elementPath("rows", i));
            page.rows.push_back({readValues(row, "dimensionValues"), readValues(row, "metricValues")});
        }
    }
    return page;
}

// Reads by position: 0 sessions, 1 activeUsers, 2 bounceRate, 3 averageSessionDuration. Any count
// but four throws, because a shorter or longer list no longer tells which number is which. The
// page path is moved out, so the raw row is spent afterwards.
GA4Row engagementRow(RawRow&& raw) {
    if (raw.dimensions.empty() || raw.metrics.size() != 4) {
        throw IntegrationError::malformedResponse(std::string(rowShapeText));
    }
    double numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<double> number = GA4Client::metricValue(raw.metrics[i]);
        if (!number) throw IntegrationError::malformedResponse(std::string(metricText));
        numbers[i] = *number;
    }
    return GA4Row{std::move(raw.dimensions.front()), numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace

GA4Client::GA4Client(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<CredentialStore> credentials,
                     std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration)
    : GA4Client(std::move(transport), std::move(credentials), std::move(rateLimiter), std::move(configuration),
                ClientEnvironment{ServiceHosts{}.analyticsData, {}, {}}) {}

GA4Client::GA4Client(std::shared_ptr<net::HTTPTransport> transport, std::shared_ptr<CredentialStore> credentials,
                     std::shared_ptr<RateLimiter> rateLimiter, Configuration configuration,
                     ClientEnvironment environment)
    : transport_(std::move(transport)),
      credentials_(std::move(credentials)),
      rateLimiter_(std::move(rateLimiter)),
      config_(std::move(configuration)),
      environment_(std::move(environment)) {}

// The property ID is encoded as one segment so that a "/" in it cannot change the path; ID "123"
// gives "/v1beta/properties/123:runReport".
core::NormalizedURL GA4Client::requestURL() const {
    return ServiceHosts::at(environment_.baseURL,
                            "/v1beta/properties/" + RequestEncoding::percentEncoded(config_.propertyID) + ":runReport");
}

// Reads the text whole or not at all: "12.5" gives 12.5, while "", " 5" and "1e999" give nothing.
// One leading plus is dropped, so "+5" reads as 5; "+-5" keeps its plus and fails, where dropping
// it would have produced -5.
std::optional<double> GA4Client::metricValue(std::string_view text) noexcept {
    // from_chars takes no "+" sign; a decimal text may carry one.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: for "12abc" from_chars reports success and stops after the 2, and
    // only the comparison of end notices the rest.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // "inf" and "nan" are no counts or rates; summed or averaged they would spoil every total.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// With 250 rows reported and 100 arriving per page, the offsets asked for are 0, 100 and 200; the
// third page brings the offset to 250 and ends the loop. An exception on any page discards the
// rows gathered before it.
std::vector<GA4Row> GA4Client::fetchEngagement(const std::string& startDate, const std::string& endDate) {
    std::vector<GA4Row> result;
    std::int64_t offset = 0;
    for (;;) {
        Page page = fetchPage(startDate, endDate, offset);
        // Needed even when the row count promises more: an empty page would leave the offset where
        // it is and the same request would repeat without end.
        if (page.rows.empty()) return result;
        // By what arrived, not by pageSize: the service may send fewer rows than asked for.
        offset += static_cast<std::int64_t>(page.rows.size());
        result.insert(result.end(), std::make_move_iterator(page.rows.begin()),
                      std::make_move_iterator(page.rows.end()));
        if (offset >= page.rowCount) return result;
    }
}

GA4Client::Page GA4Client::fetchPage(const std::string& startDate, const std::string& endDate, std::int64_t offset) {
    // Each page costs one slot. The slot comes before the token, so expiry is judged after any
    // wait for the slot.
    detail::takeSlot(*rateLimiter_, environment_.stop);
    const std::string token =
        detail::accessToken(*credentials_, IntegrationService::analytics, environment_.now, bearerTexts);

    // Changing the metrics or their order here means changing engagementRow too. json::array is
    // spelled out because bare braces around a single entry may collapse to that entry instead of
    // staying a list.
    const nlohmann::json body = {
        {"dateRanges", nlohmann::json::array({{{"startDate", startDate}, {"endDate", endDate}}})},
        {"dimensions", nlohmann::json::array({{{"name", "pagePath"}}})},
        {"metrics", nlohmann::json::array({{{"name", "sessions"}},
                                           {{"name", "activeUsers"}},
                                           {{"name", "bounceRate"}},
                                           {{"name", "averageSessionDuration"}}})},
        {"limit", config_.pageSize},
        {"offset", offset},
    };
    const net::HTTPRequest request =
        net::HTTPRequest::json(requestURL(), detail::encodeBody(body), {{"Authorization", "Bearer " + token}});
    const net::HTTPResponse response = detail::sendChecked(*transport_, request);

    // Declared outside the try so that the handlers cover the reading alone; what engagementRow
    // throws below is already an IntegrationError.
    RawPage raw;
    try {
        raw = readPage(response.body);
    } catch (const nlohmann::json::exception& error) {
        throw IntegrationError::malformedResponse(std::string("runReport: ") + error.what());
    } catch (const core::JSONDecodingError& error) {
        throw IntegrationError::malformedResponse(std::string("runReport: ") + error.what());
    }
    // Without a reported count, offset 200 and 50 rows give rowCount 250, exactly the caller's
    // next offset, so its loop ends.
    Page page;
    page.rows.reserve(raw.rows.size());
    // One bad row fails the whole page; skipping it would make the totals silently too small.
    for (RawRow& row : raw.rows) page.rows.push_back(engagementRow(std::move(row)));
    // Without a row count the service gives no further page to ask for.
    page.rowCount = raw.rowCount.value_or(offset + static_cast<std::int64_t>(page.rows.size()));
    return page;
}

}  // namespace tessel::integrations
