// The web-analytics client against a loopback fake of the report endpoint: paging by rows
// received, the request it sends, the reading of rows and metric texts, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <TesselIntegrations/GA4Client.h>
#include <TesselIntegrations/IntegrationError.h>

#include "BearerFixture.h"

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;
using test::BearerFixture;
using test::FakeAnswer;
using test::thrownBy;

// Contains the property ID that GA4Fixture::client uses by default; a client built with another ID
// would ask for a path that has no scripted answer.
const std::string reportPath = "/v1beta/properties/123456:runReport";

// An answer of `count` rows for /p<first>, …, with the given rowCount (none: left out),
// written as text: large pages are built fast.
FakeAnswer pageOfRows(int count, int first, std::optional<std::int64_t> rowCount) {
    std::string rows;
    // The running number goes into both the page path and the first metric, so each row shows
    // where it came from. With first 20'000 and count 5'000 the last row is /p24999 with 24'999
    // sessions.
    for (int i = first; i < first + count; ++i) {
        // The comma goes before each row except the first. A count of 0 leaves the text empty and
        // the body still holds a valid empty list, "rows":[].
        if (!rows.empty()) rows += ',';
        rows += R"({"dimensionValues":[{"value":"/p)" + std::to_string(i) + R"("}],"metricValues":[{"value":")" +
                std::to_string(i) + R"("},{"value":"1"},{"value":"0.5"},{"value":"12.25"}]})";
    }
    FakeAnswer answer;
    // Without a rowCount the key is missing from the body, which is a different case from a key
    // set to null.
    answer.body = R"({"rows":[)" + rows + "]" + (rowCount ? ",\"rowCount\":" + std::to_string(*rowCount) : "") + "}";
    return answer;
}

// Ties a client to the fake, the limiter, the credentials and the clock of one fixture, so a test
// can check all of them after a fetch.
struct GA4Fixture : BearerFixture {
    // A token is stored up front, so a fetch gets as far as sending. The token test replaces it by
    // saving another credential for the same service.
    GA4Fixture() { storeToken(IntegrationService::analytics, "ga-token"); }
    // The page size becomes the "limit" of the request. It is chosen per test so that a few small
    // pages are enough to show the paging.
    GA4Client client(std::int64_t pageSize, std::string property = "123456") {
        return GA4Client(transport, credentials, limiter, {std::move(property), pageSize}, {fake.base(), clock(), {}});
    }
    // Gives the offsets in the order the bodies were recorded. A body without an offset makes at()
    // throw and fails the test instead of dropping out of the list.
    std::vector<std::int64_t> offsets() const {
        std::vector<std::int64_t> out;
        for (const nlohmann::json& body : bodies()) out.push_back(body.at("offset").get<std::int64_t>());
        return out;
    }
};

TEST(GA4Client, PagesByRowsReceivedUntilTheRowCountAndSendsTheDocumentedRequest) {
    GA4Fixture f;
    // The three pages add up to 10'000 + 10'000 + 5'000 = 25'000, exactly the rowCount, so the
    // client has to stop without asking for a fourth page.
    f.fake.answerInTurn(
        "POST", reportPath,
        {pageOfRows(10'000, 0, 25'000), pageOfRows(10'000, 10'000, 25'000), pageOfRows(5'000, 20'000, 25'000)});

    const std::vector<GA4Row> rows = f.client(10'000).fetchEngagement("2026-11-01", "2026-11-30");

    ASSERT_EQ(rows.size(), 25'000u);
    // The last row shows that the pages were appended in order; 1, 0.5 and 12.25 are the fixed
    // metric texts of pageOfRows.
    EXPECT_EQ(rows.back(), (GA4Row{"/p24999", 24'999, 1, 0.5, 12.25}));
    EXPECT_EQ(f.offsets(), (std::vector<std::int64_t>{0, 10'000, 20'000}));
    // The extra pair of braces around an object makes nlohmann::json build an array that holds the
    // object. The order of the metrics matters, because the answer gives their values by position
    // only and arrays compare in order.
    const nlohmann::json expected = {
        {"dateRanges", {{{"startDate", "2026-11-01"}, {"endDate", "2026-11-30"}}}},
        {"dimensions", {{{"name", "pagePath"}}}},
        {"metrics",
         {{{"name", "sessions"}},
          {{"name", "activeUsers"}},
          {{"name", "bounceRate"}},
          {{"name", "averageSessionDuration"}}}},
        {"limit", 10'000},
        {"offset", 0},
    };
    // Only the first body is compared as a whole, since the expected one has offset 0. The later
    // offsets are covered by the check above.
    EXPECT_EQ(f.bodies().at(0), expected);
    for (const auto& request : f.fake.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, reportPath);
        EXPECT_EQ(request.header("Authorization"), "Bearer ga-token");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    // Three pages cost three slots: the limiter counts requests, not fetches.
    EXPECT_EQ(f.limiter->currentLoad(), 3);
}

TEST(GA4Client, ShortPagesAdvanceTheOffsetByWhatArrived) {
    GA4Fixture f;
    // The page size is 10, but the first answer brings only 4 of the 6 rows. The next offset has
    // to be 4; stepping by the page size would ask from 10 and lose rows 4 and 5.
    f.fake.answerInTurn("POST", reportPath, {pageOfRows(4, 0, 6), pageOfRows(2, 4, 6)});
    EXPECT_EQ(f.client(10).fetchEngagement("a", "b").size(), 6u);
    EXPECT_EQ(f.offsets(), (std::vector<std::int64_t>{0, 4}));
}

TEST(GA4Client, PagingStopsWithoutRowCountOrRows) {
    struct Case {
        const char* name;
        std::vector<FakeAnswer> answers;
        std::size_t rows;
        std::size_t requests;
    };
    // Without a rowCount the client stops after one page, even a full one, so the second scripted
    // page must stay unused. An empty page ends the paging although rowCount promises 10 rows; the
    // offset would otherwise stay at 3 and the same request would repeat. Null rows count as no
    // rows.
    const std::vector<Case> cases = {
        {"full page without rowCount", {pageOfRows(3, 0, std::nullopt), pageOfRows(3, 3, std::nullopt)}, 3, 1},
        {"absent rows", {FakeAnswer::file("analytics/no-rows.json")}, 0, 1},
        {"empty rows while rowCount says more", {pageOfRows(3, 0, 10), pageOfRows(0, 3, 10)}, 3, 2},
        {"rows null", {test::jsonAnswer({{"rows", nullptr}, {"rowCount", 5}})}, 0, 1},
    };
    for (const Case& c : cases) {
        // A new fixture per case lets the count of requests start at zero.
        GA4Fixture f;
        f.fake.answerInTurn("POST", reportPath, c.answers);
        EXPECT_EQ(f.client(3).fetchEngagement("a", "b").size(), c.rows) << c.name;
        EXPECT_EQ(f.fake.requests().size(), c.requests) << c.name;
    }
}

TEST(GA4Client, ReadsRowsFromTheReportShape) {
    GA4Fixture f;
    f.fake.answer("POST", reportPath, FakeAnswer::file("analytics/report.json"));
    // The fractions 0.4375, 0.25 and 61.75 are exact in binary, so comparing the doubles with ==
    // is reliable. The rows must keep the order of the answer.
    const std::vector<GA4Row> expected = {{"/produkte/schuhe/", 12, 9, 0.4375, 150}, {"/", 1200, 950, 0.25, 61.75}};
    EXPECT_EQ(f.client(10'000).fetchEngagement("a", "b"), expected);
}

TEST(GA4Client, PropertyIDIsEncodedIntoThePath) {
    // Building the address uses no transport, credentials or limiter, so null pointers are enough
    // here.
    EXPECT_EQ(GA4Client(nullptr, nullptr, nullptr, {"123456", 1}).requestURL().absoluteString(),
              "https://analyticsdata.googleapis.com/v1beta/properties/123456:runReport");
    // The slash becomes %2F and the space %20, so the ID stays a single path segment, while the
    // colon before runReport remains a plain separator.
    EXPECT_EQ(GA4Client(nullptr, nullptr, nullptr, {"12/34 5", 1}).requestURL().path,
              "/v1beta/properties/12%2F34%205:runReport");
}

TEST(GA4Client, MetricTextsAreReadWithoutTheLocale) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    // A text counts only if all of it is a decimal number, so "1.5x" and " 1" give no value. One
    // leading plus is allowed, but "+-1" must not pass as -1. Words such as "inf" and "nan", which
    // common number parsers accept, are refused, and "1e400" is beyond the range of a double and
    // gives none instead of infinity.
    const std::vector<Case> cases = {
        {"12", 12},
        {"0.4375", 0.4375},
        {"1.5e2", 150},
        {"-0.5", -0.5},
        {"+3", 3},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.5x", std::nullopt},
        {" 1", std::nullopt},
        {"0,5", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"0x10", std::nullopt},
    };
    // The quotes in the failure message make an empty text or a leading blank visible.
    for (const Case& c : cases) EXPECT_EQ(GA4Client::metricValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(GA4Client, WrongRowsFailTheWholePage) {
    const std::string shape = "runReport: Zeile hat nicht die erwarteten 4 Metrikwerte";
    const std::string metric = "runReport: Metrikwert liess sich nicht als Zahl lesen";
    struct Case {
        const char* file;
        std::string text;
    };
    // A row without a dimension value gets the same shape message as one with three or five
    // metrics, although that text speaks of metric values. The empty metric value passes the shape
    // check and fails later, when it is read as a number.
    const std::vector<Case> cases = {
        {"analytics/three-metric-values.json", shape},  // after a good row: the page fails whole
        {"analytics/five-metric-values.json", shape},
        {"analytics/no-dimension-value.json", shape},
        {"analytics/empty-metric-value.json", metric},
    };
    for (const Case& c : cases) {
        GA4Fixture f;
        f.fake.answer("POST", reportPath, FakeAnswer::file(c.file));
        EXPECT_EQ(thrownBy<IntegrationError>([&] { f.client(10).fetchEngagement("a", "b"); }),
                  IntegrationError::malformedResponse(c.text))
            << c.file;
    }
}

TEST(GA4Client, UnreadableAnswersNameTheOperation) {
    struct Case {
        FakeAnswer answer;
        std::string text;
    };
    // The message gives the path of the bad value, with list indexes. In the second case the empty
    // metricValues would also break the rule of four metrics, but the wrong type is what gets
    // reported: the body is decoded before the rows are checked for shape. A rowCount of 1.5 is a
    // number but not a whole one, hence dataCorrupted instead of typeMismatch.
    const std::vector<Case> cases = {
        {test::jsonAnswer({{"rows", {{{"dimensionValues", {{{"value", "/a"}}}}}}}}),
         "runReport: keyNotFound(\"rows[0].metricValues\")"},
        {test::jsonAnswer(
             {{"rows", {{{"dimensionValues", {{{"value", 1}}}}, {"metricValues", nlohmann::json::array()}}}}}),
         "runReport: typeMismatch(\"rows[0].dimensionValues[0].value\")"},
        {test::jsonAnswer({{"rows", nlohmann::json::array()}, {"rowCount", 1.5}}),
         "runReport: dataCorrupted(\"rowCount\")"},
    };
    for (const Case& c : cases) {
        GA4Fixture f;
        f.fake.answer("POST", reportPath, c.answer);
        EXPECT_EQ(thrownBy<IntegrationError>([&] { f.client(10).fetchEngagement("a", "b"); }),
                  IntegrationError::malformedResponse(c.text))
            << c.answer.body;
    }
}

TEST(GA4Client, QuotaAnswerOnALaterPageFailsTheFetch) {
    GA4Fixture f;
    FakeAnswer quota = FakeAnswer::file("google/error-resource-exhausted.json", 429);
    // The seconds of this header must come out in the error, as quota(30).
    quota.headers = {{"retry-after", "30"}};
    // The first page brings 2 of 10 rows, which forces a second request, and that one meets the
    // quota.
    f.fake.answerInTurn("POST", reportPath, {pageOfRows(2, 0, 10), quota});
    // The two rows already received are not returned; a fetch gives the full report or throws.
    EXPECT_EQ(thrownBy<IntegrationError>([&] { f.client(2).fetchEngagement("a", "b"); }), IntegrationError::quota(30));
    // Exactly two requests also means that the client does not retry after the 429.
    EXPECT_EQ(f.fake.requests().size(), 2u);
}

TEST(GA4Client, MissingOrExpiredTokenSendsNothing) {
    struct Case {
        std::optional<IntegrationCredential> credential;
        std::string text;
    };
    // Used as the expiry of the second credential, so the token runs out at exactly the fixture's
    // present moment. That instant already counts as expired.
    const WallClock::time_point now = GA4Fixture().now;
    // An API key in the place of the OAuth token is reported like a missing token, not as a
    // malformed credential.
    const std::vector<Case> cases = {
        {IntegrationCredential::apiKey("k"),
         "Kein OAuth-Token für GA4 im Schlüsselbund — Anmeldefluss noch nicht durchlaufen (siehe Credentials)."},
        {IntegrationCredential::oauth({"t", std::nullopt, now}),
         "GA4-Token abgelaufen. Erneuern ist Sache des Anmeldeflusses, nicht dieses Clients."},
    };
    for (const Case& c : cases) {
        GA4Fixture f;
        // Replaces the token that the fixture's constructor has stored.
        f.credentials->save(*c.credential, IntegrationService::analytics);
        EXPECT_EQ(thrownBy<IntegrationError>([&] { f.client(10).fetchEngagement("a", "b"); }),
                  IntegrationError::unauthorized(c.text));
        // The slot is taken before the credential is examined, so a fetch refused for its token
        // still uses one slot although nothing is sent.
        EXPECT_EQ(f.limiter->currentLoad(), 1);
        EXPECT_TRUE(f.fake.requests().empty());
    }
}

}  // namespace
}  // namespace tessel::integrations
