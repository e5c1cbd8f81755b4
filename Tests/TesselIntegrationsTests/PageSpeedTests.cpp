// The page-speed client and the category words against a loopback fake of the service, with
// answer files in the service's documented shape.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/PageSpeedInsightsClient.h>

#include "FakeService.h"

namespace tessel::integrations {

namespace {

using namespace std::chrono_literals;
using Category = CoreWebVitalsCategory;
using Strategy = PageSpeedInsightsClient::Strategy;

// The fake listens for GET on this path and the request test compares the path it received with
// it. The query string is kept apart from the path, so it never appears here.
constexpr const char* runPath = "/pagespeedonline/v5/runPagespeed";

// One client against one fake, with the key "K" unless told otherwise.
struct PageSpeedFixture {
    test::FakeService fake;
    // Keeps the requests as the client built them, before they go out, so a test can check the
    // byte limit and the headers, which cannot be told from what arrives at the fake.
    std::shared_ptr<test::RecordingTransport> transport = std::make_shared<test::RecordingTransport>();
    std::shared_ptr<InMemoryCredentialStore> credentials =
        std::make_shared<InMemoryCredentialStore>(std::map<IntegrationService, IntegrationCredential>{
            {IntegrationService::pageSpeedInsights, IntegrationCredential::apiKey("K")}});
    // Sixty calls per minute is far above what one test makes, so no test here waits. Every
    // fixture has its own limiter, so currentLoad() counts the slots of that fixture alone.
    std::shared_ptr<RateLimiter> limiter = std::make_shared<RateLimiter>(RateLimiter::Configuration{60, 60s});

    // Builds a new client on every call, but transport, store and limiter stay shared with the
    // fixture, so a test can inspect them after the temporary client is gone. A null store means
    // the fixture's own credentials.
    PageSpeedInsightsClient client(Strategy strategy = Strategy::mobile,
                                   std::shared_ptr<CredentialStore> store = nullptr) {
        return PageSpeedInsightsClient(transport, store ? store : credentials, limiter, {strategy, fake.base()});
    }
    void answer(test::FakeAnswer answer) { fake.answer("GET", runPath, std::move(answer)); }
};

// A result with nothing but the url set, which is what an answer without usable parts must
// produce.
PageSpeedResult resultFor(std::string url) {
    PageSpeedResult result;
    result.url = std::move(url);
    return result;
}

TEST(CoreWebVitalsCategory, ParsesTheServiceWordsInAnyCaseAndKeepsUnknownOnesAsReceived) {
    // Two vocabularies lead to the same three categories: fast/average/slow and
    // good/needs_improvement/poor. The underscore is part of the word, so "needs improvement" with
    // a space is unknown. An unknown word keeps its own spelling: "Excellent" stays as it is and
    // is not stored upper-cased, and the empty word is kept as empty.
    const std::pair<const char*, Category> cases[] = {
        {"fast", Category::good()},
        {"Good", Category::good()},
        {"GOOD", Category::good()},
        {"average", Category::needsImprovement()},
        {"needs_improvement", Category::needsImprovement()},
        {"slow", Category::poor()},
        {"Poor", Category::poor()},
        {"Excellent", Category::unbekannt("Excellent")},
        {"", Category::unbekannt("")},
        {"needs improvement", Category::unbekannt("needs improvement")},
        // Unicode upper-casing: the long s becomes S.
        {"ſlow", Category::poor()},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(Category::parse(word), expected) << word;
}

TEST(PageSpeedClient, CondensesTheAnswerIntoFieldLabOpportunitiesAndDiagnostics) {
    PageSpeedFixture f;
    f.answer(test::FakeAnswer::file("pagespeed/full.json"));
    const PageSpeedResult result = f.client().fetch("https://example.test/");

    PageSpeedResult expected;
    expected.url = "https://example.test/";
    expected.lcpFieldMS = FieldMetric{2300, Category::good()};
    expected.clsField = FieldMetric{0.12, Category::needsImprovement()};
    expected.inpFieldMS = FieldMetric{180, Category::good()};
    expected.overallCategory = Category::poor();
    expected.lcpLabMS = 2100.5;
    expected.clsLab = 0.05;
    expected.totalBlockingTimeLabMS = 150;
    // The order is part of the contract: largest saving first, with an absent saving standing
    // where 0 would. That gives 1200, 300, none, -5, so a negative saving is kept and comes last.
    // Absent descriptions and display values are empty strings, not missing fields.
    expected.opportunities = {
        {"render-blocking-resources", "Eliminate render-blocking resources", "Resources are blocking the first paint.",
         "Potential savings of 1,200 ms", 1200.0},
        {"unused-css-rules", "Reduce unused CSS", "", "Potential savings of 30 KiB", 300.0},
        {"unused-javascript", "Reduce unused JavaScript", "", "", std::nullopt},
        {"legacy-javascript", "legacy-javascript", "", "", -5.0},
    };
    // Diagnostics run from the lowest score to the highest: 0.2, 0.5, 0.8, 0.99. Blocking time and
    // largest paint are expected here as well as in the lab fields above, so filling a lab field
    // does not take the audit out of this list.
    expected.diagnostics = {
        {"font-display", "Font display", "", 0.2},
        {"capital-opportunity", "Capital O", "", 0.5},
        {"total-blocking-time", "total-blocking-time", "Sum of blocking time.", 0.8},
        {"largest-contentful-paint", "Largest Contentful Paint", "", 0.99},
    };
    // The parts are compared one by one first so that a failure points at the part that differs.
    // The last comparison covers the whole result, including the url and the lab values.
    EXPECT_EQ(result.lcpFieldMS, expected.lcpFieldMS);
    EXPECT_EQ(result.clsField, expected.clsField);
    EXPECT_EQ(result.opportunities, expected.opportunities);
    EXPECT_EQ(result.diagnostics, expected.diagnostics);
    EXPECT_EQ(result, expected);
}

TEST(PageSpeedClient, SendsOneGETWithTheQueryInOrderAndNothingElse) {
    PageSpeedFixture f;
    f.answer(test::FakeAnswer::json("{}"));
    // The page address has a query of its own on purpose: its ? and & must be encoded, or b=2
    // would reach the service as a separate parameter.
    const PageSpeedResult result = f.client(Strategy::desktop).fetch("https://example.test/?a=1&b=2");
    EXPECT_EQ(result, resultFor("https://example.test/?a=1&b=2")) << "an empty answer sets only the url";

    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, runPath);
    // The order is url, strategy, category, key, compared as raw text. The tail "?a=1&b=2" of the
    // page address becomes "%3Fa%3D1%26b%3D2".
    EXPECT_EQ(requests[0].query,
              "url=https%3A%2F%2Fexample.test%2F%3Fa%3D1%26b%3D2&strategy=desktop&category=performance&key=K");
    EXPECT_TRUE(requests[0].body.empty());
    // The fake showed what arrived; this shows what the client handed to the transport. The
    // distinction matters because an HTTP layer adds headers such as Host by itself, and because
    // an absent body and an empty one look the same on arrival.
    const auto built = f.transport->requests();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_TRUE(built[0].headers.empty()) << "no headers of its own";
    EXPECT_FALSE(built[0].body.has_value());
    // 8 * 1024 * 1024 bytes, so the client asks the transport for a limit of 8 MiB on the answer.
    EXPECT_EQ(built[0].maxBodyBytes, 8'388'608);
}

TEST(PageSpeedClient, KeyIsEncodedAndAnEmptyKeyIsSentEmpty) {
    // A bare plus in a query is often read as a space, so it has to go out as %2B; the slash
    // becomes %2F.
    EXPECT_EQ(PageSpeedInsightsClient::query("x", Strategy::mobile, "a+b/c"),
              "url=x&strategy=mobile&category=performance&key=a%2Bb%2Fc");
    PageSpeedFixture f;
    // Replaces the fixture's "K". An empty key still counts as a stored key, so the request goes
    // out with "key=" at its end instead of failing as unauthorized.
    f.credentials->save(IntegrationCredential::apiKey(""), IntegrationService::pageSpeedInsights);
    f.answer(test::FakeAnswer::json("{}"));
    (void)f.client().fetch("https://example.test/");
    ASSERT_EQ(f.fake.requests().size(), 1u);
    EXPECT_TRUE(f.fake.requests()[0].query->ends_with("&category=performance&key=")) << *f.fake.requests()[0].query;
}

TEST(PageSpeedClient, MissingKeyOrOAuthTokenIsUnauthorizedAfterTakingASlot) {
    // Compared word for word, and the same for an absent credential and for one of the wrong kind,
    // so a change of the wording has to be made here too.
    const std::string text = "Kein API-Schlüssel für PageSpeed Insights im Schlüsselbund.";
    struct Case {
        const char* name;
        std::optional<IntegrationCredential> credential;
    };
    const Case cases[] = {
        {"no credential", std::nullopt},
        {"an OAuth token", IntegrationCredential::oauth(OAuthToken{"token", std::nullopt, std::nullopt})},
        {"a key of another service only", std::nullopt},
    };
    for (const Case& c : cases) {
        PageSpeedFixture f;
        // The fixture starts with a valid key, which must go before the case's own credential is
        // put in.
        f.credentials->remove(IntegrationService::pageSpeedInsights);
        if (c.credential) f.credentials->save(*c.credential, IntegrationService::pageSpeedInsights);
        // Stored in every case, so a client that fell back to the key of another service would
        // send a request and fail the checks below.
        f.credentials->save(IntegrationCredential::apiKey("CrUX"), IntegrationService::chromeUXReport);
        const auto error = test::thrown<IntegrationError>([&] { (void)f.client().fetch("https://example.test/"); });
        EXPECT_EQ(error, IntegrationError::unauthorized(text)) << c.name;
        // The slot is taken before the credential is looked up, so it stays spent although nothing
        // was sent.
        EXPECT_EQ(f.limiter->currentLoad(), 1) << c.name;
        EXPECT_TRUE(f.fake.requests().empty()) << c.name;
    }
}

TEST(PageSpeedClient, CredentialStoreErrorPassesUnchangedAfterTakingASlot) {
    PageSpeedFixture f;
    // The error must arrive as the store's own type. If the client wrapped it in an
    // IntegrationError, callers could no longer tell a failing store from a missing key.
    const auto error = test::thrown<CredentialStoreError>(
        [&] { (void)f.client(Strategy::mobile, std::make_shared<test::FailingCredentialStore>()).fetch("u"); });
    EXPECT_EQ(error, test::FailingCredentialStore::error());
    EXPECT_EQ(f.limiter->currentLoad(), 1);
    EXPECT_TRUE(f.fake.requests().empty());
}

TEST(PageSpeedClient, AnswersItCannotReadFailWholeWithTheOperationName) {
    // A lighthouseResult that is present must hold an audits object: missing, null or an array all
    // fail. A field metric needs both percentile and category, even under a name like
    // OTHER_METRIC, and "1" is not accepted as a number. One bad audit spoils the whole answer;
    // nothing is skipped or returned in part.
    const char* cases[] = {
        R"({"lighthouseResult":{}})",
        R"({"lighthouseResult":{"audits":null}})",
        R"({"lighthouseResult":{"audits":[]}})",
        R"({"loadingExperience":{"metrics":{"LARGEST_CONTENTFUL_PAINT_MS":{"percentile":1}}}})",
        R"({"loadingExperience":{"metrics":{"OTHER_METRIC":{"category":"FAST"}}}})",
        R"({"loadingExperience":{"metrics":{"INTERACTION_TO_NEXT_PAINT":{"percentile":"1","category":"FAST"}}}})",
        R"({"lighthouseResult":{"audits":{"a":{"title":7}}}})",
        R"({"lighthouseResult":{"audits":{"a":{"score":"0.5"}}}})",
        R"({"lighthouseResult":{"audits":{"a":{"details":{"type":1}}}}})",
        R"({"lighthouseResult":{"audits":{"a":[]}}})",
        R"({"loadingExperience":{"overall_category":3}})",
        R"([])",
        R"(<html>)",
        "",
    };
    for (const char* body : cases) {
        PageSpeedFixture f;
        f.answer(test::FakeAnswer::json(body));
        const auto error = test::thrown<IntegrationError>([&] { (void)f.client().fetch("https://example.test/"); });
        // Has to be an ASSERT: the next lines dereference the error, which is empty when fetch did
        // not throw.
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->kind(), IntegrationError::Kind::malformedResponse) << body;
        EXPECT_TRUE(error->text().starts_with("runPagespeed: ")) << body << " -> " << error->text();
    }
}

TEST(PageSpeedClient, AbsentAndNullPartsLeaveTheirFieldsAbsent) {
    struct Case {
        const char* name;
        const char* body;
        PageSpeedResult expected;
    };
    // The word AVERAGE in the overall category is enough to set this field; the metrics object may
    // be missing.
    PageSpeedResult overallOnly = resultFor("u");
    overallOnly.overallCategory = Category::needsImprovement();
    // The audit's numericValue of 900 fills the lab field, while its null score and null details
    // keep it out of both lists, which stay empty in this expectation.
    PageSpeedResult labOnly = resultFor("u");
    labOnly.lcpLabMS = 900;
    // Null counts as absent for lighthouseResult, loadingExperience and the members of an audit.
    // It does not for audits inside a present lighthouseResult, which the test above expects to
    // fail.
    const Case cases[] = {
        {"everything null", R"({"lighthouseResult":null,"loadingExperience":null})", resultFor("u")},
        {"only field data, metrics empty", R"({"loadingExperience":{"metrics":{}}})", resultFor("u")},
        {"overall category without metrics", R"({"loadingExperience":{"overall_category":"AVERAGE"}})", overallOnly},
        {"an audit with nulls", R"({"lighthouseResult":{"audits":{"largest-contentful-paint":
            {"numericValue":900,"score":null,"details":null,"title":null}}}})",
         labOnly},
    };
    for (const Case& c : cases) {
        PageSpeedFixture f;
        f.answer(test::FakeAnswer::json(c.body));
        EXPECT_EQ(f.client().fetch("u"), c.expected) << c.name;
    }
}

TEST(PageSpeedClient, NonSuccessAnswersAreClassified) {
    PageSpeedFixture f;
    // Status 403 becomes the same kind of error as a missing key, but with a different text.
    f.answer(test::FakeAnswer::file("google/error-forbidden.json", 403));
    const auto error = test::thrown<IntegrationError>([&] { (void)f.client().fetch("u"); });
    EXPECT_EQ(error, IntegrationError::unauthorized("User does not have sufficient permission for this property."));
    // A fixture of its own, because both answers are for the same method and path and would
    // otherwise share one fake.
    PageSpeedFixture g;
    test::FakeAnswer quota = test::FakeAnswer::json("{}", 429);
    // The header holds seconds as text; "30" must come out as the number 30.0 in the quota error.
    quota.headers = {{"Retry-After", "30"}};
    g.answer(quota);
    EXPECT_EQ(test::thrown<IntegrationError>([&] { (void)g.client().fetch("u"); }), IntegrationError::quota(30.0));
}

}  // namespace
}  // namespace tessel::integrations
