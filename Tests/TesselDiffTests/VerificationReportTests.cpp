// The redirect verifier graded case by case (one table, each probe against a small map), the
// probe index (absolute URL, path, a later probe wins), the report's sort, counts and summary,
// and the sources built from a store.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "DiffTestStores.h"
#include "TesselDiff/VerificationReport.h"

namespace tessel::diff {
namespace {

using Entry = VerificationReport::Entry;
using Light = VerificationReport::Light;
using Source = RedirectVerifier::Source;
using Verdict = VerificationReport::Verdict;
using Hop = RedirectProbe::Hop;

RedirectRule rule(RedirectRule::Kind kind, std::string from, std::string to) {
    RedirectRule made;
    made.kind = kind;
    made.fromHost = "alt.example";
    made.from = std::move(from);
    made.toHost = "neu.example";
    made.to = std::move(to);
    return made;
}

// /alt → /neu literally, everything below /blog/ → /magazin/.
RedirectMap sampleMap() {
    RedirectMap map;
    // The two rules give the sources below three outcomes: "/alt" has the target "/neu",
    // "/blog/eintrag" has "/magazin/eintrag", and paths such as "/bleibt" or "/x" have none. A new
    // rule that caught one of those last paths would change the verdicts expected for them.
    map.rules = {rule(RedirectRule::Kind::literal, "/alt", "/neu"),
                 rule(RedirectRule::Kind::prefixPattern, "/blog", "/magazin")};
    return map;
}

// Trailing slashes stripped, case and query kept: the application's normalisation.
RedirectVerifier verifier() { return RedirectVerifier({301, 308}, PathNormalization{true, false, false}); }

// Both strings must stay above gradeCases: namespace-scope objects with dynamic initialisation are
// constructed in order of definition, so a table placed earlier would read strings that do not
// exist yet.
const std::string oldURL = "https://alt.example/alt";
const std::string target = "https://neu.example/neu";

// One row of the table: a source path, what was recorded for it, and the verdict due. The probe's
// own URL has to lead back to the source, by exact URL or by path, or the row would come out as
// notProbed whatever its hops say.
struct GradeCase {
    const char* name;
    std::string path;  // the source's path; its url is https://alt.example + path
    RedirectProbe probe;
    Verdict expected;
};

class Grading : public ::testing::TestWithParam<GradeCase> {};

TEST_P(Grading, GivesTheVerdict) {
    const GradeCase& c = GetParam();
    const Source source{"https://alt.example" + c.path, c.path, 1};
    const VerificationReport report = verifier().verify(std::vector<Source>{source}, sampleMap(), {c.probe});
    ASSERT_EQ(report.entries().size(), 1u);
    EXPECT_EQ(report.entries()[0].verdict, c.expected);
    EXPECT_EQ(report.entries()[0].url, source.url);
}

// Several rows fit more than one verdict and so fix the order of decision: a loop beats a 503, a
// 500 beats a wrong target, a wrong target beats a chain. TwoPermanentHops reaches chain(2)
// because it ends with 200 on "/neu" after two 301 hops. A 200 hop ahead of a 301 is not counted,
// which leaves one redirect and the verdict correct. A 302 is temporary when the map has a target
// and correct when it has none.
const std::vector<GradeCase> gradeCases{
    {"PermanentToTheTarget", "/alt", RedirectProbe::single(oldURL, 301, target, 200), Verdict::correct()},
    {"OtherPermanentStatus", "/alt", RedirectProbe::single(oldURL, 308, target, 200), Verdict::correct()},
    {"TemporaryToTheTarget", "/alt", RedirectProbe::single(oldURL, 302, target, 200), Verdict::temporary(302)},
    {"TwoPermanentHops", "/alt",
     RedirectProbe{oldURL, {Hop{301, "https://alt.example/zwischen"}, Hop{301, target}}, 200, target},
     Verdict::chain(2)},
    {"LocationRepeatsTheProbedURL", "/alt", RedirectProbe{oldURL, {Hop{301, oldURL}}, 200, target}, Verdict::loop()},
    {"LoopWinsOverAServerError", "/alt", RedirectProbe{oldURL, {Hop{302, oldURL}}, 503, oldURL}, Verdict::loop()},
    {"LocationRepeatsAnEarlierLocation", "/alt",
     RedirectProbe{oldURL,
                   {Hop{301, "https://a.example/x"}, Hop{301, "https://a.example/y"}, Hop{301, "https://a.example/x"}},
                   200,
                   target},
     Verdict::loop()},
    // Exact strings: a trailing slash more is another Location.
    {"LoopComparesExactStrings", "/alt", RedirectProbe{oldURL, {Hop{301, oldURL + "/"}}, 200, oldURL + "/"},
     Verdict::wrongTarget("/neu", oldURL + "/")},
    {"EndsGone", "/alt", RedirectProbe::single(oldURL, 301, target, 410), Verdict::notFound(410)},
    {"EndsInAServerError", "/alt", RedirectProbe::single(oldURL, 301, target, 503), Verdict::serverError(503)},
    {"ServerErrorBeforeWrongTarget", "/alt", RedirectProbe::single(oldURL, 301, "https://neu.example/x", 500),
     Verdict::serverError(500)},
    {"ClientErrorWithoutRedirect", "/alt", RedirectProbe{oldURL, {Hop{404, std::nullopt}}, 404, oldURL},
     Verdict::notFound(404)},
    {"EndsElsewhere", "/alt", RedirectProbe::single(oldURL, 301, "https://neu.example/start", 200),
     Verdict::wrongTarget("/neu", "https://neu.example/start")},
    {"WrongTargetBeforeChain", "/alt",
     RedirectProbe{
         oldURL, {Hop{301, "https://neu.example/a"}, Hop{301, "https://neu.example/b"}}, 200, "https://neu.example/b"},
     Verdict::wrongTarget("/neu", "https://neu.example/b")},
    {"TargetButNoRedirect", "/alt", RedirectProbe{oldURL, {Hop{200, std::nullopt}}, 200, oldURL},
     Verdict::notRedirected()},
    {"NoTargetNoRedirect", "/bleibt",
     RedirectProbe{"https://alt.example/bleibt", {Hop{200, std::nullopt}}, 200, "https://alt.example/bleibt"},
     Verdict::retained()},
    {"NoTargetRedirectedAnywhere", "/bleibt",
     RedirectProbe::single("https://alt.example/bleibt", 302, "https://neu.example/irgendwo", 200), Verdict::correct()},
    {"NoTargetEndsGone", "/bleibt",
     RedirectProbe{"https://alt.example/bleibt", {Hop{404, std::nullopt}}, 404, "https://alt.example/bleibt"},
     Verdict::notFound(404)},
    {"TrailingSlashIsStripped", "/alt", RedirectProbe::single(oldURL, 301, target + "/", 200), Verdict::correct()},
    {"OtherHostAndSchemeSamePath", "/alt", RedirectProbe::single(oldURL, 301, "http://anders.example/neu", 200),
     Verdict::correct()},
    {"QueryCountsInThePath", "/alt", RedirectProbe::single(oldURL, 301, target + "?x=1", 200),
     Verdict::wrongTarget("/neu", target + "?x=1")},
    {"HostWithoutPathIsTheRoot", "/alt", RedirectProbe::single(oldURL, 301, "https://neu.example", 200),
     Verdict::wrongTarget("/neu", "https://neu.example")},
    {"PatternGivesTheTargetBelowItsPrefix", "/blog/eintrag",
     RedirectProbe::single("https://alt.example/blog/eintrag", 301, "https://neu.example/magazin/eintrag", 200),
     Verdict::correct()},
    // The prefix itself is not below it: no target, so any good redirect is right.
    {"PatternLeavesThePrefixItself", "/blog",
     RedirectProbe::single("https://alt.example/blog", 301, "https://neu.example/", 200), Verdict::correct()},
    {"NonRedirectHopsDoNotCount", "/alt",
     RedirectProbe{oldURL, {Hop{200, std::nullopt}, Hop{301, target}}, 200, target}, Verdict::correct()},
};

// Names each test after its row, for example GivesTheVerdict/EndsGone. GoogleTest therefore needs
// the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(RedirectVerifier, Grading, ::testing::ValuesIn(gradeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lights drive the sorting, the counts and isClean. Two are easy to misjudge: retained is
// green, since an old URL without a target may go on answering itself, and notProbed is yellow,
// not red, since no failure was seen.
TEST(RedirectVerifier, LightsOfTheVerdicts) {
    EXPECT_EQ(Verdict::correct().light(), Light::green);
    EXPECT_EQ(Verdict::retained().light(), Light::green);
    EXPECT_EQ(Verdict::chain(2).light(), Light::yellow);
    EXPECT_EQ(Verdict::temporary(302).light(), Light::yellow);
    EXPECT_EQ(Verdict::notProbed().light(), Light::yellow);
    for (const Verdict& red : {Verdict::wrongTarget("/a", "/b"), Verdict::notRedirected(), Verdict::loop(),
                               Verdict::notFound(404), Verdict::serverError(500)}) {
        EXPECT_EQ(red.light(), Light::red);
    }
}

// The lookup by URL misses because of the slash, so the path decides: the probe is also filed
// under "/alt", taken from its URL, and the source names "/alt" as its path. The entry keeps the
// source's spelling of the URL.
TEST(RedirectVerifier, ProbeFoundByTheNormalisedPathWhenTheURLWasNotProbed) {
    // The source's url has a trailing slash; the probe was recorded without it.
    const Source source{"https://alt.example/alt/", "/alt", 3};
    const auto report =
        verifier().verify(std::vector<Source>{source}, sampleMap(), {RedirectProbe::single(oldURL, 302, target, 200)});
    ASSERT_EQ(report.entries().size(), 1u);
    EXPECT_EQ(report.entries()[0], (Entry{"https://alt.example/alt/", "/neu", Verdict::temporary(302), 3}));
}

// An absolute probe is filed twice, under its exact URL and under its normalised path. The two
// "/alt" probes differ in scheme, so their URL keys coexist, while under the path the later one
// replaces the earlier.
TEST(RedirectVerifier, LaterProbeWinsAndAnExactURLComesFirst) {
    // The order matters: with the first two probes swapped, the path "/alt" would lead to the 302,
    // and the second source would be temporary instead of correct.
    const std::vector<RedirectProbe> probes{
        RedirectProbe::single(oldURL, 302, target, 200),
        RedirectProbe::single("http://alt.example/alt", 301, target, 200),  // replaces the first under "/alt"
        RedirectProbe::single("/relativ/", 301, target, 410),               // no "://": only under its own text
    };
    const std::vector<Source> sources{
        {oldURL, "/alt", 3},                             // its own probe, not the later one under "/alt"
        {"https://alt.example/alt?", "/alt", 2},         // by path: the later probe
        {"https://alt.example/relativ", "/relativ", 1},  // "/relativ/" was not normalised: no probe
    };
    const auto report = verifier().verify(sources, sampleMap(), probes);
    ASSERT_EQ(report.entries().size(), 3u);
    // The entries are sorted, not in source order: first the two yellows by falling relevance, 3
    // then 1, then the green one with 2. The second source is therefore at index 2.
    EXPECT_EQ(report.entries()[0], (Entry{oldURL, "/neu", Verdict::temporary(302), 3}));
    // Had the relative probe been found, its final 410 would have given notFound(410).
    EXPECT_EQ(report.entries()[1], (Entry{"https://alt.example/relativ", std::nullopt, Verdict::notProbed(), 1}));
    EXPECT_EQ(report.entries()[2], (Entry{"https://alt.example/alt?", "/neu", Verdict::correct(), 2}));
}

// The map is asked even without a probe, so "/alt" still shows its target. Light and relevance are
// equal for both entries, which leaves the URL to decide their order.
TEST(RedirectVerifier, MissingProbeIsNotProbedWithItsTarget) {
    const auto report = verifier().verify(std::vector<Source>{{oldURL, "/alt", 0}, {"https://alt.example/x", "/x", 0}},
                                          sampleMap(), {});
    ASSERT_EQ(report.entries().size(), 2u);
    EXPECT_EQ(report.entries()[0], (Entry{oldURL, "/neu", Verdict::notProbed(), 0}));
    EXPECT_EQ(report.entries()[1], (Entry{"https://alt.example/x", std::nullopt, Verdict::notProbed(), 0}));
}

TEST(VerificationReport, EmptyReportIsCleanAndCountsZero) {
    const auto report = verifier().verify(std::vector<Source>{}, sampleMap(), {});
    EXPECT_TRUE(report.entries().empty());
    EXPECT_TRUE(report.isClean());
    EXPECT_EQ(report.summary(), "0 von 0 alten URLs korrekt weitergeleitet, 0 liefern 404, 0 laufen in Ketten.");
}

// The relevances are set against the lights: "/alt" has 100 but is yellow, while "/kaputt" has
// only 1 but is red and must lead.
TEST(VerificationReport, SortedByLightThenRelevanceThenURL) {
    const std::vector<Source> sources{
        {"https://alt.example/b", "/b", 5},            // green
        {"https://alt.example/alt", "/alt", 100},      // yellow: temporary
        {"https://alt.example/a", "/a", 5},            // green, same relevance: before /b
        {"https://alt.example/kaputt", "/kaputt", 1},  // red
        {"https://alt.example/viel", "/viel", 50},     // green, more relevant
    };
    // No rule covers "/kaputt", so where its 301 leads is not compared; the final 404 alone makes
    // it red.
    std::vector<RedirectProbe> probes{RedirectProbe::single(oldURL, 302, target, 200),
                                      RedirectProbe::single("https://alt.example/kaputt", 301, "/weg", 404)};
    // These paths have no rule and their probes no hops, and they end with 200 at their own URL:
    // retained, hence green.
    for (const char* path : {"/a", "/b", "/viel"}) {
        probes.push_back(
            {std::string("https://alt.example") + path, {}, 200, std::string("https://alt.example") + path});
    }
    const auto report = verifier().verify(sources, sampleMap(), probes);
    std::vector<std::string> order;
    for (const Entry& entry : report.entries()) order.push_back(entry.url);
    EXPECT_EQ(order,
              (std::vector<std::string>{"https://alt.example/kaputt", "https://alt.example/alt",
                                        "https://alt.example/viel", "https://alt.example/a", "https://alt.example/b"}));
    EXPECT_EQ(report.red(), 1);
    EXPECT_EQ(report.yellow(), 1);
    EXPECT_EQ(report.green(), 3);
    EXPECT_FALSE(report.isClean());
    ASSERT_EQ(report.entries(Light::green).size(), 3u);
    EXPECT_EQ(report.entries(Light::green)[0].url, "https://alt.example/viel");
    EXPECT_EQ(report.entries(Light::red), std::vector<Entry>{report.entries()[0]});
}

// A single yellow entry is enough to make isClean false. The reports are built straight from
// entries, without a verifier.
TEST(VerificationReport, OnlyYellowIsNotClean) {
    EXPECT_FALSE(VerificationReport({Entry{"u", std::nullopt, Verdict::notProbed(), 0}}).isClean());
    EXPECT_TRUE(VerificationReport({Entry{"u", std::nullopt, Verdict::retained(), 0}}).isClean());
}

TEST(VerificationReport, SummaryCountsGoodEntriesEveryClientErrorAndChains) {
    // Four correct entries (a, i, k, l) and one retained give 5. The 404 and the 410 give 2,
    // although the text says 404. The chain(3) counts as one entry, not as three hops. The server
    // error, the temporary, the unprobed and the loop show up only in the total: 5 + 2 + 1 + 4 =
    // 12.
    const VerificationReport report(
        {Entry{"a", "/x", Verdict::correct(), 0}, Entry{"b", std::nullopt, Verdict::retained(), 0},
         Entry{"c", "/x", Verdict::notFound(404), 0}, Entry{"d", "/x", Verdict::notFound(410), 0},
         Entry{"e", "/x", Verdict::serverError(500), 0}, Entry{"f", "/x", Verdict::chain(3), 0},
         Entry{"g", "/x", Verdict::temporary(302), 0}, Entry{"h", "/x", Verdict::notProbed(), 0},
         Entry{"i", "/x", Verdict::correct(), 0}, Entry{"j", "/x", Verdict::loop(), 0},
         Entry{"k", "/x", Verdict::correct(), 0}, Entry{"l", "/x", Verdict::correct(), 0}});
    EXPECT_EQ(report.summary(), "5 von 12 alten URLs korrekt weitergeleitet, 2 liefern 404, 1 laufen in Ketten.");
}

// Given a store, verify makes the source's URL from the row's host and path, here with https, and
// takes the inlinks as relevance.
TEST(RedirectVerifier, StoreRowsAreSourcesInRowOrderWithTheirInlinks) {
    store::URLStore live;
    testing::add(live, {.path = "/alt/", .status = 301, .host = "alt.example", .inlinks = 7});
    testing::add(live, {.path = "/blog/a", .status = 404, .host = "alt.example", .inlinks = 7});
    // No probe matches this row, so it is notProbed; the stored 500 plays no part in the verdict.
    testing::add(live, {.path = "/fehlt", .status = 500, .host = "alt.example", .inlinks = 2});
    const std::vector<RedirectProbe> probes{
        RedirectProbe::single("https://alt.example/alt/", 301, target, 200),
        RedirectProbe::single("https://alt.example/blog/a", 302, "https://neu.example/magazin/a", 200),
    };
    const auto report = verifier().verify(live, sampleMap(), probes);
    ASSERT_EQ(report.entries().size(), 3u);
    // The two yellows first, the more relevant ahead; the status of a row does not exclude it.
    EXPECT_EQ(report.entries()[0], (Entry{"https://alt.example/blog/a", "/magazin/a", Verdict::temporary(302), 7}));
    EXPECT_EQ(report.entries()[1], (Entry{"https://alt.example/fehlt", std::nullopt, Verdict::notProbed(), 2}));
    EXPECT_EQ(report.entries()[2], (Entry{"https://alt.example/alt/", "/neu", Verdict::correct(), 7}));
}

// Unordered containers rely on equal values having equal hashes. Probes are checked directly,
// verdicts and entries through sets that must drop duplicates.
TEST(RedirectVerifier, RecordsHashAlikeWhenEqual) {
    const RedirectProbe a = RedirectProbe::single(oldURL, 301, target, 200);
    // Spells out what single builds: one hop with status and location, the final status, and the
    // location again as final URL.
    const RedirectProbe b{oldURL, {Hop{301, target}}, 200, target};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RedirectProbe>{}(a), std::hash<RedirectProbe>{}(b));
    // Four values, three of them distinct: the repeated 404 is dropped, 410 differs in its status,
    // and serverError(404) differs in kind despite the same number.
    const std::unordered_set<Verdict> verdicts{Verdict::notFound(404), Verdict::notFound(404), Verdict::notFound(410),
                                               Verdict::serverError(404)};
    EXPECT_EQ(verdicts.size(), 3u);
    const std::unordered_set<Entry> entries{Entry{"a", "/x", Verdict::chain(2), 1},
                                            Entry{"a", "/x", Verdict::chain(2), 1}};
    EXPECT_EQ(entries.size(), 1u);
}

}  // namespace
}  // namespace tessel::diff
