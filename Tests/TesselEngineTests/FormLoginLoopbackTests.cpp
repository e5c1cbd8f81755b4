// The form login against a real HTTP server through the real transport.
#include <gtest/gtest.h>

#include <mutex>

#include <TesselEngine/FormLogin.h>
#include <TesselNet/URLSessionTransport.h>

#include "../TesselNetTests/Support.h"

using namespace tessel;
using engine::FormLogin;
using engine::FormLoginPerformer;

// The handlers run on server threads while the test body waits in logIn, so the mutex guards the
// strings they fill for the checks below.
TEST(FormLoginLoopback, LogsInWithHiddenFieldsRepeatedCookiesAndARedirect) {
    net::test::LoopbackServer server;
    std::mutex mutex;
    std::string postedBody, postedCookie, postedType, homeCookie, userAgent;
    server.server().Get("/login", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        userAgent = req.get_header_value("User-Agent");
        res.set_header("Set-Cookie", "pre=1; Path=/");
        // The space in the value comes back as "+" in the posted body: csrf=t+k.
        res.set_content("<form><input type=hidden name=csrf value=\"t k\"></form>", "text/html");
    });
    server.server().Post("/do", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        postedBody = req.body;
        postedCookie = req.get_header_value("Cookie");
        postedType = req.get_header_value("Content-Type");
        // headers is a multimap, so the two calls send two separate Set-Cookie fields. The date in
        // the second holds a comma, the character that also separates joined fields, and must not
        // split the cookie.
        res.headers.emplace("Set-Cookie", "sid=abc; HttpOnly");
        res.headers.emplace("Set-Cookie", "Theme=dark; Expires=Wed, 21 Oct 2037 07:28:00 GMT");
        res.set_redirect("/home", 302);
    });
    server.server().Get("/home", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        homeCookie = req.get_header_value("Cookie");
        res.set_content("welcome", "text/plain");
    });
    server.start();

    net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, 2, 30.0, true,
                                       net::HTTPAuthentication{});
    const FormLogin login{server.url("/login"), server.url("/do"), {{"user", "anna"}, {"pw", "x y&ä"}}, true};
    const auto cookie = FormLoginPerformer::logIn(login, transport, "LoginAgent/2");

    // Taken after logIn has returned: held any earlier, it would block the handlers and the login
    // with them.
    std::lock_guard lock(mutex);
    EXPECT_EQ(cookie, "Theme=dark; pre=1; sid=abc");
    EXPECT_EQ(userAgent, "LoginAgent/2");
    // Page fields and explicit fields are sorted together by name; "&" is escaped to %26 while "ä"
    // goes out as raw UTF-8.
    EXPECT_EQ(postedBody, "csrf=t+k&pw=x+y%26ä&user=anna");
    // sid and Theme arrive with the answer to this POST, so they are first sent to /home.
    EXPECT_EQ(postedCookie, "pre=1");
    EXPECT_EQ(postedType, "application/x-www-form-urlencoded");
    EXPECT_EQ(homeCookie, "Theme=dark; pre=1; sid=abc");
}

TEST(FormLoginLoopback, RejectedSubmission) {
    net::test::LoopbackServer server;
    server.server().Post("/do", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content("no", "text/plain");
    });
    server.start();
    net::URLSessionTransport transport(net::URLSessionTransport::defaultUserAgent, 2, 30.0, true,
                                       net::HTTPAuthentication{});
    try {
        // With no login page the POST is the first request, and its 403 ends the login with the
        // status in the text.
        FormLoginPerformer::logIn(FormLogin{std::nullopt, server.url("/do"), {{"u", "1"}}, false}, transport, "UA");
        FAIL();
    } catch (const engine::FormLoginError& e) {
        EXPECT_EQ(e.description(), "Anmeldung abgelehnt (Status 403)");
    }
}
