// The crawl passwords in the real Secret Service. Runs only where Scripts/test provides a
// D-Bus session with an unlocked gnome-keyring (PELMORA_KEYCHAIN_TESTS=1); elsewhere it skips,
// so a developer's own keyring is never touched by accident.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <CrawlSettings/FormLoginSecretStore.h>

#include "KeychainTestSupport.h"

namespace pelmora {
namespace {

// Saves passwords through FormLoginSecretStore and reads them back both through it and with
// secret-tool, and in one test stores with the tool and loads through the class. The tests share a
// single account, whose item is removed around each of them, so every test starts with no password
// stored.
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::keychainTestsEnabled()) {
            GTEST_SKIP() << testing::keychainSkipReason;
        }
        // Removing before the test as well covers an item left behind by an aborted run.
        FormLoginSecretStore::remove(account);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp has skipped, so without this check a skipped
        // run would still reach into the developer's keyring.
        if (!IsSkipped()) {
            FormLoginSecretStore::remove(account);
        }
    }

    // Must stay above lookup and search, which are built from it: members are initialized in
    // declaration order.
    const std::string account = "httpauth:example.org:alice";
    const std::string lookup = "secret-tool lookup service org.pelmora.formlogin account " + account;
    // commandOutput() captures standard output only, so standard error is merged in to count
    // matches on either stream.
    const std::string search = "secret-tool search --all service org.pelmora.formlogin account " + account + " 2>&1";
};

TEST_F(SecretServiceTest, SavedPasswordIsVisibleToSecretTool) {
    FormLoginSecretStore::save("s3cret", account);
    EXPECT_EQ(testing::commandOutput(lookup), "s3cret");
    EXPECT_EQ(FormLoginSecretStore::load(account), "s3cret");
}

TEST_F(SecretServiceTest, TwoSavesLeaveOneItemWithTheSecondPassword) {
    FormLoginSecretStore::save("first", account);
    FormLoginSecretStore::save("second", account);
    EXPECT_EQ(testing::commandOutput(lookup), "second");
    const std::string items = testing::commandOutput(search);
    std::size_t count = 0;
    // Counts one "secret = " per listed item; a second save that added an item and did not replace
    // the first would give 2.
    for (std::size_t at = items.find("secret = "); at != std::string::npos; at = items.find("secret = ", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1U) << items;
}

TEST_F(SecretServiceTest, EmptyPasswordRemovesTheItemAndEmptyAccountIsAbsent) {
    FormLoginSecretStore::save("s3cret", account);
    FormLoginSecretStore::save("", account);
    EXPECT_EQ(testing::commandOutput(lookup), "");
    EXPECT_FALSE(FormLoginSecretStore::load(account).has_value());
    EXPECT_FALSE(FormLoginSecretStore::load("").has_value());
}

TEST_F(SecretServiceTest, NonUTF8SecretStoredByAnotherToolLoadsWithReplacementCharacters) {
    // The shell's printf turns \377 into the byte 0xFF, which never occurs in valid UTF-8. Loading
    // must keep "pw" and put U+FFFD, the bytes EF BF BD, in its place.
    const std::string store = "printf 'pw\\377' | secret-tool store --label=test service org.pelmora.formlogin account " +
                              account;
    // If the tool failed, the load below would only be testing a missing item.
    ASSERT_EQ(std::system(store.c_str()), 0);
    EXPECT_EQ(FormLoginSecretStore::load(account), "pw\xEF\xBF\xBD");
}

}  // namespace
}  // namespace pelmora
