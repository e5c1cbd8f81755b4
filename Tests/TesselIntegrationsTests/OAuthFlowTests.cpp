// The PKCE sign-in: the browser's address, the token requests against a fake token endpoint,
// the reading of token answers, and that no failure text shows a token.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include <TesselIntegrations/IntegrationError.h>
#include <TesselIntegrations/OAuthFlow.h>
#include <TesselNet/URLSessionTransport.h>

#include "FakeService.h"

namespace tessel::integrations {
namespace {

using namespace std::chrono_literals;

// The verifier of the example pair in RFC 7636, so the challenge expected for it comes from
// outside this code.
const std::string rfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// These 66 characters are the ones a URL carries without percent-encoding, so a token made of them
// reads the same in a query, a form and a comparison.
const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

TEST(OAuthFlowPKCE, ChallengeIsUnpaddedBase64URLOfSHA256) {
    EXPECT_EQ(OAuthFlow::codeChallenge(rfcVerifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Whatever the digest, the text is 43 characters of the base64url alphabet.
    for (const std::string verifier : {"a", "b", "verifier-1", ""}) {
        // SHA-256 gives 32 bytes, which base64 writes as 43 characters and one "=". Dropping the
        // padding leaves 43, for the empty verifier too.
        const std::string challenge = OAuthFlow::codeChallenge(verifier);
        EXPECT_EQ(challenge.size(), 43u) << verifier;
        EXPECT_EQ(challenge.find_first_of("+/="), std::string::npos) << challenge;
    }
}

TEST(OAuthFlowPKCE, RandomTokensUseTheAlphabetAndDiffer) {
    const std::string first = OAuthFlow::randomToken(64);
    const std::string second = OAuthFlow::randomToken(64);
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of(alphabet), std::string::npos) << first;
    EXPECT_EQ(second.find_first_not_of(alphabet), std::string::npos) << second;
    // Two draws of 64 characters from 66 are practically never equal, so equality would point to a
    // repeated random sequence.
    EXPECT_NE(first, second);
    EXPECT_EQ(OAuthFlow::randomToken(0), "");
    // Over many draws every character of the alphabet turns up, the last ones included.
    const std::string many = OAuthFlow::randomToken(20'000);
    // With 20,000 draws each of the 66 characters is expected about 303 times. An index range one
    // too short would leave 65 in the set.
    EXPECT_EQ(std::set<char>(many.begin(), many.end()).size(), alphabet.size());
}

TEST(OAuthFlowConfiguration, GoogleHasScopesOnlyForTheOAuthServices) {
    for (const auto service :
         {IntegrationService::pageSpeedInsights, IntegrationService::chromeUXReport, IntegrationService::backlinks}) {
        // These services get no configuration at all, rather than one with an empty scope list.
        // The enum is printed as a number.
        EXPECT_FALSE(OAuthFlow::Configuration::google("id", std::nullopt, service)) << int(service);
    }
    const auto config = OAuthFlow::Configuration::google("id", "secret", IntegrationService::searchConsole);
    // The lines below dereference the optional, so the test has to end here if it is empty.
    ASSERT_TRUE(config);
    EXPECT_EQ(config->scopes, (std::vector<std::string>{"https://www.googleapis.com/auth/webmasters.readonly"}));
    EXPECT_EQ(config->authorizationEndpoint.absoluteString(), "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(config->tokenEndpoint.absoluteString(), "https://oauth2.googleapis.com/token");
    EXPECT_EQ(OAuthFlow::Configuration::google("id", std::nullopt, IntegrationService::analytics)->scopes.at(0),
              "https://www.googleapis.com/auth/analytics.readonly");
    EXPECT_EQ(OAuthFlow::Configuration::google("id", std::nullopt, IntegrationService::sheets)->scopes.at(0),
              "https://www.googleapis.com/auth/spreadsheets");
}

OAuthFlow::Configuration twoScopes() {
    // The space in the client id is there to show its encoding as %20 in the finished address.
    auto config = *OAuthFlow::Configuration::google("client 1", std::nullopt, IntegrationService::searchConsole);
    // A second scope shows how several are joined: by one space, inside a single parameter.
    config.scopes.push_back("https://www.googleapis.com/auth/analytics.readonly");
    return config;
}

TEST(OAuthFlowAuthorizationURL, ParametersSortedByNameAndEncoded) {
    // Building the address sends nothing, so the flow needs no transport here.
    const OAuthFlow flow(twoScopes(), nullptr);
    const OAuthFlow::Session session{rfcVerifier, "s1", "http://localhost:54321/callback"};
    // The redirect URI passed here differs from the session's on purpose, to show which of the two
    // reaches the address.
    const auto request = flow.authorizationURL("http://localhost:1/other", session);
    // The query carries the challenge derived from rfcVerifier, not the verifier, which goes out
    // later with the token request. Spaces become %20 rather than a plus. code_challenge sorts
    // before code_challenge_method because the shorter name is its prefix.
    EXPECT_EQ(request.url,
              "https://accounts.google.com/o/oauth2/v2/auth?access_type=offline&client_id=client%201"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
              "&prompt=consent&redirect_uri=http%3A%2F%2Flocalhost%3A54321%2Fcallback&response_type=code"
              "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fwebmasters.readonly%20"
              "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fanalytics.readonly&state=s1");
    EXPECT_EQ(request.session, session) << "a passed session is used unchanged, its redirect URI wins";
}

TEST(OAuthFlowAuthorizationURL, NewSessionHasFreshVerifierAndState) {
    const OAuthFlow flow(twoScopes(), nullptr);
    const auto first = flow.authorizationURL("http://localhost:5/callback");
    const auto second = flow.authorizationURL("http://localhost:5/callback");
    // PKCE allows verifiers of 43 to 128 characters, and 64 lies within that range.
    EXPECT_EQ(first.session.codeVerifier.size(), 64u);
    EXPECT_EQ(first.session.state.size(), 32u);
    EXPECT_EQ(first.session.redirectURI, "http://localhost:5/callback");
    EXPECT_EQ(first.session.codeVerifier.find_first_not_of(alphabet), std::string::npos);
    EXPECT_NE(first.session.codeVerifier, second.session.codeVerifier);
    EXPECT_NE(first.session.state, second.session.state);
    // The raw state can be searched for in the address because its characters need no encoding.
    EXPECT_NE(first.url.find("&state=" + first.session.state), std::string::npos);
}

// A flow whose token endpoint is the fake's, with a fixed wall clock.
struct TokenEndpoint {
    test::FakeService fake;
    // A fixed time makes expiries exact: 3599 s of validity must end at 1,800,003,599.
    WallClock::time_point now = WallClock::time_point(std::chrono::seconds(1'800'000'000));
    // The slash shows that the secret is form-encoded, as secret%2F2. A test can clear the member
    // to get a client without a secret.
    std::optional<std::string> secret = "secret/2";

    // Builds a new flow on each call from the current members, so a change to secret or now has to
    // come before the call. The transport is the real one and talks to the fake over HTTP.
    OAuthFlow flow() const {
        ServiceHosts hosts;
        // Replaces just the host part: the requests still arrive under the path /token.
        hosts.oauthToken = fake.base();
        auto config = OAuthFlow::Configuration::google("client-1", secret, IntegrationService::searchConsole, hosts);
        // An ASSERT would not compile here, since it returns without a value and this function has
        // one to return.
        EXPECT_TRUE(config);
        auto transport = std::make_shared<net::URLSessionTransport>(net::URLSessionTransport::defaultUserAgent, 4, 5.0,
                                                                    true, net::HTTPAuthentication{});
        // The clock captures a copy of the time, so the returned flow does not depend on this
        // object staying alive.
        const auto fixed = now;
        return OAuthFlow(*config, transport, [fixed] { return fixed; });
    }
    void answer(test::FakeAnswer answer) { fake.answer("POST", "/token", std::move(answer)); }
};

// Shared by the exchange tests, which pass "state-1" as the returned state to get past the state
// check.
const OAuthFlow::Session session{"verifier-1", "state-1", "http://localhost:4711/callback"};

template <class Call>
OAuthFlow::Failure failureOf(Call call) {
    // Just OAuthFlow::Failure is caught. Another exception type passes through and fails the test
    // by itself.
    try {
        call();
    } catch (const OAuthFlow::Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    // Needed because the function must return something. ADD_FAILURE has already failed the test,
    // even where the caller expects this very value.
    return OAuthFlow::Failure::stateMismatch();
}

TEST(OAuthFlowExchange, WrongStateSendsNothing) {
    TokenEndpoint endpoint;
    // A good answer stands ready, so a flow that sent the request despite the wrong state would
    // succeed and be noticed.
    endpoint.answer(test::FakeAnswer::file("oauth/token.json"));
    EXPECT_EQ(failureOf([&] { endpoint.flow().exchange("c", "state-2", session); }),
              OAuthFlow::Failure::stateMismatch());
    EXPECT_TRUE(endpoint.fake.requests().empty());
}

TEST(OAuthFlowExchange, SendsTheFormInOrderAndReadsTheToken) {
    TokenEndpoint endpoint;
    endpoint.answer(test::FakeAnswer::file("oauth/token.json"));
    const OAuthToken token = endpoint.flow().exchange("c/1", "state-1", session);
    // The expiry is the flow's clock plus the answer's lifetime in seconds, an absolute time
    // rather than a duration.
    EXPECT_EQ(token, (OAuthToken{"ya29.access-1", "1//refresh-1", endpoint.now + 3599s}));
    const auto requests = endpoint.fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/token");
    // The form keeps a fixed order, unlike the address with its sorted parameters. The plain
    // verifier goes out here, so the endpoint can hash it and compare it with the challenge.
    EXPECT_EQ(requests[0].body,
              "client_id=client-1&grant_type=authorization_code&code=c%2F1"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A4711%2Fcallback&code_verifier=verifier-1"
              "&client_secret=secret%2F2");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST(OAuthFlowExchange, WithoutASecretTheFormEndsWithTheVerifier) {
    TokenEndpoint endpoint;
    // The reset must come before flow(), which copies the secret into the configuration.
    endpoint.secret.reset();
    endpoint.answer(test::FakeAnswer::file("oauth/token.json"));
    (void)endpoint.flow().exchange("c", "state-1", session);
    // at(0) throws if no request was recorded, where an index would read past the end.
    const std::string body = endpoint.fake.requests().at(0).body;
    EXPECT_EQ(body.find("client_secret"), std::string::npos);
    EXPECT_TRUE(body.ends_with("&code_verifier=verifier-1")) << body;
}

TEST(OAuthFlowExchange, TokenAnswersAreReadByTheirTypes) {
    TokenEndpoint endpoint;
    const auto now = endpoint.now;
    struct Case {
        const char* name;
        std::string body;
        OAuthToken expected;
    };
    // A missing or wrongly typed optional member becomes nullopt and does not spoil the token.
    // Fractions of a second are kept: 1.5 gives now plus 1500 ms.
    const Case cases[] = {
        {"no expiry, no refresh token", R"({"access_token":"a"})", {"a", std::nullopt, std::nullopt}},
        {"expires_in as a string gives none",
         R"({"access_token":"a","expires_in":"3599"})",
         {"a", std::nullopt, std::nullopt}},
        {"expires_in with a fraction", R"({"access_token":"a","expires_in":1.5})", {"a", std::nullopt, now + 1500ms}},
        {"refresh_token not a string gives none",
         R"({"access_token":"a","refresh_token":7})",
         {"a", std::nullopt, std::nullopt}},
        {"expires_in null gives none", R"({"access_token":"a","expires_in":null})", {"a", std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        test::FakeAnswer answer;
        answer.body = c.body;
        endpoint.answer(answer);
        EXPECT_EQ(endpoint.flow().exchange("c", "state-1", session), c.expected) << c.name;
    }
}

TEST(OAuthFlowExchange, FailedAndUnreadableAnswersQuoteTheResponse) {
    TokenEndpoint endpoint;
    const std::string invalidGrant = test::dataFile("oauth/invalid-grant.json");
    endpoint.answer(test::FakeAnswer::file("oauth/invalid-grant.json", 400));
    const auto failed = failureOf([&] { endpoint.flow().exchange("c", "state-1", session); });
    // Status and body are both part of the failure, and the body is quoted as received.
    EXPECT_EQ(failed, OAuthFlow::Failure::tokenRequestFailed(400, invalidGrant));
    EXPECT_EQ(failed.description(), "Token-Anfrage fehlgeschlagen (HTTP 400): " + invalidGrant);

    // Four ways to be unreadable with a successful status: no access token, one that is a number,
    // JSON that is not an object, and text that is not JSON. Each quotes the body.
    for (const std::string body : {R"({"token_type":"Bearer"})", R"({"access_token":5})", "[]", "<html>"}) {
        test::FakeAnswer answer;
        answer.body = body;
        endpoint.answer(answer);
        EXPECT_EQ(failureOf([&] { endpoint.flow().exchange("c", "state-1", session); }),
                  OAuthFlow::Failure::malformedTokenResponse(body))
            << body;
    }
}

// Arrays nested `levels` deep.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(OAuthFlowExchange, TokenAnswersNestedDeeperThanTheLimitAreRefusedByTheirDepth) {
    TokenEndpoint endpoint;
    // For this refusal the failure carries this sentence in place of the body, which may be
    // megabytes of brackets.
    const std::string tooDeep = "JSON ist tiefer als 512 Ebenen verschachtelt.";
    struct Case {
        const char* name;
        // The outer object counts as a level: 511 arrays inside it make 512, which is still read,
        // and 512 make 513.
        std::size_t levels;  // of the member beside the token, inside the answer's own object
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"512 levels in all are read", 511, std::nullopt},
        {"513 levels are refused", 512, tooDeep},
        // Close to the transport's 8 MiB cap; built as a tree it took seconds and half a GB.
        {"four million levels are refused without a tree", 4'000'000, tooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four million levels take 8,000,000 brackets, a little under 8 MiB (8,388,608 bytes), so
        // the depth limit is reached before the transport's.
        endpoint.answer(test::FakeAnswer::json(R"({"access_token":"a","x":)" + nested(c.levels) + "}"));
        if (!c.failure) {
            EXPECT_EQ(endpoint.flow().exchange("c", "state-1", session).accessToken, "a");
            continue;
        }
        EXPECT_EQ(failureOf([&] { endpoint.flow().exchange("c", "state-1", session); }),
                  OAuthFlow::Failure::malformedTokenResponse(*c.failure));
    }
}

TEST(OAuthFlowExchange, FailureTextsNeverShowATokenAndStayShort) {
    TokenEndpoint endpoint;
    struct Case {
        int status;
        std::string body;
        std::string expectedText;
    };
    // The rows cover a space before the colon, an escaped quote inside a value and a value cut off
    // before its closing quote. Masking therefore cannot rely on the body being valid JSON. Other
    // members stay readable, as does a token member that holds a number.
    const Case cases[] = {
        {200, R"({"refresh_token":"SECRET-R"})", R"({"refresh_token":"…"})"},
        {400, R"({"error":"x","access_token" : "SECRET-A","id_token":"SECRET-\"I"})",
         R"({"error":"x","access_token" : "…","id_token":"…"})"},
        {200, R"({"access_token":1,"refresh_token":"SECRET-R)", R"({"access_token":1,"refresh_token":"…)"},
    };
    for (const Case& c : cases) {
        test::FakeAnswer answer;
        answer.status = c.status;
        answer.body = c.body;
        endpoint.answer(answer);
        const auto failure = failureOf([&] { endpoint.flow().exchange("c", "state-1", session); });
        EXPECT_EQ(failure.text(), c.expectedText);
        // what() is checked besides text(), since an exception's message may be logged without the
        // caller knowing its type.
        EXPECT_EQ(std::string(failure.what()).find("SECRET"), std::string::npos) << failure.what();
    }
    test::FakeAnswer longAnswer;
    longAnswer.status = 500;
    // The ü is character 1,000 but takes bytes 1,000 and 1,001. A cut by bytes would split it and
    // leave invalid UTF-8, and the y's must be gone either way.
    longAnswer.body = std::string(999, 'x') + "\xC3\xBC" + std::string(500, 'y');
    endpoint.answer(longAnswer);
    const auto failure = failureOf([&] { endpoint.flow().exchange("c", "state-1", session); });
    EXPECT_EQ(failure.text(), std::string(999, 'x') + "\xC3\xBC") << "cut after 1,000 characters, not bytes";
}

TEST(OAuthFlowRefresh, KeepsTheOldRefreshTokenUnlessANewOneComes) {
    TokenEndpoint endpoint;
    const OAuthToken old{"old", "1//refresh-0", std::nullopt};
    endpoint.answer(test::FakeAnswer::file("oauth/refreshed.json"));
    // The refresh token in the result is the old one, while access token and expiry come from the
    // answer.
    EXPECT_EQ(endpoint.flow().refresh(old), (OAuthToken{"ya29.access-2", "1//refresh-0", endpoint.now + 3599s}));
    EXPECT_EQ(endpoint.fake.requests().at(0).body,
              "client_id=client-1&grant_type=refresh_token&refresh_token=1%2F%2Frefresh-0&client_secret=secret%2F2");
    endpoint.answer(test::FakeAnswer::file("oauth/token.json"));
    // An answer that brings its own refresh token replaces the old one, 1//refresh-0.
    EXPECT_EQ(endpoint.flow().refresh(old).refreshToken, "1//refresh-1");
}

TEST(OAuthFlowRefresh, WithoutARefreshTokenNothingIsSent) {
    TokenEndpoint endpoint;
    // The check comes before any request. It reports a malformedTokenResponse with a fixed text,
    // although no answer was read.
    const auto failure = failureOf([&] { endpoint.flow().refresh({"a", std::nullopt, std::nullopt}); });
    EXPECT_EQ(failure, OAuthFlow::Failure::malformedTokenResponse("Kein refresh_token vorhanden."));
    EXPECT_TRUE(endpoint.fake.requests().empty());
}

TEST(OAuthFlowExchange, TransportFailureIsMapped) {
    ServiceHosts hosts;
    // Nothing listens on this port, so the connection is refused at once and no fake service is
    // needed.
    hosts.oauthToken = core::NormalizedURL{"http", "127.0.0.1", net::test::closedPort(), "/", std::nullopt};
    const auto config = OAuthFlow::Configuration::google("id", std::nullopt, IntegrationService::sheets, hosts);
    ASSERT_TRUE(config);
    const OAuthFlow flow(*config, std::make_shared<net::URLSessionTransport>(net::URLSessionTransport::defaultUserAgent,
                                                                             4, 5.0, true, net::HTTPAuthentication{}));
    // The expected type is IntegrationError, which failureOf does not catch, hence a try block of
    // its own.
    try {
        flow.exchange("c", "state-1", session);
        FAIL() << "a closed port must fail";
    } catch (const IntegrationError& error) {
        EXPECT_EQ(error.kind(), IntegrationError::Kind::network);
    }
}

TEST(OAuthFlowFailure, GermanDescriptions) {
    // The server's error code is shown as it came, after the German prefix.
    EXPECT_EQ(OAuthFlow::Failure::authorizationDenied("access_denied").description(),
              "Die Anmeldung wurde abgelehnt: access_denied");
    EXPECT_EQ(OAuthFlow::Failure::tokenRequestFailed(401, "x").description(),
              "Token-Anfrage fehlgeschlagen (HTTP 401): x");
    EXPECT_EQ(OAuthFlow::Failure::malformedTokenResponse("y").description(), "Token-Antwort nicht lesbar: y");
    EXPECT_EQ(OAuthFlow::Failure::stateMismatch().description(),
              "Die Antwort gehört nicht zu dieser Anmeldung (state passt nicht).");
}

}  // namespace
}  // namespace tessel::integrations
