/*
 * Runs URLSessionTransport against loopback servers and checks when it answers a 401 with
 * credentials and what it then sends. The route handlers append each Authorization header to a
 * mutex-guarded list and choose between 200 and 401. A test fetches through a fresh transport,
 * then compares that list with the expected sequence: an empty entry for the first request,
 * followed by an answer to the challenge where one is due. For Digest, the handler recomputes the
 * response hash with the two helpers. The last test sends nothing and only queries libcurl.
 */
#include "Support.h"

#include <TesselNet/URLSessionTransport.h>

#include <curl/curl.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <map>

namespace tessel::net {
namespace {

using namespace test;

// A Basic-protected resource that records the Authorization header of every request.
struct ProtectedServer {
    LoopbackServer server;
    // Guards the list below, which the handler fills while serving and the test reads from its own
    // thread.
    std::mutex mutex;
    std::vector<std::string> authorizations;  // "" when absent
    std::string accepted;                     // the one Authorization value let through

    explicit ProtectedServer(std::string acceptedAuthorization) : accepted(std::move(acceptedAuthorization)) {
        // The lambda captures this, so the object has to stay where it was constructed. The route
        // is registered before start(), so no request can arrive without a handler.
        server.server().Get("/private", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string auth = req.get_header_value("Authorization");
            {
                std::lock_guard lock(mutex);
                authorizations.push_back(auth);
            }
            // An absent header reads as "", so the emptiness check keeps anonymous requests out
            // even if the accepted value were itself empty.
            if (!auth.empty() && auth == accepted) {
                res.set_content("geheim", "text/plain");
            } else {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"Test\"");
                res.set_content("nope", "text/plain");
            }
        });
        server.start();
    }
    // Returns a copy made under the lock, so callers can index it without holding the mutex.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return authorizations;
    }
};

// The braced lists passed in by the tests fill user name, password, certificate path, certificate
// passphrase and finally the origins that may receive the credentials.
std::shared_ptr<URLSessionTransport> transportWith(HTTPAuthentication auth) {
    return std::make_shared<URLSessionTransport>(URLSessionTransport::defaultUserAgent, 4, 30.0, true, std::move(auth));
}

HTTPRequest get(core::NormalizedURL url) { return HTTPRequest{std::move(url), HTTPMethod::get, {}, std::nullopt, 0}; }

TEST(BasicAuthenticationTest, CredentialsOnlyAfterTheChallenge) {
    ProtectedServer site("Basic YW5uYTpnZWhlaW0=");  // anna:geheim
    auto transport = transportWith({"anna", "geheim", std::nullopt, std::nullopt, {HTTPOrigin::of(site.server.url("/"))}});
    HTTPResponse response = transport->fetch(get(site.server.url("/private")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(text(response.body), "geheim");
    // The leading "" proves that the credentials were not sent preemptively; the same fetch then
    // repeated the request with them.
    EXPECT_EQ(site.seen(), (std::vector<std::string>{"", "Basic YW5uYTpnZWhlaW0="}));
}

// An empty password still counts as a credential, unlike an empty user name, which suppresses the
// answer in a test further down.
TEST(BasicAuthenticationTest, EmptyPasswordIsSent) {
    ProtectedServer site("Basic YW5uYTo=");  // anna:
    auto transport = transportWith({"anna", "", std::nullopt, std::nullopt, {HTTPOrigin::of(site.server.url("/"))}});
    EXPECT_EQ(transport->fetch(get(site.server.url("/private"))).status, 200);
    EXPECT_EQ(site.seen(), (std::vector<std::string>{"", "Basic YW5uYTo="}));
}

TEST(BasicAuthenticationTest, SecondRefusalIsANormal401AfterTwoRequests) {
    // This value differs from the header the transport will send, so the retry is refused as well.
    ProtectedServer site("Basic c29tZW9uZTplbHNl");
    auto transport = transportWith({"anna", "falsch", std::nullopt, std::nullopt, {HTTPOrigin::of(site.server.url("/"))}});
    HTTPResponse response = transport->fetch(get(site.server.url("/private")));
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(text(response.body), "nope");
    const auto seen = site.seen();
    // Stops the test before the indexing below if the count is off. Exactly two requests also
    // means that the second 401 ended the exchange instead of starting another round.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "");
    EXPECT_EQ(seen[1], "Basic YW5uYTpmYWxzY2g=");
}

TEST(BasicAuthenticationTest, NoCredentialsWhereTheyDoNotBelong) {
    ProtectedServer site("Basic YW5uYTpnZWhlaW0=");
    const core::NormalizedURL here = site.server.url("/");
    HTTPOrigin httpsSameHostPort = HTTPOrigin::of(here);
    // Only the scheme differs from the server's real origin, so this case fails if origins are
    // matched by host and port alone.
    httpsSameHostPort.scheme = "https";
    struct Case {
        const char* name;
        HTTPAuthentication auth;
    };
    // The last three cases carry the user name and password that succeed in the first test, so a
    // wrongly sent header would show up as a 200 as well as in the recorded list.
    const Case cases[] = {
        {"empty user name", {"", "geheim", std::nullopt, std::nullopt, {HTTPOrigin::of(here)}}},
        {"host outside the origins", {"anna", "geheim", std::nullopt, std::nullopt, {HTTPOrigin{"http", "localhost", here.port.value()}}}},
        {"http to an https origin", {"anna", "geheim", std::nullopt, std::nullopt, {httpsSameHostPort}}},
        {"no origins at all", {"anna", "geheim", std::nullopt, std::nullopt, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all cases and its list keeps growing, so each case is measured
        // against the count before its own fetch.
        const std::size_t before = site.seen().size();
        HTTPResponse response = transportWith(c.auth)->fetch(get(site.server.url("/private")));
        EXPECT_EQ(response.status, 401);
        const auto seen = site.seen();
        ASSERT_EQ(seen.size(), before + 1);  // one request, no second round with credentials
        EXPECT_EQ(seen.back(), "");
    }
}

// Gives lowercase hex, two digits per byte, so the 16 bytes of an MD5 digest become 32 characters.
std::string md5Hex(const std::string& input) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Two hex digits plus the terminating NUL. The %02x format keeps leading zeros, so byte 10
    // becomes "0a" and not "a".
    char buffer[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", digest[i]);
        hex += buffer;
    }
    return hex;
}

// Parameters of a Digest Authorization header: key="value" or key=value, comma separated.
std::map<std::string, std::string> digestParameters(std::string_view header) {
    std::map<std::string, std::string> out;
    if (!header.starts_with("Digest ")) return out;
    header.remove_prefix(7);
    while (!header.empty()) {
        while (!header.empty() && (header.front() == ' ' || header.front() == ',')) header.remove_prefix(1);
        const std::size_t eq = header.find('=');
        if (eq == std::string_view::npos) break;
        std::string key(header.substr(0, eq));
        header.remove_prefix(eq + 1);
        std::string value;
        // A quoted value runs to the next quote and may therefore contain commas. With "anna",
        // nc=1 left to read, the closing quote is at index 5, substr(1, 4) gives anna, and six
        // characters are dropped, leaving the comma for the skip loop.
        if (!header.empty() && header.front() == '"') {
            const std::size_t end = header.find('"', 1);
            value = std::string(header.substr(1, end - 1));
            header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);
        } else {
            const std::size_t end = header.find(',');
            value = std::string(header.substr(0, end));
            header.remove_prefix(end == std::string_view::npos ? header.size() : end);
        }
        out[key] = value;
    }
    return out;
}

TEST(DigestAuthenticationTest, AnswersADigestChallengeWithoutSendingThePassword) {
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> authorizations;
    server.server().Get("/private", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string auth = req.get_header_value("Authorization");
        {
            std::lock_guard lock(mutex);
            authorizations.push_back(auth);
        }
        // On the first request the map is empty. Each p[...] lookup then inserts and returns "",
        // so the user name check fails and the challenge goes out.
        auto p = digestParameters(auth);
        const std::string ha1 = md5Hex("anna:Test:geheim");
        const std::string ha2 = md5Hex("GET:" + p["uri"]);
        // With qop=auth the response is MD5(HA1:nonce:nc:cnonce:qop:HA2), where HA1 covers
        // user:realm:password and HA2 covers method:uri. The realm Test and nonce42 written here
        // must match the challenge below, or no answer would be accepted.
        const std::string expected = md5Hex(ha1 + ":nonce42:" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2);
        if (p["username"] == "anna" && p["nonce"] == "nonce42" && p["response"] == expected) {
            res.set_content("digest ok", "application/octet-stream");
        } else {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Digest realm=\"Test\", nonce=\"nonce42\", qop=\"auth\", algorithm=MD5");
        }
    });
    server.start();
    auto transport = transportWith({"anna", "geheim", std::nullopt, std::nullopt, {HTTPOrigin::of(server.url("/"))}});
    HTTPResponse response = transport->fetch(get(server.url("/private")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(text(response.body), "digest ok");
    std::lock_guard lock(mutex);
    ASSERT_EQ(authorizations.size(), 2u);
    EXPECT_EQ(authorizations[0], "");
    EXPECT_TRUE(authorizations[1].starts_with("Digest ")) << authorizations[1];
    // The password enters the header only through the hash, so its plain text must not occur
    // anywhere in it.
    EXPECT_EQ(authorizations[1].find("geheim"), std::string::npos);
}

TEST(DigestAuthenticationTest, ThisCurlBuildOffersNTLM) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info, nullptr);
    // Features are reported as a bit mask by the libcurl in use at run time, so this fails on a
    // build without NTLM; no NTLM handshake takes place.
    EXPECT_NE(info->features & CURL_VERSION_NTLM, 0);
}

}  // namespace
}  // namespace tessel::net
