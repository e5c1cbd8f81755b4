// The window's integrations coordinator against the real Secret Service: API keys land in the
// items other tools see, and the OAuth client secret in its own item. Runs only where
// Scripts/test provides a D-Bus session with an unlocked gnome-keyring
// (PELMORA_KEYCHAIN_TESTS=1); elsewhere it skips. Preferences go to a private folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

#include <TesselIntegrations/Credentials.h>

#include <Common/Preferences.h>
#include <Integrations/IntegrationsCoordinator.h>

#include "KeychainTestSupport.h"

namespace pelmora {
namespace {

namespace ti = tessel::integrations;

// Writes through a coordinator built from windowSetup() and reads the result back with
// secret-tool, so a value counts as stored only when another process finds it. The base fixture
// calls cleanUp() before and after each test, so a test starts without either item. The lookup
// commands and those in cleanUp() must name the same service and account, or a leftover item would
// survive into the next test.
const std::string lookupKey =
    "secret-tool lookup service org.pelmora.integrations.pagespeed-insights account pagespeed-insights";
const std::string lookupClientSecret =
    "secret-tool lookup service org.pelmora.integrations.oauth-client account oauth-client";

class IntegrationsKeychainTest : public testing::KeychainTestWithPreferences {
protected:
    // The exit status is dropped because each test creates only one of the two items, so the other
    // is normally absent.
    void cleanUp() override {
        (void)std::system(
            "secret-tool clear service org.pelmora.integrations.pagespeed-insights account pagespeed-insights");
        (void)std::system("secret-tool clear service org.pelmora.integrations.oauth-client account oauth-client");
    }
};

TEST_F(IntegrationsKeychainTest, SavedAPIKeyIsTheCredentialJSONOfItsItem) {
    IntegrationsCoordinator coordinator(IntegrationsCoordinator::windowSetup());
    coordinator.saveAPIKey(" k \n", ti::IntegrationService::pageSpeedInsights);

    const std::string json = testing::commandOutput(lookupKey);
    // The key " k \n" is stored trimmed. Comparing the raw text pins the exact JSON layout, which
    // decodeCredential alone would not do.
    EXPECT_EQ(json, R"({"apiKey":{"_0":"k"}})");
    EXPECT_EQ(ti::decodeCredential(json), ti::IntegrationCredential::apiKey("k"));
    coordinator.refreshAuthorized();
    EXPECT_TRUE(coordinator.authorized().contains(ti::IntegrationService::pageSpeedInsights));
    EXPECT_EQ(coordinator.status(), QStringLiteral("Schlüssel für PageSpeed Insights im Schlüsselbund abgelegt."));

    // A lone tab is empty after trimming, so saving it removes the item and disconnects the
    // service, this time without a call to refreshAuthorized().
    coordinator.saveAPIKey("\t", ti::IntegrationService::pageSpeedInsights);
    EXPECT_EQ(testing::commandOutput(lookupKey), "");
    EXPECT_FALSE(coordinator.authorized().contains(ti::IntegrationService::pageSpeedInsights));
}

TEST_F(IntegrationsKeychainTest, ClientSecretLivesInItsOwnItemAndComesBack) {
    {
        // This coordinator ends with the block, so the secret found afterwards must come from the
        // keyring and not from its memory.
        IntegrationsCoordinator coordinator(IntegrationsCoordinator::windowSetup());
        IntegrationsCoordinator::Settings settings = coordinator.settings();
        settings.clientSecret = "GOCSPX-real";
        coordinator.setSettings(settings);
        EXPECT_FALSE(coordinator.status().has_value());
    }
    EXPECT_EQ(testing::commandOutput(lookupClientSecret), "GOCSPX-real");
    // A default QSettings uses the organization and application names set by the fixture, and so
    // its private folder.
    QSettings preferences;
    EXPECT_FALSE(preferences.value(Preferences::integrationsSettingsKey).toByteArray().contains("GOCSPX"));
    IntegrationsCoordinator again(IntegrationsCoordinator::windowSetup());
    EXPECT_EQ(again.settings().clientSecret, "") << "not read before it is wanted";
    // The constructor leaves the secret empty; this explicit call is what reads it from the
    // keyring.
    again.loadSecrets();
    EXPECT_EQ(again.settings().clientSecret, "GOCSPX-real");
}

}  // namespace
}  // namespace pelmora
