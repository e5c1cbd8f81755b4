// What the coordinator tests share: a coordinator over in-memory secrets and credentials whose
// clients and sign-in reach a loopback fake service, a manual timer, a private failure log, a
// clean preference file, and small crawled stores.
#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <TesselIntegrations/CredentialStore.h>
#include <TesselIntegrations/ServiceHosts.h>
#include <TesselStore/URLStore.h>

#include "AppTestSupport.h"
#include "TesselIntegrationsTests/FakeService.h"
#include <Common/Preferences.h>
#include <CrawlSettings/SecretBackend.h>
#include <Integrations/IntegrationsCoordinator.h>
#include <Window/MainWindowModel.h>
#include <Common/ManualTaskTimer.h>
#include "SettingsTestSupport.h"
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>

namespace pelmora::testing {

inline void clearIntegrationPreferences() {
    QSettings settings;
    settings.clear();
    settings.sync();
}

inline void storeIntegrationSettings(const std::string& json) {
    QSettings settings;
    settings.setValue(Preferences::integrationsSettingsKey, QByteArray::fromStdString(json));
    settings.sync();
}

// A secret backend whose stores and clears are lost, as a locked or absent Secret Service.
class DroppingSecretBackend final : public SecretBackend {
public:
    std::optional<std::string> lookup(const std::string&, const std::string&) override { return std::nullopt; }
    void store(const std::string&, const std::string&, std::string_view) override {}
    void clear(const std::string&, const std::string&) override {}
};

// 2026-12-17 10:30:00 UTC.
inline std::chrono::system_clock::time_point fixedNow() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'797'503'400));
}

struct CoordinatorFixture {
    tessel::integrations::test::FakeService fake;
    std::shared_ptr<tessel::integrations::InMemoryCredentialStore> credentials =
        std::make_shared<tessel::integrations::InMemoryCredentialStore>();
    std::shared_ptr<InMemorySecretBackend> secrets = std::make_shared<InMemorySecretBackend>();
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    QTemporaryDir state;

    CoordinatorFixture() { clearIntegrationPreferences(); }

    std::string logPath() const { return state.filePath(QStringLiteral("Pelmora/oauth.log")).toStdString(); }

    IntegrationsCoordinator::Setup setup(
        IntegrationsCoordinator::Kind kind = IntegrationsCoordinator::Kind::persistent) {
        IntegrationsCoordinator::Setup out;
        out.kind = kind;
        out.credentials = credentials;
        out.transport = tessel::integrations::test::loopbackTransport();
        out.clientSecrets = secrets;
        const tessel::core::NormalizedURL base = fake.base();
        for (tessel::core::NormalizedURL* host :
             {&out.hosts.accounts, &out.hosts.oauthToken, &out.hosts.searchConsole, &out.hosts.analyticsData,
              &out.hosts.pageSpeedInsights, &out.hosts.chromeUXReport}) {
            *host = base;
        }
        out.timer = timer;
        out.failureLog = logPath();
        out.now = fixedNow;
        return out;
    }

    // A coordinator in use: its secrets read, as the sheet or the inspector's card reads them.
    std::unique_ptr<IntegrationsCoordinator> make(
        IntegrationsCoordinator::Kind kind = IntegrationsCoordinator::Kind::persistent) {
        auto made = std::make_unique<IntegrationsCoordinator>(setup(kind));
        made->loadSecrets();
        return made;
    }
};

struct CrawledRow {
    std::string host;
    std::string path;
};

inline std::shared_ptr<tessel::store::URLStore> crawledStore(const std::vector<CrawledRow>& rows) {
    auto store = std::make_shared<tessel::store::URLStore>();
    for (const CrawledRow& row : rows) {
        tessel::store::URLStore::Incoming in;
        in.host = row.host;
        in.path = row.path;
        store->append(in);
    }
    return store;
}

// A window model whose integrations coordinator (in memory) reaches the loopback fake, and whose
// file dialogs answer from a script.
struct IntegrationsWindowFixture : CoordinatorFixture {
    ScriptedDialogs dialogs;
    std::unique_ptr<MainWindowModel> model;

    IntegrationsWindowFixture() {
        // The green-hosting check after an adoption goes to a closed loopback port.
        Preferences().setString(Preferences::greenCheckBaseURLKey, QStringLiteral("http://127.0.0.1:9/"));
        MainWindowModel::Environment environment;
        environment.timer = timer;
        environment.dialogs = &dialogs;
        environment.integrations = [this] { return make(IntegrationsCoordinator::Kind::inMemory); };
        model = std::make_unique<MainWindowModel>(environment);
    }
    ~IntegrationsWindowFixture() {
        model.reset();
        clearIntegrationPreferences();
    }

    IntegrationsCoordinator& integrations() { return model->integrations(); }

    // The crawl of `paths` on example.com (HTML, status 200) as the window's data set.
    void adopt(const std::vector<std::string>& paths) {
        auto urls = std::make_shared<tessel::store::URLStore>();
        auto findings = std::make_shared<tessel::store::PageFindings>();
        for (const std::string& path : paths) {
            tessel::store::URLStore::Incoming in;
            in.host = "example.com";
            in.path = path;
            in.statusCode = 200;
            urls->append(in);
            findings->appendRow({});
        }
        auto graph = std::make_shared<tessel::store::LinkGraph>(tessel::store::LinkGraph::Mode::full);
        graph->finalizeIndex(static_cast<std::int64_t>(paths.size()));
        model->adoptCrawl(urls, findings, graph, {}, {}, QStringLiteral("Start"));
    }

    void connect(tessel::integrations::IntegrationService service,
                 tessel::integrations::IntegrationCredential credential =
                     tessel::integrations::IntegrationCredential::oauth({"token", std::nullopt, std::nullopt})) {
        credentials->save(credential, service);
        integrations().refreshAuthorized();
    }
};

// The search-analytics query of the property https://example.com/ on the fake.
inline const std::string searchConsolePath = "/webmasters/v3/sites/https%3A%2F%2Fexample.com%2F/searchAnalytics/query";

// An answer of the search-analytics query: one row of 412 clicks for each page address.
inline tessel::integrations::test::FakeAnswer searchConsoleRows(const std::vector<std::string>& urls) {
    std::string rows;
    for (const std::string& url : urls) {
        if (!rows.empty()) rows += ',';
        rows += R"({"keys":[")" + url + R"("],"clicks":412,"impressions":9100,"ctr":0.045,"position":8.3})";
    }
    return tessel::integrations::test::FakeAnswer::json(R"({"rows":[)" + rows + "]}");
}

// Waits until the coordinator is idle again.
inline bool waitUntilIdle(const IntegrationsCoordinator& coordinator) {
    return waitUntil([&coordinator] { return !coordinator.isBusy(); });
}

}  // namespace pelmora::testing
