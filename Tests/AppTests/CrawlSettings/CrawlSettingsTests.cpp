// The crawl settings record: defaults, equality with rule ids, the compact and export JSON forms,
// the strict and the tolerant reading, and the line splitter of the sheet's list editors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <CrawlSettings/CrawlSettings.h>
#include <Common/JSONFields.h>

namespace pelmora {
namespace {

using nlohmann::json;

// A record with every field away from its default and one rule in every list.
CrawlSettings fullySet() {
    // The rule ids are freshly generated on each call, so two results of fullySet() never compare
    // equal. A test that needs equality must keep one record and copy it.
    CrawlSettings s;
    s.includeSubdomains = true;
    s.pathPrefixes = {"/blog/", "/shop/"};
    s.includePatterns = {"\\.html$"};
    s.excludePatterns = {"\\?sort=", "/tmp/"};
    s.maxDepth = 7;
    s.fetchesAssets = false;
    // Zero here is a limit that is present with the value 0, which differs from an absent limit. A
    // reader or writer that treated 0 as unset would break the round trip.
    s.maxFolderDepth = 0;
    s.maxQueryParameters = 3;
    s.maxURLsPerClickDepth = 500;
    s.maxURLsPerSubdomain = 2000;
    // A negative limit has to come back unchanged as well, so neither reading may clamp or refuse
    // it.
    s.maxLinksPerPage = -1;
    // The value does not fit into 32 bits, so the round trip also shows that the full 64-bit width
    // survives.
    s.maxPageSizeBytes = 9'000'000'000;
    // The rules are filled by position, with the id first. Reordering the members of a rule type
    // would silently move these values to other fields wherever the types still match.
    s.pathLimits = {{newRuleID(), "/produkte/", 250}};
    s.robotsEnabled = true;
    s.robotsProductToken = "Testbot";
    s.robotsTestText = "User-agent: *\nDisallow: /privat/\n";
    s.robotsTestPath = "/privat/x";
    s.rewriteRules = {{newRuleID(), "\\?utm_[^&]*", ""}};
    s.rewriteDryRunSamples = "https://example.org/a?utm_source=x\nhttps://example.org/b";
    s.renderingMode = CrawlSettings::RenderingModeSetting::whenSparse;
    s.renderingSparseMaxLinks = 9;
    s.renderingSparseMaxWords = 120;
    s.linkGraphEnabled = false;
    s.seedsFromSitemaps = false;
    s.explicitSitemapURLs = {"https://example.org/sitemap.xml"};
    s.searchRules = {{newRuleID(), "Preis", "\\d+ €", true, 0}};
    s.extractionRules = {{newRuleID(), "Autor", "a.author", CrawlSettings::ExtractionRule::Mode::attribute, "href", 3}};
    s.snippetRules = {{newRuleID(), "Titel", "document.title"}};
    s.validatesStructuredData = false;
    s.checksAccessibility = false;
    s.checksAccessibilityAxe = true;
    s.checksImageSizes = true;
    s.spellCheckLanguage = "en_US";
    s.screenshotDirectory = "/tmp/shots";
    s.warcPath = "/tmp/crawl.warc";
    s.segments = {{newRuleID(), "Shop", "/shop/"}};
    s.formLogin = {true, "https://example.org/login", "https://example.org/login/post", "user", "alice", "pw", false};
    s.httpAuth = {true, "bob", "/home/bob/client.p12"};
    s.politenessDelayMS = 250;
    return s;
}

TEST(CrawlSettings, DefaultRecordEqualsTheSharedDefaultsAndWritesThirtyThreeKeysWithoutLimits) {
    const CrawlSettings fresh;
    EXPECT_EQ(fresh, CrawlSettings::defaults());
    // Comparing addresses shows that defaults() hands out one shared object and not a new record
    // per call.
    EXPECT_EQ(&CrawlSettings::defaults(), &CrawlSettings::defaults());

    const json written = json::parse(fresh.compactJSON());
    // The record has 39 top-level fields, six of which are optional limits. An absent limit is
    // left out of the text entirely, which leaves 39 - 6 = 33 keys. A new field without an
    // optional type raises this number.
    EXPECT_EQ(written.size(), 33U);
    for (const char* limit : {"maxFolderDepth", "maxQueryParameters", "maxURLsPerClickDepth", "maxURLsPerSubdomain",
                              "maxLinksPerPage", "maxPageSizeBytes"}) {
        EXPECT_FALSE(written.contains(limit)) << limit;
    }
    // find_first_of looks for either character, so the compact form may have neither blanks nor
    // line breaks between its tokens. The check works on this record because none of its default
    // strings contains one.
    EXPECT_EQ(fresh.compactJSON().find_first_of(" \n"), std::string::npos);

    EXPECT_EQ(written["maxDepth"], 16);
    EXPECT_EQ(written["fetchesAssets"], true);
    EXPECT_EQ(written["robotsProductToken"], "Pelmora");
    EXPECT_EQ(written["robotsTestPath"], "/");
    EXPECT_EQ(written["renderingMode"], "off");
    EXPECT_EQ(written["renderingSparseMaxLinks"], 3);
    EXPECT_EQ(written["renderingSparseMaxWords"], 50);
    EXPECT_EQ(written["spellCheckLanguage"], "de");
    EXPECT_EQ(written["politenessDelayMS"], 100);
    EXPECT_EQ(written["formLogin"]["usernameField"], "username");
    EXPECT_EQ(written["formLogin"]["passwordField"], "password");
    EXPECT_EQ(written["formLogin"]["includesHiddenFields"], true);
    EXPECT_EQ(written["httpAuth"].size(), 3U);
}

TEST(CrawlSettings, NewRulesGetDistinctUpperCaseUUIDsWithTheTabledDefaults) {
    // Default construction alone gives a rule its id, so two rules added one after the other can
    // be told apart before anything is typed into them.
    const CrawlSettings::PathLimit a;
    const CrawlSettings::PathLimit b;
    EXPECT_NE(a.id, b.id);
    // canonicalUUID returns an optional, which equals the string only when it holds a value. One
    // comparison therefore covers both that the id is a valid UUID and that it is already in
    // canonical upper case.
    EXPECT_EQ(canonicalUUID(a.id), a.id);
    EXPECT_EQ(a.maxURLs, 1000);
    EXPECT_EQ(CrawlSettings::SearchRule().maxMatches, 5);
    EXPECT_EQ(CrawlSettings::ExtractionRule().maxMatches, 20);
    EXPECT_EQ(CrawlSettings::ExtractionRule().mode, CrawlSettings::ExtractionRule::Mode::innerText);
}

TEST(CrawlSettings, PresentZeroLimitRoundTripsAsPresentZero) {
    CrawlSettings s;
    s.maxFolderDepth = 0;
    const json written = json::parse(s.compactJSON());
    ASSERT_TRUE(written.contains("maxFolderDepth"));
    EXPECT_EQ(written["maxFolderDepth"], 0);
    const CrawlSettings read = CrawlSettings::decoded(s.compactJSON());
    // The optional is checked before it is dereferenced, because reading an empty one is undefined
    // behaviour. ASSERT leaves the test at this point, where EXPECT would carry on to the next
    // line.
    ASSERT_TRUE(read.maxFolderDepth.has_value());
    EXPECT_EQ(*read.maxFolderDepth, 0);
}

TEST(CrawlSettings, FullySetRecordReadsBackEqualThroughBothReadingsAndBothForms) {
    const CrawlSettings s = fullySet();
    // Two written forms times two readings give four round trips. Equality includes the rule ids,
    // so the ids must survive writing as well and may not be generated anew for a complete, valid
    // record.
    for (const std::string& text : {s.exportJSON(), s.compactJSON()}) {
        EXPECT_EQ(CrawlSettings::fromJSON(json::parse(text)), s);
        EXPECT_EQ(CrawlSettings::decoded(text), s);
    }
}

TEST(CrawlSettings, OneDifferingRuleIdMakesRecordsUnequal) {
    const CrawlSettings s = fullySet();
    // Copying keeps the ids, so the copy is equal at first. Replacing one id then leaves every
    // visible field the same, and the inequality can come from the id alone.
    CrawlSettings other = s;
    EXPECT_EQ(other, s);
    other.segments[0].id = newRuleID();
    EXPECT_NE(other, s);
}

TEST(CrawlSettings, SlashesAreEscapedAndNonUTF8StringsStillEncode) {
    CrawlSettings s;
    s.pathPrefixes = {"/blog/"};
    const std::string text = s.compactJSON();
    // The raw string searches for the characters "\/blog\/" including the quotes, that is, a
    // backslash in front of each slash. Reading the text must remove those backslashes again, as
    // the next check shows.
    EXPECT_NE(text.find(R"("\/blog\/")"), std::string::npos);
    EXPECT_EQ(CrawlSettings::decoded(text).pathPrefixes, s.pathPrefixes);

    // The length 19 covers the whole literal: twelve bytes up to \x1f, five for " end " and two
    // for the UTF-8 letter. The blank after \x1f matters, since a hex escape would otherwise
    // swallow the following e as another digit.
    s.rewriteDryRunSamples = std::string("q\"b\\s\n\r\t\b\f\x01\x1f end \xC3\xA4", 19);
    EXPECT_EQ(CrawlSettings::decoded(s.compactJSON()).rewriteDryRunSamples, s.rewriteDryRunSamples);
    EXPECT_EQ(CrawlSettings::decoded(s.exportJSON()), s);

    // The byte 0xFF cannot occur in UTF-8, and the JSON library's default dump would throw on it.
    // The writer puts U+FFFD (EF BF BD) in its place, so encoding succeeds but the original byte
    // is lost.
    s.robotsTestText = std::string("a\xff", 2);
    EXPECT_EQ(CrawlSettings::decoded(s.compactJSON()).robotsTestText, "a\xEF\xBF\xBD");
}

// The export file as outside tools see it: valid JSON, every object's keys ascending, the
// escaped slash written once.
TEST(CrawlSettings, ExportFormPassesJsonToolWithSortedKeysAtEveryLevel) {
    CrawlSettings s = fullySet();
    // From here on each value that holds a slash is cleared or rewritten, so "/blog/" is the only
    // one left with slashes in the exported text.
    s.pathPrefixes = {"/blog/"};
    s.explicitSitemapURLs.clear();
    s.rewriteDryRunSamples.clear();
    s.robotsTestText.clear();
    s.robotsTestPath.clear();
    s.excludePatterns.clear();
    s.segments[0].pathPrefix = "shop";
    s.pathLimits[0].pathPrefix = "produkte";
    s.formLogin.loginPageURL.clear();
    s.formLogin.actionURL.clear();
    s.httpAuth.clientCertificatePath.clear();
    s.screenshotDirectory.clear();
    s.warcPath.clear();
    // mkstemp overwrites the six X characters in place, so the name must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/pelmora-settings-export-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed. The descriptor is closed at once and the file is opened
    // again below by name.
    close(fd);
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before the external commands read it.
    std::ofstream(path, std::ios::binary) << s.exportJSON();

    const std::string file(path);
    EXPECT_EQ(std::system(("python3 -m json.tool " + file + " > /dev/null").c_str()), 0);
    // Python calls the hook for every object, nested ones included, with its pairs in file order.
    // A plain dict would hide that order. A failed assertion ends the process with a non-zero
    // status, which the check on the return value picks up.
    const std::string sortedCheck =
        "python3 -c 'import json,sys\n"
        "def hook(pairs):\n"
        "    keys=[k for k,_ in pairs]\n"
        "    assert keys==sorted(keys), keys\n"
        "    return dict(pairs)\n"
        "json.load(open(sys.argv[1]), object_pairs_hook=hook)' " +
        file;
    EXPECT_EQ(std::system(sortedCheck.c_str()), 0);
    // The backslashes pass through two layers. Four in the C++ source become two in the
    // single-quoted shell argument, and grep reads those two as one literal backslash, so the
    // pattern matches \/blog\/. With -c grep prints the number of matching lines.
    FILE* grep = popen(("grep -c '\\\\/blog\\\\/' " + file).c_str(), "r");
    ASSERT_NE(grep, nullptr);
    char line[32] = {};
    ASSERT_NE(fgets(line, sizeof line, grep), nullptr);
    pclose(grep);
    EXPECT_STREQ(line, "1\n");
    std::remove(path);

    const std::string text = s.exportJSON();
    // A key that is a prefix of another sorts first. The closing quote in the search text keeps
    // the shorter key from matching at the start of the longer one.
    EXPECT_LT(text.find("\"checksAccessibility\""), text.find("\"checksAccessibilityAxe\""));
    EXPECT_LT(text.find("\"username\""), text.find("\"usernameField\""));
}

// ---- Readings -----------------------------------------------------------------------------------

std::string withKey(const std::string& key, const json& value) {
    // Starting from a complete default object means that exactly one key differs, so a failed
    // reading can be put down to that key and not to a missing one.
    json object = json::parse(CrawlSettings().compactJSON());
    object[key] = value;
    return object.dump();
}

TEST(CrawlSettings, TolerantReadingFillsMissingTopLevelKeysFromDefaults) {
    EXPECT_EQ(CrawlSettings::decoded("{}"), CrawlSettings());

    // The text lacks most keys and carries the unknown key "legacy". The strict reading refuses
    // it, while the tolerant one takes the three known values, ignores "legacy" and fills the rest
    // from the defaults.
    const std::string older = R"({"maxDepth":7,"politenessDelayMS":250,"pathPrefixes":["/a/","/b/"],"legacy":1})";
    EXPECT_THROW(CrawlSettings::fromJSON(json::parse(older)), JSONDecodingError);
    const CrawlSettings read = CrawlSettings::decoded(older);
    EXPECT_TRUE(read.fetchesAssets);
    EXPECT_EQ(read.maxDepth, 7);
    EXPECT_EQ(read.politenessDelayMS, 250);
    EXPECT_EQ(read.pathPrefixes, (std::vector<std::string>{"/a/", "/b/"}));

    // Null counts as absent for an optional limit only. The failure table below shows that null
    // for a string such as warcPath is an error.
    EXPECT_FALSE(CrawlSettings::decoded(R"({"maxLinksPerPage":null})").maxLinksPerPage.has_value());
    // A number written as 3.0 is accepted because it has no fraction, while 3.5 is refused in the
    // failure table. The line after this one takes the lowest 64-bit value, which must not be
    // mistaken for an overflow.
    EXPECT_EQ(CrawlSettings::decoded(R"({"maxDepth":3.0})").maxDepth, 3);
    EXPECT_EQ(CrawlSettings::decoded(R"({"maxDepth":-9223372036854775808})").maxDepth, INT64_MIN);
}

TEST(CrawlSettings, StrictReadingOfEmptyObjectFails) {
    EXPECT_THROW(CrawlSettings::fromJSON(json::object()), JSONDecodingError);
}

TEST(CrawlSettings, RuleIdsReadInEitherCaseAndUnknownNestedKeysAreIgnored) {
    json object = json::parse(CrawlSettings().compactJSON());
    // json::array fixes the outer braces as a list, and the inner list of pairs becomes an object.
    // "color" is the key that no segment knows.
    object["segments"] = json::array({{{"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                                       {"name", "Shop"},
                                       {"pathPrefix", "/shop/"},
                                       {"color", "red"}}});
    const CrawlSettings read = CrawlSettings::fromJSON(object);
    ASSERT_EQ(read.segments.size(), 1U);
    EXPECT_EQ(read.segments[0].id, "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
}

TEST(CrawlSettings, ALaterRuleWithAnIdAlreadyReadGetsAFreshIdAndNothingIsLost) {
    // Three rules per list; the third repeats the first one's id (in the other case).
    const std::string shared = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    const std::string sharedCanonical = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    const std::string other = "11111111-2222-4333-8444-555555555555";
    // The fully set record supplies one complete rule per list as a template, so the strict
    // reading has no missing nested field to complain about.
    json object = json::parse(fullySet().compactJSON());
    const char* lists[] = {"pathLimits", "rewriteRules", "searchRules", "extractionRules", "snippetRules", "segments"};
    for (const char* key : lists) {
        // The rule is copied because the list it comes from is replaced at the end of the loop
        // body.
        const json rule = object[key][0];
        json first = rule, second = rule, third = rule;
        first["id"] = shared;
        second["id"] = other;
        third["id"] = sharedCanonical;
        object[key] = json::array({first, second, third});
    }
    const CrawlSettings read = CrawlSettings::fromJSON(object);
    const auto ids = [](const auto& rules) {
        std::vector<std::string> out;
        for (const auto& rule : rules) out.push_back(rule.id);
        return out;
    };
    // The order must match that of the key names above, since the loop uses one index for both and
    // the trace would otherwise name the wrong list.
    const std::vector<std::vector<std::string>> perList = {ids(read.pathLimits),      ids(read.rewriteRules),
                                                           ids(read.searchRules),     ids(read.extractionRules),
                                                           ids(read.snippetRules),    ids(read.segments)};
    for (std::size_t i = 0; i < perList.size(); ++i) {
        SCOPED_TRACE(lists[i]);
        ASSERT_EQ(perList[i].size(), 3U);
        // The first rule keeps its id, now in upper case. The third one was written in the other
        // case and still counts as a repeat, so ids are compared in canonical form and the earlier
        // rule wins.
        EXPECT_EQ(perList[i][0], sharedCanonical);
        EXPECT_EQ(perList[i][1], "11111111-2222-4333-8444-555555555555");
        EXPECT_NE(perList[i][2], sharedCanonical);
        EXPECT_NE(perList[i][2], perList[i][1]);
        EXPECT_TRUE(canonicalUUID(perList[i][2]).has_value());
    }
    // Only the id changed: the repeated rule keeps its fields and its place.
    EXPECT_EQ(read.rewriteRules[2].pattern, fullySet().rewriteRules[0].pattern);
    // The fresh id is stored: reading the written form again keeps all three apart.
    const CrawlSettings again = CrawlSettings::fromJSON(json::parse(read.compactJSON()));
    // Fresh ids are random, so this equality would fail if the second reading still found a
    // duplicate and replaced it again.
    EXPECT_EQ(again, read);
}

TEST(CrawlSettings, TolerantReadingFailsAsAWhole) {
    // Filling in from the defaults stops at the top level. A nested object that is present must be
    // complete, even in the tolerant reading.
    json onlyEnabled = {{"enabled", true}};
    // Apart from the id, the rule is complete and has the right types, so the id is the sole
    // reason for the failure. The extraction rule below is built the same way around its mode.
    json badRuleID = json::array({{{"id", "not-a-uuid"}, {"name", "n"}, {"pattern", "p"}, {"caseInsensitive", false},
                                   {"maxMatches", 1}}});
    json badMode = json::array({{{"id", newRuleID()}, {"name", "n"}, {"selector", "a"}, {"mode", "text"},
                                 {"attribute", ""}, {"maxMatches", 1}}});
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"string for an integer", withKey("maxDepth", "7")},
        {"number for a Boolean", withKey("robotsEnabled", 1)},
        {"Boolean for an integer", withKey("maxDepth", true)},
        {"formLogin with only enabled", withKey("formLogin", onlyEnabled)},
        {"rule id that is no UUID", withKey("searchRules", badRuleID)},
        {"extraction mode that is no raw value", withKey("extractionRules", badMode)},
        {"unknown rendering mode", withKey("renderingMode", "never")},
        {"integer beyond int64", R"({"maxDepth":9223372036854775808})"},
        {"integer with a fraction", R"({"maxDepth":3.5})"},
        {"limit holding a string", R"({"maxLinksPerPage":"5"})"},
        {"null for a string", R"({"warcPath":null})"},
        {"object where a list is expected", R"({"pathPrefixes":{}})"},
        {"list holding a number", R"({"pathPrefixes":[1]})"},
        {"top-level array", "[]"},
        {"bare Boolean", "true"},
        {"bare string", R"("x")"},
        {"no JSON at all", "maxDepth=7"},
        {"empty bytes", ""},
    };
    // One bad value makes the whole reading throw, and no partly filled record is returned. Any
    // exception type counts here. The integer case is 9223372036854775807 + 1, the first value
    // above the 64-bit range.
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(CrawlSettings::decoded(c.bytes)) << c.name;
    }
    EXPECT_THROW(CrawlSettings::decoded("[]"), JSONDecodingError);
    EXPECT_THROW(CrawlSettings::decoded("true"), std::exception);
}

// ---- Line splitting -----------------------------------------------------------------------------

TEST(CrawlSettings, LinesSplitTrimAndDropEmptyEntries) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"spaces, tabs and blank lines", " /a \n\n\t/b\t\n   \n", {"/a", "/b"}},
        {"empty text", "", {}},
        {"inner spaces stay", "  a b  ", {"a b"}},
        {"no-break and ideographic spaces trim", "\xC2\xA0/a\xC2\xA0\n\xE3\x80\x80/b\xE2\x80\x8A", {"/a", "/b"}},
        {"CR LF is one line end, a lone CR stays", "a\r\nb\rc", {"a", "b\rc"}},
        {"duplicates remain", "x\nx\n", {"x", "x"}},
        {"a CR alone on a line is kept", "\r\n\r", {"\r"}},
    };
    for (const auto& c : cases) {
        // Text is split at LF, and a CR directly before it belongs to the line end. Then blanks
        // are trimmed and empty lines dropped. CR is not a blank: "\r\n\r" gives an empty line,
        // which goes, and a lone "\r", which stays.
        EXPECT_EQ(CrawlSettings::lines(c.text), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace pelmora
