#include "Support.h"

#include <TesselNet/URLSessionTransport.h>

#include <gtest/gtest.h>

namespace tessel::net {
namespace {

using namespace test;

// A Basic-protected resource that records the Authorization header of every request.
struct ProtectedServer {
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> authorizations;  // "" when absent
    std::string accepted;                     // the one Authorization value let through

    explicit ProtectedServer(std::string acceptedAuthorization) : accepted(std::move(acceptedAuthorization)) {
        server.server().Get("/private", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string auth = req.get_header_value("Authorization");
            {
                std::lock_guard lock(mutex);
                authorizations.push_back(auth);
            }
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
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return authorizations;
    }
};

std::shared_ptr<URLSessionTransport> transportWith(HTTPAuthentication auth) {
    return std::make_shared<URLSessionTransport>(URLSessionTransport::defaultUserAgent, 4, 5.0, true, std::move(auth));
}

HTTPRequest get(core::NormalizedURL url) { return HTTPRequest{std::move(url), HTTPMethod::get, {}, std::nullopt, 0}; }

TEST(BasicAuthenticationTest, CredentialsOnlyAfterTheChallenge) {
    ProtectedServer site("Basic YW5uYTpnZWhlaW0=");  // anna:geheim
    auto transport = transportWith({"anna", "geheim", std::nullopt, std::nullopt, {HTTPOrigin::of(site.server.url("/"))}});
    HTTPResponse response = transport->fetch(get(site.server.url("/private")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(text(response.body), "geheim");
    EXPECT_EQ(site.seen(), (std::vector<std::string>{"", "Basic YW5uYTpnZWhlaW0="}));
}

TEST(BasicAuthenticationTest, EmptyPasswordIsSent) {
    ProtectedServer site("Basic YW5uYTo=");  // anna:
    auto transport = transportWith({"anna", "", std::nullopt, std::nullopt, {HTTPOrigin::of(site.server.url("/"))}});
    EXPECT_EQ(transport->fetch(get(site.server.url("/private"))).status, 200);
    EXPECT_EQ(site.seen(), (std::vector<std::string>{"", "Basic YW5uYTo="}));
}

TEST(BasicAuthenticationTest, SecondRefusalIsANormal401AfterTwoRequests) {
    ProtectedServer site("Basic c29tZW9uZTplbHNl");
    auto transport = transportWith({"anna", "falsch", std::nullopt, std::nullopt, {HTTPOrigin::of(site.server.url("/"))}});
    HTTPResponse response = transport->fetch(get(site.server.url("/private")));
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(text(response.body), "nope");
    const auto seen = site.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "");
    EXPECT_EQ(seen[1], "Basic YW5uYTpmYWxzY2g=");
}

TEST(BasicAuthenticationTest, NoCredentialsWhereTheyDoNotBelong) {
    ProtectedServer site("Basic YW5uYTpnZWhlaW0=");
    const core::NormalizedURL here = site.server.url("/");
    HTTPOrigin httpsSameHostPort = HTTPOrigin::of(here);
    httpsSameHostPort.scheme = "https";
    struct Case {
        const char* name;
        HTTPAuthentication auth;
    };
    const Case cases[] = {
        {"empty user name", {"", "geheim", std::nullopt, std::nullopt, {HTTPOrigin::of(here)}}},
        {"host outside the origins", {"anna", "geheim", std::nullopt, std::nullopt, {HTTPOrigin{"http", "localhost", here.port.value()}}}},
        {"http to an https origin", {"anna", "geheim", std::nullopt, std::nullopt, {httpsSameHostPort}}},
        {"no origins at all", {"anna", "geheim", std::nullopt, std::nullopt, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = site.seen().size();
        HTTPResponse response = transportWith(c.auth)->fetch(get(site.server.url("/private")));
        EXPECT_EQ(response.status, 401);
        const auto seen = site.seen();
        ASSERT_EQ(seen.size(), before + 1);  // one request, no second round with credentials
        EXPECT_EQ(seen.back(), "");
    }
}

}  // namespace
}  // namespace tessel::net
