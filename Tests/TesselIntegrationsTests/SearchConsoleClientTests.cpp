// The search-analytics client against a loopback fake of the query endpoint: paging, the
// request it sends, the credential rules on an injected clock, and how failures end a fetch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/SearchConsoleClient.h>

#include "BearerFixture.h"

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;
using test::BearerFixture;
using test::FakeAnswer;
using test::thrownBy;

// The slashes of the property are encoded as %2F so that the whole address stays one segment of
// the path.
const std::string queryPath = "/webmasters/v3/sites/https%3A%2F%2Fexample.test%2F/searchAnalytics/query";

// An answer of `count` rows for /p<first>, …, written as text: large pages are built fast.
FakeAnswer pageOfRows(int count, int first = 0) {
    std::string rows;
    // Row i gets i % 7 clicks and 100 + i impressions, so a row can be recognized by its numbers:
    // row 0 has 0 and 100. With a count of 0 the loop does nothing and the answer holds an empty
    // rows array.
    for (int i = first; i < first + count; ++i) {
        if (!rows.empty()) rows += ',';
        rows += R"({"keys":["https://example.test/p)" + std::to_string(i) + R"("],"clicks":)" + std::to_string(i % 7) +
                R"(,"impressions":)" + std::to_string(100 + i) + R"(,"ctr":0.25,"position":3.5})";
    }
    FakeAnswer answer;
    answer.body = R"({"rows":[)" + rows + R"(],"responseAggregationType":"byPage"})";
    return answer;
}

struct SearchConsoleFixture : BearerFixture {
    // The default stop token has no source behind it and so never asks for a stop. Clients made
    // here share the fixture's transport, credentials and limiter, which the tests inspect
    // afterwards.
    SearchConsoleClient client(std::int64_t pageSize, std::string siteURL = "https://example.test/",
                               std::stop_token stop = {}) {
        return SearchConsoleClient(transport, credentials, limiter, {std::move(siteURL), pageSize},
                                   {fake.base(), clock(), stop});
    }
};

TEST(SearchConsoleClient, PagesUntilAShortPageAndSendsTheDocumentedRequest) {
    SearchConsoleFixture f;
    f.storeToken(IntegrationService::searchConsole, "ya29.token");
    // The first page is exactly as long as the page size, so the client has to ask again; the
    // second holds 7 of 25,000 rows and ends the paging. The second call starts its numbering at
    // 25,000, which makes the last row p25006.
    f.fake.answerInTurn("POST", queryPath, {pageOfRows(25'000), pageOfRows(7, 25'000)});

    const std::vector<SearchConsoleRow> rows = f.client(25'000).fetchAll("2026-11-01", "2026-11-30");

    ASSERT_EQ(rows.size(), 25'007u);
    EXPECT_EQ(rows.front(), (SearchConsoleRow{"https://example.test/p0", 0, 100, 0.25, 3.5}));
    EXPECT_EQ(rows.back().url, "https://example.test/p25006") << "rows stay in the order received";
    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The bodies are compared as parsed JSON, so neither the order of the members nor the spacing
    // matters.
    const auto bodies = f.bodies();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].path, queryPath);
        EXPECT_FALSE(requests[i].query);
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer ya29.token");
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[i].header("Accept"), "application/json");
        // startRow is the offset of the page in rows, not a page number: 0 for the first request,
        // 25,000 for the second. The inner {"page"} becomes an array with one text.
        const nlohmann::json expected = {{"startDate", "2026-11-01"},
                                         {"endDate", "2026-11-30"},
                                         {"dimensions", {"page"}},
                                         {"rowLimit", 25'000},
                                         {"startRow", i == 0 ? 0 : 25'000}};
        EXPECT_EQ(bodies[i], expected);
    }
    EXPECT_EQ(f.limiter->currentLoad(), 2) << "one limiter slot per page";
}

TEST(SearchConsoleClient, AFullPageWithAKeylessRowStillFetchesTheNextPage) {
    SearchConsoleFixture f;
    f.storeToken(IntegrationService::searchConsole);
    f.fake.answerInTurn("POST", queryPath,
                        {FakeAnswer::file("searchconsole/full-page-with-keyless-row.json"),
                         FakeAnswer::file("searchconsole/short-page.json")});

    const std::vector<SearchConsoleRow> rows = f.client(3).fetchAll("a", "b");

    // The first page gives two rows, since the one without keys is dropped, and the short page
    // gives the third.
    const std::vector<SearchConsoleRow> expected = {
        {"https://example.test/a", 12, 340, 0.035294117647058823, 4.2},
        {"https://example.test/b", 0, 17, 0, 31.5},  // the second key is ignored
        {"https://example.test/c", 3, 40, 0.075, 7},
    };
    EXPECT_EQ(rows, expected);
    ASSERT_EQ(f.bodies().size(), 2u) << "three rows came back for three asked, so the data may go on";
    // The offset counts the rows received, not the rows kept. Going by the two kept rows would
    // give 2 and fetch one row of the first page again.
    EXPECT_EQ(f.bodies()[1]["startRow"], 3);
}

TEST(SearchConsoleClient, AnEmptyFirstPageEndsAfterOneRequest) {
    // Three ways to say that there is no data must be treated alike: the answer from the file, an
    // empty array and a null. Zero rows are fewer than the page size, so no second request
    // follows.
    for (const FakeAnswer& answer :
         {FakeAnswer::file("searchconsole/no-rows.json"), test::jsonAnswer({{"rows", nlohmann::json::array()}}),
          test::jsonAnswer({{"rows", nullptr}})}) {
        SearchConsoleFixture f;
        f.storeToken(IntegrationService::searchConsole);
        f.fake.answer("POST", queryPath, answer);
        EXPECT_TRUE(f.client(25'000).fetchAll("a", "b").empty()) << answer.body;
        EXPECT_EQ(f.fake.requests().size(), 1u) << answer.body;
    }
}

TEST(SearchConsoleClient, PropertyIsPercentEncodedIntoThePath) {
    struct Case {
        std::string siteURL;
        std::string path;
    };
    // Letters, digits and - . _ ~ stay as they are; colon, slash and question mark are encoded.
    // The ä is encoded by its UTF-8 bytes, which gives %C3%A4.
    const std::vector<Case> cases = {
        {"https://example.test/", queryPath},
        {"sc-domain:shop-1.example.test_~",
         "/webmasters/v3/sites/sc-domain%3Ashop-1.example.test_~/searchAnalytics/query"},
        {"https://example.test/ä?x",
         "/webmasters/v3/sites/https%3A%2F%2Fexample.test%2F%C3%A4%3Fx/searchAnalytics/query"},
    };
    for (const Case& c : cases) {
        SearchConsoleFixture f;
        f.storeToken(IntegrationService::searchConsole);
        // Registered under the encoded path, so the fetch succeeds if the client encodes the
        // property in just this way.
        f.fake.answer("POST", c.path, FakeAnswer::file("searchconsole/no-rows.json"));
        EXPECT_TRUE(f.client(10, c.siteURL).fetchAll("a", "b").empty()) << c.siteURL;
        ASSERT_EQ(f.fake.requests().size(), 1u);
        EXPECT_EQ(f.fake.requests()[0].path, c.path) << "sent as encoded, nothing decoded on the way";
    }
    // Building the address touches neither transport, store nor limiter, so null pointers will do
    // here. With no base given, the client uses Google's own host.
    EXPECT_EQ(
        SearchConsoleClient(nullptr, nullptr, nullptr, {"https://example.test/", 1}).requestURL().absoluteString(),
        "https://searchconsole.googleapis.com" + queryPath);
}

TEST(SearchConsoleClient, CredentialRulesTakeASlotButSendNothing) {
    // An API key is answered with the same text as no credential at all, because this client needs
    // an OAuth token.
    const std::string missing =
        "Kein OAuth-Token für Search Console im Schlüsselbund — Anmeldefluss noch nicht durchlaufen (siehe "
        "Credentials).";
    const std::string expired =
        "Search-Console-Token abgelaufen. Erneuern ist Sache des Anmeldeflusses, nicht dieses Clients.";
    struct Case {
        const char* name;
        // The credential is made by a function because its expiry depends on the fixture's clock,
        // and the fixture is created inside the loop. An empty optional stores nothing.
        std::optional<std::function<IntegrationCredential(WallClock::time_point)>> credential;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"none", std::nullopt, missing},
        {"API key", [](auto) { return IntegrationCredential::apiKey("AIza-key"); }, missing},
        {"expires now",
         [](auto now) {
             // The edge case: a token that expires at this very moment is already expired.
             return IntegrationCredential::oauth({"t", std::nullopt, now});
         },
         expired},
        {"expired",
         [](auto now) {
             // The refresh token "r" changes nothing: the client reports the expiry and does not
             // try to renew.
             return IntegrationCredential::oauth({"t", "r", now - 1s});
         },
         expired},
    };
    for (const Case& c : cases) {
        SearchConsoleFixture f;
        // An answer is ready although none should be fetched. A client that ignored the rules
        // would then succeed, and the test would fail for the right reason.
        f.fake.answer("POST", queryPath, FakeAnswer::file("searchconsole/no-rows.json"));
        if (c.credential) f.credentials->save((*c.credential)(f.now), IntegrationService::searchConsole);
        f.storeToken(IntegrationService::analytics);  // another service's token never counts
        EXPECT_EQ(thrownBy<IntegrationError>([&] { f.client(10).fetchAll("a", "b"); }),
                  IntegrationError::unauthorized(c.text))
            << c.name;
        // Unlike a bad page size, a bad credential is noticed after the limiter, so one slot is
        // gone.
        EXPECT_EQ(f.limiter->currentLoad(), 1) << c.name;
        EXPECT_TRUE(f.fake.requests().empty()) << c.name;
    }
}

TEST(SearchConsoleClient, TokenWithoutExpiryOrExpiringLaterIsUsed) {
    // Together with the case "expires now" above, the 1 s fixes the boundary: the expiry must lie
    // strictly after the present time.
    for (const auto expiresAt : std::vector<std::optional<WallClock::duration>>{std::nullopt, 1s}) {
        SearchConsoleFixture f;
        f.fake.answer("POST", queryPath, FakeAnswer::file("searchconsole/short-page.json"));
        std::optional<WallClock::time_point> expiry;
        if (expiresAt) expiry = f.now + *expiresAt;
        f.credentials->save(IntegrationCredential::oauth({"t", std::nullopt, expiry}),
                            IntegrationService::searchConsole);
        // One row of ten asked is a short page, so one fetch needs one request and the single
        // registered answer is enough.
        EXPECT_EQ(f.client(10).fetchAll("a", "b").size(), 1u);
    }
}

// A store that fails every load, counting the calls.
class FailingStore final : public CredentialStore {
public:
    void save(const IntegrationCredential&, IntegrationService) override {}
    std::optional<IntegrationCredential> load(IntegrationService) override {
        // Counted before the throw, so that failed loads show up in the number too.
        ++loads;
        throw CredentialStoreError::keychain(-25300, "locked");
    }
    void remove(IntegrationService) override {}
    int loads = 0;
};

TEST(SearchConsoleClient, StoreErrorsPassThroughUnchangedAfterTheSlot) {
    SearchConsoleFixture f;
    auto store = std::make_shared<FailingStore>();
    // Built by hand because the fixture's client() hands over the fixture's own store.
    SearchConsoleClient client(f.transport, store, f.limiter, {"https://example.test/", 10},
                               {f.fake.base(), f.clock(), {}});
    EXPECT_EQ(thrownBy<CredentialStoreError>([&] { client.fetchAll("a", "b"); }),
              CredentialStoreError::keychain(-25300, "locked"));
    // A single load means that the client does not try again after a store error.
    EXPECT_EQ(store->loads, 1);
    EXPECT_EQ(f.limiter->currentLoad(), 1) << "the slot comes before the credential";
    EXPECT_TRUE(f.fake.requests().empty());
}

// Removes the credential once the first request has been answered, so the second page finds
// none: the credential is read again for every page.
class OneTimeStore final : public CredentialStore {
public:
    explicit OneTimeStore(IntegrationCredential credential) : credential_(std::move(credential)) {}
    void save(const IntegrationCredential&, IntegrationService) override {}
    std::optional<IntegrationCredential> load(IntegrationService) override {
        // The increment comes after the comparison: the first load sees 0 and gets the credential,
        // later ones see 1 or more and get nothing.
        if (loads++ > 0) return std::nullopt;
        return credential_;
    }
    void remove(IntegrationService) override {}
    int loads = 0;

private:
    IntegrationCredential credential_;
};

TEST(SearchConsoleClient, CredentialIsLoadedAgainForEveryPageAndAFailureDiscardsEarlierPages) {
    SearchConsoleFixture f;
    auto store = std::make_shared<OneTimeStore>(IntegrationCredential::oauth({"t", std::nullopt, std::nullopt}));
    // Five rows for a page size of 5 make a full page, which forces the client to begin a second
    // one.
    f.fake.answer("POST", queryPath, pageOfRows(5));
    SearchConsoleClient client(f.transport, store, f.limiter, {"https://example.test/", 5},
                               {f.fake.base(), f.clock(), {}});
    // The five rows already received are lost to the caller, since fetchAll throws instead of
    // returning what it has.
    EXPECT_EQ(thrownBy<IntegrationError>([&] { client.fetchAll("a", "b"); }).kind(),
              IntegrationError::Kind::unauthorized);
    // Two loads but one request: the second page fails at the credential, before anything is sent.
    EXPECT_EQ(store->loads, 2);
    EXPECT_EQ(f.fake.requests().size(), 1u);
}

TEST(SearchConsoleClient, FailuresOfALaterPageFailTheFetch) {
    FakeAnswer quota = FakeAnswer::file("google/error-rate-limit.json", 429);
    // The wait in the expected error comes from this header, so it has to be added to the answer
    // made from the file.
    quota.headers = {{"Retry-After", "30"}};
    struct Case {
        const char* name;
        FakeAnswer second;
        IntegrationError error;
    };
    // The error text gives the path to the value inside the answer. The index counts within the
    // page and not over the whole fetch: the broken row is row 2 of the data, yet it is reported
    // as rows[0]. A missing member and one of the wrong type are told apart by keyNotFound and
    // typeMismatch.
    const std::vector<Case> cases = {
        {"429", quota, IntegrationError::quota(30)},
        {"row without clicks", FakeAnswer::file("searchconsole/row-without-clicks.json"),
         IntegrationError::malformedResponse("searchAnalytics.query: keyNotFound(\"rows[0].clicks\")")},
        {"clicks as text",
         test::jsonAnswer(
             {{"rows", {{{"keys", {"u"}}, {"clicks", "1"}, {"impressions", 1}, {"ctr", 1}, {"position", 1}}}}}),
         IntegrationError::malformedResponse("searchAnalytics.query: typeMismatch(\"rows[0].clicks\")")},
        {"key not a text",
         test::jsonAnswer(
             {{"rows", {{{"keys", {1}}, {"clicks", 1}, {"impressions", 1}, {"ctr", 1}, {"position", 1}}}}}),
         IntegrationError::malformedResponse("searchAnalytics.query: typeMismatch(\"rows[0].keys[0]\")")},
    };
    for (const Case& c : cases) {
        SearchConsoleFixture f;
        f.storeToken(IntegrationService::searchConsole);
        // Two rows for a page size of 2 lead on to the second request, where the failure waits.
        f.fake.answerInTurn("POST", queryPath, {pageOfRows(2), c.second});
        EXPECT_EQ(thrownBy<IntegrationError>([&] { f.client(2).fetchAll("a", "b"); }), c.error) << c.name;
        // Two requests in all, so a 429 or an unreadable page is not asked for again.
        EXPECT_EQ(f.fake.requests().size(), 2u) << c.name;
    }
}

TEST(SearchConsoleClient, AnswerThatIsNotJSONIsMalformedWithTheOperationName) {
    SearchConsoleFixture f;
    f.storeToken(IntegrationService::searchConsole);
    FakeAnswer html;
    html.body = "<html>";
    html.contentType = "text/html";
    f.fake.answer("POST", queryPath, html);
    const IntegrationError error = thrownBy<IntegrationError>([&] { f.client(10).fetchAll("a", "b"); });
    EXPECT_EQ(error.kind(), IntegrationError::Kind::malformedResponse);
    // rfind with position 0 tests for a prefix. The rest of the text is left open, since it
    // describes the parse failure in detail.
    EXPECT_EQ(error.text().rfind("searchAnalytics.query: ", 0), 0u) << error.text();
}

TEST(SearchConsoleClient, PageSizeBelowOneIsRefusedBeforeAnyRequest) {
    for (const std::int64_t pageSize : {0, -1}) {
        SearchConsoleFixture f;
        f.storeToken(IntegrationService::searchConsole);
        f.fake.answer("POST", queryPath, pageOfRows(0));
        const IntegrationError error = thrownBy<IntegrationError>([&] { f.client(pageSize).fetchAll("a", "b"); });
        // The refused number is part of the message, so 0 and -1 give different texts.
        EXPECT_EQ(error, IntegrationError::malformedResponse(
                             "Anfrage liess sich nicht kodieren: Seitengrösse muss mindestens 1 sein, ist " +
                             std::to_string(pageSize)));
        EXPECT_TRUE(f.fake.requests().empty());
        // The page size is checked before the limiter, so a refused call costs no slot.
        EXPECT_EQ(f.limiter->currentLoad(), 0);
    }
}

TEST(SearchConsoleClient, DateThatIsNotUTF8CannotBeEncoded) {
    SearchConsoleFixture f;
    f.storeToken(IntegrationService::searchConsole);
    // The byte 0xFF never occurs in valid UTF-8, so the date cannot be written into a JSON body.
    // The failure must surface as an IntegrationError and not as an exception of the JSON library.
    const IntegrationError error = thrownBy<IntegrationError>([&] { f.client(10).fetchAll("2026-\xff", "b"); });
    EXPECT_EQ(error.kind(), IntegrationError::Kind::malformedResponse);
    EXPECT_EQ(error.text().rfind("Anfrage liess sich nicht kodieren: ", 0), 0u) << error.text();
    EXPECT_TRUE(f.fake.requests().empty());
}

TEST(SearchConsoleClient, AStopBeforeAPageEndsTheFetchWithoutASlot) {
    SearchConsoleFixture f;
    f.storeToken(IntegrationService::searchConsole);
    std::stop_source stop;
    // Stopped before the fetch begins, so the first page already meets the request to stop.
    stop.request_stop();
    // Cancelling has its own exception type, which lets a caller tell it from a failed fetch.
    EXPECT_THROW(f.client(10, "https://example.test/", stop.get_token()).fetchAll("a", "b"), OperationCancelled);
    // The stop is noticed before a slot is stamped; otherwise a cancelled fetch would use up part
    // of the quota.
    EXPECT_EQ(f.limiter->currentLoad(), 0);
    EXPECT_TRUE(f.fake.requests().empty());
}

}  // namespace
}  // namespace tessel::integrations
