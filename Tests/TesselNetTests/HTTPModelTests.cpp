/*
 * Checks the plain value types around the HTTP layer without opening a connection: method names,
 * requests, responses, transport and certificate errors, and the rule that decides which origins
 * are offered a password. Two engine types, the text checker interface and the snippet result, are
 * covered at the end. The tests share only a small URL builder, so they can run in any order.
 * Several of them loop over a table and stream the row's input into the failure message. Error
 * descriptions and the user agent are compared in full, so rewording one means changing it here
 * too.
 */
#include <TesselEngine/JavaScriptSnippet.h>
#include <TesselEngine/TextChecker.h>
#include <TesselNet/HTTP.h>
#include <TesselNet/HTTPAuthentication.h>
#include <TesselNet/URLSessionTransport.h>

#include <gtest/gtest.h>

namespace tessel::net {
namespace {

// Puts the URL together from its parts without the normaliser, with "/" as path and no query. A
// port that is not given stays std::nullopt instead of turning into 80 or 443, which lets the
// origin test below compare an implied port with a written one.
core::NormalizedURL url(std::string scheme, std::string host, std::optional<std::int64_t> port = std::nullopt) {
    return core::NormalizedURL{std::move(scheme), std::move(host), port, "/", std::nullopt};
}

TEST(HTTPMethodTest, RawValuesMatchCaseSensitively) {
    EXPECT_EQ(httpMethod("GET"), HTTPMethod::get);
    EXPECT_EQ(httpMethod("HEAD"), HTTPMethod::head);
    EXPECT_EQ(httpMethod("POST"), HTTPMethod::post);
    EXPECT_EQ(httpMethod("get"), std::nullopt);
    EXPECT_EQ(httpMethod("Post"), std::nullopt);
    EXPECT_EQ(httpMethod(""), std::nullopt);
    // The round trip ties rawValue to httpMethod: a spelling changed in only one of them fails
    // here.
    for (HTTPMethod m : {HTTPMethod::get, HTTPMethod::head, HTTPMethod::post}) EXPECT_EQ(httpMethod(rawValue(m)), m);
}

TEST(HTTPRequestTest, JsonReplacesContentTypeAndAcceptKeepsOthers) {
    HTTPRequestHeaders given{{"Accept", "text/plain"}, {"Content-Type", "text/xml"}, {"X-Key", "42"},
                             {"accept", "lower-case name stays"}};
    // Two of the four given headers are replaced, matched by exact spelling: "Accept" and
    // "Content-Type" become application/json, while "X-Key" and the lower-case "accept" pass
    // through.
    HTTPRequest request = HTTPRequest::json(url("https", "api.test"), Bytes{'{', '}'}, given);
    EXPECT_EQ(request.method, HTTPMethod::post);
    // The default body limit is 8 MiB: 8 * 1024 * 1024 = 8,388,608 bytes.
    EXPECT_EQ(request.maxBodyBytes, 8'388'608);
    EXPECT_EQ(request.headers.at("Accept"), "application/json");
    EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
    EXPECT_EQ(request.headers.at("X-Key"), "42");
    EXPECT_EQ(request.headers.at("accept"), "lower-case name stays");  // the map is case-sensitive
    EXPECT_EQ(request.body, (Bytes{'{', '}'}));
}

TEST(HTTPResponseTest, IsRedirectCoversThreeHundreds) {
    // Both edges are tested from each side: 299 and 400 are out, 300 and 399 are in. 304 counts as
    // well, so isRedirect alone does not promise a target to follow.
    const std::pair<int, bool> cases[] = {{299, false}, {300, true}, {301, true}, {304, true}, {399, true}, {400, false}};
    for (auto [status, expected] : cases) {
        HTTPResponse response;
        response.status = status;
        EXPECT_EQ(response.isRedirect(), expected) << status;
    }
}

TEST(HTTPResponseTest, IsHTMLAndContentType) {
    // The media type is compared without regard to case and without its parameters, so "TEXT/HTML;
    // charset=UTF-8" is HTML. Of the XML types only application/xhtml+xml counts.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"TEXT/HTML; charset=UTF-8", true}, {"text/html", true},       {"application/xhtml+xml", true},
        {"application/xml", false},         {"text/plain", false},     {std::nullopt, false},
    };
    for (const auto& [type, expected] : cases) {
        HTTPResponse response;
        if (type) response.headers["content-type"] = *type;
        EXPECT_EQ(response.isHTML(), expected) << type.value_or("<none>");
        // contentType hands back the header as it was received, upper case and charset included;
        // only isHTML looks past them.
        EXPECT_EQ(response.contentType(), type);
    }
    // Both accessors look up the lower-case key "content-type". Whoever fills a response by hand
    // must use lower-case names, or the header is not found.
    HTTPResponse handBuilt;
    handBuilt.headers["Content-Type"] = "text/html";
    EXPECT_EQ(handBuilt.contentType(), std::nullopt);
    EXPECT_FALSE(handBuilt.isHTML());
}

TEST(HTTPTransportErrorTest, CasesDescribeThemselvesSwiftStyle) {
    EXPECT_STREQ(HTTPTransportError::timeout().what(), "timeout");
    EXPECT_STREQ(HTTPTransportError::tooManyBytes().what(), "tooManyBytes");
    EXPECT_STREQ(HTTPTransportError::cancelled().what(), "cancelled");
    // Cases with a payload print it in parentheses and double quotes; the cases without one print
    // their bare name.
    EXPECT_STREQ(HTTPTransportError::connectionFailed("refused").what(), "connectionFailed(\"refused\")");
    EXPECT_STREQ(HTTPTransportError::other("Keine HTTP-Antwort").what(), "other(\"Keine HTTP-Antwort\")");
    EXPECT_EQ(HTTPTransportError::other("a"), HTTPTransportError::other("a"));
    // Equality covers the case as well as the text: the same "a" in two different cases is not
    // equal.
    EXPECT_FALSE(HTTPTransportError::other("a") == HTTPTransportError::connectionFailed("a"));
}

TEST(HTTPAuthenticationTest, EmptinessAndPasswordCredentials) {
    struct Case {
        std::optional<std::string> user, password, certificate;
        bool isEmpty, hasPassword;
    };
    // isEmpty depends on user name and certificate, so a lone password leaves it true and a lone
    // certificate makes it false. A user name without a password is not empty, yet gives no
    // password credentials.
    const Case cases[] = {
        {std::nullopt, "secret", std::nullopt, true, false},  // only a password
        {"anna", "", std::nullopt, false, true},              // an empty password counts
        {"", "secret", std::nullopt, false, false},           // an empty user name does not
        {"anna", std::nullopt, std::nullopt, false, false},
        {std::nullopt, std::nullopt, "/x.p12", false, false},
        {std::nullopt, std::nullopt, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        HTTPAuthentication auth{c.user, c.password, c.certificate, std::nullopt, {}};
        EXPECT_EQ(auth.isEmpty(), c.isEmpty) << c.user.value_or("<none>");
        EXPECT_EQ(auth.hasPasswordCredentials(), c.hasPassword) << c.user.value_or("<none>");
    }
}

TEST(HTTPAuthenticationTest, PasswordOnlyForItsOrigins) {
    HTTPAuthentication auth{"anna", "pw", std::nullopt, std::nullopt,
                            {HTTPOrigin::of(url("https", "secure.test")), HTTPOrigin{"http", "plain.test", 8080},
                             HTTPOrigin::of(url("http", "legacy.test"))}};
    // An entry matches on scheme, whole host and effective port: port 443 equals the implied https
    // port, 8443 does not, and a subdomain inherits nothing. The scheme is relaxed in one
    // direction only: the http entry for legacy.test also covers https, but an https entry does
    // not cover http, where the password would travel unencrypted.
    const std::pair<core::NormalizedURL, bool> cases[] = {
        {url("https", "secure.test"), true},
        {url("https", "secure.test", 443), true},
        {url("http", "secure.test"), false},  // plain http to an https origin
        {url("https", "secure.test", 8443), false},
        {url("https", "other.test"), false},
        {url("https", "sub.secure.test"), false},
        {url("http", "plain.test", 8080), true},
        {url("http", "plain.test"), false},
        {url("https", "legacy.test"), true},  // the http site moved to https
        {url("http", "legacy.test"), true},
    };
    for (const auto& [target, expected] : cases) EXPECT_EQ(auth.offersPassword(target), expected) << target.absoluteString();

    // Credentials without a list of origins are offered nowhere; an empty list does not mean
    // "everywhere".
    HTTPAuthentication noOrigins{"anna", "pw", std::nullopt, std::nullopt, {}};
    EXPECT_FALSE(noOrigins.offersPassword(url("https", "secure.test")));
}

TEST(ClientCertificateErrorTest, GermanDescriptions) {
    EXPECT_EQ(ClientCertificateError::fileUnreadable("/tmp/a.p12").description(),
              "Client-Zertifikat nicht lesbar: /tmp/a.p12");
    EXPECT_EQ(ClientCertificateError::notAPKCS12(168).description(), "Datei ist keine gültige PKCS#12-Datei (Status 168).");
    EXPECT_EQ(ClientCertificateError::wrongPassword().description(), "Falsches Passwort für das Client-Zertifikat.");
    EXPECT_EQ(ClientCertificateError::noIdentity().description(),
              "Die PKCS#12-Datei enthält kein Schlüsselpaar, nur Zertifikate.");
    EXPECT_EQ(ClientCertificateError::unsupportedPlatform().description(),
              "Client-Zertifikate brauchen Security.framework — auf dieser Plattform nicht verfügbar.");
    EXPECT_EQ(ClientCertificateError::notAPKCS12(1), ClientCertificateError::notAPKCS12(1));
    // The status number takes part in equality, not just the kind of error.
    EXPECT_FALSE(ClientCertificateError::notAPKCS12(1) == ClientCertificateError::notAPKCS12(2));
}

TEST(URLSessionTransportTest, DefaultUserAgent) {
    EXPECT_EQ(URLSessionTransport::defaultUserAgent,
              "Pelmora/0.1 (+https://pelmora.example/bot; Kontakt: crawler@pelmora.example)");
}

// Implements only the spelling half of the interface, so a call to grammarIssueCount ends up in
// the base class default.
struct SpellingOnly final : engine::TextChecker {
    std::vector<engine::MisspelledWord> misspelledWords(std::string_view, std::string_view) override {
        return {engine::MisspelledWord{"Feler", 2}};
    }
};

TEST(TextCheckerTest, GrammarCountDefaultsToZero) {
    SpellingOnly checker;
    engine::TextChecker& asInterface = checker;
    EXPECT_EQ(asInterface.grammarIssueCount("Das ist ein Feler.", "de"), 0);
    EXPECT_EQ(asInterface.misspelledWords("Feler Feler", "de"), (std::vector<engine::MisspelledWord>{{"Feler", 2}}));
    EXPECT_EQ((engine::JavaScriptSnippetResult{"n", std::nullopt, std::nullopt}),
              (engine::JavaScriptSnippetResult{"n", std::nullopt, std::nullopt}));
    // The same "1" sits in a different field on each side, so a comparison that mixed up or
    // skipped one of the two optionals would fail.
    EXPECT_FALSE((engine::JavaScriptSnippetResult{"n", "1", std::nullopt}) ==
                 (engine::JavaScriptSnippetResult{"n", std::nullopt, "1"}));
}

}  // namespace
}  // namespace tessel::net
