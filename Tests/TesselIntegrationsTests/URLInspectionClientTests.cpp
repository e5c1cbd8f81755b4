// The URL inspection client against a loopback fake of the service: the request it sends, the
// mapping of the answer, and the order of limiter, credential and expiry checks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/URLInspectionClient.h>

#include "FakeService.h"

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;

// Tests register a canned answer with the fake, call inspect through an InspectionFixture and
// compare the mapped result, the recorded request or the thrown error. The client reads its time
// from a clock that stands still at now, so expiry can be tested to the second. Fixture and client
// share the credential store and the limiter: a test changes the credential before the call and
// reads the slots taken after it.
constexpr const char* inspectPath = "/v1/urlInspection/index:inspect";
const WallClock::time_point now = WallClock::time_point(std::chrono::seconds(1'800'000'000));

// Carries a refresh value as well, and the expired cases below are still refused: having one does
// not make the client renew the token.
IntegrationCredential token(std::optional<WallClock::time_point> expiresAt) {
    return IntegrationCredential::oauth(OAuthToken{"tok", std::string("refresh"), expiresAt});
}

struct InspectionFixture {
    test::FakeService fake;
    // The default token has no expiry, which the client accepts at any time, so tests not
    // concerned with credentials can ignore it.
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>(
        std::map<IntegrationService, IntegrationCredential>{{IntegrationService::searchConsole, token(std::nullopt)}});
    std::shared_ptr<RateLimiter> limiter = std::make_shared<RateLimiter>(RateLimiter::Configuration{60, 60s});

    // Passing a store replaces the fixture's for this client only. The limiter stays the fixture's
    // own, so slots taken with a failing store still show up in it.
    URLInspectionClient client(std::shared_ptr<CredentialStore> store = nullptr) {
        return URLInspectionClient(test::loopbackTransport(), store ? store : credentials, limiter,
                                   {"sc-domain:example.test", fake.base()}, [] { return now; });
    }
    void answer(test::FakeAnswer answer) { fake.answer("POST", inspectPath, std::move(answer)); }
};

TEST(URLInspectionClient, MapsTheAnswerWithIssueAndTypeFallbacks) {
    InspectionFixture f;
    f.answer(test::FakeAnswer::file("inspection/full.json"));
    // Compared as a whole at the end, so a field left unset here must also be absent from the
    // mapped answer.
    URLInspectionResult expected;
    expected.verdict = "PASS";
    expected.coverageState = "Submitted and indexed";
    expected.lastCrawlTime = "2026-11-30T08:12:44Z";
    expected.pageFetchState = "SUCCESSFUL";
    expected.robotsTxtState = "ALLOWED";
    expected.indexingState = "INDEXING_ALLOWED";
    expected.googleCanonical = "https://example.test/seite";
    // Differs from the Google canonical only by its final slash, so mixing up the two fields would
    // fail the comparison.
    expected.userCanonical = "https://example.test/seite/";
    expected.mobileUsability = MobileUsabilityResult{"FAIL", {"d", "b"}};
    expected.richResults = RichResultsResult{"PASS", {"Breadcrumbs", "FAQ"}};
    EXPECT_EQ(f.client().inspect("https://example.test/seite"), expected);
}

TEST(URLInspectionClient, PostsExactlyTheAddressAndThePropertyWithTheBearerToken) {
    InspectionFixture f;
    // An empty object is already a valid answer, which lets this test look at the request alone.
    f.answer(test::FakeAnswer::json("{}"));
    // Holds an umlaut, a space, an ampersand and an escaped slash. Inside a JSON body none of
    // these needs URL encoding, so the address must arrive exactly as written, with %2F neither
    // decoded nor escaped again.
    const std::string url = "https://example.test/Ä b?x=1&y=%2F";
    (void)f.client().inspect(url);
    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, inspectPath);
    // No query at all, which is not the same as an empty one.
    EXPECT_EQ(requests[0].query, std::nullopt);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const nlohmann::json body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(body, (nlohmann::json{{"inspectionUrl", url}, {"siteUrl", "sc-domain:example.test"}}));
}

TEST(URLInspectionClient, AbsentPartsStayAbsent) {
    struct Case {
        const char* body;
        URLInspectionResult expected;
    };
    // An empty object and null differ: {} gives a MobileUsabilityResult that is present but blank,
    // null leaves the member unset.
    URLInspectionResult emptyUsability;
    emptyUsability.mobileUsability = MobileUsabilityResult{};
    // The part itself is present, so richResults is set; its null detectedItems turns into an
    // empty list and not an error.
    URLInspectionResult onlyRich;
    onlyRich.richResults = RichResultsResult{std::nullopt, {}};
    URLInspectionResult verdictOnly;
    verdictOnly.verdict = "NEUTRAL";
    // Absence is accepted at each level: no inspectionResult, a null one, a null part or a null
    // field inside a part. None of them throws.
    const Case cases[] = {
        {"{}", URLInspectionResult{}},
        {R"({"inspectionResult":{}})", URLInspectionResult{}},
        {R"({"inspectionResult":null})", URLInspectionResult{}},
        {R"({"inspectionResult":{"mobileUsabilityResult":{}}})", emptyUsability},
        {R"({"inspectionResult":{"richResultsResult":{"detectedItems":null},"mobileUsabilityResult":null}})", onlyRich},
        {R"({"inspectionResult":{"indexStatusResult":{"verdict":"NEUTRAL","coverageState":null}}})", verdictOnly},
    };
    for (const Case& c : cases) {
        InspectionFixture f;
        f.answer(test::FakeAnswer::json(c.body));
        EXPECT_EQ(f.client().inspect("u"), c.expected) << c.body;
    }
}

TEST(URLInspectionClient, AnswersItCannotReadFailWithTheOperationName) {
    // Unlike null, a value of the wrong type is an error, be it a number for the verdict or an
    // object for the issue list. One bad entry is enough: the first issue in the third case is
    // fine, but the second has a number as its description and the whole answer is refused.
    const char* cases[] = {
        R"({"inspectionResult":{"indexStatusResult":{"verdict":1}}})",
        R"({"inspectionResult":{"mobileUsabilityResult":{"issues":{}}}})",
        R"({"inspectionResult":{"mobileUsabilityResult":{"issues":[{"issueId":"a"},{"description":2}]}}})",
        R"({"inspectionResult":{"richResultsResult":{"detectedItems":["Breadcrumbs"]}}})",
        R"({"inspectionResult":[]})",
        R"([])",
        "<html>",
    };
    for (const char* body : cases) {
        InspectionFixture f;
        f.answer(test::FakeAnswer::json(body));
        const auto error = test::thrown<IntegrationError>([&] { (void)f.client().inspect("u"); });
        // Has to be an ASSERT, since the lines below dereference the error.
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->kind(), IntegrationError::Kind::malformedResponse) << body;
        // Only the operation name at the start is fixed; the detail after it is printed if the
        // check fails.
        EXPECT_TRUE(error->text().starts_with("urlInspection.index:inspect: ")) << body << " -> " << error->text();
    }
}

TEST(URLInspectionClient, MissingOrExpiredTokenIsUnauthorizedAfterTakingASlot) {
    const std::string missing =
        "Kein OAuth-Token für Search Console im Schlüsselbund — Anmeldefluss noch nicht durchlaufen (siehe "
        "Credentials).";
    const std::string expired =
        "Search-Console-Token abgelaufen. Erneuern ist Sache des Anmeldeflusses, nicht dieses Clients.";
    struct Case {
        const char* name;
        std::optional<IntegrationCredential> credential;
        std::optional<std::string> error;  // none: the request goes out
    };
    // The boundary lies at now itself: a token is accepted only while its expiry is later than the
    // clock, so now fails and now + 1s passes.
    const Case cases[] = {
        {"no credential", std::nullopt, missing},
        {"an API key", IntegrationCredential::apiKey("key"), missing},
        {"expiry at this very instant", token(now), expired},
        {"expiry in the past", token(now - 1s), expired},
        {"expiry one second ahead", token(now + 1s), std::nullopt},
        {"no expiry", token(std::nullopt), std::nullopt},
    };
    for (const Case& c : cases) {
        InspectionFixture f;
        // Registered even for the cases that should be refused, so a request sent by mistake would
        // be answered and show up in the count below.
        f.answer(test::FakeAnswer::json("{}"));
        // Clears the fixture's default token, which would otherwise let the "no credential" case
        // through.
        f.credentials->remove(IntegrationService::searchConsole);
        if (c.credential) f.credentials->save(*c.credential, IntegrationService::searchConsole);
        if (c.error) {
            EXPECT_EQ(test::thrown<IntegrationError>([&] { (void)f.client().inspect("u"); }),
                      IntegrationError::unauthorized(*c.error))
                << c.name;
        } else {
            EXPECT_NO_THROW((void)f.client().inspect("u")) << c.name;
        }
        // One slot in each case, refused or sent: the limiter comes before the credential check,
        // and a refusal does not hand the slot back.
        EXPECT_EQ(f.limiter->currentLoad(), 1) << c.name;
        EXPECT_EQ(f.fake.requests().size(), c.error ? 0u : 1u) << c.name;
    }
}

TEST(URLInspectionClient, StoreErrorsAndServiceErrorsPassAsTheyAre) {
    InspectionFixture f;
    // No answer is registered because the store throws before anything is sent. Its error keeps
    // its own type and is not reported as a missing token.
    EXPECT_EQ(test::thrown<CredentialStoreError>(
                  [&] { (void)f.client(std::make_shared<test::FailingCredentialStore>()).inspect("u"); }),
              test::FailingCredentialStore::error());
    EXPECT_EQ(f.limiter->currentLoad(), 1);

    InspectionFixture g;
    // A 403 becomes the same unauthorized kind as a missing token, but with a text about the
    // property instead of the client's own wording about the sign-in.
    g.answer(test::FakeAnswer::file("google/error-forbidden.json", 403));
    EXPECT_EQ(test::thrown<IntegrationError>([&] { (void)g.client().inspect("u"); }),
              IntegrationError::unauthorized("User does not have sufficient permission for this property."));
}

}  // namespace
}  // namespace tessel::integrations
