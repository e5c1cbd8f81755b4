// The semantic controller's OpenAI key against the real Secret Service: the item other tools
// see. Runs only where Scripts/test provides a D-Bus session with an unlocked gnome-keyring
// (PELMORA_KEYCHAIN_TESTS=1); elsewhere it skips. Preferences go to a private folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <TesselIntegrations/CredentialStore.h>

#include <Semantic/SemanticController.h>

#include "KeychainTestSupport.h"

namespace pelmora {
namespace {

const std::string lookupKey = "secret-tool lookup service org.pelmora.embedding account openai-api-key";

class SemanticKeychainTest : public testing::KeychainTestWithPreferences {
protected:
    void cleanUp() override {
        (void)std::system("secret-tool clear service org.pelmora.embedding account openai-api-key");
    }
};

TEST_F(SemanticKeychainTest, SavedKeyIsTheTrimmedItemAndABlankOneRemovesIt) {
    SemanticController::Setup setup;
    // The window's transport and credentials are not needed for the key.
    setup.credentials = std::make_shared<tessel::integrations::InMemoryCredentialStore>();
    SemanticController controller(std::move(setup));

    controller.saveAPIKey("  sk-test ");
    EXPECT_EQ(testing::commandOutput(lookupKey), "sk-test");
    EXPECT_TRUE(controller.hasAPIKey());
    EXPECT_EQ(controller.status(), QStringLiteral("API-Schlüssel im Schlüsselbund abgelegt."));

    controller.saveAPIKey("   ");
    EXPECT_EQ(testing::commandOutput(lookupKey), "");
    EXPECT_FALSE(controller.hasAPIKey());
    EXPECT_EQ(controller.status(), QStringLiteral("API-Schlüssel gelöscht."));
}

}  // namespace
}  // namespace pelmora
