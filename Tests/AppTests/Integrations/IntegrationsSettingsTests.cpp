// The coordinator's settings and credentials: first use and the default period, unreadable
// stored settings set aside, the client secret's move out of the JSON (also when the secret
// store fails), the in-memory kind that writes nothing, API keys, sign-out, the connected
// services and the wording of errors.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <string>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/LoopbackRedirectListener.h>
#include <TesselIntegrations/OAuthFlow.h>

#include "Integrations/IntegrationsTestSupport.h"

namespace pelmora {
namespace {

namespace ti = tessel::integrations;
using testing::CoordinatorFixture;
using Kind = IntegrationsCoordinator::Kind;
using Service = ti::IntegrationService;

const InMemorySecretBackend::Key clientSecretItem{"org.pelmora.integrations.oauth-client", "oauth-client"};

std::optional<std::string> storedSettingsJSON() {
    QSettings settings;
    const QVariant value = settings.value(Preferences::integrationsSettingsKey);
    if (!value.isValid()) return std::nullopt;
    return value.toByteArray().toStdString();
}

QStringList unreadableKeys() {
    QSettings settings;
    QStringList keys;
    for (const QString& key : settings.allKeys()) {
        if (key.startsWith(Preferences::integrationsSettingsKey + QStringLiteral(".unreadable-"))) keys << key;
    }
    return keys;
}

QByteArray preferenceFileBytes() {
    QSettings settings;
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const std::string complete =
    R"({"clientID":"id-1","searchConsoleProperty":"sc-domain:example.com","analyticsPropertyID":"123",)"
    R"("startDate":"2026-01-01","endDate":"2026-01-31"})";

TEST(IntegrationsSettings, FirstUseStoresTheLast28DaysInUTCAndShowsNoStatus) {
    CoordinatorFixture f;
    const auto coordinator = f.make();
    const auto& settings = coordinator->settings();
    EXPECT_EQ(settings.clientID, "");
    EXPECT_EQ(settings.clientSecret, "");
    EXPECT_EQ(settings.searchConsoleProperty, "");
    EXPECT_EQ(settings.analyticsPropertyID, "");
    EXPECT_EQ(settings.endDate, "2026-12-17");
    EXPECT_EQ(settings.startDate, "2026-11-19");
    EXPECT_EQ(
        storedSettingsJSON(),
        R"({"clientID":"","searchConsoleProperty":"","analyticsPropertyID":"","startDate":"2026-11-19","endDate":"2026-12-17"})");
    EXPECT_FALSE(coordinator->status().has_value());
    EXPECT_TRUE(f.secrets->items().empty());
}

TEST(IntegrationsSettings, StoredSettingsLoadAsTheyAreAndAHalfPeriodIsReplaced) {
    CoordinatorFixture f;
    testing::storeIntegrationSettings(complete);
    {
        const auto coordinator = f.make();
        EXPECT_EQ(coordinator->settings().clientID, "id-1");
        EXPECT_EQ(coordinator->settings().startDate, "2026-01-01");
        EXPECT_EQ(coordinator->settings().endDate, "2026-01-31");
    }
    testing::storeIntegrationSettings(
        R"({"clientID":"id-1","searchConsoleProperty":"p","analyticsPropertyID":"1","startDate":"2026-01-01","endDate":""})");
    const auto coordinator = f.make();
    EXPECT_EQ(coordinator->settings().searchConsoleProperty, "p");
    EXPECT_EQ(coordinator->settings().startDate, "2026-11-19");
    EXPECT_EQ(coordinator->settings().endDate, "2026-12-17");
}

TEST(IntegrationsSettings, UnreadableSettingsAreSetAsideStartEmptyAndSayItOnce) {
    CoordinatorFixture f;
    const std::string missingMember =
        R"({"clientID":"id-1","searchConsoleProperty":"p","startDate":"2026-01-01","endDate":"2026-01-31"})";
    testing::storeIntegrationSettings(missingMember);

    const auto coordinator = f.make();

    EXPECT_EQ(coordinator->settings().clientID, "");
    EXPECT_EQ(coordinator->settings().searchConsoleProperty, "");
    EXPECT_EQ(coordinator->settings().endDate, "2026-12-17");
    const QStringList aside = unreadableKeys();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QSettings().value(aside.front()).toByteArray().toStdString(), missingMember);
    ASSERT_TRUE(coordinator->status().has_value());
    EXPECT_TRUE(
        coordinator->status()->startsWith(QStringLiteral("Gespeicherte Anbindungseinstellungen waren nicht lesbar")))
        << coordinator->status()->toStdString();
    EXPECT_TRUE(coordinator->status()->contains(aside.front()));
}

TEST(IntegrationsSettings, ClientSecretMovesFromTheJSONIntoTheSecretStore) {
    CoordinatorFixture f;
    std::string withSecret = complete;
    withSecret.insert(withSecret.size() - 1, R"(,"clientSecret":"GOCSPX-old")");
    testing::storeIntegrationSettings(withSecret);

    const auto coordinator = f.make();

    EXPECT_EQ(coordinator->settings().clientSecret, "GOCSPX-old");
    EXPECT_EQ(f.secrets->items().at(clientSecretItem), "GOCSPX-old");
    EXPECT_EQ(storedSettingsJSON()->find("clientSecret"), std::string::npos) << *storedSettingsJSON();
    EXPECT_EQ(coordinator->settings().clientID, "id-1");
    EXPECT_FALSE(coordinator->status().has_value());
}

TEST(IntegrationsSettings, AFailingSecretStoreKeepsTheSecretInTheJSONAndSaysSo) {
    CoordinatorFixture f;
    std::string withSecret = complete;
    withSecret.insert(withSecret.size() - 1, R"(,"clientSecret":"GOCSPX-old")");
    testing::storeIntegrationSettings(withSecret);
    IntegrationsCoordinator::Setup setup = f.setup();
    setup.clientSecrets = std::make_shared<testing::DroppingSecretBackend>();

    IntegrationsCoordinator coordinator(std::move(setup));

    EXPECT_EQ(coordinator.settings().clientSecret, "GOCSPX-old");
    EXPECT_NE(storedSettingsJSON()->find(R"("clientSecret":"GOCSPX-old")"), std::string::npos)
        << "the secret is not lost: " << *storedSettingsJSON();
    ASSERT_TRUE(coordinator.status().has_value());
    EXPECT_TRUE(coordinator.status()->startsWith(QStringLiteral("Schlüsselbund: ")));
    EXPECT_FALSE(coordinator.status()->contains(QStringLiteral("GOCSPX")));

    // Later assignments keep it there too while the store still fails.
    IntegrationsCoordinator::Settings next = coordinator.settings();
    next.searchConsoleProperty = "p";
    coordinator.setSettings(next);
    EXPECT_NE(storedSettingsJSON()->find("GOCSPX-old"), std::string::npos);
}

TEST(IntegrationsSettings, ClientSecretChangesReachTheItemAndAnEmptyOneRemovesIt) {
    CoordinatorFixture f;
    const auto coordinator = f.make();
    IntegrationsCoordinator::Settings next = coordinator->settings();
    next.clientSecret = "s3cret";
    coordinator->setSettings(next);
    EXPECT_EQ(f.secrets->items().at(clientSecretItem), "s3cret");
    EXPECT_EQ(storedSettingsJSON()->find("s3cret"), std::string::npos);

    next.clientSecret.clear();
    coordinator->setSettings(next);
    EXPECT_FALSE(f.secrets->items().contains(clientSecretItem));

    // A new coordinator reads the secret back from its item.
    next.clientSecret = "again";
    coordinator->setSettings(next);
    EXPECT_EQ(f.make()->settings().clientSecret, "again");
}

TEST(IntegrationsSettings, EveryAssignmentIsPersistedEvenAnEqualOneButNotifiesOnlyOnChange) {
    CoordinatorFixture f;
    const auto coordinator = f.make();
    QSignalSpy changed(coordinator.get(), &IntegrationsCoordinator::settingsChanged);
    testing::storeIntegrationSettings("overwritten elsewhere");
    coordinator->setSettings(coordinator->settings());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(IntegrationsCoordinator::decodeSettings(*storedSettingsJSON()),
              (IntegrationsCoordinator::Settings{"", "", "", "", "2026-11-19", "2026-12-17"}));
    IntegrationsCoordinator::Settings next = coordinator->settings();
    next.analyticsPropertyID = "42";
    coordinator->setSettings(next);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(IntegrationsCoordinator::decodeSettings(*storedSettingsJSON()).analyticsPropertyID, "42");
}

TEST(IntegrationsSettings, InMemoryKindReadsButLeavesPreferencesAndSecretsUntouched) {
    CoordinatorFixture f;
    std::string withSecret = complete;
    withSecret.insert(withSecret.size() - 1, R"(,"clientSecret":"GOCSPX-old")");
    testing::storeIntegrationSettings(withSecret);
    const QByteArray before = preferenceFileBytes();
    ASSERT_FALSE(before.isEmpty());

    const auto coordinator = f.make(Kind::inMemory);
    EXPECT_EQ(coordinator->settings().searchConsoleProperty, "sc-domain:example.com");
    EXPECT_EQ(coordinator->settings().clientSecret, "") << "the in-memory kind never reads the secret";
    IntegrationsCoordinator::Settings next = coordinator->settings();
    next.searchConsoleProperty = "https://example.org/";
    next.clientSecret = "typed";
    coordinator->setSettings(next);

    EXPECT_EQ(coordinator->settings().searchConsoleProperty, "https://example.org/");
    EXPECT_EQ(preferenceFileBytes(), before);
    EXPECT_EQ(f.secrets->calls(), 0);
}

TEST(IntegrationsSettings, InMemoryKindStartsEmptyOnUnreadableSettingsWithoutSettingThemAside) {
    CoordinatorFixture f;
    testing::storeIntegrationSettings("{not json");
    const auto coordinator = f.make(Kind::inMemory);
    EXPECT_EQ(coordinator->settings().clientID, "");
    EXPECT_EQ(coordinator->settings().endDate, "2026-12-17");
    EXPECT_TRUE(unreadableKeys().isEmpty());
    EXPECT_EQ(storedSettingsJSON(), "{not json");
    EXPECT_FALSE(coordinator->status().has_value());
}

TEST(IntegrationsSettings, APIKeysAreTrimmedStoredOrDeleted) {
    CoordinatorFixture f;
    const auto coordinator = f.make();
    coordinator->saveAPIKey(" k \n", Service::pageSpeedInsights);
    EXPECT_EQ(f.credentials->load(Service::pageSpeedInsights), ti::IntegrationCredential::apiKey("k"));
    EXPECT_EQ(coordinator->status(), QStringLiteral("Schlüssel für PageSpeed Insights im Schlüsselbund abgelegt."));
    EXPECT_TRUE(coordinator->authorized().contains(Service::pageSpeedInsights));

    coordinator->saveAPIKey(" \n\t \u2028", Service::pageSpeedInsights);
    EXPECT_FALSE(f.credentials->load(Service::pageSpeedInsights).has_value());
    EXPECT_EQ(coordinator->status(), QStringLiteral("Schlüssel für PageSpeed Insights gelöscht."));
    EXPECT_FALSE(coordinator->authorized().contains(Service::pageSpeedInsights));
}

TEST(IntegrationsSettings, SignOutRemovesTheCredentialAndFailuresLeaveAuthorizedAlone) {
    CoordinatorFixture f;
    f.credentials->save(ti::IntegrationCredential::oauth({"token", "refresh", std::nullopt}), Service::searchConsole);
    const auto coordinator = f.make();
    EXPECT_EQ(coordinator->authorized(), (IntegrationsCoordinator::Services{Service::searchConsole}));
    coordinator->signOut(Service::searchConsole);
    EXPECT_EQ(coordinator->status(), QStringLiteral("Search Console: abgemeldet."));
    EXPECT_TRUE(coordinator->authorized().empty());

    IntegrationsCoordinator::Setup setup = f.setup();
    setup.credentials = std::make_shared<ti::test::FailingCredentialStore>();
    IntegrationsCoordinator failing(std::move(setup));
    EXPECT_TRUE(failing.authorized().empty()) << "a failing load counts as not connected";
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { failing.saveAPIKey("k", Service::chromeUXReport); },
             [&] { failing.saveAPIKey("", Service::chromeUXReport); }, [&] { failing.signOut(Service::analytics); }}) {
        operation();
        EXPECT_EQ(failing.status(), QStringLiteral("Schlüsselbund: keychain(status: -2, message: \"locked\")"));
    }
}

TEST(IntegrationsSettings, ErrorsAreWordedForTheStatusLine) {
    struct Case {
        std::exception_ptr error;
        QString text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {std::make_exception_ptr(ti::IntegrationError::network("timeout")), "Netzwerk: timeout"},
        {std::make_exception_ptr(ti::IntegrationError::quota(std::nullopt)), "Kontingent erschöpft"},
        {std::make_exception_ptr(ti::IntegrationError::quota(30.9)), "Kontingent erschöpft, in 30 s wieder versuchen"},
        {std::make_exception_ptr(ti::IntegrationError::quota(0.5)), "Kontingent erschöpft, in 0 s wieder versuchen"},
        {std::make_exception_ptr(ti::IntegrationError::quota(nan)), "Kontingent erschöpft"},
        {std::make_exception_ptr(ti::IntegrationError::quota(inf)), "Kontingent erschöpft"},
        {std::make_exception_ptr(ti::IntegrationError::quota(9.3e18)), "Kontingent erschöpft"},
        {std::make_exception_ptr(ti::IntegrationError::unauthorized("Token abgelaufen.")),
         "Token abgelaufen. Neu anmelden hilft."},
        {std::make_exception_ptr(ti::IntegrationError::malformedResponse("runReport: x")),
         "Antwort nicht lesbar: runReport: x"},
        {std::make_exception_ptr(ti::OAuthFlow::Failure::stateMismatch()),
         "Die Antwort gehört nicht zu dieser Anmeldung (state passt nicht)."},
        {std::make_exception_ptr(ti::LoopbackRedirectListener::Failure::cancelled()),
         "Die Anmeldung wurde abgebrochen."},
        {std::make_exception_ptr(ti::CredentialStoreError::decodingFailed()), "decodingFailed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntegrationsCoordinator::beschreibe(c.error), c.text);
    }
}

TEST(IntegrationsSettings, ServicesHaveTheirDisplayNames) {
    std::vector<QString> names;
    for (const Service service : ti::IntegrationServices::allCases) {
        names.push_back(IntegrationsCoordinator::displayName(service));
    }
    EXPECT_EQ(names, (std::vector<QString>{"Search Console", "PageSpeed Insights", "Chrome UX Report",
                                           "Google Analytics 4", "Backlink-Anbieter", "Google Sheets"}));
}

}  // namespace
}  // namespace pelmora
