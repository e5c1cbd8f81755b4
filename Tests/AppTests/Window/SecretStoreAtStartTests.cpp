// Opening a window asks the desktop's secret store nothing (a locked keyring would prompt as the
// program starts); the secrets are read when first wanted, by the integrations sheet.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

#include <atomic>

#include <TesselIntegrations/CredentialStore.h>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include <CrawlSettings/SecretBackend.h>
#include <Integrations/IntegrationsCoordinator.h>
#include <Semantic/EmbeddingSecretStore.h>
#include <Semantic/SemanticController.h>
#include <Window/MainWindowModel.h>
#include <Window/MainWindowView.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace ti = tessel::integrations;

// Counts every question put to the integrations' credential store.
class CountingCredentialStore final : public ti::CredentialStore {
public:
    // Each override counts first and then forwards to the in-memory store, so a load that finds no
    // credential still counts as a question.
    void save(const ti::IntegrationCredential& credential, ti::IntegrationService service) override {
        ++calls;
        inner.save(credential, service);
    }
    std::optional<ti::IntegrationCredential> load(ti::IntegrationService service) override {
        ++calls;
        return inner.load(service);
    }
    void remove(ti::IntegrationService service) override {
        ++calls;
        inner.remove(service);
    }

    std::atomic<int> calls{0};
    // Reachable from the test so that a credential can be put in place without raising the count.
    ti::InMemoryCredentialStore inner;
};

TEST(SecretStoreAtStart, AWindowOpensWithoutAskingTheSecretStoreAndTheSheetAsksWhenShown) {
    // The embedding backend is set through static functions rather than passed in with the
    // window's options, so the test keeps the previous one and puts it back at the end.
    const std::shared_ptr<SecretBackend> previousBackend = EmbeddingSecretStore::backend();
    auto embedding = std::make_shared<InMemorySecretBackend>();
    embedding->store(std::string(EmbeddingSecretStore::service), std::string(EmbeddingSecretStore::account), "sk-alt");
    // Taken after the key is stored, so whatever the setup itself adds to the count cannot pass
    // for a question from the window.
    const int embeddingBefore = embedding->calls();
    EmbeddingSecretStore::setBackend(embedding);
    auto clientSecrets = std::make_shared<InMemorySecretBackend>();
    clientSecrets->store("org.pelmora.integrations.oauth-client", "oauth-client", "GOCSPX-gesichert");
    const int clientSecretsBefore = clientSecrets->calls();
    auto credentials = std::make_shared<CountingCredentialStore>();
    // Saved through the inner store, past the counter: calls stays 0, and the check after opening
    // can compare with 0 instead of a baseline.
    credentials->inner.save(ti::IntegrationCredential::apiKey("k"), ti::IntegrationService::pageSpeedInsights);

    MainWindowView::Options options;
    options.environment.timer = std::make_shared<ManualTaskTimer>();
    // Starts from the window's usual setup and exchanges only the two secret sources. The lambda
    // captures by reference, so both stores have to be alive whenever it runs.
    options.environment.integrations = [&] {
        IntegrationsCoordinator::Setup setup = IntegrationsCoordinator::windowSetup();
        setup.credentials = credentials;
        setup.clientSecrets = clientSecrets;
        return std::make_unique<IntegrationsCoordinator>(std::move(setup));
    };
    options.runSchedule = false;
    QSettings settings;
    auto window = std::make_unique<MainWindowView>(MainWindowView::ViewSettings::load(settings), std::move(options));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Lets work queued by the first show run before the counts are compared; a question asked from
    // the event loop would otherwise be missed.
    testing::pumpEvents(20);

    EXPECT_EQ(embedding->calls(), embeddingBefore) << "the OpenAI key was asked for at start";
    EXPECT_EQ(clientSecrets->calls(), clientSecretsBefore) << "the OAuth client secret was asked for at start";
    EXPECT_EQ(credentials->calls.load(), 0) << "the integrations' credentials were asked for at start";

    // Wanted: the sheet reads both, and the key field's question reads the OpenAI key.
    IntegrationsCoordinator& integrations = window->model().integrations();
    // Called directly in place of opening the sheet. The two checks below find the values seeded
    // above, which shows that the window really was wired to these stores and the unchanged counts
    // meant something.
    integrations.loadSecrets();
    EXPECT_EQ(integrations.settings().clientSecret, "GOCSPX-gesichert");
    EXPECT_TRUE(integrations.authorized().contains(ti::IntegrationService::pageSpeedInsights));
    EXPECT_TRUE(window->model().semanticController().hasAPIKey());
    EXPECT_GT(embedding->calls(), embeddingBefore);

    // The window goes first, so its teardown still meets the in-memory backend and not the
    // restored one.
    window.reset();
    EmbeddingSecretStore::setBackend(previousBackend);
    testing::clearPreferences();
}

}  // namespace
}  // namespace pelmora
