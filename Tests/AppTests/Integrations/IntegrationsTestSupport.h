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
#include <Window/ManualTaskTimer.h>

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

    std::unique_ptr<IntegrationsCoordinator> make(
        IntegrationsCoordinator::Kind kind = IntegrationsCoordinator::Kind::persistent) {
        return std::make_unique<IntegrationsCoordinator>(setup(kind));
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

// Waits until the coordinator is idle again.
inline bool waitUntilIdle(const IntegrationsCoordinator& coordinator) {
    return waitUntil([&coordinator] { return !coordinator.isBusy(); });
}

}  // namespace pelmora::testing
