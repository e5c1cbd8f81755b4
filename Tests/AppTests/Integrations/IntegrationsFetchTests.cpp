// The coordinator's fetches against a loopback fake of the services: rows attached to crawled
// rows, one service failing beside the other, the cases that make no request, a reset while an
// answer is held back, and the field data of one row.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <condition_variable>
#include <mutex>

#include <TesselIntegrations/IntegrationError.h>

#include "Integrations/IntegrationsTestSupport.h"

namespace pelmora {
namespace {

namespace ti = tessel::integrations;
using testing::CoordinatorFixture;
using ti::test::FakeAnswer;
using Service = ti::IntegrationService;
using tessel::store::URLID;
using testing::searchConsolePath;
using testing::searchConsoleRows;

const std::string analyticsPath = "/v1beta/properties/123:runReport";
const std::string pageSpeedPath = "/pagespeedonline/v5/runPagespeed";
const std::string cruxPath = "/v1/records:queryRecord";

// A field-data record in the service's shape.
FakeAnswer cruxRecord() {
    return FakeAnswer::json(R"({"record":{"key":{"url":"https://example.com/kontakt"},"metrics":{)"
                            R"("largest_contentful_paint":{"percentiles":{"p75":2500.5}},)"
                            R"("interaction_to_next_paint":{"percentiles":{"p75":501}}}}})");
}

FakeAnswer analyticsRows(const std::vector<std::string>& paths) {
    std::string rows;
    for (const std::string& path : paths) {
        if (!rows.empty()) rows += ',';
        rows += R"({"dimensionValues":[{"value":")" + path +
                R"("}],"metricValues":[{"value":"10"},{"value":"7"},{"value":"0.4"},{"value":"33"}]})";
    }
    return FakeAnswer::json(R"({"rows":[)" + rows + R"(],"rowCount":)" + std::to_string(paths.size()) + "}");
}

struct FetchFixture : CoordinatorFixture {
    std::shared_ptr<tessel::store::URLStore> store =
        testing::crawledStore({{"example.com", "/produkte"}, {"example.com", "/kontakt"}});

    void connect(Service service) {
        credentials->save(
            ti::IntegrationCredential::oauth(
                {"token-" + std::string(ti::IntegrationServices::rawValue(service)), std::nullopt, std::nullopt}),
            service);
    }
    std::unique_ptr<IntegrationsCoordinator> coordinatorWithProperties(IntegrationsCoordinator::Setup setup) {
        auto coordinator = std::make_unique<IntegrationsCoordinator>(std::move(setup));
        coordinator->loadSecrets();
        IntegrationsCoordinator::Settings settings = coordinator->settings();
        settings.searchConsoleProperty = "https://example.com/";
        settings.analyticsPropertyID = "123";
        coordinator->setSettings(settings);
        return coordinator;
    }
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> out;
        for (const auto& request : fake.requests()) out.push_back(request.method + " " + request.path);
        return out;
    }
};

TEST(IntegrationsFetch, SearchConsoleRowsAttachUnderTheDiffPolicyAndCountTheRest) {
    FetchFixture f;
    f.connect(Service::searchConsole);
    f.fake.answer("POST", searchConsolePath,
                  searchConsoleRows({"https://www.example.com/produkte/", "https://example.com/nicht-gecrawlt"}));
    const auto coordinator = f.coordinatorWithProperties(f.setup());

    coordinator->fetchAll(f.store);
    EXPECT_TRUE(coordinator->isBusy());
    ASSERT_TRUE(testing::waitUntilIdle(*coordinator));

    EXPECT_EQ(coordinator->status(), QStringLiteral("Search Console: 1 zugeordnet, 1 ohne Zeile"));
    ASSERT_EQ(coordinator->data().searchConsole().size(), 1u);
    EXPECT_EQ(coordinator->data().searchConsole().at(URLID{0}).url, "https://www.example.com/produkte/");
    EXPECT_EQ(coordinator->data().clicks(URLID{0}), 412);
    EXPECT_EQ(coordinator->data().unmatchedSearchConsole(), 1);
    EXPECT_TRUE(coordinator->data().analytics().empty());
    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-search-console");
    const nlohmann::json body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body.at("rowLimit"), 25'000);
    EXPECT_EQ(body.at("startDate"), "2026-11-19");
    EXPECT_EQ(body.at("endDate"), "2026-12-17");
}

TEST(IntegrationsFetch, AQuotaFailureKeepsEarlierRowsWhileAnalyticsStillReplacesItsOwn) {
    FetchFixture f;
    f.connect(Service::searchConsole);
    f.connect(Service::analytics);
    FakeAnswer quota = FakeAnswer::json("{}", 429);
    quota.headers["Retry-After"] = "30.9";
    f.fake.answer("POST", searchConsolePath, quota);
    f.fake.answer("POST", analyticsPath, analyticsRows({"/kontakt", "/weg"}));
    const auto coordinator = f.coordinatorWithProperties(f.setup());
    const IntegrationDataStore::SearchConsoleRows earlier{{URLID{1}, {"https://example.com/kontakt", 1, 2, 0.5, 4}}};
    coordinator->data().setSearchConsole(earlier);
    coordinator->data().setUnmatchedSearchConsole(7);
    coordinator->data().setAnalytics({{URLID{0}, {"/produkte", 1, 1, 1, 1}}});

    coordinator->fetchAll(f.store);
    ASSERT_TRUE(testing::waitUntilIdle(*coordinator));

    EXPECT_EQ(coordinator->status(),
              QStringLiteral(
                  "Search Console: Kontingent erschöpft, in 30 s wieder versuchen · GA4: 1 zugeordnet, 1 ohne Zeile"));
    EXPECT_EQ(coordinator->data().searchConsole(), earlier);
    EXPECT_EQ(coordinator->data().unmatchedSearchConsole(), 7);
    ASSERT_EQ(coordinator->data().analytics().size(), 1u);
    EXPECT_EQ(coordinator->data().analytics().at(URLID{1}).sessions, 10);
    EXPECT_EQ(coordinator->data().unmatchedAnalytics(), 1);
    EXPECT_EQ(f.requestedPaths(), (std::vector<std::string>{"POST " + searchConsolePath, "POST " + analyticsPath}));
    EXPECT_EQ(coordinator->rateLimiter()->currentLoad(), 2) << "every request took a slot of the one limiter";
}

TEST(IntegrationsFetch, CasesWithoutARequestLeaveTheDataAlone) {
    struct Case {
        const char* name;
        std::vector<Service> connected;
        bool emptyStore;
        bool withProperties;
        QString status;
        bool touchesBusy;
    };
    const std::vector<Case> cases = {
        {"empty store",
         {Service::searchConsole, Service::analytics},
         true,
         true,
         "Kein Crawl geladen — es gäbe nichts, woran die Daten hängen.",
         false},
        {"connected without property",
         {Service::searchConsole},
         false,
         false,
         "Nichts zu holen: kein Dienst angemeldet oder keine Property eingetragen.",
         true},
        {"property without connection",
         {},
         false,
         true,
         "Nichts zu holen: kein Dienst angemeldet oder keine Property eingetragen.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchFixture f;
        for (const Service service : c.connected) f.connect(service);
        const auto coordinator = c.withProperties ? f.coordinatorWithProperties(f.setup()) : f.make();
        coordinator->data().setUnmatchedAnalytics(3);
        QSignalSpy busy(coordinator.get(), &IntegrationsCoordinator::isBusyChanged);

        coordinator->fetchAll(c.emptyStore ? testing::crawledStore({}) : f.store);
        ASSERT_TRUE(testing::waitUntilIdle(*coordinator));

        EXPECT_EQ(coordinator->status(), c.status);
        EXPECT_EQ(busy.count(), c.touchesBusy ? 2 : 0);
        EXPECT_TRUE(f.fake.requests().empty());
        EXPECT_EQ(coordinator->data().unmatchedAnalytics(), 3);
    }
}

TEST(IntegrationsFetch, AnExpiredTokenAsksForANewSignIn) {
    FetchFixture f;
    f.credentials->save(ti::IntegrationCredential::oauth(
                            {"old", std::nullopt, std::chrono::system_clock::now() - std::chrono::hours(1)}),
                        Service::searchConsole);
    const auto coordinator = f.coordinatorWithProperties(f.setup());
    EXPECT_TRUE(coordinator->authorized().contains(Service::searchConsole)) << "an expired token counts as connected";
    coordinator->fetchAll(f.store);
    ASSERT_TRUE(testing::waitUntilIdle(*coordinator));
    ASSERT_TRUE(coordinator->status());
    EXPECT_TRUE(coordinator->status()->startsWith(QStringLiteral("Search Console: ")));
    EXPECT_TRUE(coordinator->status()->endsWith(QStringLiteral(" Neu anmelden hilft.")))
        << coordinator->status()->toStdString();
    EXPECT_TRUE(f.fake.requests().empty());
}

// Holds every request until released, then passes it on.
class HeldTransport final : public tessel::net::HTTPTransport {
public:
    tessel::net::HTTPResponse fetch(const tessel::net::HTTPRequest& request) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        lock.unlock();
        return inner_->fetch(request);
    }
    bool awaitRequest() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return waiting_ > 0; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::shared_ptr<tessel::net::HTTPTransport> inner_ = ti::test::loopbackTransport();
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

TEST(IntegrationsFetch, AnAnswerArrivingAfterAResetIsDroppedAndOnlyClearsBusy) {
    FetchFixture f;
    f.connect(Service::searchConsole);
    f.connect(Service::analytics);
    f.fake.answer("POST", searchConsolePath, searchConsoleRows({"https://example.com/produkte"}));
    f.fake.answer("POST", analyticsPath, analyticsRows({"/produkte"}));
    auto held = std::make_shared<HeldTransport>();
    IntegrationsCoordinator::Setup setup = f.setup();
    setup.transport = held;
    const auto coordinator = f.coordinatorWithProperties(std::move(setup));
    QSignalSpy status(coordinator.get(), &IntegrationsCoordinator::statusChanged);

    coordinator->fetchAll(f.store);
    ASSERT_TRUE(held->awaitRequest());
    coordinator->data().reset();  // the window installs another crawl
    held->release();
    ASSERT_TRUE(testing::waitUntilIdle(*coordinator));
    testing::pumpEvents(50);

    EXPECT_TRUE(coordinator->data().isEmpty());
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(f.fake.requests().size(), 1u) << "the stale fetch does not go on to the next service";
}

TEST(IntegrationsFetch, FieldDataAsksPageSpeedThenCrUXForTheRowsAddress) {
    FetchFixture f;
    f.credentials->save(ti::IntegrationCredential::apiKey("psi-key"), Service::pageSpeedInsights);
    f.credentials->save(ti::IntegrationCredential::apiKey("crux-key"), Service::chromeUXReport);
    f.fake.answer("GET", pageSpeedPath,
                  FakeAnswer::json(R"({"loadingExperience":{"metrics":{"LARGEST_CONTENTFUL_PAINT_MS":)"
                                   R"({"percentile":2100,"category":"FAST"}}}})"));
    f.fake.answer("POST", cruxPath, cruxRecord());
    const auto coordinator = f.make();

    coordinator->fetchFieldData(URLID{1}, f.store);
    ASSERT_TRUE(testing::waitUntilIdle(*coordinator));

    EXPECT_EQ(coordinator->status(), QStringLiteral("PageSpeed geholt · CrUX geholt"));
    ASSERT_TRUE(coordinator->data().pageSpeed().contains(URLID{1}));
    EXPECT_EQ(coordinator->data().pageSpeed().at(URLID{1}).lcpFieldMS->percentile, 2100);
    ASSERT_TRUE(coordinator->data().crux().contains(URLID{1}));
    EXPECT_EQ(coordinator->data().crux().at(URLID{1}).inp->p75, 501);
    const auto requests = f.fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET " + pageSpeedPath);
    EXPECT_NE(requests[0].query->find("url=https%3A%2F%2Fexample.com%2Fkontakt"), std::string::npos)
        << *requests[0].query;
    EXPECT_NE(requests[0].query->find("strategy=mobile"), std::string::npos);
    EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST " + cruxPath);
    const nlohmann::json body = nlohmann::json::parse(requests[1].body);
    EXPECT_EQ(body.at("url"), "https://example.com/kontakt");
    EXPECT_FALSE(body.contains("formFactor")) << "all devices together";
}

TEST(IntegrationsFetch, FieldDataWithOnlyOneKeyOrNoneOrAFailure) {
    struct Case {
        const char* name;
        std::vector<Service> keys;
        int pageSpeedStatus;
        QString status;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"only field data", {Service::chromeUXReport}, 200, "CrUX geholt", 1},
        {"no key", {}, 200, "Weder PageSpeed noch CrUX hat einen API-Schlüssel.", 0},
        {"page speed fails",
         {Service::pageSpeedInsights, Service::chromeUXReport},
         500,
         "PageSpeed: Antwort nicht lesbar: Unerwarteter Status 500: HTTP 500 · CrUX geholt",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchFixture f;
        for (const Service service : c.keys) f.credentials->save(ti::IntegrationCredential::apiKey("k"), service);
        f.fake.answer("GET", pageSpeedPath, FakeAnswer::json("{}", c.pageSpeedStatus));
        f.fake.answer("POST", cruxPath, cruxRecord());
        const auto coordinator = f.make();
        ti::PageSpeedResult earlier;
        earlier.url = "earlier";
        coordinator->data().setPageSpeed(URLID{0}, earlier);

        coordinator->fetchFieldData(URLID{0}, f.store);
        ASSERT_TRUE(testing::waitUntilIdle(*coordinator));

        EXPECT_EQ(coordinator->status(), c.status);
        EXPECT_EQ(f.fake.requests().size(), c.requests);
        EXPECT_EQ(coordinator->data().pageSpeed().at(URLID{0}), earlier);
    }
}

TEST(IntegrationsFetch, FieldDataOfARowOutsideTheStoreAsksNothing) {
    FetchFixture f;
    f.credentials->save(ti::IntegrationCredential::apiKey("k"), Service::chromeUXReport);
    const auto coordinator = f.make();
    coordinator->fetchFieldData(URLID{7}, f.store);
    EXPECT_FALSE(coordinator->isBusy());
    EXPECT_EQ(coordinator->status(), QStringLiteral("Kein Crawl geladen — es gäbe nichts, woran die Daten hängen."));
    EXPECT_TRUE(f.fake.requests().empty());
}

}  // namespace
}  // namespace pelmora
