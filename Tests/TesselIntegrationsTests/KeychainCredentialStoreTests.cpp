// The credentials in the real Secret Service. Runs only where Scripts/test provides a D-Bus
// session with an unlocked gnome-keyring (PELMORA_KEYCHAIN_TESTS=1); elsewhere it skips, so a
// developer's own keyring is never touched by accident.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <TesselIntegrations/KeychainCredentialStore.h>

namespace tessel::integrations {
namespace {

// Runs the command through the shell, so redirections inside it work. If the pipe cannot be opened
// the result is empty, which the callers see as zero items or as missing text.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Counts the items in the output of secret-tool by the "secret = " mark, one for each item. The
// search goes on one character behind the last hit, so no hit is counted twice.
std::size_t itemCount(const std::string& searchOutput) {
    std::size_t count = 0;
    for (std::size_t at = searchOutput.find("secret = "); at != std::string::npos;
         at = searchOutput.find("secret = ", at + 1))
        ++count;
    return count;
}

class KeychainCredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* enabled = std::getenv("PELMORA_KEYCHAIN_TESTS");
        // GTEST_SKIP returns from SetUp, so without the variable set to exactly "1" the removal
        // below is not reached.
        if (enabled == nullptr || std::string(enabled) != "1") {
            GTEST_SKIP() << "needs the D-Bus session with an unlocked keyring that Scripts/test starts";
        }
        // Clears what an interrupted earlier run may have left, since the tests count items.
        for (const IntegrationService service : IntegrationServices::allCases) store.remove(service);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip in SetUp, so without this check a skipped
        // test would still reach into the keyring.
        if (!IsSkipped()) {
            for (const IntegrationService service : IntegrationServices::allCases) store.remove(service);
        }
    }

    KeychainCredentialStore store{"org.pelmora.tests.integrations"};
    // The store adds the service's own name to its prefix, so analytics is found under the ending
    // "ga4". The error stream is merged in so that the text searched holds all the tool prints.
    const std::string search = "secret-tool search --all service org.pelmora.tests.integrations.ga4 2>&1";
};

TEST_F(KeychainCredentialStoreTest, TwoSavesLeaveOneItemWithTheSecond) {
    store.save(IntegrationCredential::apiKey("first"), IntegrationService::analytics);
    const OAuthToken token{"t", "r", dateFromReferenceSeconds(7.5e8)};
    store.save(IntegrationCredential::oauth(token), IntegrationService::analytics);
    EXPECT_EQ(store.load(IntegrationService::analytics), IntegrationCredential::oauth(token));
    const std::string items = commandOutput(search);
    // Loading alone could not show a leftover first item, so the keyring is searched with a
    // separate tool.
    EXPECT_EQ(itemCount(items), 1u) << items;
    EXPECT_NE(items.find("account = ga4"), std::string::npos) << items;
    EXPECT_FALSE(store.load(IntegrationService::sheets)) << "other services stay empty";
}

TEST_F(KeychainCredentialStoreTest, RemovingANeverSavedServiceSucceeds) {
    EXPECT_NO_THROW(store.remove(IntegrationService::backlinks));
    EXPECT_FALSE(store.load(IntegrationService::backlinks));
    store.save(IntegrationCredential::apiKey("k"), IntegrationService::backlinks);
    store.remove(IntegrationService::backlinks);
    EXPECT_FALSE(store.load(IntegrationService::backlinks));
}

TEST_F(KeychainCredentialStoreTest, ALoadDuringSavesNeverSeesNone) {
    // Saved before the reader starts; otherwise its first loads could rightly find nothing.
    store.save(IntegrationCredential::apiKey("0"), IntegrationService::analytics);
    std::atomic<bool> done{false};
    std::atomic<int> loads{0}, missing{0};
    // Loads without pause while the main thread overwrites the item. A save that deleted the old
    // item before adding the new one would leave a gap for these loads to hit.
    std::thread reader([&] {
        while (!done.load()) {
            if (!store.load(IntegrationService::analytics)) ++missing;
            ++loads;
        }
    });
    for (int i = 1; i <= 1000; ++i)
        store.save(IntegrationCredential::apiKey(std::to_string(i)), IntegrationService::analytics);
    // Must be set before the join, as the reader loops until it sees it.
    done = true;
    reader.join();
    // Without a single load, the zero in missing would prove nothing.
    EXPECT_GT(loads.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(store.load(IntegrationService::analytics), IntegrationCredential::apiKey("1000"));
    EXPECT_EQ(itemCount(commandOutput(search)), 1u);
}

TEST_F(KeychainCredentialStoreTest, ForeignItemIsUnreadableAndStays) {
    // Puts a text that is not JSON under the attributes the store itself uses, so that load finds
    // the item but cannot decode it.
    ASSERT_EQ(std::system("printf 'kein JSON' | secret-tool store --label=fremd service "
                          "org.pelmora.tests.integrations.ga4 account ga4"),
              0);
    try {
        store.load(IntegrationService::analytics);
        FAIL() << "foreign text must not read as a credential";
    } catch (const CredentialStoreError& error) {
        EXPECT_EQ(error, CredentialStoreError::decodingFailed());
    }
    // Read with the separate tool again: the failed load must neither delete nor rewrite the item.
    EXPECT_EQ(commandOutput("secret-tool lookup service org.pelmora.tests.integrations.ga4 account ga4"), "kein JSON");
}

}  // namespace
}  // namespace tessel::integrations
