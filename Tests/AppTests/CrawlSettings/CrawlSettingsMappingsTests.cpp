// The settings record in the engine's terms: which rows pass, what is filled in, what is never
// trimmed; and the journal folder names built from a start address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include <CrawlSettings/CrawlSettings.h>
#include <CrawlSources/JournalStore.h>

namespace pelmora {
namespace {

using Mode = CrawlSettings::ExtractionRule::Mode;

// Both secrets are passed to the two login mappings on purpose: an empty result must then come
// from the default record itself and not from a missing password.
TEST(CrawlSettingsMappings, DefaultRecordMapsToNothing) {
    const CrawlSettings s;
    EXPECT_EQ(s.crawlLimits(), tessel::engine::CrawlLimits::none());
    EXPECT_TRUE(s.urlRewriteRules().empty());
    EXPECT_TRUE(s.customSearchQueries().empty());
    EXPECT_TRUE(s.customExtractionRules().empty());
    EXPECT_TRUE(s.customJavaScriptSnippets().empty());
    EXPECT_TRUE(s.segmentationRules().empty());
    EXPECT_TRUE(s.normalizedExplicitSitemapURLs().empty());
    EXPECT_EQ(s.engineHTTPAuthentication("pw", "cert"), tessel::net::HTTPAuthentication{});
    EXPECT_FALSE(s.engineFormLogin("pw").has_value());
}

// Form login switched on with a user name and valid addresses; each case changes one thing.
CrawlSettings withFormLogin() {
    // The field names and the hidden-field switch keep their defaults here. The cases below rely
    // on that: they expect the keys "username" and "password" and includesHiddenFields as true.
    CrawlSettings s;
    s.formLogin.enabled = true;
    s.formLogin.username = "alice";
    s.formLogin.actionURL = "https://example.org/login/post";
    s.formLogin.loginPageURL = "https://example.org/login";
    return s;
}

// Server auth is always switched on here. The braces fill httpAuth by position, so the order of
// its members (switch, user name, certificate path) matters.
CrawlSettings withHTTPAuth(std::string username, std::string certificatePath) {
    CrawlSettings s;
    s.httpAuth = {true, std::move(username), std::move(certificatePath)};
    return s;
}

// Each row pairs a label with a closure that builds its own record, so rows do not influence each
// other. A failing ASSERT inside a closure returns from that closure alone, and the loop goes on
// with the next row.
TEST(CrawlSettingsMappings, EveryEdgeCase) {
    using tessel::net::HTTPAuthentication;
    const struct {
        const char* name;
        std::function<void()> check;
    } cases[] = {
        {"limits copied one to one, zero and negative included, path quotas kept even with an empty prefix",
         [] {
             CrawlSettings s;
             s.maxFolderDepth = 0;
             s.maxLinksPerPage = -4;
             s.maxPageSizeBytes = 1 << 20;
             // The rule ids exist on the settings side alone: three values go in per row, and the
             // engine's PathLimit is compared by prefix and number.
             s.pathLimits = {{newRuleID(), "", 10}, {newRuleID(), "/blog/", 0}};
             const auto limits = s.crawlLimits();
             EXPECT_EQ(limits.maxFolderDepth, 0);
             EXPECT_EQ(limits.maxLinksPerPage, -4);
             EXPECT_EQ(limits.maxPageSizeBytes, 1 << 20);
             // This limit was never set, so it must arrive as absent. Zero would be wrong, since
             // the 0 in maxFolderDepth shows that zero is passed on as a value of its own.
             EXPECT_FALSE(limits.maxQueryParameters.has_value());
             const std::vector<tessel::engine::CrawlLimits::PathLimit> expected = {{"", 10}, {"/blog/", 0}};
             EXPECT_EQ(limits.pathLimits, expected);
         }},
        {"rewrite rule with an empty replacement passes, one with an empty pattern is dropped",
         [] {
             CrawlSettings s;
             // Three rows go in and two come out in the same order. The pattern " " counts as
             // filled because nothing is trimmed; only the truly empty pattern of the first row is
             // dropped.
             s.rewriteRules = {{newRuleID(), "", "x"}, {newRuleID(), "\\?utm=.*", ""}, {newRuleID(), " ", "-"}};
             const std::vector<tessel::engine::URLRewriteRule> expected = {{"\\?utm=.*", ""}, {" ", "-"}};
             EXPECT_EQ(s.urlRewriteRules(), expected);
         }},
        {"search rules need a name and a pattern; case-insensitive bit, raw space, radius 40",
         [] {
             CrawlSettings s;
             // The first row lacks a pattern and the second a name, so both are dropped and
             // "Preis" moves to index 0, "Plain" to index 1. The size must be asserted before
             // those indices are used.
             s.searchRules = {{newRuleID(), "Name", "", false, 5},
                              {newRuleID(), "", "pattern", false, 5},
                              {newRuleID(), "Preis", "\\d+", true, 0},
                              {newRuleID(), "Plain", "x", false, -3}};
             const auto queries = s.customSearchQueries();
             ASSERT_EQ(queries.size(), 2U);
             EXPECT_EQ(queries[0].name, "Preis");
             EXPECT_EQ(queries[0].options, tessel::parse::CustomSearchOptions::caseInsensitive);
             EXPECT_EQ(queries[0].searchSpace, tessel::parse::CustomSearchSpace::raw);
             // Neither 0 nor the -3 below is clamped or replaced by a default; the number of
             // matches reaches the engine as it was stored.
             EXPECT_EQ(queries[0].maxMatches, 0);
             EXPECT_EQ(queries[0].contextRadius, 40);
             EXPECT_EQ(queries[1].options, 0U);
             EXPECT_EQ(queries[1].maxMatches, -3);
         }},
        {"segment whose name is one space passes",
         [] {
             CrawlSettings s;
             // A space is a name, an empty string is not. "Leer" goes for want of a prefix, the
             // last row for want of a name.
             s.segments = {{newRuleID(), " ", "/shop/"}, {newRuleID(), "Leer", ""}, {newRuleID(), "", "/x/"}};
             const std::vector<tessel::store::Segmentation::Rule> expected = {{" ", "/shop/"}};
             EXPECT_EQ(s.segmentationRules(), expected);
         }},
        {"snippets need a name and a source",
         [] {
             CrawlSettings s;
             s.snippetRules = {{newRuleID(), "T", "document.title"}, {newRuleID(), "Leer", ""}};
             const std::vector<tessel::engine::JavaScriptSnippet> expected = {{"T", "document.title"}};
             EXPECT_EQ(s.customJavaScriptSnippets(), expected);
         }},
        {"sitemaps: two spellings of one address stay two, a relative path is dropped",
         [] {
             CrawlSettings s;
             // Two of the four survive. The first and third differ only in the case of the host
             // and become the same address, yet both are kept; the bare path and the ftp address
             // are dropped.
             s.explicitSitemapURLs = {"https://Example.org/sitemap.xml", "/sitemap.xml",
                                      "https://example.org/sitemap.xml", "ftp://example.org/s.xml"};
             const auto urls = s.normalizedExplicitSitemapURLs();
             ASSERT_EQ(urls.size(), 2U);
             EXPECT_EQ(urls[0], urls[1]);
             EXPECT_EQ(urls[0].absoluteString(), "https://example.org/sitemap.xml");
         }},
        {"extraction: attribute mode carries its name, other modes drop it, unfilled rows go",
         [] {
             CrawlSettings s;
             // Six rows go in and five come out. Only the row with an empty selector is dropped;
             // "Leer", in attribute mode with an empty attribute name, passes and becomes
             // attribute(""). The "href" on the "Text" row is left behind because innerText
             // carries no name.
             s.extractionRules = {{newRuleID(), "Link", "a", Mode::attribute, "href", 3},
                                  {newRuleID(), "Text", "h1", Mode::innerText, "href", 20},
                                  {newRuleID(), "Leer", "a", Mode::attribute, "", 1},
                                  {newRuleID(), "Kein Selektor", "", Mode::matchCount, "", 1},
                                  {newRuleID(), "HTML", "div", Mode::outerHTML, "", 2},
                                  {newRuleID(), "Zahl", "li", Mode::matchCount, "", 0}};
             using tessel::parse::CustomExtractionMode;
             const std::vector<tessel::parse::CustomExtractionRule> expected = {
                 {"Link", "a", CustomExtractionMode::attribute("href"), 3},
                 {"Text", "h1", CustomExtractionMode::innerText(), 20},
                 {"Leer", "a", CustomExtractionMode::attribute(""), 1},
                 {"HTML", "div", CustomExtractionMode::outerHTML(), 2},
                 {"Zahl", "li", CustomExtractionMode::matchCount(), 0}};
             EXPECT_EQ(s.customExtractionRules(), expected);
         }},
        {"server auth off gives nothing, whatever is passed",
         [] {
             // User name, certificate path and both secrets are all present, so the switch alone
             // decides the result.
             CrawlSettings s = withHTTPAuth("bob", "/c.p12");
             s.httpAuth.enabled = false;
             EXPECT_EQ(s.engineHTTPAuthentication("pw", "cpw"), HTTPAuthentication{});
         }},
        {"server auth with a user name and no stored password sends an empty password",
         [] {
             // With a user name, a missing password turns into an empty string instead of staying
             // absent. The empty certificate path, in contrast, becomes an absent value.
             const auto auth = withHTTPAuth("bob", "").engineHTTPAuthentication(std::nullopt, std::nullopt);
             EXPECT_EQ(auth.username, "bob");
             EXPECT_EQ(auth.password, "");
             EXPECT_FALSE(auth.clientCertificatePath.has_value());
             EXPECT_TRUE(auth.passwordOrigins.empty());
         }},
        {"server auth without a user name passes no password",
         [] {
             // The password depends on the user name: "pw" is handed in, but without a name to go
             // with it neither of the two is set.
             const auto auth = withHTTPAuth("", "").engineHTTPAuthentication("pw", std::nullopt);
             EXPECT_FALSE(auth.username.has_value());
             EXPECT_FALSE(auth.password.has_value());
         }},
        {"certificate password passes even without a path; the path passes unchanged",
         [] {
             // The certificate password is passed on independently of the path, unlike the login
             // password, which needs its user name.
             EXPECT_EQ(withHTTPAuth("", "").engineHTTPAuthentication(std::nullopt, "cpw").clientCertificatePassword,
                       "cpw");
             // A user name of one space is not empty, so it is kept as it is and "pw" goes along
             // with it.
             const auto auth = withHTTPAuth(" ", "/c.p12").engineHTTPAuthentication("pw", std::nullopt);
             EXPECT_EQ(auth.username, " ");
             EXPECT_EQ(auth.password, "pw");
             EXPECT_EQ(auth.clientCertificatePath, "/c.p12");
             EXPECT_FALSE(auth.clientCertificatePassword.has_value());
         }},
        {"form login with an absent or empty password: none",
         [] {
             // Here an absent and an empty password are treated alike and stop the login, whereas
             // server auth goes ahead with an empty one.
             EXPECT_FALSE(withFormLogin().engineFormLogin(std::nullopt).has_value());
             EXPECT_FALSE(withFormLogin().engineFormLogin("").has_value());
         }},
        {"form login switched off or without a user name: none",
         [] {
             // Two separate records, each failing exactly one condition, so that neither check can
             // hide behind the other.
             CrawlSettings off = withFormLogin();
             off.formLogin.enabled = false;
             EXPECT_FALSE(off.engineFormLogin("pw").has_value());
             CrawlSettings anonymous = withFormLogin();
             anonymous.formLogin.username.clear();
             EXPECT_FALSE(anonymous.engineFormLogin("pw").has_value());
         }},
        {"form login whose action address has no scheme: none",
         [] {
             CrawlSettings s = withFormLogin();
             s.formLogin.actionURL = "example.org/login";
             EXPECT_FALSE(s.engineFormLogin("pw").has_value());
         }},
        {"form login with an empty login page: the action address alone",
         [] {
             CrawlSettings s = withFormLogin();
             // The login page is optional: clearing it still gives a login, only without that
             // address. An unusable action address, as in the case above, cancels the whole login.
             s.formLogin.loginPageURL.clear();
             const auto login = s.engineFormLogin("pw");
             ASSERT_TRUE(login.has_value());
             EXPECT_FALSE(login->loginPageURL.has_value());
             EXPECT_EQ(login->actionURL.absoluteString(), "https://example.org/login/post");
             const std::map<std::string, std::string> fields = {{"password", "pw"}, {"username", "alice"}};
             EXPECT_EQ(login->fields, fields);
             EXPECT_TRUE(login->includesHiddenFields);
         }},
        {"form login with equal field names keeps the password",
         [] {
             CrawlSettings s = withFormLogin();
             // Both values now compete for the key "f", and a map holds one value per key. The
             // result must be "pw", so "alice" may not be the one that remains.
             s.formLogin.usernameField = "f";
             s.formLogin.passwordField = "f";
             s.formLogin.includesHiddenFields = false;
             const auto login = s.engineFormLogin("pw");
             ASSERT_TRUE(login.has_value());
             EXPECT_EQ(login->fields, (std::map<std::string, std::string>{{"f", "pw"}}));
             EXPECT_EQ(login->loginPageURL->absoluteString(), "https://example.org/login");
             EXPECT_FALSE(login->includesHiddenFields);
         }},
        {"empty field names are used unchanged",
         [] {
             CrawlSettings s = withFormLogin();
             // The empty name is neither replaced by the default nor dropped, so the user name
             // sits under the key "". at() throws if that entry is missing.
             s.formLogin.usernameField.clear();
             const auto login = s.engineFormLogin("pw");
             ASSERT_TRUE(login.has_value());
             EXPECT_EQ(login->fields.at(""), "alice");
         }},
    };
    for (const auto& c : cases) {
        // The label is added to each failure message, which is what tells the rows apart in the
        // output.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// ---- Journal folders ----------------------------------------------------------------------------

std::chrono::system_clock::time_point localInstant(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 2027 and January are stored as 127 and
    // 0.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime find out whether daylight saving time applies at that moment,
    // so the wall clock time comes out as given.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

TEST(JournalStore, RootFollowsXDGDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The text is copied before the first setenv, because the pointer from getenv may no longer be
    // valid once the variable changes.
    const std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_DATA_HOME", "/tmp/pelmora-data", 1);
    EXPECT_EQ(JournalStore::root(), "/tmp/pelmora-data/Pelmora/Journale");
    // A relative path in this variable is ignored, and the root falls back to the folder below
    // HOME.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(JournalStore::root(), std::string(std::getenv("HOME") ? std::getenv("HOME") : "") +
                                        "/.local/share/Pelmora/Journale");
    // The environment belongs to the whole process, so later tests would see a changed root. A
    // variable that was not set before has to be removed, not set to an empty text.
    if (saved != nullptr) {
        setenv("XDG_DATA_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

TEST(JournalStore, DirectoryNamesHostAndLocalTimestamp) {
    // The instant is built from local time and the folder name is expected in local time, so the
    // test holds in whatever time zone it runs.
    const auto now = localInstant(2027, 1, 31, 14, 25, 0);
    const std::string root = JournalStore::root();
    EXPECT_EQ(JournalStore::directory("https://www.Example.org/shop?x=1", now),
              root + "/www.example.org-20270131-142500");
    // Without a host the name starts with "crawl". That covers the empty address as well as
    // "example.org" below, which has no scheme and therefore yields no host.
    EXPECT_EQ(JournalStore::directory("", now), root + "/crawl-20270131-142500");
    EXPECT_EQ(JournalStore::directory("example.org", now), root + "/crawl-20270131-142500");
}

}  // namespace
}  // namespace pelmora
