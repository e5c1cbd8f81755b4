/*
 * Checks the form login step by step against scripted answers, with no network. Each test queues
 * answers in the order the login will ask for them, runs logIn, and then reads the recorded
 * requests to see which address, method, headers and body were sent. A request beyond the script
 * fails like a broken connection, so an extra step does not go unnoticed. The helper functions for
 * cookies, hidden fields, encoding and host checks are also called directly, with small tables of
 * input and expected text.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/FormLogin.h>

#include "../TesselNetTests/Support.h"

using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;
using tessel::net::HTTPMethod;
using tessel::net::HTTPRequest;
using tessel::net::HTTPResponse;
using tessel::net::HTTPTransportError;
using namespace tessel::engine;

namespace {

// Expected addresses go through the normalizer with the crawl policy, so tests compare whole
// NormalizedURL values instead of raw text.
NormalizedURL url(const std::string& text) { return URLNormalizer::normalize(text, NormalizationPolicy::crawl()); }

HTTPResponse answer(int status, std::vector<std::string> cookies = {}, std::optional<std::string> location = {},
                    std::string body = {}) {
    HTTPResponse r;
    r.status = status;
    // The real transport joins repeated Set-Cookie fields with ", " in arrival order.
    std::string joined;
    // {"a=1", "B=2"} becomes "a=1, B=2", so the code under test has to split the cookies again.
    for (const auto& c : cookies) joined += (joined.empty() ? "" : ", ") + c;
    // Without cookies the header is left out altogether, not sent empty.
    if (!joined.empty()) r.headers["set-cookie"] = joined;
    r.location = std::move(location);
    r.body.assign(body.begin(), body.end());
    return r;
}

// Answers requests in order from a script and records them.
struct ScriptedTransport final : tessel::net::HTTPTransport {
    // The front entry answers the next request and is used once.
    std::deque<std::function<HTTPResponse(const HTTPRequest&)>> script;
    std::vector<HTTPRequest> requests;

    void then(HTTPResponse r) {
        // The answer is captured by copy because the parameter is gone by the time fetch runs the
        // entry.
        script.push_back([r](const HTTPRequest&) { return r; });
    }
    HTTPResponse fetch(const HTTPRequest& request) override {
        // Recorded before the script is checked, so a request that fails as unscripted still
        // counts.
        requests.push_back(request);
        if (script.empty()) throw HTTPTransportError::connectionFailed("unscripted");
        // Moved out first, because pop_front destroys the entry that is about to be called.
        auto next = std::move(script.front());
        script.pop_front();
        return next(request);
    }
};

// A missing body and an empty one both give "", so a test that must tell them apart looks at body
// itself.
std::string bodyText(const HTTPRequest& r) { return r.body ? std::string(r.body->begin(), r.body->end()) : ""; }

const std::string kUA = "TestAgent/1";

}  // namespace

TEST(FormLoginError, Texts) {
    EXPECT_EQ(FormLoginError::loginPageUnreachable(302).description(), "Anmeldeseite nicht erreichbar (Status 302)");
    EXPECT_EQ(FormLoginError::submissionFailed(401).description(), "Anmeldung abgelehnt (Status 401)");
    // Wrapped in std::string so that text is compared and not pointers.
    EXPECT_EQ(std::string(FormLoginError::noSessionCookie().what()),
              "Die Anmeldung hinterliess kein Cookie — vermutlich falsche Zugangsdaten oder ein Feld, das das "
              "Formular zusätzlich erwartet");
    EXPECT_EQ(FormLoginError::submissionFailed(401), FormLoginError::submissionFailed(401));
    // Equality covers the status as well as the kind of error, which lets the tests below compare
    // whole errors.
    EXPECT_NE(FormLoginError::submissionFailed(401), FormLoginError::submissionFailed(403));
}

// A redirect from the login page is not followed, even with a cookie and a location: the 302
// counts as unreachable. The single recorded request shows that neither /elsewhere nor /do was
// asked.
TEST(FormLoginPerformer, RedirectingLoginPageFailsAndNothingIsPosted) {
    ScriptedTransport t;
    t.then(answer(302, {"pre=1"}, "/elsewhere"));
    const FormLogin login{url("https://example.org/login"), url("https://example.org/do"), {{"u", "x"}}, true};
    try {
        FormLoginPerformer::logIn(login, t, kUA);
        FAIL();
    } catch (const FormLoginError& e) {
        EXPECT_EQ(e, FormLoginError::loginPageUnreachable(302));
        EXPECT_EQ(e.description(), "Anmeldeseite nicht erreichbar (Status 302)");
    }
    ASSERT_EQ(t.requests.size(), 1u);
    EXPECT_EQ(t.requests[0].method, HTTPMethod::get);
}

TEST(FormLoginPerformer, PostWithoutLoginPageFollowsRedirectCarryingTheCookie) {
    ScriptedTransport t;
    t.then(answer(302, {"sid=abc; Path=/; HttpOnly"}, "/home"));
    t.then(answer(200));
    // The flag for hidden fields is set, but without a login page there is nothing to read them
    // from, so just the two given fields are posted.
    const FormLogin login{std::nullopt, url("https://example.org/do"), {{"user", "anna"}, {"pw", "x y&ä"}}, true};
    EXPECT_EQ(FormLoginPerformer::logIn(login, t, kUA), "sid=abc");
    ASSERT_EQ(t.requests.size(), 2u);
    const auto& post = t.requests[0];
    EXPECT_EQ(post.method, HTTPMethod::post);
    EXPECT_EQ(post.url, url("https://example.org/do"));
    EXPECT_EQ(bodyText(post), "pw=x+y%26ä&user=anna");
    // 8 * 1024 * 1024 bytes, the limit the login puts on the answer's body.
    EXPECT_EQ(post.maxBodyBytes, 8'388'608);
    // The whole map is compared, so an unexpected header fails the test too. No Cookie is due yet,
    // since no answer has set one.
    const tessel::net::HTTPRequestHeaders postHeaders{{"User-Agent", kUA},
                                                      {"Content-Type", "application/x-www-form-urlencoded"}};
    EXPECT_EQ(post.headers, postHeaders);
    const auto& follow = t.requests[1];
    EXPECT_EQ(follow.method, HTTPMethod::get);
    EXPECT_EQ(follow.url, url("https://example.org/home"));
    EXPECT_FALSE(follow.body);
    // The redirected request is a GET without a body, so Content-Type is gone as well; of the
    // cookie, name and value are sent but not Path or HttpOnly.
    const tessel::net::HTTPRequestHeaders followHeaders{{"User-Agent", kUA}, {"Cookie", "sid=abc"}};
    EXPECT_EQ(follow.headers, followHeaders);
}

TEST(FormLoginPerformer, StatusOutcomes) {
    {  // no cookie anywhere
        ScriptedTransport t;
        // Both answers succeed, which shows that a good status without a cookie is still a failed
        // login.
        t.then(answer(200));
        t.then(answer(200));
        const FormLogin login{url("https://example.org/login"), url("https://example.org/do"), {}, false};
        // The inner catch checks which error it is and throws it on, so that EXPECT_THROW sees it
        // as well.
        EXPECT_THROW(
            {
                try {
                    FormLoginPerformer::logIn(login, t, kUA);
                } catch (const FormLoginError& e) {
                    EXPECT_EQ(e, FormLoginError::noSessionCookie());
                    throw;
                }
            },
            FormLoginError);
    }
    {  // rejected after the login page set a cookie; the POST carried it
        ScriptedTransport t;
        t.then(answer(200, {"pre=1"}));
        // The error status decides, although a cookie is already in hand.
        t.then(answer(401));
        const FormLogin login{url("https://example.org/login"), url("https://example.org/do"), {}, false};
        try {
            FormLoginPerformer::logIn(login, t, kUA);
            FAIL();
        } catch (const FormLoginError& e) {
            EXPECT_EQ(e, FormLoginError::submissionFailed(401));
        }
        ASSERT_EQ(t.requests.size(), 2u);
        EXPECT_EQ(t.requests[1].headers.at("Cookie"), "pre=1");
    }
    {  // a cookie the login page set is enough
        ScriptedTransport t;
        t.then(answer(200, {"pre=1"}));
        t.then(answer(200));
        const FormLogin login{url("https://example.org/login"), url("https://example.org/do"), {}, false};
        EXPECT_EQ(FormLoginPerformer::logIn(login, t, kUA), "pre=1");
    }
    {  // a transport error comes through unchanged
        ScriptedTransport t;
        // The script is empty, so the very first fetch throws.
        const FormLogin login{std::nullopt, url("https://example.org/do"), {}, false};
        try {
            FormLoginPerformer::logIn(login, t, kUA);
            FAIL();
        } catch (const HTTPTransportError& e) {
            EXPECT_EQ(e, HTTPTransportError::connectionFailed("unscripted"));
        }
    }
}

// Six redirect answers are scripted and five are followed: /do, /r1, /a/r2, /a/x/r3, /r4 and /r5
// are asked, /r6 is not. sid=6 comes with the last answer and replaces sid=1.
TEST(FormLoginPerformer, AtMostFiveRedirectsEachResolvedAgainstItsRequest) {
    ScriptedTransport t;
    t.then(answer(302, {"sid=1"}, "/r1"));
    t.then(answer(301, {}, "a/r2"));   // relative to /r1
    t.then(answer(303, {}, "x/r3"));   // relative to /a/r2
    t.then(answer(307, {}, "/r4"));
    t.then(answer(308, {}, "/r5"));
    t.then(answer(302, {"sid=6"}, "/r6"));  // fifth redirect answer: its cookie still counts
    const FormLogin login{std::nullopt, url("https://example.org/do"), {}, false};
    EXPECT_EQ(FormLoginPerformer::logIn(login, t, kUA), "sid=6");
    ASSERT_EQ(t.requests.size(), 6u);
    // A relative location replaces the last path segment of the request that received it: "a/r2"
    // from /r1 gives /a/r2, and "x/r3" from there gives /a/x/r3.
    EXPECT_EQ(t.requests[2].url, url("https://example.org/a/r2"));
    EXPECT_EQ(t.requests[3].url, url("https://example.org/a/x/r3"));
    EXPECT_EQ(t.requests[5].url, url("https://example.org/r5"));
}

TEST(FormLoginPerformer, RedirectWithoutLocationOrUnresolvableEndsTheSequence) {
    // A missing location and one that gives no address to fetch are handled alike: the login stops
    // there and keeps the cookies it has.
    for (std::optional<std::string> location : {std::optional<std::string>{}, std::optional<std::string>{"mailto:x@y"}}) {
        ScriptedTransport t;
        t.then(answer(302, {"sid=1"}, location));
        const FormLogin login{std::nullopt, url("https://example.org/do"), {}, false};
        EXPECT_EQ(FormLoginPerformer::logIn(login, t, kUA), "sid=1");
        EXPECT_EQ(t.requests.size(), 1u);
    }
}

// The jar is keyed by name. The login page sets a=1 and B=2, the POST's answer changes a to 3, and
// the last answer changes B to "gone": Max-Age=0 is not read as a deletion.
TEST(FormLoginPerformer, CookieJar) {
    ScriptedTransport t;
    t.then(answer(200, {"a=1", "B=2"}));
    t.then(answer(302, {"a=3"}, "/next"));
    t.then(answer(200, {"B=gone; Max-Age=0"}));
    const FormLogin login{url("https://example.org/login"), url("https://example.org/do"), {}, false};
    EXPECT_EQ(FormLoginPerformer::logIn(login, t, kUA), "B=gone; a=3");
    EXPECT_EQ(t.requests[1].headers.at("Cookie"), "B=2; a=1");
    EXPECT_EQ(t.requests[2].headers.at("Cookie"), "B=2; a=3");
    // Names are sorted by byte value, so upper case comes before "_" and "_" before lower case.
    EXPECT_EQ(FormLoginPerformer::cookieHeader({{"a", "1"}, {"B", "2"}, {"_z", "3"}}), "B=2; _z=3; a=1");
    EXPECT_EQ(FormLoginPerformer::cookieHeader({}), "");
}

TEST(FormLoginPerformer, HiddenFieldsAndExplicitOverride) {
    // Covers quoted and unquoted attributes, a repeated name, an input without a name, one without
    // a value, a visible input and an entity in a value.
    const std::string page =
        "<form><input type=hidden name=token value=first><input type=\"hidden\" name=\"token\" value=\"second\">"
        "<input type=hidden value=nameless><input type=hidden name=empty><input type=text name=visible value=v>"
        "<input type=hidden name=csrf value=\"a&amp;b\"></form>";
    // The later "token" wins, the nameless and the visible input are dropped, a missing value
    // becomes "", and &amp; is decoded.
    EXPECT_EQ(FormLoginPerformer::extractHiddenFields(page),
              (std::map<std::string, std::string>{{"csrf", "a&b"}, {"empty", ""}, {"token", "second"}}));
    EXPECT_TRUE(FormLoginPerformer::extractHiddenFields(std::string_view("<p>nothing</p>")).empty());

    std::string many;
    // 120 distinct names go in and 100 come out: extraction stops at that cap.
    for (int i = 0; i < 120; ++i) many += "<input type=hidden name=f" + std::to_string(i) + " value=1>";
    EXPECT_EQ(FormLoginPerformer::extractHiddenFields(many).size(), 100u);

    ScriptedTransport t;
    t.then(answer(200, {}, {}, page));
    t.then(answer(200, {"sid=1"}));
    const FormLogin login{url("https://example.org/login"), url("https://example.org/do"), {{"empty", "mine"}}, true};
    FormLoginPerformer::logIn(login, t, kUA);
    // The explicit "mine" beats the page's empty value, and the decoded "a&b" is escaped again for
    // the form.
    EXPECT_EQ(bodyText(t.requests[1]), "csrf=a%26b&empty=mine&token=second");

    ScriptedTransport u;  // without the flag no hidden field is posted
    u.then(answer(200, {}, {}, page));
    u.then(answer(200, {"sid=1"}));
    FormLoginPerformer::logIn(FormLogin{url("https://example.org/login"), url("https://example.org/do"), {{"u", "1"}}, false},
                              u, kUA);
    EXPECT_EQ(bodyText(u.requests[1]), "u=1");
}

TEST(FormLoginPerformer, FormEncoding) {
    struct Case {
        std::map<std::string, std::string> fields;
        const char* encoded;
    };
    // A space becomes "+"; "-", "." and "_" stay, while other ASCII punctuation, "~" and "*"
    // included, is escaped. "%" is escaped too, so "%20" in a value becomes %2520. Letters,
    // combining marks and digits outside ASCII stay raw, but the emoji is escaped byte by byte.
    // Keys are sorted by byte value: B, a, b.
    const Case cases[] = {
        {{{"pw", "x y&ä"}}, "pw=x+y%26ä"},
        {{{"b", "2"}, {"a", "1"}, {"B", "3"}}, "B=3&a=1&b=2"},
        {{{"k", "-._~!*'()/+=%20"}}, "k=-._%7E%21%2A%27%28%29%2F%2B%3D%2520"},
        {{{"name with space", "日本語"}}, "name+with+space=日本語"},
        {{{"emoji", "\xF0\x9F\x98\x80"}}, "emoji=%F0%9F%98%80"},
        {{{"mark", "e\xCC\x81"}, {"digit", "\xD9\xA3"}}, "digit=\xD9\xA3&mark=e\xCC\x81"},
        {{}, ""},
        {{{"empty", ""}}, "empty="},
    };
    for (const auto& c : cases) EXPECT_EQ(FormLoginPerformer::formURLEncoded(c.fields), c.encoded);
}

TEST(FormLoginPerformer, LoginCookieNeverFollowsARedirectToAForeignHost) {
    ScriptedTransport t;
    t.then(answer(200, {"pre=1"}));
    // The answer comes from the action's host, so sid=2 is kept, but its target is foreign and
    // must be asked without any cookie.
    t.then(answer(302, {"sid=2"}, "https://sso.example.net/check"));
    t.then(answer(302, {}, "https://accounts.example.org/back"));
    t.then(answer(200));
    const FormLogin login{url("https://www.example.org/login"), url("https://example.org/do"), {}, false};
    EXPECT_EQ(FormLoginPerformer::logIn(login, t, kUA), "pre=1; sid=2");
    ASSERT_EQ(t.requests.size(), 4u);
    EXPECT_EQ(t.requests[2].url.host, "sso.example.net");
    // Comparing the whole map proves that no Cookie header was sent, not even an empty one.
    EXPECT_EQ(t.requests[2].headers, (tessel::net::HTTPRequestHeaders{{"User-Agent", kUA}}));
    EXPECT_EQ(t.requests[3].headers.at("Cookie"), "pre=1; sid=2");  // below the action's host again

    struct Case {
        const char* url;
        bool own;
    };
    const Case cases[] = {{"https://example.org/x", true},   {"http://www.example.org/x", true},
                          {"https://a.example.org/", true},  {"https://example.org:81/", true},
                          {"https://badexample.org/", false}, {"https://example.net/", false}};
    for (const auto& c : cases) EXPECT_EQ(FormLoginPerformer::isLoginHost(url(c.url), login), c.own) << c.url;
    // Page and action may be on different hosts, and either one counts. The parent of such a host
    // does not: example.com is above auth.example.com, not below it.
    const FormLogin split{url("https://auth.example.com/login"), url("https://example.org/do"), {}, false};
    EXPECT_TRUE(FormLoginPerformer::isLoginHost(url("https://auth.example.com/"), split));
    EXPECT_FALSE(FormLoginPerformer::isLoginHost(url("https://example.com/"), split));
}
