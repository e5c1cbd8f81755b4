// The spreadsheet values client against a loopback fake of the service: the address, headers,
// body and body cap of the write, the counts read back and the answers it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/SheetsClient.h>

#include "FakeService.h"

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;
using WriteResult = SheetsClient::WriteResult;

// Every test drives write through a SheetsFixture and compares the counts it returns or the error
// it throws, often along with the request the fake recorded. The client's clock is pinned to now,
// so token expiry depends on the credential a test stores and not on when it runs. An answer has
// to be registered before write is called; the tests that expect a failure before sending register
// none.
constexpr const char* valuesPath = "/v4/spreadsheets/1AbC%2Fx/values/Tabelle1%21A1%3AC10";
const WallClock::time_point now = WallClock::time_point(std::chrono::seconds(1'800'000'000));

// The value tok comes back as "Bearer tok" in the header check of the first test, so the two
// change together.
IntegrationCredential token(std::optional<WallClock::time_point> expiresAt) {
    return IntegrationCredential::oauth(OAuthToken{"tok", std::nullopt, expiresAt});
}

struct SheetsFixture {
    test::FakeService fake;
    // Kept by the fixture as well as the client, because the body cap is a setting of the request
    // and not something the fake can see on the wire.
    std::shared_ptr<test::RecordingTransport> transport = std::make_shared<test::RecordingTransport>();
    // Expires an hour after the pinned clock, so a test that leaves the store alone has a valid
    // token.
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>(
        std::map<IntegrationService, IntegrationCredential>{{IntegrationService::sheets, token(now + 1h)}});
    std::shared_ptr<RateLimiter> limiter = std::make_shared<RateLimiter>(RateLimiter::Configuration{60, 60s});

    // A null store selects the fixture's own. Each call builds a new client, but transport,
    // credentials and limiter are shared, so their state can be read after the client is gone.
    SheetsClient client(std::shared_ptr<CredentialStore> store = nullptr) {
        return SheetsClient({"1AbC/x", "Tabelle1!A1:C10", fake.base()}, transport, store ? store : credentials, limiter,
                            [] { return now; });
    }
    // Registered under POST because the write travels as POST and names PUT only in its override
    // header.
    void answer(test::FakeAnswer answer) { fake.answer("POST", valuesPath, std::move(answer)); }
};

TEST(SheetsClient, WritesTheHeaderAndRowsToTheEncodedRangeWithTheUnencodedRangeInTheBody) {
    SheetsFixture f;
    f.answer(test::FakeAnswer::file("sheets/update.json"));
    // The second data row is one cell wide under a header of three; the body below must carry it
    // as ["x"], without padding.
    const WriteResult result = f.client().write({"URL", "Status", "Titel"}, {{"https://a.test/", "200", "Ä"}, {"x"}});
    EXPECT_EQ(result, (WriteResult{3, 3, 9})) << "the counts inside updates, not those at the top";

    const auto requests = f.fake.requests();
    // Asserted, not just expected: the lines below index element 0, which would be undefined on an
    // empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, valuesPath);
    EXPECT_EQ(requests[0].query, "valueInputOption=RAW");
    EXPECT_EQ(requests[0].header("X-HTTP-Method-Override"), "PUT");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Both sides are parsed, so key order and spacing do not matter, but an extra key or a cell
    // sent as the number 200 instead of "200" still fails.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              nlohmann::json::parse(R"({"range":"Tabelle1!A1:C10","majorDimension":"ROWS",
                  "values":[["URL","Status","Titel"],["https://a.test/","200","Ä"],["x"]]})"));
    ASSERT_EQ(f.transport->requests().size(), 1u);
    EXPECT_EQ(f.transport->requests()[0].maxBodyBytes, 1'048'576);
}

TEST(SheetsClient, ValuesAreTheHeaderRowThenTheRowsAsTheyAre) {
    struct Case {
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
        const char* values;
    };
    // No rows leaves the header alone, an empty header still takes up the first row as [], and
    // rows longer than the header are not cut.
    const Case cases[] = {
        {{"a", "b"}, {}, R"([["a","b"]])"},
        {{}, {{"1"}, {"2", "3"}}, R"([[],["1"],["2","3"]])"},
        {{"a"}, {{"1", "2", "3"}, {}}, R"([["a"],["1","2","3"],[]])"},
    };
    for (const Case& c : cases) {
        SheetsFixture f;
        // An empty updates object is the least the client accepts; it yields zero counts, so these
        // cases turn on the body alone.
        f.answer(test::FakeAnswer::json(R"({"updates":{}})"));
        EXPECT_EQ(f.client().write(c.columns, c.rows), WriteResult{}) << c.values;
        ASSERT_EQ(f.fake.requests().size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(f.fake.requests()[0].body).at("values"), nlohmann::json::parse(c.values));
    }
}

TEST(SheetsClient, CountsAreTheNumbersOfUpdatesTruncatedAndOtherwiseZero) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Fractions are cut toward zero, 2.9 to 2 and -2.5 to -2. Numbers beyond the 64-bit signed
    // range, such as 1e300, stop at max. Strings, booleans, null and arrays count as 0, as does a
    // missing key.
    const std::pair<const char*, WriteResult> cases[] = {
        {R"({"updates":{"updatedRows":3}})", {3, 0, 0}},
        {R"({"updates":{"updatedRows":2.9,"updatedColumns":"3","updatedCells":null}})", {2, 0, 0}},
        {R"({"updates":{"updatedRows":-2.5,"updatedColumns":true,"updatedCells":[4]}})", {-2, 0, 0}},
        {R"({"updates":{"updatedRows":1e300,"updatedColumns":18446744073709551615,"updatedCells":7}})", {max, max, 7}},
    };
    for (const auto& [body, expected] : cases) {
        SheetsFixture f;
        f.answer(test::FakeAnswer::json(body));
        EXPECT_EQ(f.client().write({"a"}, {}), expected) << body;
    }
}

TEST(SheetsClient, AnswersWithoutAnUpdatesObjectAreRefused) {
    const std::string notObject = "Antwort war kein JSON-Objekt.";
    const std::string noUpdates =
        "Antwort ohne \xE2\x80\x9Eupdates\"-Block \xE2\x80\x94 unklar, was geschrieben wurde.";
    // Two stages: the whole answer must be a JSON object, then its updates member must be one too.
    // The string "updates" is valid JSON but fails the first; counts at the top level do not make
    // up for a missing block and fail the second.
    const std::pair<const char*, std::string> cases[] = {
        {R"([{"updates":{}}])", notObject},
        {"<html>", notObject},
        {"", notObject},
        {R"("updates")", notObject},
        {R"({"updatedRows":3,"updatedColumns":1,"updatedCells":3})", noUpdates},
        {R"({"updates":[]})", noUpdates},
        {R"({"updates":null})", noUpdates},
    };
    for (const auto& [body, text] : cases) {
        SheetsFixture f;
        f.answer(test::FakeAnswer::json(body));
        EXPECT_EQ(test::thrown<IntegrationError>([&] { (void)f.client().write({"a"}, {}); }),
                  IntegrationError::malformedResponse(text))
            << body;
    }
}

TEST(SheetsClient, AnswerOverTheCapFailsInTheTransport) {
    SheetsFixture f;
    // The padding alone is as long as the cap, and the 23 characters around it push the answer
    // over. The JSON is otherwise acceptable, so only its size can cause the error.
    f.answer(test::FakeAnswer::json(R"({"updates":{},"pad":")" + std::string(1'048'576, 'x') + "\"}"));
    EXPECT_EQ(test::thrown<IntegrationError>([&] { (void)f.client().write({"a"}, {}); }),
              IntegrationError::network("tooManyBytes"));
}

TEST(SheetsClient, MissingOrExpiredTokenIsUnauthorizedAfterTakingASlot) {
    const std::string missing =
        "Kein OAuth-Token für Google Sheets im Schlüsselbund — Anmeldefluss noch nicht durchlaufen (siehe "
        "Credentials).";
    const std::string expired = "Sheets-Token abgelaufen. Erneuern ist Sache des Anmeldeflusses, nicht dieses Clients.";
    // An API key is the wrong kind of credential and reads as missing. A token expiring exactly at
    // now already counts as expired.
    const std::pair<std::optional<IntegrationCredential>, std::string> cases[] = {
        {std::nullopt, missing},
        {IntegrationCredential::apiKey("key"), missing},
        {token(now), expired},
    };
    for (const auto& [credential, text] : cases) {
        SheetsFixture f;
        // The fixture starts with a valid token, so it has to go first or the nullopt case would
        // succeed.
        f.credentials->remove(IntegrationService::sheets);
        if (credential) f.credentials->save(*credential, IntegrationService::sheets);
        EXPECT_EQ(test::thrown<IntegrationError>([&] { (void)f.client().write({"a"}, {}); }),
                  IntegrationError::unauthorized(text));
        // A load of 1 with no request recorded shows that the slot is taken before the credential
        // is checked and is not given back on refusal.
        EXPECT_EQ(f.limiter->currentLoad(), 1);
        EXPECT_TRUE(f.fake.requests().empty());
    }
    SheetsFixture g;
    // A failure of the store itself comes through as CredentialStoreError, not turned into an
    // unauthorized error, and it too costs a slot.
    EXPECT_EQ(test::thrown<CredentialStoreError>(
                  [&] { (void)g.client(std::make_shared<test::FailingCredentialStore>()).write({"a"}, {}); }),
              test::FailingCredentialStore::error());
    EXPECT_EQ(g.limiter->currentLoad(), 1);
}

TEST(SheetsClient, CellsThatAreNotUTF8CannotBeEncodedAndNothingIsSent) {
    SheetsFixture f;
    // The byte 0xFF cannot occur in valid UTF-8, so turning this cell into JSON fails.
    const auto error = test::thrown<IntegrationError>([&] { (void)f.client().write({"a"}, {{"\xFF"}}); });
    ASSERT_TRUE(error);
    // Only the start of the text is fixed; what follows the colon is left open.
    EXPECT_TRUE(error->text().starts_with("Anfrage liess sich nicht kodieren: ")) << error->text();
    EXPECT_TRUE(f.fake.requests().empty());
}

}  // namespace
}  // namespace tessel::integrations
