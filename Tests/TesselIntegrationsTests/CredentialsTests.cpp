// Services, tokens and credentials, their stored JSON form and the in-memory store.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <TesselIntegrations/CredentialStore.h>
#include <TesselIntegrations/Credentials.h>
#include <TesselIntegrations/KeychainCredentialStore.h>

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;

// Pins down how service names, tokens and credentials are read, written and compared, and how the
// two stores behave. Names and JSON shapes are spelled out literally and also read back, so a
// change of the stored form fails here. Encoding and decoding give an empty optional for the bad
// input tried, whereas the keychain store throws its own error type. The last two tests cover that
// store; the first of them redirects the session bus for the whole process, and the change stays
// after it ends.
TEST(IntegrationService, RawValuesInDeclarationOrderAndStrictReading) {
    std::vector<std::string> raw;
    for (const IntegrationService service : IntegrationServices::allCases) {
        raw.emplace_back(IntegrationServices::rawValue(service));
        EXPECT_EQ(IntegrationServices::fromRaw(raw.back()), service);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"search-console", "pagespeed-insights", "chrome-ux-report", "ga4",
                                             "backlinks", "google-sheets"}));
    // Matching is exact: another letter case, an underscore for the hyphen or a trailing space
    // isn't forgiven.
    for (const char* other : {"GA4", "search_console", "", "ga4 ", "Backlinks"}) {
        EXPECT_FALSE(IntegrationServices::fromRaw(other).has_value()) << other;
    }
}

TEST(OAuthToken, ExpiredAtOrAfterItsExpiryAndNeverWithoutOne) {
    const auto now = WallClock::now();
    // The expiry instant itself counts as expired, so the token is valid only strictly before it:
    // one nanosecond earlier is still good. A token without an expiry stays valid even at the
    // clock's largest value.
    EXPECT_TRUE((OAuthToken{"t", std::nullopt, now}).isExpired(now));
    EXPECT_TRUE((OAuthToken{"t", std::nullopt, now - 1ns}).isExpired(now));
    EXPECT_FALSE((OAuthToken{"t", std::nullopt, now + 1ns}).isExpired(now));
    EXPECT_FALSE((OAuthToken{"t", std::nullopt, std::nullopt}).isExpired(WallClock::time_point::max()));
}

TEST(IntegrationCredential, AccessorsGiveOnlyTheirOwnCase) {
    const auto key = IntegrationCredential::apiKey("k");
    const auto token = IntegrationCredential::oauth({"t", "r", std::nullopt});
    EXPECT_EQ(key.apiKey(), "k");
    EXPECT_FALSE(key.oauthToken());
    EXPECT_EQ(token.oauthToken(), (OAuthToken{"t", "r", std::nullopt}));
    EXPECT_FALSE(token.apiKey());
    EXPECT_NE(IntegrationCredential::apiKey("t"), IntegrationCredential::oauth({"t", std::nullopt, std::nullopt}));
}

TEST(CredentialJSON, WrittenFormsAreTheStoredShapes) {
    EXPECT_EQ(encodeCredential(IntegrationCredential::apiKey("k")), R"({"apiKey":{"_0":"k"}})");
    // Absent optional fields are left out of the text, not written as null.
    EXPECT_EQ(encodeCredential(IntegrationCredential::oauth({"t", std::nullopt, std::nullopt})),
              R"({"oauth":{"_0":{"accessToken":"t"}}})");
    const auto expiry = dateFromReferenceSeconds(7.5e8);
    ASSERT_TRUE(expiry);
    const auto full = encodeCredential(IntegrationCredential::oauth({"t", "r", *expiry}));
    ASSERT_TRUE(full);
    // Compared as parsed JSON, since member order and the spelling of the number, 750000000 or
    // 7.5e8, may vary without changing the value.
    EXPECT_EQ(
        nlohmann::json::parse(*full),
        nlohmann::json::parse(R"({"oauth":{"_0":{"accessToken":"t","refreshToken":"r","expiresAt":750000000}}})"));
    // The byte 0xFF occurs nowhere in valid UTF-8, so encoding yields no text; it doesn't throw.
    EXPECT_FALSE(encodeCredential(IntegrationCredential::apiKey("\xff"))) << "a key that is not UTF-8";
}

TEST(CredentialJSON, ExpiryRoundTripsToTheSameInstant) {
    // 7.5e8 s after 2001-01-01 is 1,728,307,200 s after the Unix epoch.
    const auto expiry = dateFromReferenceSeconds(7.5e8);
    ASSERT_TRUE(expiry);
    EXPECT_EQ(expiry->time_since_epoch(), std::chrono::seconds(1'728'307'200));
    // 250 ms is 0.25 s, which a double holds exactly together with 750,000,000, so the round trip
    // can be tested for equality instead of closeness.
    const auto withFraction = WallClock::time_point(std::chrono::seconds(1'728'307'200) + 250ms);
    for (const auto instant : {*expiry, withFraction}) {
        const IntegrationCredential credential = IntegrationCredential::oauth({"t", std::nullopt, instant});
        EXPECT_EQ(decodeCredential(*encodeCredential(credential)), credential);
    }
}

TEST(CredentialJSON, ReadingIsStrictAboutTypesAndLenientAboutExtras) {
    // Builds the expected token, always with access token "t". Without seconds the expiry stays
    // empty; with them it is counted from the start of 2001, like the number in the JSON.
    const auto token = [](std::optional<std::string> refresh, std::optional<double> seconds) {
        std::optional<WallClock::time_point> expiry;
        if (seconds) expiry = dateFromReferenceSeconds(*seconds);
        return IntegrationCredential::oauth({"t", std::move(refresh), expiry});
    };
    struct Case {
        const char* name;
        const char* json;
        std::optional<IntegrationCredential> expected;
    };
    // Null and absent are the same for the optional token fields, but not for the outer names: a
    // null apiKey beside oauth still counts as two names and is refused. Numbers aren't taken for
    // strings or the reverse, and an expiry of 1e300 is refused because the clock can't represent
    // it.
    const Case cases[] = {
        {"api key", R"({"apiKey":{"_0":"k"}})", IntegrationCredential::apiKey("k")},
        {"bare token", R"({"oauth":{"_0":{"accessToken":"t"}}})", token(std::nullopt, std::nullopt)},
        {"full token", R"({"oauth":{"_0":{"accessToken":"t","refreshToken":"r","expiresAt":7.5e8}}})",
         token("r", 7.5e8)},
        {"null members are absent", R"({"oauth":{"_0":{"accessToken":"t","refreshToken":null,"expiresAt":null}}})",
         token(std::nullopt, std::nullopt)},
        {"extra members ignored", R"({"apiKey":{"_0":"k","x":1},"other":true})", IntegrationCredential::apiKey("k")},
        {"extra in token", R"({"oauth":{"_0":{"accessToken":"t","scope":"a"}}})", token(std::nullopt, std::nullopt)},
        {"both names", R"({"apiKey":{"_0":"k"},"oauth":{"_0":{"accessToken":"t"}}})", std::nullopt},
        {"neither name", R"({"other":{"_0":"k"}})", std::nullopt},
        {"both, one null", R"({"apiKey":null,"oauth":{"_0":{"accessToken":"t"}}})", std::nullopt},
        {"access token a number", R"({"oauth":{"_0":{"accessToken":1}}})", std::nullopt},
        {"access token missing", R"({"oauth":{"_0":{"refreshToken":"r"}}})", std::nullopt},
        {"refresh token a number", R"({"oauth":{"_0":{"accessToken":"t","refreshToken":2}}})", std::nullopt},
        {"expiry a string", R"({"oauth":{"_0":{"accessToken":"t","expiresAt":"7.5e8"}}})", std::nullopt},
        {"expiry beyond the clock", R"({"oauth":{"_0":{"accessToken":"t","expiresAt":1e300}}})", std::nullopt},
        {"no _0", R"({"apiKey":{"key":"k"}})", std::nullopt},
        {"key a number", R"({"apiKey":{"_0":5}})", std::nullopt},
        {"apiKey a string", R"({"apiKey":"k"})", std::nullopt},
        {"not an object", R"(["apiKey"])", std::nullopt},
        {"not JSON", "pw", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeCredential(c.json), c.expected) << c.name;
}

TEST(CredentialStoreError, TextsNameTheCaseAndTheStoreMessage) {
    EXPECT_STREQ(CredentialStoreError::keychain(2, "Kein Dienst").what(),
                 R"(keychain(status: 2, message: "Kein Dienst"))");
    EXPECT_STREQ(CredentialStoreError::decodingFailed().what(), "decodingFailed");
    EXPECT_NE(CredentialStoreError::keychain(2, "a"), CredentialStoreError::keychain(3, "a"));
}

TEST(InMemoryCredentialStore, StartsWithItsInitialCredentialsAndReplacesOnSave) {
    InMemoryCredentialStore store({{IntegrationService::analytics, IntegrationCredential::apiKey("first")}});
    EXPECT_EQ(store.load(IntegrationService::analytics), IntegrationCredential::apiKey("first"));
    EXPECT_FALSE(store.load(IntegrationService::sheets));
    store.save(IntegrationCredential::apiKey("second"), IntegrationService::analytics);
    EXPECT_EQ(store.load(IntegrationService::analytics), IntegrationCredential::apiKey("second"));
    store.remove(IntegrationService::analytics);
    store.remove(IntegrationService::backlinks);  // never saved
    EXPECT_FALSE(store.load(IntegrationService::analytics));
}

TEST(InMemoryCredentialStore, ConcurrentSavesAndLoadsAlwaysSeeAWholeCredential) {
    // The store starts with a credential and the writer never removes it, so a load that finds
    // nothing is a failure at any moment of the overlap.
    InMemoryCredentialStore store({{IntegrationService::sheets, IntegrationCredential::apiKey("0")}});
    // Declared after the store, the jthread is destroyed first and joins, so the writer can't
    // touch a dead store even when the assertion below leaves the test early.
    std::jthread writer([&] {
        for (int i = 1; i <= 2000; ++i)
            store.save(IntegrationCredential::apiKey(std::to_string(i)), IntegrationService::sheets);
    });
    for (int i = 0; i < 2000; ++i) {
        const auto loaded = store.load(IntegrationService::sheets);
        ASSERT_TRUE(loaded && loaded->apiKey());
    }
}

}  // namespace
}  // namespace tessel::integrations

namespace tessel::integrations {
namespace {

// Without a reachable session bus every call of the secret store fails: each operation must
// report that failure, never answer "no credential" or pretend a save worked. This process
// uses the secret store nowhere else, so pointing the bus away cannot disturb another test.
TEST(KeychainCredentialStore, AnUnreachableSecretStoreIsReportedByEveryOperation) {
    // Has to run before the store is first used. The final 1 overwrites an address that is already
    // set, and ASSERT ends the test if the change fails, so the save below isn't tried against the
    // user's real session bus.
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelmora-test-bus", 1), 0);
    KeychainCredentialStore store("org.pelmora.tests.integrations");
    // Runs one operation and accepts only a CredentialStoreError of the keychain kind. Returning
    // normally adds a failure, and another exception type passes the catch and is reported by
    // GoogleTest.
    const auto expectKeychainError = [](const char* operation, const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << operation << " succeeded without a secret store";
        } catch (const CredentialStoreError& error) {
            EXPECT_EQ(error.kind(), CredentialStoreError::Kind::keychain) << operation;
            EXPECT_FALSE(error.message().empty()) << operation;
            // The key handed to save must not turn up in the error text, where it could be printed
            // or logged.
            EXPECT_EQ(std::string(error.what()).find("SECRET-KEY"), std::string::npos) << operation;
        }
    };
    expectKeychainError("save",
                        [&] { store.save(IntegrationCredential::apiKey("SECRET-KEY"), IntegrationService::sheets); });
    expectKeychainError("load", [&] { (void)store.load(IntegrationService::sheets); });
    expectKeychainError("remove", [&] { store.remove(IntegrationService::sheets); });
}

TEST(KeychainCredentialStore, ItemIsNamedByPrefixAndRawValue) {
    const KeychainCredentialStore store("org.pelmora.integrations");
    // The name is the prefix, a dot and the service's raw value, here "ga4" for analytics, so
    // changing a raw value also changes the item name.
    EXPECT_EQ(store.serviceText(IntegrationService::analytics), "org.pelmora.integrations.ga4");
}

}  // namespace
}  // namespace tessel::integrations
