/*
 * Pins down the text a redirect map is exported as: a CSV list, nginx and Apache configuration, a
 * Next.js file and a Cloudflare bulk list. mapOf() and sampleMap() supply maps whose entries are
 * grouped into exact rules and prefix patterns, and exportAs() writes one format. ruleLines()
 * reduces an export to its rule lines with the help of linesOf(), so a test can leave comments and
 * frame aside. The CSV is written from the entries, the four other formats from the rules, each
 * with its own escaping.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RedirectTestSupport.h"
#include "TesselDiff/RedirectFormat.h"
#include "TesselDiff/RedirectMap.h"

namespace tessel::diff {
namespace {

using Options = RedirectMapGenerator::Options;
using testing::entry;
using testing::mapOf;
using testing::sampleMap;

// Binary mode keeps the bytes as they are, because the comparison covers line ends too. If the
// file cannot be opened, the check names the path and goes on; the empty string then fails the
// caller's comparison as well.
std::string golden(RedirectFormat format) {
    const std::string path = std::string(PELMORA_TEST_DATA_DIR) + "/redirect-map/" + std::string(suggestedFileName(format));
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits at line feeds only and leaves them out. Text after the last line feed is not returned but
// reported by the check at the end: for a, line feed, b, start stops at 2 while the size is 3. An
// empty text passes and gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    EXPECT_EQ(start, text.size()) << "no final line feed";
    return lines;
}

// The lines of the export that are rules, not comments or frame.
std::vector<std::string> ruleLines(const RedirectMap& map, RedirectFormat format) {
    ExportOptions options;
    options.includesComments = false;
    std::vector<std::string> out;
    for (const std::string& line : linesOf(map.exportAs(format, options))) {
        // Rules are told from the frame by how a line starts. In nginx four spaces must be
        // followed by a quote, because default and if have the same indentation. The last branch
        // serves CSV and Cloudflare: a line with a comma that is not one of their two column
        // headers. A quoted field with a line feed inside is split in two here.
        const bool rule = format == RedirectFormat::nginx    ? line.starts_with("    \"")
                          : format == RedirectFormat::nextJS ? line.starts_with("      {")
                          : format == RedirectFormat::apache ? line.starts_with("RedirectMatch ")
                                                             : line.find(',') != std::string::npos &&
                                                                   !line.starts_with("source,") &&
                                                                   !line.starts_with("von,");
        if (rule) out.push_back(line);
    }
    return out;
}

// ---- text transforms ----

TEST(RedirectExportTest, EscapingTransforms) {
    // A field is quoted only if it holds a comma, a double quote, a carriage return or a line
    // feed. Inner double quotes are doubled; line breaks stay in the field as they are.
    EXPECT_EQ(Escaping::csvField("/a"), "/a");
    EXPECT_EQ(Escaping::csvField("/a,b"), "\"/a,b\"");
    EXPECT_EQ(Escaping::csvField("/a\"b"), "\"/a\"\"b\"");
    EXPECT_EQ(Escaping::csvField("a\rb"), "\"a\rb\"");
    EXPECT_EQ(Escaping::csvField("a\nb"), "\"a\nb\"");
    EXPECT_EQ(Escaping::csvField("a\r\nb"), "\"a\r\nb\"");
    // No spreadsheet guard: these files are read by servers and import tools.
    EXPECT_EQ(Escaping::csvField("=SUM(A1)"), "=SUM(A1)");
    EXPECT_EQ(Escaping::csvField("+1"), "+1");

    // Only the backslash and the double quote get a backslash; the single quote stays, since these
    // strings are enclosed in double quotes.
    EXPECT_EQ(Escaping::quoted(R"(a\b"c'd)"), R"(a\\b\"c'd)");

    // The 14 characters of the regex set, each with one backslash; nothing else.
    EXPECT_EQ(Escaping::regex(R"(\.^$*+?()[]{}|)"), R"(\\\.\^\$\*\+\?\(\)\[\]\{\}\|)");
    EXPECT_EQ(Escaping::regex("/a-b/c_d~e:f,g#h%20ä"), "/a-b/c_d~e:f,g#h%20ä");

    // The 9 characters a Next.js source reads as syntax.
    EXPECT_EQ(Escaping::nextSource(R"(\:*?+(){})"), R"(\\\:\*\?\+\(\)\{\})");
    EXPECT_EQ(Escaping::nextSource("/a.b$c[d]|e^f-g"), "/a.b$c[d]|e^f-g");

    EXPECT_EQ(Escaping::jsonString("/a/ä"), "\"/a/ä\"");
    EXPECT_EQ(Escaping::jsonString("t\tn\nr\rq\"b\\"), R"("t\tn\nr\rq\"b\\")");
    // Control characters without a short form become a four-digit escape with upper-case hex
    // letters. The byte 0x7F is not among them and passes through.
    EXPECT_EQ(Escaping::jsonString(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001F\x7f\"");
    // The length is passed explicitly: built from the literal alone, the string would end before
    // the NUL and be empty.
    EXPECT_EQ(Escaping::jsonString(std::string("\0", 1)), "\"\\u0000\"");
    EXPECT_EQ(Escaping::jsonString(""), "\"\"");
    // Ill-formed UTF-8 does not reach the JavaScript file.
    EXPECT_EQ(Escaping::jsonString("/a\xff"), "\"/a\xEF\xBF\xBD\"");
}

TEST(RedirectExportTest, FormatsNamesAndRawValues) {
    const struct {
        RedirectFormat format;
        const char* raw;
        const char* label;
        const char* file;
    } cases[] = {
        {RedirectFormat::csv, "csv", "CSV", "redirects.csv"},
        {RedirectFormat::nginx, "nginx", "nginx", "redirects.conf"},
        {RedirectFormat::apache, "apache", "Apache (.htaccess)", ".htaccess"},
        {RedirectFormat::nextJS, "nextJS", "Next.js", "next.config.js"},
        {RedirectFormat::cloudflare, "cloudflare", "Cloudflare Bulk Redirects", "cloudflare-bulk-redirects.csv"},
    };
    std::size_t i = 0;
    for (const auto& c : cases) {
        // The index runs along with the table, so the order of allRedirectFormats is pinned down
        // too, and at() throws if the list is shorter than the table.
        EXPECT_EQ(allRedirectFormats.at(i++), c.format);
        EXPECT_EQ(rawValue(c.format), c.raw);
        EXPECT_EQ(label(c.format), c.label);
        EXPECT_EQ(suggestedFileName(c.format), c.file);
        EXPECT_EQ(redirectFormatFromRaw(c.raw), c.format);
    }
    // Reading a raw value is an exact comparison: neither other letter case nor a leading space is
    // forgiven, and a label or file name is no substitute.
    for (const char* other : {"NGINX", "nextjs", "Csv", "", " csv", "htaccess"}) {
        EXPECT_EQ(redirectFormatFromRaw(other), std::nullopt) << other;
    }
}

// ---- the sample map in every format ----

TEST(RedirectExportTest, SampleMapMatchesTheGoldenFiles) {
    const RedirectMap map = sampleMap();
    // The sample consists of the exact rule /alt and a prefix pattern for /blog. If the grouping
    // changed, the test stops here instead of reporting a difference in each file.
    ASSERT_EQ(map.rules.size(), 2u);
    for (const RedirectFormat format : allRedirectFormats) {
        EXPECT_EQ(map.exportAs(format, ExportOptions{}), golden(format)) << rawValue(format);
    }
    const std::string nginx = map.exportAs(RedirectFormat::nginx, ExportOptions{});
    EXPECT_EQ(linesOf(nginx).size(), 17u);
    EXPECT_EQ(nginx.find('\r'), std::string::npos);
}

TEST(RedirectExportTest, StatusCodeReachesEveryServerFormat) {
    // The status code stands in the rule line for Apache, in a column for Cloudflare, but only
    // once for nginx, in the return of the server block.
    const RedirectMap map = sampleMap(302);
    EXPECT_EQ(ruleLines(map, RedirectFormat::apache).at(0), R"(RedirectMatch 302 "^/alt$" "/neu")");
    EXPECT_NE(map.exportAs(RedirectFormat::nginx, {}).find("        return 302 $tessel_redirect;\n"), std::string::npos);
    EXPECT_EQ(ruleLines(map, RedirectFormat::cloudflare).at(0),
              "https://example.test/alt,https://example.test/neu,302,true,false,false,false");
    // Next.js has a flag for the usual codes: 301 and 308 become permanent: true, 302 and 307
    // permanent: false. Other codes fit neither value and are written as an explicit statusCode.
    const struct {
        int status;
        const char* clause;
    } cases[] = {{301, "permanent: true"}, {308, "permanent: true"},  {302, "permanent: false"},
                 {307, "permanent: false"}, {303, "statusCode: 303"}, {410, "statusCode: 410"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ruleLines(sampleMap(c.status), RedirectFormat::nextJS),
                  (std::vector<std::string>{
                      std::string("      { source: \"/alt\", destination: \"/neu\", ") + c.clause + " },",
                      std::string("      { source: \"/blog/:rest*\", destination: \"/magazin/:rest*\", ") + c.clause +
                          " },"}))
            << c.status;
    }
}

TEST(RedirectExportTest, HeaderCountsRulesEntriesAndCollisions) {
    RedirectMap map = sampleMap();
    // The caller passes the comment sign because the formats differ in it. Two rules stand for
    // four URLs since the pattern covers several entries.
    EXPECT_EQ(map.header("#"), "# Erzeugt von Pelmora: 2 Regel(n) für 4 URL(s).");
    // /a and /b each come with two targets. One entry per source is kept, so four entries count as
    // two URLs and two conflicts; without a conflict that part of the header is left out.
    map = mapOf({entry("/a", "/x", 0.92), entry("/a", "/y", 0.97), entry("/b", "/z", 0.9), entry("/b", "/w", 0.95)});
    EXPECT_EQ(map.header("//"), "// Erzeugt von Pelmora: 2 Regel(n) für 2 URL(s), 2 Konflikt(e) gemeldet.");
}

TEST(RedirectExportTest, OptionsChangeNamesAndColumns) {
    ExportOptions options;
    // Both names are given bare. The writers add the dollar sign for nginx, and the colon and
    // asterisk for Next.js.
    options.nginxVariable = "umleitung";
    options.nextJSParameter = "pfad";
    options.preservesQueryString = false;
    options.includesSubdomains = true;
    options.scheme = "http";
    const RedirectMap map = sampleMap();
    const std::string nginx = map.exportAs(RedirectFormat::nginx, options);
    EXPECT_NE(nginx.find("map $request_uri $umleitung {\n"), std::string::npos);
    EXPECT_NE(nginx.find("    if ($umleitung != \"\") {\n        return 301 $umleitung;\n"), std::string::npos);
    const std::string next = map.exportAs(RedirectFormat::nextJS, options);
    EXPECT_NE(next.find("// Hinweis: :pfad* erfasst"), std::string::npos);
    // The parameter must have the same name in source and destination, otherwise the matched rest
    // of the path would not be carried over.
    EXPECT_NE(next.find("{ source: \"/blog/:pfad*\", destination: \"/magazin/:pfad*\""), std::string::npos);
    // Index 0 is the column header and index 1 the exact rule, so index 2 is the pattern. The last
    // four columns are query string, subdomains, subpath matching and path suffix; a pattern sets
    // the last two to true, an exact rule to false.
    EXPECT_EQ(linesOf(map.exportAs(RedirectFormat::cloudflare, options)).at(2),
              "http://example.test/blog,http://example.test/magazin,301,false,true,true,true");
}

TEST(RedirectExportTest, MapsWithoutRulesStillHaveTheirFixedLines) {
    const RedirectMap empty = mapOf({});
    ExportOptions bare;
    bare.includesComments = false;
    // With neither rules nor comments Apache has no frame to write, yet the file still ends in a
    // line feed, as linesOf() requires of a text with content.
    EXPECT_EQ(empty.exportAs(RedirectFormat::apache, bare), "\n");
    EXPECT_EQ(empty.exportAs(RedirectFormat::csv, bare), "von,nach,confidence,quelle\n");
    EXPECT_EQ(empty.exportAs(RedirectFormat::cloudflare, bare),
              "source,target,status,preserve_query_string,include_subdomains,subpath_matching,preserve_path_suffix\n");
    // The remark inside the server block belongs to the frame, so it is written even with comments
    // switched off.
    EXPECT_EQ(empty.exportAs(RedirectFormat::nginx, bare),
              "map_hash_bucket_size 256;\nmap_hash_max_size 2048;\nmap $request_uri $tessel_redirect {\n    default \"\";\n}\n\nserver {\n    # ... übrige "
              "Konfiguration\n    if ($tessel_redirect != \"\") {\n        return 301 $tessel_redirect;\n    }\n}\n");
    EXPECT_EQ(empty.exportAs(RedirectFormat::nextJS, bare),
              "module.exports = {\n  async redirects() {\n    return [\n    ]\n  },\n}\n");
    // The notes on RedirectMatch do not depend on there being rules.
    EXPECT_EQ(empty.exportAs(RedirectFormat::apache, ExportOptions{}),
              "# Erzeugt von Pelmora: 0 Regel(n) für 0 URL(s).\n"
              "# RedirectMatch vergleicht den vollständigen Pfad mit führendem\n"
              "# Slash — anders als RewriteRule in einer .htaccess.\n");
}

// ---- escaping in the formats ----

TEST(RedirectExportTest, RegexCharactersAreEscapedForEachSyntax) {
    std::vector<RedirectEntry> entries = {entry("/a.b", "/x")};
    // Three siblings that move from /c.d to /e with the same last segment are grouped into one
    // pattern, while /a.b stays an exact rule.
    for (const char* s : {"/1", "/2", "/3"}) entries.push_back(entry(std::string("/c.d") + s, std::string("/e") + s));
    const RedirectMap map = mapOf(entries);
    // Two escapes follow one another: the regex escape puts a backslash before the dot, then the
    // quoting of the string doubles that backslash. The reverse order would escape the quoting
    // itself.
    EXPECT_EQ(ruleLines(map, RedirectFormat::apache),
              (std::vector<std::string>{R"(RedirectMatch 301 "^/a\\.b$" "/x")",
                                        R"(RedirectMatch 301 "^/c\\.d/(.*)$" "/e/$1")"}));
    // nginx compares an exact path as a plain string, so its dot stays as it is. Only the pattern,
    // marked by the tilde, goes through the regex escape.
    EXPECT_EQ(ruleLines(map, RedirectFormat::nginx),
              (std::vector<std::string>{R"(    "/a.b" "/x";)", R"(    "~^/c\\.d/(.*)$" "/e/$1";)"}));
}

TEST(RedirectExportTest, DollarBecomesPercent24OnlyInServerTargets) {
    const RedirectMap map = mapOf({entry("/preis", "/preis$5"), entry("/b$", "/c")});
    // In a target, nginx would read the dollar sign as the start of a variable, so it is written
    // as %24. In the plain string key /b$ it has no such meaning and stays.
    EXPECT_EQ(ruleLines(map, RedirectFormat::nginx),
              (std::vector<std::string>{R"(    "/b$" "/c";)", R"(    "/preis" "/preis%245";)"}));
    // Apache gets a backslash before the dollar sign instead, doubled by the quoting, so that $5
    // is not taken for a capture group. In the first source the escaped dollar belongs to the path
    // and the last one is the regex anchor.
    EXPECT_EQ(ruleLines(map, RedirectFormat::apache),
              (std::vector<std::string>{R"(RedirectMatch 301 "^/b\\$$" "/c")", R"(RedirectMatch 301 "^/preis$" "/preis\\$5")"}));
    // Rules are sorted by path, which puts /b$ at index 0 and /preis at index 1. In this format,
    // as in CSV and Cloudflare below, the dollar sign is left alone.
    EXPECT_EQ(ruleLines(map, RedirectFormat::nextJS).at(1),
              R"(      { source: "/preis", destination: "/preis$5", permanent: true },)");
    EXPECT_EQ(ruleLines(map, RedirectFormat::csv).at(1), "/preis,/preis$5,1.00,pfad");
    EXPECT_EQ(ruleLines(map, RedirectFormat::cloudflare).at(1),
              "https://example.test/preis,https://example.test/preis$5,301,true,false,false,false");
}

TEST(RedirectExportTest, NextSourcesAndJSONStringsAreEscaped) {
    const RedirectMap map = mapOf({entry("/a:b(c)", "/x\"y")});
    // The source gets one backslash per syntax character, which the string literal then doubles;
    // the destination only has its quote escaped. The raw literal needs the delimiter js because
    // the expected text contains a closing parenthesis followed by a quote, which would end it
    // early.
    EXPECT_EQ(ruleLines(map, RedirectFormat::nextJS).at(0),
              R"js(      { source: "/a\\:b\\(c\\)", destination: "/x\"y", permanent: true },)js");
}

TEST(RedirectExportTest, CSVQuotesOnlyWhatItMustAndWritesTwoDecimalsInEveryLocale) {
    // A German numeric locale must not turn the point into a comma.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // A null result means the locale is not installed; the current one then stays in force and the
    // test goes on with it.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const RedirectMap map = mapOf({entry("/a,b", "/c\"d", 0.9, "example.test", "example.test", MatchStage::titleAndH1),
                                   entry("/e\nf", "/g", 0.955, "example.test", "example.test", MatchStage::media),
                                   entry("/h", "/i", 1.0)});
    const std::string csv = map.exportAs(RedirectFormat::csv, {});
    // The old locale is restored before the first check, so neither the comparisons nor later
    // tests run under the German one.
    std::setlocale(LC_NUMERIC, previous.c_str());
    // The double nearest to 0.955 lies slightly below it, so two decimals give 0.95 and not 0.96.
    // The row for /e contains a real line feed, which is why the whole text is compared instead of
    // single lines.
    EXPECT_EQ(csv, "von,nach,confidence,quelle\n\"/a,b\",\"/c\"\"d\",0.90,title-h1\n\"/e\nf\",/g,0.95,media\n"
                   "/h,/i,1.00,pfad\n");
    if (!german) GTEST_LOG_(INFO) << "de_DE.UTF-8 missing: checked under the C locale only (Scripts/setup)";
    // Quoting covers the whole URL, with scheme and host inside the quotes.
    EXPECT_EQ(ruleLines(map, RedirectFormat::cloudflare).at(0),
              "\"https://example.test/a,b\",\"https://example.test/c\"\"d\",301,true,false,false,false");
}

TEST(RedirectExportTest, CSVIsBuiltFromEntriesSortedByPathAndCloudflareFromRules) {
    // The entries are given out of order on purpose, and the three under /blog share a move to
    // /mag, so the two formats must differ in both order and number of lines.
    const RedirectMap map = mapOf({entry("/z", "/neu-z"), entry("/blog/b", "/mag/b"), entry("/blog/a", "/mag/a"),
                                   entry("/blog/c", "/mag/c"), entry("/a", "/x", 1.0, "example.test", "example.test")});
    EXPECT_EQ(ruleLines(map, RedirectFormat::csv),
              (std::vector<std::string>{"/a,/x,1.00,pfad", "/blog/a,/mag/a,1.00,pfad", "/blog/b,/mag/b,1.00,pfad",
                                        "/blog/c,/mag/c,1.00,pfad", "/z,/neu-z,1.00,pfad"}));
    // Exact rules come first, sorted by path, and the pattern follows them. It replaces the three
    // /blog entries with a single line.
    EXPECT_EQ(ruleLines(map, RedirectFormat::cloudflare),
              (std::vector<std::string>{
                  "https://example.test/a,https://example.test/x,301,true,false,false,false",
                  "https://example.test/z,https://example.test/neu-z,301,true,false,false,false",
                  "https://example.test/blog,https://example.test/mag,301,true,false,true,true"}));
}

TEST(RedirectExportTest, URLStyleAndHostFallback) {
    ExportOptions options;
    const RedirectMap oneHost = mapOf({entry("/a", "/b"), entry("/c", "/d")});
    // Left to itself, the map chooses paths as long as there is one host and no entry changes it.
    EXPECT_FALSE(oneHost.usesAbsoluteURLs(options));
    const RedirectMap hostChange = mapOf({entry("/a", "/b"), entry("/c", "/d", 1.0, "example.test", "neu.test")});
    EXPECT_TRUE(hostChange.usesAbsoluteURLs(options));
    // The choice is made for the whole map: /a stays on its host, yet it is written as an absolute
    // URL because /c moves to another one.
    EXPECT_EQ(ruleLines(hostChange, RedirectFormat::csv).at(0), "https://example.test/a,https://example.test/b,1.00,pfad");
    const RedirectMap twoHosts = mapOf({entry("/a", "/b", 1.0, "one.test", "one.test"),
                                        entry("/a", "/b", 1.0, "two.test", "two.test")});
    EXPECT_TRUE(twoHosts.usesAbsoluteURLs(options));
    // An explicit style overrides the automatic choice in both directions, even for a map with two
    // hosts.
    options.urlStyle = ExportOptions::URLStyle::paths;
    EXPECT_FALSE(twoHosts.usesAbsoluteURLs(options));
    options.urlStyle = ExportOptions::URLStyle::absolute;
    EXPECT_TRUE(oneHost.usesAbsoluteURLs(options));

    // The host of the entry comes first, then the default host, and without either the bare path
    // is returned. A default host that is set but empty counts as none, so no URL with an empty
    // host can arise.
    EXPECT_EQ(RedirectMap::url("h.test", "/p", options), "https://h.test/p");
    EXPECT_EQ(RedirectMap::url("", "/p", options), "/p");
    options.defaultHost = "";
    EXPECT_EQ(RedirectMap::url("", "/p", options), "/p");
    options.defaultHost = "d.test";
    EXPECT_EQ(RedirectMap::url("", "/p", options), "https://d.test/p");
    // The default only fills a gap; it does not replace a host that is given.
    EXPECT_EQ(RedirectMap::url("h.test", "/p", options), "https://h.test/p");

    // An empty host and no default host: the bare path, in the Cloudflare file too.
    const RedirectMap hostless = mapOf({entry("/a", "/b", 1.0, "", "")});
    EXPECT_EQ(ruleLines(hostless, RedirectFormat::cloudflare).at(0), "/a,/b,301,true,false,false,false");
    ExportOptions absolute;
    absolute.urlStyle = ExportOptions::URLStyle::absolute;
    // Even the absolute style falls back to the path here, as there is no host to build a URL
    // from.
    EXPECT_EQ(linesOf(hostless.exportAs(RedirectFormat::csv, absolute)).at(1), "/a,/b,1.00,pfad");
}

TEST(RedirectExportTest, TwoSourceHostsWarnOnlyInNginx) {
    const RedirectMap map = mapOf({entry("/a", "/b", 1.0, "one.test", "one.test"),
                                   entry("/c", "/d", 1.0, "two.test", "two.test")});
    const std::vector<std::string> nginx = linesOf(map.exportAs(RedirectFormat::nginx, {}));
    EXPECT_EQ(nginx.at(3), "# Achtung: Die Map umfasst 2 Hosts (one.test, two.test). nginx wertet sie in einem");
    EXPECT_EQ(nginx.at(4), "# server-Block aus — vor dem Einsatz je Host trennen.");
    EXPECT_EQ(nginx.at(7), "map $request_uri $tessel_redirect {");
    // The warning about several hosts is tied to nginx, where the map is evaluated within one
    // server block; these two formats say nothing about it.
    for (const RedirectFormat format : {RedirectFormat::apache, RedirectFormat::nextJS}) {
        EXPECT_EQ(map.exportAs(format, {}).find("Achtung"), std::string::npos);
    }
    // Without comments the warning goes with them; the server block stays.
    ExportOptions bare;
    bare.includesComments = false;
    const std::string plain = map.exportAs(RedirectFormat::nginx, bare);
    EXPECT_TRUE(plain.starts_with("map_hash_bucket_size 256;\nmap_hash_max_size 2048;\nmap $request_uri")) << plain;
    EXPECT_NE(plain.find("server {"), std::string::npos);
    // One host must not set off the warning.
    EXPECT_EQ(sampleMap().exportAs(RedirectFormat::nginx, {}).find("Achtung"), std::string::npos);
}

// ---- nginx: keys equal but for letter case ----

TEST(RedirectExportTest, NginxWritesCaseVariantsSoThatNoKeyRepeatsIgnoringCase) {
    // nginx compares plain string keys of a map without regard to case, so /foo and /Foo would be
    // the same key twice. Paths that clash in this way are written as regex keys with a tilde,
    // which do respect case, and are anchored at both ends so that they match the whole path.
    const struct {
        const char* name;
        // The order given here does not count: rules are sorted by path, with upper case first, so
        // /Foo comes out before /foo. With one common target the first spelling is enough, because
        // its string key catches the other one too.
        std::vector<RedirectEntry> entries;
        // Where two hosts share a path but not a target, the regex key appears twice. nginx takes
        // the first regex that matches, so the first line decides and the file still loads.
        std::vector<std::string> lines;
    } cases[] = {
        {"two targets: exact regex keys, in rule order",
         {entry("/foo", "/y"), entry("/Foo", "/x")},
         {R"(    "~^/Foo$" "/x";)", R"(    "~^/foo$" "/y";)"}},
        {"one target: a single string key",
         {entry("/foo", "/x"), entry("/Foo", "/x")},
         {R"(    "/Foo" "/x";)"}},
        {"one path on two hosts with one target: written once",
         {entry("/a", "/x", 1.0, "one.test", "one.test"), entry("/a", "/x", 1.0, "two.test", "two.test")},
         {R"(    "/a" "/x";)"}},
        {"one path on two hosts with two targets: repeated regex keys",
         {entry("/a", "/x", 1.0, "one.test", "one.test"), entry("/a", "/y", 1.0, "two.test", "two.test")},
         {R"(    "~^/a$" "/x";)", R"(    "~^/a$" "/y";)"}},
        // A string key would also catch /produkte and send it to itself.
        {"a target that is a spelling of its own key",
         {entry("/Produkte", "/produkte")},
         {R"(    "~^/Produkte$" "/produkte";)"}},
        {"regex keys are escaped and quoted",
         {entry("/A.b", "/x$"), entry("/a.B", "/y")},
         {R"(    "~^/A\\.b$" "/x%24";)", R"(    "~^/a\\.B$" "/y";)"}},
        {"other paths stay string keys",
         {entry("/Foo", "/x"), entry("/foo", "/y"), entry("/bar", "/z")},
         {R"(    "~^/Foo$" "/x";)", R"(    "/bar" "/z";)", R"(    "~^/foo$" "/y";)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ruleLines(mapOf(c.entries), RedirectFormat::nginx), c.lines) << c.name;
}

// ---- addresses redirected to themselves ----

TEST(RedirectExportTest, ServerFormatsLeaveOutRulesThatRedirectToThemselves) {
    Options options;
    // Without this option pairs that do not change would not reach the map; here they must be in
    // the rules so that the writers have something to leave out.
    options.includesUnchanged = true;
    const RedirectMap map = mapOf({entry("/same", "/same"), entry("/a", "/b"),
                                   entry("/moved", "/moved", 1.0, "one.test", "two.test")},
                                  options);
    ASSERT_EQ(map.rules.size(), 3u);
    // Path-only formats cannot send /moved to another host: as a path it would loop.
    EXPECT_EQ(ruleLines(map, RedirectFormat::nginx), std::vector<std::string>{R"(    "/a" "/b";)"});
    EXPECT_EQ(ruleLines(map, RedirectFormat::apache), std::vector<std::string>{R"(RedirectMatch 301 "^/a$" "/b")"});
    EXPECT_EQ(ruleLines(map, RedirectFormat::nextJS),
              std::vector<std::string>{R"(      { source: "/a", destination: "/b", permanent: true },)"});
    // Absolute URLs keep the move to the other host.
    EXPECT_EQ(ruleLines(map, RedirectFormat::cloudflare),
              (std::vector<std::string>{"https://example.test/a,https://example.test/b,301,true,false,false,false",
                                        "https://one.test/moved,https://two.test/moved,301,true,false,false,false"}));
    // The CSV lists every pair, the unchanged one included.
    EXPECT_EQ(ruleLines(map, RedirectFormat::csv).size(), 3u);
    // The header counts what a path-only format really writes, one rule, although the map holds
    // three.
    EXPECT_EQ(map.header("#"), "# Erzeugt von Pelmora: 1 Regel(n) für 1 URL(s).");

    // A case variant of a self-redirect must not be written as a string key that catches it.
    const RedirectMap variant = mapOf({entry("/foo", "/foo"), entry("/Foo", "/foo")}, options);
    EXPECT_EQ(ruleLines(variant, RedirectFormat::nginx), std::vector<std::string>{R"(    "~^/Foo$" "/foo";)"});

    // A pattern of unchanged pairs sends every path below it to itself: left out as well.
    std::vector<RedirectEntry> unchanged;
    for (const char* p : {"/k/1", "/k/2", "/k/3"}) unchanged.push_back(entry(p, p));
    const RedirectMap identity = mapOf(unchanged, options);
    // Makes sure that the three pairs have become one pattern. Otherwise the loop would only
    // repeat the check on exact rules made above.
    ASSERT_EQ(identity.rules.size(), 1u);
    EXPECT_EQ(identity.rules[0].kind, RedirectRule::Kind::prefixPattern);
    // CSV is not in this list because it shows unchanged pairs as well.
    for (const RedirectFormat format : {RedirectFormat::nginx, RedirectFormat::apache, RedirectFormat::nextJS,
                                        RedirectFormat::cloudflare}) {
        EXPECT_TRUE(ruleLines(identity, format).empty()) << rawValue(format);
    }
}

}  // namespace
}  // namespace tessel::diff
