// The crawl passwords over an in-memory secret backend: what reaches the backend, what loads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <CrawlSettings/FormLoginSecretStore.h>

namespace pelmora {
namespace {

// Puts a memory backend behind the static FormLoginSecretStore, drives the store through its
// public calls, then inspects the backend directly. The backend is static state shared by all
// tests in the process, so the fixture saves the current one before each test and puts it back
// afterwards. Items written straight into the memory backend set up states that save() would not
// produce. The last test uses no fixture: it talks to a SecretServiceBackend of its own and
// redirects it through an environment variable.
class FormLoginSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Read before setBackend() runs; in the other order TearDown would reinstall the test's
        // own backend.
        previous = FormLoginSecretStore::backend();
        FormLoginSecretStore::setBackend(memory);
    }
    void TearDown() override { FormLoginSecretStore::setBackend(previous); }

    // googletest builds a new fixture object per test, so the items and the call count start fresh
    // each time.
    std::shared_ptr<InMemorySecretBackend> memory = std::make_shared<InMemorySecretBackend>();
    std::shared_ptr<SecretBackend> previous;
};

TEST_F(FormLoginSecretStoreTest, SaveLoadAndRemoveUnderTheFormLoginService) {
    const std::string account = FormLoginSecretStore::httpAuthAccount("example.org", "alice");
    EXPECT_EQ(account, "httpauth:example.org:alice");
    FormLoginSecretStore::save("s3cret", account);
    EXPECT_EQ(memory->items().at({"org.pelmora.formlogin", account}), "s3cret");
    EXPECT_EQ(FormLoginSecretStore::load(account), "s3cret");

    FormLoginSecretStore::save("second", account);
    // Saving again under the same account replaces the item instead of adding a second one.
    EXPECT_EQ(memory->items().size(), 1U);
    EXPECT_EQ(FormLoginSecretStore::load(account), "second");

    // An empty password acts as a removal: the item disappears, and load() gives no value rather
    // than an empty string.
    FormLoginSecretStore::save("", account);
    EXPECT_TRUE(memory->items().empty());
    EXPECT_FALSE(FormLoginSecretStore::load(account).has_value());

    FormLoginSecretStore::remove(account);  // no item: no error
    EXPECT_TRUE(memory->items().empty());
}

TEST_F(FormLoginSecretStoreTest, EmptyAccountNeverReachesTheBackend) {
    FormLoginSecretStore::save("pw", "");
    EXPECT_FALSE(FormLoginSecretStore::load("").has_value());
    // Checked before the direct store() below, which talks to the backend itself.
    EXPECT_EQ(memory->calls(), 0);
    // With an item present under the empty account, a missing result shows that load() turns the
    // account down, not that nothing was found.
    memory->store("org.pelmora.formlogin", "", "stored by someone else");
    EXPECT_FALSE(FormLoginSecretStore::load("").has_value());
}

TEST_F(FormLoginSecretStoreTest, AccountsDifferingInTheUserNameAreIndependent) {
    const std::string alice = FormLoginSecretStore::httpAuthAccount("example.org", "alice");
    const std::string bob = FormLoginSecretStore::httpAuthAccount("example.org", "bob");
    FormLoginSecretStore::save("a", alice);
    FormLoginSecretStore::save("b", bob);
    FormLoginSecretStore::save("", alice);
    EXPECT_FALSE(FormLoginSecretStore::load(alice).has_value());
    EXPECT_EQ(FormLoginSecretStore::load(bob), "b");
    EXPECT_EQ(FormLoginSecretStore::clientCertificateAccount("example.org", "/k/c.p12"), "p12:example.org:/k/c.p12");
}

TEST_F(FormLoginSecretStoreTest, NonUTF8BytesLoadWithReplacementCharacters) {
    // The length 5 counts p, w, C3, ( and FF. C3 opens a two-byte sequence but "(" cannot continue
    // it, so C3 alone is replaced and "(" survives; FF is never valid UTF-8. Each becomes EF BF
    // BD, the encoding of U+FFFD.
    memory->store("org.pelmora.formlogin", "raw", std::string("pw\xC3(\xFF", 5));
    EXPECT_EQ(FormLoginSecretStore::load("raw"), "pw\xEF\xBF\xBD(\xEF\xBF\xBD");
    // Stored directly because save() with an empty password would remove the item. An existing
    // empty item loads as "", distinct from no value.
    memory->store("org.pelmora.formlogin", "empty", "");
    EXPECT_EQ(FormLoginSecretStore::load("empty"), "");
}

}  // namespace
}  // namespace pelmora

namespace pelmora {
namespace {

// Without a reachable Secret Service nothing is stored anywhere and nothing loads.
TEST(SecretServiceBackend, UnreachableServiceLoadsNothingAndStoresNothing) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because setenv() may invalidate the pointer from getenv(); afterwards `saved` only
    // tells whether the variable was set.
    const std::string previous = saved != nullptr ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelmora-test-bus", 1);
    SecretServiceBackend backend;
    backend.store("org.pelmora.formlogin", "unreachable", "pw");
    EXPECT_FALSE(backend.lookup("org.pelmora.formlogin", "unreachable").has_value());
    // Nothing to compare here: the call only has to return without throwing.
    backend.clear("org.pelmora.formlogin", "unreachable");
    if (saved != nullptr) {
        setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace
}  // namespace pelmora
