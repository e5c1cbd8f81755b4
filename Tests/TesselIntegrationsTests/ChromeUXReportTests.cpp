// The field-data client against a loopback fake of the service: the request it sends, the
// local rating of the percentiles, the no-record answer and the answers it cannot read.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include <TesselIntegrations/ChromeUXReportClient.h>
#include <TesselIntegrations/IntegrationError.h>

#include "FakeService.h"

namespace tessel::integrations {

namespace {

using namespace std::chrono_literals;
using Category = CoreWebVitalsCategory;
using FormFactor = ChromeUXReportClient::FormFactor;

// Drives the client over loopback HTTP against a fake service and checks both directions: the
// request as received and the result or error made from the answer. Cases that fetch build their
// own fixture, script an answer where one is needed, call fetch once and then read what the fake,
// the recording transport or the limiter kept. Readable answers become optional metrics with a
// locally computed rating. An answer that can't be read fails as a whole, and failures before
// sending show as an empty request list.
constexpr const char* recordPath = "/v1/records:queryRecord";

// The fixture keeps its own shared pointers to what it hands the client, so a test can change
// credentials before the call and read the limiter or transport after it. It must outlive the
// fetch, because it owns the fake that answers.
struct CruxFixture {
    test::FakeService fake;
    std::shared_ptr<test::RecordingTransport> transport = std::make_shared<test::RecordingTransport>();
    // The key holds a plus sign, which a query string can read as a space if left bare; the
    // request test expects it as %2B.
    std::shared_ptr<InMemoryCredentialStore> credentials =
        std::make_shared<InMemoryCredentialStore>(std::map<IntegrationService, IntegrationCredential>{
            {IntegrationService::chromeUXReport, IntegrationCredential::apiKey("K+1")}});
    std::shared_ptr<RateLimiter> limiter = std::make_shared<RateLimiter>(RateLimiter::Configuration{60, 60s});

    ChromeUXReportClient client(std::optional<FormFactor> formFactor = std::nullopt) {
        return ChromeUXReportClient(transport, credentials, limiter, {formFactor, fake.base()});
    }
    void answer(test::FakeAnswer answer) { fake.answer("POST", recordPath, std::move(answer)); }
};

TEST(ChromeUXReport, RatesEachPercentileInclusiveOnTheBetterSide) {
    struct Case {
        ChromeUXReportClient::Thresholds thresholds;
        double p75;
        Category expected;
    };
    // Both limits belong to the better side: 2500 is still good and 4000 still needs improvement,
    // while 2500.5 and 4000.1 fall into the next category. The same holds for 0.1 and 0.25 and for
    // 200 and 500.
    const Case cases[] = {
        {ChromeUXReportClient::lcpThresholds, 2500, Category::good()},
        {ChromeUXReportClient::lcpThresholds, 2500.5, Category::needsImprovement()},
        {ChromeUXReportClient::lcpThresholds, 4000, Category::needsImprovement()},
        {ChromeUXReportClient::lcpThresholds, 4000.1, Category::poor()},
        {ChromeUXReportClient::clsThresholds, 0.1, Category::good()},
        {ChromeUXReportClient::clsThresholds, 0.25, Category::needsImprovement()},
        {ChromeUXReportClient::clsThresholds, 0.26, Category::poor()},
        {ChromeUXReportClient::inpThresholds, 200, Category::good()},
        {ChromeUXReportClient::inpThresholds, 500, Category::needsImprovement()},
        {ChromeUXReportClient::inpThresholds, 501, Category::poor()},
    };
    for (const Case& c : cases) EXPECT_EQ(ChromeUXReportClient::rate(c.p75, c.thresholds), c.expected) << c.p75;
}

TEST(ChromeUXReport, ReadsTheThreeMetricsOfTheRecordAndRatesThem) {
    CruxFixture f;
    f.answer(test::FakeAnswer::file("crux/record.json"));
    const ChromeUXReportResult result = f.client().fetch("https://example.test/");
    ChromeUXReportResult expected;
    expected.url = "https://example.test/";
    expected.lcp = CruxPercentileMetric{2500.5, Category::needsImprovement()};
    expected.cls = CruxPercentileMetric{0.1, Category::good()};  // 0.1 as read from JSON
    expected.inp = CruxPercentileMetric{501, Category::poor()};
    EXPECT_EQ(result, expected);
}

TEST(ChromeUXReport, PostsTheAddressAndTheFormFactorOnlyWhenConfigured) {
    struct Case {
        std::optional<FormFactor> formFactor;
        nlohmann::json body;
    };
    const Case cases[] = {
        {std::nullopt, {{"url", "https://example.test/a?b=1"}}},
        {FormFactor::tablet, {{"url", "https://example.test/a?b=1"}, {"formFactor", "TABLET"}}},
        {FormFactor::phone, {{"url", "https://example.test/a?b=1"}, {"formFactor", "PHONE"}}},
    };
    for (const Case& c : cases) {
        CruxFixture f;
        // An empty metrics object is enough for fetch to return normally, which leaves only the
        // request to be checked.
        f.answer(test::FakeAnswer::json(R"({"record":{"metrics":{}}})"));
        (void)f.client(c.formFactor).fetch("https://example.test/a?b=1");
        const auto requests = f.fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, recordPath);
        EXPECT_EQ(requests[0].query, "key=K%2B1");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].header("Accept"), "application/json");
        EXPECT_EQ(nlohmann::json::parse(requests[0].body), c.body);
        // The limit is 8 * 1024 * 1024 bytes, read from the transport's own recording rather than
        // from the fake.
        EXPECT_EQ(f.transport->requests().at(0).maxBodyBytes, 8'388'608);
    }
}

TEST(ChromeUXReport, FormFactorsHaveTheirRawValues) {
    for (const auto& [raw, formFactor] :
         {std::pair{"PHONE", FormFactor::phone}, std::pair{"DESKTOP", FormFactor::desktop},
          std::pair{"TABLET", FormFactor::tablet}}) {
        EXPECT_EQ(ChromeUXReportClient::rawValue(formFactor), raw);
        EXPECT_EQ(ChromeUXReportClient::formFactor(raw), formFactor);
    }
    // Reading is case-sensitive: an unknown spelling gives no value rather than a default or an
    // error.
    EXPECT_EQ(ChromeUXReportClient::formFactor("phone"), std::nullopt);
}

TEST(ChromeUXReport, NotFoundHasItsOwnTextEvenWithAServiceErrorBody) {
    CruxFixture f;
    f.answer(test::FakeAnswer::file("google/error-not-found.json", 404));
    // The status decides here: a 404 gives the client's fixed text even though the answer carries
    // a service error body. The 403 below yields an unauthorized error with a different message.
    const auto error = test::thrown<IntegrationError>([&] { (void)f.client().fetch("https://example.test/"); });
    EXPECT_EQ(error, IntegrationError::malformedResponse(
                         "CrUX hat keinen Datensatz für diese URL (vermutlich zu wenig Chrome-Traffic) — "
                         "queryRecordNotFound, ungeprüfte Annahme, siehe Kopfkommentar"));
    CruxFixture g;
    g.answer(test::FakeAnswer::file("google/error-forbidden.json", 403));
    EXPECT_EQ(test::thrown<IntegrationError>([&] { (void)g.client().fetch("u"); }),
              IntegrationError::unauthorized("User does not have sufficient permission for this property."));
}

TEST(ChromeUXReport, RecordsWithSomeOrNoMetricsAreFine) {
    struct Case {
        const char* body;
        bool lcp, cls, inp;
    };
    // Absence is allowed at the level of a metric: a missing member and a null one both leave the
    // optional empty, without affecting the others.
    const Case cases[] = {
        {R"({"record":{"metrics":{}}})", false, false, false},
        {R"({"record":{"metrics":{"largest_contentful_paint":{"percentiles":{"p75":1}}}}})", true, false, false},
        {R"({"record":{"metrics":{"cumulative_layout_shift":null,"interaction_to_next_paint":{"percentiles":{"p75":9}}}}})",
         false, false, true},
    };
    for (const Case& c : cases) {
        CruxFixture f;
        f.answer(test::FakeAnswer::json(c.body));
        const ChromeUXReportResult result = f.client().fetch("u");
        EXPECT_EQ(result.lcp.has_value(), c.lcp) << c.body;
        EXPECT_EQ(result.cls.has_value(), c.cls) << c.body;
        EXPECT_EQ(result.inp.has_value(), c.inp) << c.body;
    }
}

TEST(ChromeUXReport, AnswersItCannotReadFailWholeWithTheOperationName) {
    // Unlike a null metric, a metric given as an object must be complete. A missing percentiles or
    // p75 fails, and so does a p75 given as a string such as "2500". One bad metric also discards
    // a readable one, as the case with both shows.
    const char* cases[] = {
        R"({})",
        R"({"record":null})",
        R"({"record":{}})",
        R"({"record":{"metrics":[]}})",
        R"({"record":{"metrics":{"largest_contentful_paint":{}}}})",
        R"({"record":{"metrics":{"largest_contentful_paint":{"percentiles":{}}}}})",
        R"({"record":{"metrics":{"largest_contentful_paint":{"percentiles":{"p75":"2500"}}}}})",
        R"({"record":{"metrics":{"cumulative_layout_shift":{"percentiles":{"p75":"0.05"}},
            "largest_contentful_paint":{"percentiles":{"p75":1}}}}})",
        R"(<html>)",
    };
    for (const char* body : cases) {
        CruxFixture f;
        f.answer(test::FakeAnswer::json(body));
        const auto error = test::thrown<IntegrationError>([&] { (void)f.client().fetch("u"); });
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->kind(), IntegrationError::Kind::malformedResponse) << body;
        EXPECT_TRUE(error->text().starts_with("records:queryRecord: ")) << body << " -> " << error->text();
    }
}

TEST(ChromeUXReport, MissingKeyOrOAuthTokenIsUnauthorizedAfterTakingASlot) {
    for (const bool oauth : {false, true}) {
        CruxFixture f;
        // Takes out the key the fixture put in, so the first pass has no credential at all and the
        // second only one of the wrong kind; both end in the same error.
        f.credentials->remove(IntegrationService::chromeUXReport);
        if (oauth) {
            f.credentials->save(IntegrationCredential::oauth(OAuthToken{"t", std::nullopt, std::nullopt}),
                                IntegrationService::chromeUXReport);
        }
        const auto error = test::thrown<IntegrationError>([&] { (void)f.client().fetch("u"); });
        EXPECT_EQ(error, IntegrationError::unauthorized("Kein API-Schlüssel für CrUX im Schlüsselbund.")) << oauth;
        // A load of 1 with no recorded request shows that a limiter slot is taken even when the
        // credential turns out to be unusable, and that the failure doesn't give the slot back.
        EXPECT_EQ(f.limiter->currentLoad(), 1);
        EXPECT_TRUE(f.fake.requests().empty());
    }
}

TEST(ChromeUXReport, AnAddressThatIsNotUTF8CannotBeEncodedAndNothingIsSent) {
    CruxFixture f;
    // 0xC3 opens a two-byte UTF-8 sequence and nothing follows it, so the address has no valid
    // JSON form. The error is the client's own, raised before anything is sent.
    const auto error = test::thrown<IntegrationError>([&] { (void)f.client().fetch("https://example.test/\xC3"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), IntegrationError::Kind::malformedResponse);
    EXPECT_TRUE(error->text().starts_with("Anfrage liess sich nicht kodieren: ")) << error->text();
    EXPECT_TRUE(f.fake.requests().empty());
}

}  // namespace
}  // namespace tessel::integrations
