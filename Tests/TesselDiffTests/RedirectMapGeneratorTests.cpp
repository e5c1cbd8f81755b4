/*
 * Exercises the step that turns matched page pairs of an old and a new site into redirect rules,
 * and the lookup that applies those rules. Input comes either from rows added to two stores plus a
 * hand-filled or cascade-made matching result, or directly from ready-made entries. From there the
 * tests follow the data: the confidence and unchanged-pair filters, removal of duplicate sources,
 * folding of groups into prefix patterns, rule ordering and finally `targetFor`. Many expectations
 * compare whole lists, so the order of entries, rules and collisions is part of what is fixed, as
 * is the German wording of the collision messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "DiffTestStores.h"
#include "RedirectTestSupport.h"
#include "TesselDiff/MatchingCascade.h"
#include "TesselDiff/RedirectMapGenerator.h"

namespace tessel::diff {
namespace {

using Kind = RuleCollision::Kind;
using Options = RedirectMapGenerator::Options;
using testing::add;
using testing::entry;
using testing::generator;
using testing::id;
using testing::mapOf;

// Keeps the rules' own order, so a comparison with the result checks the sorting as well as the
// set of sources.
std::vector<std::string> froms(const std::vector<RedirectRule>& rules) {
    std::vector<std::string> out;
    for (const RedirectRule& r : rules) out.push_back(r.from);
    return out;
}

// Message texts in the order the collisions were reported.
std::vector<std::string> messages(const RedirectMap& map) {
    std::vector<std::string> out;
    for (const RuleCollision& c : map.collisions) out.push_back(c.message);
    return out;
}

// With folding off each kept entry becomes a literal rule of its own, which leaves the
// de-duplication results visible without any pattern findings mixed in.
Options withoutFolding() {
    Options options;
    options.foldsPatterns = false;
    return options;
}

// ---- splitting a pair ----

TEST(RedirectMapGeneratorTest, SplitAtCommonTailKeepsTheLongestSlashStartedTailWithBothHeadsNonEmpty) {
    using Heads = RedirectMapGenerator::Heads;
    // The whole common tail is not always usable. /blog/a and /magazin/blog/a share all of
    // /blog/a, but that would leave the source head empty, so the split falls back to the next
    // shorter tail /a and gives /blog and /magazin/blog. A query gets no special treatment: in
    // /x?q=/a the slash inside it is a valid cut.
    const struct {
        const char* source;
        const char* target;
        std::optional<Heads> heads;
    } cases[] = {
        {"/alt/produkte/schuhe", "/neu/shop/schuhe", Heads{"/alt/produkte", "/neu/shop"}},
        {"/blog/a", "/magazin/blog/a", Heads{"/blog", "/magazin/blog"}},
        {"/produkte/rote-schuhe", "/shop/blaue-schuhe", std::nullopt},  // tail e-schuhe has no slash
        {"/alt", "/neu", std::nullopt},
        {"", "/a", std::nullopt},
        {"/a", "", std::nullopt},
        {"/x/a", "/y/b", std::nullopt},           // no common tail at all
        {"/a/b", "/b", std::nullopt},             // the tail /b would leave the target head empty
        {"/a/b/c", "/x/b/c", Heads{"/a", "/x"}},  // the longest tail, not the shortest
        {"/a/b", "/a/b", Heads{"/a", "/a"}},
        // Bytes, not characters: the multi-byte heads are cut at the slash byte.
        {"/straße/ä", "/strasse/ä", Heads{"/straße", "/strasse"}},
        {"/x?q=/a", "/y?q=/a", Heads{"/x?q=", "/y?q="}},
    };
    // Both paths are printed on failure because the rows have no name to tell them apart.
    for (const auto& c : cases) {
        EXPECT_EQ(RedirectMapGenerator::splitAtCommonTail(c.source, c.target), c.heads) << c.source << " " << c.target;
    }
}

// ---- entries from a matching result ----

struct MatchFixture {
    // The ids in `result` refer to rows of these two stores, so a result must be passed to
    // `generate` together with the stores of the same fixture, old side first.
    store::URLStore live;
    store::URLStore staging;
    MatchingResult result;
    // Adds one row to each store and records the pair, so the order of calls becomes the order of
    // the matches.
    void match(const testing::Row& a, const testing::Row& b, double confidence,
               MatchStage stage = MatchStage::exactPath) {
        result.matches.push_back({add(live, a), add(staging, b), confidence, stage});
    }
    // Adds a row on the old side alone; `unmatchedA` is what later supplies the unmapped sources.
    void unmatched(const testing::Row& a) { result.unmatchedA.push_back(add(live, a)); }
};

// Pins the default minimum at 0.9 inclusive: 0.9 stays and 0.8999 goes. NaN makes every ordered
// comparison false, so a filter phrased as "drop if below the minimum" would let it through; the
// pair has to be kept out as well.
TEST(RedirectMapGeneratorTest, MatchesBelowTheMinimumOrWithoutConfidenceAreNeitherEntriesNorUnmapped) {
    MatchFixture f;
    f.match({.path = "/exact"}, {.path = "/neu/exact"}, 0.9, MatchStage::contentFingerprint);
    f.match({.path = "/below"}, {.path = "/neu/below"}, 0.8999);
    f.match({.path = "/nan"}, {.path = "/neu/nan"}, std::numeric_limits<double>::quiet_NaN());
    f.unmatched({.path = "/gone/"});
    const RedirectMap map = generator().generate(f.result, f.live, f.staging);
    ASSERT_EQ(map.entries.size(), 1u);
    RedirectEntry expected = entry("/exact", "/neu/exact", 0.9, "example.test", "example.test",
                                   MatchStage::contentFingerprint);
    // Entries generated from stores carry the scheme of their rows, and both rows here are crawled
    // without `plainHTTP`, so the expected entry needs https on both sides to compare equal.
    expected.fromScheme = expected.toScheme = "https";
    EXPECT_EQ(map.entries[0], expected);
    EXPECT_EQ(froms(map.rules), std::vector<std::string>{"/exact"});
    // Only the unmatched row is an unmapped source (as crawled): a pattern over /gone
    // would report it, a pattern over /below would not.
    MatchFixture g;
    // `p + 2` skips the two characters of /x, so /x/a is paired with /y/a. Three such pairs are
    // enough support for the pattern /x to /y.
    for (const char* p : {"/x/a", "/x/b", "/x/c"}) g.match({.path = p}, {.path = std::string("/y") + (p + 2)}, 1.0);
    g.match({.path = "/x/dropped"}, {.path = "/elsewhere"}, 0.5);
    // The trailing slash is deliberate: the finding below has to list /x/gone/ unchanged.
    g.unmatched({.path = "/x/gone/"});
    const RedirectMap folded = generator().generate(g.result, g.live, g.staging);
    ASSERT_EQ(folded.rules.size(), 1u);
    EXPECT_EQ(folded.rules[0].kind, RedirectRule::Kind::prefixPattern);
    ASSERT_EQ(folded.collisions.size(), 1u);
    // The count is 1, not 2: /x/dropped also lies below /x, but its match at 0.5 is neither turned
    // into an entry nor reported as a page without a match.
    EXPECT_EQ(folded.collisions[0].kind, Kind::capturesUnmapped("/x", 1, {"/x/gone/"}));
}

TEST(RedirectMapGeneratorTest, HostsAreTheCrawledOnesAndOnlyTheNewSideIsMapped) {
    const struct {
        const char* name;
        HostMapping mapping;
        testing::Row live;
        testing::Row staging;
        std::string fromHost;
        std::string toHost;
        std::string fromScheme;
        std::string toScheme;
    } cases[] = {
        // A visitor asks for the "www." host: the map must name it, whatever matching ignored.
        {"www stays, case goes", HostMapping::identity(), {.host = "WWW.Example.TEST"}, {.host = "Www.Neu.TEST"},
         "www.example.test", "www.neu.test", "https", "https"},
        {"the crawled port and scheme stay", HostMapping::identity(),
         {.host = "127.0.0.1", .port = 18450, .plainHTTP = true}, {.host = "neu.test", .port = 8443},
         "127.0.0.1:18450", "neu.test:8443", "http", "https"},
        {"a rule gives its live host and the old side's scheme",
         HostMapping::single("staging.test", "WWW.Live.TEST"), {.host = "live.test", .plainHTTP = true},
         {.host = "STAGING.test", .port = 8080}, "live.test", "www.live.test", "http", "http"},
        // The rule names the old host as a staging host: the old side is still not mapped.
        {"rules never touch the old side", HostMapping::single("old.test", "other.test"), {.host = "OLD.test"},
         {.host = "new.test"}, "old.test", "new.test", "https", "https"},
        {"an unmapped host keeps its stored case when unmapped hosts are dropped",
         {{HostMapping::Rule("x.test", "y.test")}, true, true}, {.host = "a.test"}, {.host = "WWW.Neu.TEST"},
         "a.test", "WWW.Neu.TEST", "https", "https"},
        {"a rule still applies when unmapped hosts are dropped",
         {{HostMapping::Rule("neu.test", "Live.TEST")}, true, true}, {.host = "a.test"}, {.host = "NEU.test"},
         "a.test", "live.test", "https", "https"},
    };
    for (const auto& c : cases) {
        MatchFixture f;
        // The table rows are const and describe hosts alone, so copies receive the paths. /a and
        // /b differ on purpose: with equal paths, a case whose hosts also came out equal would be
        // skipped as unchanged and leave no entry to inspect.
        testing::Row a = c.live;
        a.path = "/a";
        testing::Row b = c.staging;
        b.path = "/b";
        f.match(a, b, 1.0);
        const RedirectMap map =
            RedirectMapGenerator(c.mapping, PathNormalization{true, false, false}, {}).generate(f.result, f.live,
                                                                                                f.staging);
        ASSERT_EQ(map.entries.size(), 1u) << c.name;
        EXPECT_EQ(map.entries[0].fromHost, c.fromHost) << c.name;
        EXPECT_EQ(map.entries[0].toHost, c.toHost) << c.name;
        EXPECT_EQ(map.entries[0].fromScheme, c.fromScheme) << c.name;
        EXPECT_EQ(map.entries[0].toScheme, c.toScheme) << c.name;
    }
}

TEST(RedirectMapGeneratorTest, SourcesAndTargetsAreTheAddressesAsCrawled) {
    MatchFixture f;
    // The query belongs to the address on both sides. The target keeps its own ?b=2 and does not
    // inherit ?a=1 from the source, and the capitals in Alt, Seite and Neu survive.
    f.match({.path = "/Alt/Seite/?a=1"}, {.path = "/shop/Neu/?b=2", .host = "staging.test"}, 1.0);
    // The new path is exactly the mapped prefix, with nothing after it: /shop must become /laden,
    // without an added slash.
    f.match({.path = "/other/"}, {.path = "/shop", .host = "staging.test"}, 1.0);
    // Two pages of the old site that matching reads as one address: each keeps its entry.
    f.match({.path = "/kontakt"}, {.path = "/shop/kontakt/", .host = "staging.test"}, 1.0);
    f.match({.path = "/kontakt/"}, {.path = "/shop/kontakt/", .host = "staging.test"}, 1.0);
    // The mapping carries a path prefix besides the host, so /shop/Neu/ on staging.test is written
    // as /laden/Neu/ on example.test.
    const HostMapping mapping = HostMapping::single("staging.test", "example.test", "/shop", "/laden");
    const RedirectMap map =
        RedirectMapGenerator(mapping, PathNormalization{true, false, false}, {}).generate(f.result, f.live, f.staging);
    ASSERT_EQ(map.entries.size(), 4u);
    EXPECT_EQ(map.entries[0].from, "/Alt/Seite/?a=1");
    EXPECT_EQ(map.entries[0].to, "/laden/Neu/?b=2");
    EXPECT_EQ(map.entries[1].from, "/other/");
    EXPECT_EQ(map.entries[1].to, "/laden");
    EXPECT_EQ(map.entries[2].from, "/kontakt");
    EXPECT_EQ(map.entries[3].from, "/kontakt/");
    // Looks up the second of the two near-equal sources. Had they been merged into one, the empty
    // collision list or the entry count would give it away.
    EXPECT_EQ(map.targetFor("/kontakt/", "example.test"), "/laden/kontakt/");
    EXPECT_TRUE(map.collisions.empty());
}

TEST(RedirectMapGeneratorTest, UnchangedPairsAreSkippedUnlessIncluded) {
    MatchFixture f;
    // The hosts differ in letter case alone, which does not count as a move, so the pair is
    // unchanged and yields no entry under the default options.
    f.match({.path = "/same/", .host = "www.example.test"}, {.path = "/same/", .host = "WWW.EXAMPLE.test"}, 1.0);
    EXPECT_TRUE(generator().generate(f.result, f.live, f.staging).entries.empty());
    Options options;
    options.includesUnchanged = true;
    const RedirectMap map = generator(options).generate(f.result, f.live, f.staging);
    // When unchanged pairs are included, the rule points to its own source; the option asks for a
    // complete list, not just for the addresses that moved.
    ASSERT_EQ(map.rules.size(), 1u);
    EXPECT_EQ(map.rules[0].from, "/same/");
    EXPECT_EQ(map.rules[0].to, "/same/");
    // The slash changed: a visitor of the old address needs the redirect.
    MatchFixture g;
    g.match({.path = "/same"}, {.path = "/same/"}, 1.0);
    EXPECT_EQ(generator().generate(g.result, g.live, g.staging).entries.size(), 1u);
    // Same path on another host is a move, not an unchanged pair.
    EXPECT_EQ(mapOf({entry("/same", "/same", 1.0, "a.test", "b.test")}).rules.size(), 1u);
}

TEST(RedirectMapGeneratorTest, TwoCrawlsThroughTheCascadeBecomeAFoldedMap) {
    // The old site's /produkte/* now redirect to /shop/*; /kontakt stayed; /alt is gone.
    store::URLStore live, staging;
    for (const char* p : {"/produkte/a", "/produkte/b", "/produkte/c/d", "/kontakt", "/alt", "/produkte/weg"}) {
        add(live, {.path = p});
    }
    for (const char* p : {"/shop/a", "/shop/b", "/shop/c/d", "/kontakt/"}) add(staging, {.path = p});
    // Relies on ids following insertion order: ids 0 to 2 are the first three rows of both stores.
    // Each old /produkte path is added to the new crawl as a 301 whose `redirectsTo` names the
    // matching /shop row, for example /produkte/a to id 0, which is /shop/a. The /shop rows must
    // therefore be added before this loop.
    for (std::uint32_t i = 0; i < 3; ++i) {
        add(staging, {.path = live.path(id(i)), .status = 301, .redirectsTo = id(i)});
    }
    const MatchingResult result = MatchingCascade{HostMapping::identity(), MatchingConfig::structuralOnly()}.run(live, staging);
    const RedirectMap map = generator().generate(result, live, staging);
    // /kontakt gained its slash, /alt and /produkte/weg are unmatched.
    EXPECT_EQ(map.entries.size(), 4u);
    // Four entries shrink to two rules: the three /produkte entries fold, and /kontakt stays a
    // literal, which sorts ahead of patterns.
    ASSERT_EQ(map.rules.size(), 2u);
    EXPECT_EQ(map.rules[0].from, "/kontakt");
    EXPECT_EQ(map.rules[0].to, "/kontakt/");
    EXPECT_EQ(map.rules[1].from, "/produkte");
    EXPECT_EQ(map.rules[1].to, "/shop");
    // Three entries found by the same stage give that stage once, not three times.
    EXPECT_EQ(map.rules[1].stages, std::vector<MatchStage>{MatchStage::redirectResolution});
    ASSERT_EQ(map.collisions.size(), 1u);
    // /alt is unmatched too but lies outside /produkte, so the pattern's finding counts one page.
    EXPECT_EQ(map.collisions[0].kind, Kind::capturesUnmapped("/produkte", 1, {"/produkte/weg"}));
    EXPECT_EQ(map.targetFor("/produkte/c/d", "example.test"), "/shop/c/d");
}

TEST(RedirectMapGeneratorTest, MatchesInDoubtBecomeNoRedirectButUnmappedSources) {
    // Template pages tie in their fingerprint with the start page and a category; two old pages
    // resemble one new page; three pages of a moved folder and one more page are unique.
    store::URLStore live, staging;
    add(live, {.path = "/kategorie-1/", .simhash = 0xAAAA});
    add(live, {.path = "/alt-a", .simhash = 0xBBBB});
    // Flipping the lowest bit leaves a fingerprint one bit away from that of /alt-a, so both old
    // pages resemble /neu-ab, one exactly and one nearly.
    add(live, {.path = "/alt-b", .simhash = 0xBBBB ^ 0x1});
    add(staging, {.path = "/", .simhash = 0xAAAA});
    add(staging, {.path = "/kat-x/", .simhash = 0xAAAA});
    add(staging, {.path = "/neu-ab", .simhash = 0xBBBB});
    std::uint64_t fingerprint = 0x1234;
    for (const char* page : {"/kategorie-3/a/", "/kategorie-3/b/", "/kategorie-3/c/"}) {
        // Unsigned multiplication wraps modulo 2^64 without undefined behaviour. It yields a
        // different fingerprint for each page, and since the same value goes to the old and the
        // new row, each pair has one clear partner.
        fingerprint *= 0x9E3779B97F4A7C15ULL;
        add(live, {.path = page, .simhash = fingerprint});
        // /kategorie-3 is 12 characters long, so `page + 12` leaves /a/ and the new path becomes
        // /kat-3/a/. A renamed folder of another length needs another offset here.
        add(staging, {.path = "/kat-3" + std::string(page + 12), .simhash = fingerprint});
    }
    MatchingConfig config = MatchingConfig::structuralOnly();
    // Replaces the reduced stage set of `structuralOnly` with all stages, since these pages can be
    // paired by fingerprint but not by path.
    config.enabledStages = {allMatchStages.begin(), allMatchStages.end()};
    const MatchingResult result = MatchingCascade{HostMapping::identity(), config}.run(live, staging);
    // All six old pages appear in the matches, including the doubtful ones. That makes the next
    // checks meaningful: the three missing redirects are left out by the generator, not overlooked
    // by the cascade.
    ASSERT_EQ(result.matches.size(), 6u);
    const RedirectMap map = generator().generate(result, live, staging);
    ASSERT_EQ(map.rules.size(), 1u);
    EXPECT_EQ(map.rules[0].kind, RedirectRule::Kind::prefixPattern);
    EXPECT_EQ(map.rules[0].from, "/kategorie-3");
    EXPECT_EQ(map.rules[0].to, "/kat-3");
    EXPECT_EQ(map.targetFor("/kategorie-1/"), std::nullopt);
    EXPECT_EQ(map.targetFor("/alt-b"), std::nullopt);
    // The three doubtful sources lie outside /kategorie-3, so the pattern has no unmapped page to
    // report.
    EXPECT_TRUE(map.collisions.empty());
}

// ---- de-duplication ----

TEST(RedirectMapGeneratorTest, DuplicateSources) {
    // Tracing the three-target case: /x is taken at 0.91, /y at 0.97 replaces it and reports /x
    // with /y, then /z at 0.93 loses and reports /y with /z. /x and /z are never compared. In the
    // first case the entry stays at 0.92 although the repeat has 0.99: an equal target changes
    // nothing, not even the confidence.
    const struct {
        const char* name;
        std::vector<RedirectEntry> input;
        std::vector<RedirectEntry> kept;
        std::vector<Kind> collisions;
    } cases[] = {
        {"same target twice: one entry, no finding",
         {entry("/a", "/x", 0.92), entry("/a", "/x", 0.99)},
         {entry("/a", "/x", 0.92)},
         {}},
        {"a strictly more confident target replaces the kept entry in place",
         {entry("/a", "/x", 0.92), entry("/b", "/z"), entry("/a", "/y", 0.97)},
         {entry("/a", "/y", 0.97), entry("/b", "/z")},
         {Kind::duplicateSource("/a", {"/x", "/y"})}},
        {"an equally confident one does not",
         {entry("/a", "/x", 0.95), entry("/a", "/y", 0.95)},
         {entry("/a", "/x", 0.95)},
         {Kind::duplicateSource("/a", {"/x", "/y"})}},
        {"three targets: one finding per later entry, against the entry taken then",
         {entry("/a", "/x", 0.91), entry("/a", "/y", 0.97), entry("/a", "/z", 0.93)},
         {entry("/a", "/y", 0.97)},
         {Kind::duplicateSource("/a", {"/x", "/y"}), Kind::duplicateSource("/a", {"/y", "/z"})}},
        {"only the target host differs: both listed targets are the same path",
         {entry("/a", "/x", 0.9, "h.test", "one.test"), entry("/a", "/x", 0.9, "h.test", "two.test")},
         {entry("/a", "/x", 0.9, "h.test", "one.test")},
         {Kind::duplicateSource("/a", {"/x", "/x"})}},
        {"the same path on two source hosts is two sources",
         {entry("/a", "/x", 0.9, "one.test"), entry("/a", "/y", 0.9, "two.test")},
         {entry("/a", "/x", 0.9, "one.test"), entry("/a", "/y", 0.9, "two.test")},
         {}},
    };
    for (const auto& c : cases) {
        const RedirectMap map = mapOf(c.input, withoutFolding());
        EXPECT_EQ(map.entries, c.kept) << c.name;
        std::vector<Kind> kinds;
        // Kinds are compared apart from the messages, whose exact text is checked once below the
        // loop.
        for (const RuleCollision& collision : map.collisions) kinds.push_back(collision.kind);
        EXPECT_EQ(kinds, c.collisions) << c.name;
    }
    // The message names the target taken first and then the later one, whichever wins; here /y
    // wins at 0.97 and is still listed second.
    const RedirectMap map = mapOf({entry("/a", "/x", 0.92), entry("/a", "/y", 0.97)});
    EXPECT_EQ(messages(map),
              std::vector<std::string>{"/a zeigt auf zwei Ziele: /x und /y. Das Paar mit dem höheren Vertrauenswert gewinnt."});
}

// ---- folding ----

std::vector<RedirectEntry> altGroup() {
    // A group that just reaches the default support of three. All entries share the heads /alt and
    // /neu, with /c/d as a deeper tail, while confidences and stages are deliberately unsorted and
    // one stage repeats.
    return {entry("/alt/a", "/neu/a", 0.95, "example.test", "example.test", MatchStage::slugSimilarity),
            entry("/alt/b", "/neu/b", 0.9, "example.test", "example.test", MatchStage::canonical),
            entry("/alt/c/d", "/neu/c/d", 1.0, "example.test", "example.test", MatchStage::canonical)};
}

TEST(RedirectMapGeneratorTest, ThreeEntriesWithOneRewriteFoldIntoOnePattern) {
    const RedirectMap map = mapOf(altGroup());
    ASSERT_EQ(map.rules.size(), 1u);
    const RedirectRule& rule = map.rules[0];
    EXPECT_EQ(rule.kind, RedirectRule::Kind::prefixPattern);
    EXPECT_EQ(rule.from, "/alt");
    EXPECT_EQ(rule.to, "/neu");
    EXPECT_EQ(rule.fromHost, "example.test");
    EXPECT_EQ(rule.toHost, "example.test");
    // A pattern is as trustworthy as its weakest entry: of 0.95, 0.9 and 1.0 it takes 0.9.
    EXPECT_EQ(rule.confidence, 0.9);
    // The first entry has `slugSimilarity`, yet `canonical` leads: stages are sorted and freed of
    // repeats rather than listed in entry order.
    EXPECT_EQ(rule.stages, (std::vector<MatchStage>{MatchStage::canonical, MatchStage::slugSimilarity}));
    EXPECT_EQ(rule.affected, altGroup());
    EXPECT_TRUE(map.collisions.empty());
    // Folding changes the rules and leaves the list of entries as it was.
    EXPECT_EQ(map.entries, altGroup());

    // One entry fewer falls below the minimum support, so both remain literals, each with its own
    // stage and itself as the sole affected entry.
    std::vector<RedirectEntry> two = altGroup();
    two.pop_back();
    const RedirectMap unfolded = mapOf(two);
    EXPECT_EQ(froms(unfolded.rules), (std::vector<std::string>{"/alt/a", "/alt/b"}));
    EXPECT_EQ(unfolded.rules[0].kind, RedirectRule::Kind::literal);
    EXPECT_EQ(unfolded.rules[0].stages, std::vector<MatchStage>{MatchStage::slugSimilarity});
    EXPECT_EQ(unfolded.rules[0].affected, std::vector<RedirectEntry>{two[0]});

    EXPECT_EQ(mapOf(altGroup(), withoutFolding()).rules.size(), 3u);
}

TEST(RedirectMapGeneratorTest, AnEntryBelowThePrefixThatPointsElsewhereDropsThePattern) {
    std::vector<RedirectEntry> entries = altGroup();
    // /alt/x and /anders/x share the tail /x, but a single entry is too little support for a
    // candidate of its own. It counts solely as a contradiction to /alt.
    entries.push_back(entry("/alt/x", "/anders/x"));
    const RedirectMap map = mapOf(entries);
    EXPECT_EQ(froms(map.rules), (std::vector<std::string>{"/alt/a", "/alt/b", "/alt/c/d", "/alt/x"}));
    ASSERT_EQ(map.collisions.size(), 1u);
    EXPECT_EQ(map.collisions[0].kind, Kind::conflictingTargets("/alt", {"/alt/x"}));
    EXPECT_EQ(map.collisions[0].message, "Muster /alt/(.*) → /neu/$1 wurde verworfen: 1 URL(s) darunter zeigen "
                                         "woanders hin, z. B. /alt/x. Diese Paare bleiben Einzelregeln.");
    // Another target host below the prefix conflicts as well.
    entries.back() = entry("/alt/x", "/neu/x", 1.0, "example.test", "other.test");
    // The path alone would fit the rewrite to /neu/x; the differing target host is what makes it a
    // conflict.
    EXPECT_EQ(mapOf(entries).collisions.at(0).kind, Kind::conflictingTargets("/alt", {"/alt/x"}));
    // An entry of another source host is not below this candidate's prefix.
    entries.back() = entry("/alt/x", "/anders/x", 1.0, "other.test");
    // Literals precede patterns, so a surviving pattern is found at the end of the rules.
    EXPECT_EQ(mapOf(entries).rules.back().kind, RedirectRule::Kind::prefixPattern);
}

TEST(RedirectMapGeneratorTest, ConflictsAreAllCountedButOnlyFiveListed) {
    std::vector<RedirectEntry> entries = altGroup();
    // Targets such as /woanders0 share no slash-started tail with /alt/z0, so these seven entries
    // form no candidate and act purely as conflicts.
    for (int i = 0; i < 7; ++i) entries.push_back(entry("/alt/z" + std::to_string(i), "/woanders" + std::to_string(i)));
    const RedirectMap map = mapOf(entries);
    ASSERT_EQ(map.collisions.size(), 1u);
    EXPECT_EQ(map.collisions[0].kind,
              Kind::conflictingTargets("/alt", {"/alt/z0", "/alt/z1", "/alt/z2", "/alt/z3", "/alt/z4"}));
    // The list in the kind is capped at five, so the message is where the full count of seven can
    // be read.
    EXPECT_NE(map.collisions[0].message.find(": 7 URL(s) darunter"), std::string::npos) << map.collisions[0].message;
}

TEST(RedirectMapGeneratorTest, APatternThatWouldCatchUnmatchedPathsStaysAndSaysSo) {
    // Of the three unmapped paths only /alt/y is caught: /elsewhere lies outside, and /alt itself
    // lacks the slash that the pattern demands after its prefix.
    const RedirectMap map = mapOf(altGroup(), {}, {"/alt/y", "/elsewhere", "/alt"});
    ASSERT_EQ(map.rules.size(), 1u);
    EXPECT_EQ(map.rules[0].kind, RedirectRule::Kind::prefixPattern);
    ASSERT_EQ(map.collisions.size(), 1u);
    EXPECT_EQ(map.collisions[0].kind, Kind::capturesUnmapped("/alt", 1, {"/alt/y"}));
    EXPECT_EQ(map.collisions[0].message, "Muster /alt/(.*) erfasst 1 alte URL(s) ohne eigenes Match, z. B. /alt/y. "
                                         "Prüfen, ob die Sammelweiterleitung gewollt ist.");
    // Compared by path alone, counted in full, listed up to five.
    std::vector<std::string> unmapped;
    for (int i = 0; i < 6; ++i) unmapped.push_back("/alt/u" + std::to_string(i));
    const RedirectMap many = mapOf(altGroup(), {}, unmapped);
    // The kind holds the full count, 6, next to the five listed examples.
    EXPECT_EQ(many.collisions.at(0).kind,
              Kind::capturesUnmapped("/alt", 6, {"/alt/u0", "/alt/u1", "/alt/u2", "/alt/u3", "/alt/u4"}));
}

TEST(RedirectMapGeneratorTest, TheExactPrefixStaysALiteralRuleBesideItsPattern) {
    std::vector<RedirectEntry> entries = altGroup();
    // /alt/(.*) does not match /alt, so this entry is neither folded into the pattern nor a
    // conflict with it. Without its own literal rule the old address would lead nowhere.
    entries.push_back(entry("/alt", "/neu"));
    const RedirectMap map = mapOf(entries);
    ASSERT_EQ(map.rules.size(), 2u);
    EXPECT_EQ(map.rules[0].kind, RedirectRule::Kind::literal);
    EXPECT_EQ(map.rules[0].from, "/alt");
    EXPECT_EQ(map.rules[1].kind, RedirectRule::Kind::prefixPattern);
}

TEST(RedirectMapGeneratorTest, ASkippedUnchangedPairDoesNotBlockAPatternOverItsPath) {
    std::vector<RedirectEntry> entries = altGroup();
    entries.push_back(entry("/alt/same", "/alt/same"));
    const RedirectMap map = mapOf(entries);
    ASSERT_EQ(map.rules.size(), 1u);
    EXPECT_EQ(map.rules[0].kind, RedirectRule::Kind::prefixPattern);
    EXPECT_TRUE(map.collisions.empty());
    // Kept (includesUnchanged), the same pair is a conflict of the pattern.
    Options options;
    // The same input gives the opposite result because the pair now stays among the entries, where
    // its target /alt/same contradicts /neu/same.
    options.includesUnchanged = true;
    EXPECT_EQ(mapOf(entries, options).collisions.at(0).kind, Kind::conflictingTargets("/alt", {"/alt/same"}));
}

TEST(RedirectMapGeneratorTest, ATargetPrefixBelowItsSourcePrefixIsNotFolded) {
    // As a pattern, /blog/(.*) -> /blog/archiv/$1 would catch its own targets again and again.
    std::vector<RedirectEntry> entries;
    for (const char* s : {"/a", "/b", "/c"}) entries.push_back(entry(std::string("/blog") + s, std::string("/blog/archiv") + s));
    const RedirectMap map = mapOf(entries);
    ASSERT_EQ(map.rules.size(), 3u);
    for (const RedirectRule& r : map.rules) EXPECT_EQ(r.kind, RedirectRule::Kind::literal);
    // The candidate is refused without a finding: no entry contradicts it, the rewrite itself is
    // unsuitable.
    EXPECT_TRUE(map.collisions.empty());
    // A sibling prefix that merely starts with the same letters folds as usual.
    for (RedirectEntry& e : entries) e.to = "/blogs" + e.from.substr(5);
    EXPECT_EQ(mapOf(entries).rules.at(0).kind, RedirectRule::Kind::prefixPattern);
}

TEST(RedirectMapGeneratorTest, ALongerCandidateWinsOverAShorterOneThatCoversIt) {
    // /shop/schuhe -> /laden and /shop -> /store each have three entries; the longer prefix
    // comes first and is clean, the shorter one finds the longer group's entries below it.
    std::vector<RedirectEntry> entries;
    for (const char* s : {"a", "b", "c"}) {
        // Here the longest common tail is /a/x, so the heads are /shop and /store and not /shop/a
        // and /store/a; otherwise the three entries would not form one group.
        entries.push_back(entry(std::string("/shop/") + s + "/x", std::string("/store/") + s + "/x"));
        entries.push_back(entry(std::string("/shop/schuhe/") + s, std::string("/laden/") + s));
    }
    const RedirectMap map = mapOf(entries);
    std::vector<std::string> rules;
    for (const RedirectRule& r : map.rules) {
        rules.push_back((r.kind == RedirectRule::Kind::prefixPattern ? "pattern " : "literal ") + r.from);
    }
    EXPECT_EQ(rules, (std::vector<std::string>{"literal /shop/a/x", "literal /shop/b/x", "literal /shop/c/x",
                                               "pattern /shop/schuhe"}));
    ASSERT_EQ(map.collisions.size(), 1u);
    // Entries already folded into /shop/schuhe still count against /shop, even though the longer
    // pattern would be tried first.
    EXPECT_EQ(map.collisions[0].kind,
              Kind::conflictingTargets("/shop", {"/shop/schuhe/a", "/shop/schuhe/b", "/shop/schuhe/c"}));
}

// Builds a foldable group of three below /p, such as /p/a1 to /z/a1. `name` keeps the paths of
// different groups apart, so groups on one host do not turn into duplicate sources.
std::vector<RedirectEntry> group(const std::string& fromHost, const std::string& toHost, const std::string& name,
                                 const std::string& toHead) {
    std::vector<RedirectEntry> out;
    for (const char* n : {"1", "2", "3"}) {
        out.push_back(entry("/p/" + name + n, toHead + "/" + name + n, 1.0, fromHost, toHost));
    }
    return out;
}

TEST(RedirectMapGeneratorTest, PatternsWithOneSourcePrefixOnSeveralHostsFollowTheSourceHost) {
    std::vector<RedirectEntry> entries;
    // The hosts are fed in as c, a, b, so the expected a, b, c can't come from input order. The
    // paths are the same on all three and still no duplicates, since the source host is part of a
    // source's identity.
    for (const char* host : {"c.test", "a.test", "b.test"}) {
        for (const RedirectEntry& e : group(host, host, "x", "/q")) entries.push_back(e);
    }
    const RedirectMap map = mapOf(entries);
    ASSERT_EQ(map.rules.size(), 3u);
    std::vector<std::string> hosts;
    for (const RedirectRule& r : map.rules) hosts.push_back(r.fromHost);
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.test", "b.test", "c.test"}));
    EXPECT_EQ(map.hosts(), (std::vector<std::string>{"a.test", "b.test", "c.test"}));
}

TEST(RedirectMapGeneratorTest, CandidatesWithOneSourcePrefixAndHostFollowTheTargetHostThenTargetHead) {
    // Three groups under /p on one source host; each finds the others' entries as conflicts, so
    // all are dropped and their collisions come in candidate order.
    std::vector<RedirectEntry> entries;
    for (const auto& g : {group("h.test", "b.test", "a", "/z"), group("h.test", "a.test", "b", "/z"),
                          group("h.test", "a.test", "c", "/y")}) {
        entries.insert(entries.end(), g.begin(), g.end());
    }
    const RedirectMap map = mapOf(entries);
    std::vector<Kind> kinds;
    for (const RuleCollision& c : map.collisions) kinds.push_back(c.kind);
    // Each candidate meets the six entries of the other two groups and lists five of them. The
    // order is a.test with /y, a.test with /z, then b.test: target host first, target head second,
    // unlike the input order.
    EXPECT_EQ(kinds, (std::vector<Kind>{
                         Kind::conflictingTargets("/p", {"/p/a1", "/p/a2", "/p/a3", "/p/b1", "/p/b2"}),  // a.test /y
                         Kind::conflictingTargets("/p", {"/p/a1", "/p/a2", "/p/a3", "/p/c1", "/p/c2"}),  // a.test /z
                         Kind::conflictingTargets("/p", {"/p/b1", "/p/b2", "/p/b3", "/p/c1", "/p/c2"}),  // b.test /z
                     }));
    EXPECT_NE(map.collisions.at(0).message.find("/p/(.*) → /y/$1 wurde verworfen: 6 URL(s)"), std::string::npos);
    // With all three candidates dropped, the nine entries remain as literals.
    EXPECT_EQ(map.rules.size(), 9u);
}

TEST(RedirectMapGeneratorTest, RuleOrderLiteralsByPathThenPatternsByCodePointLength) {
    std::vector<RedirectEntry> entries;
    // The groups are added in an order that differs from the expected one, so the sorting has to
    // do the work.
    auto addGroup = [&](const std::string& fromHead, const std::string& toHead) {
        for (const char* s : {"/1", "/2", "/3"}) entries.push_back(entry(fromHead + s, toHead + s));
    };
    addGroup("/zz", "/n1");     // 3 code points
    addGroup("/üü", "/n2");     // 3 code points, 5 bytes: after /zz by bytes
    addGroup("/abcd", "/n3");   // 5 code points, 5 bytes: first
    entries.push_back(entry("/b", "/x", 1.0, "two.test"));
    entries.push_back(entry("/a", "/x"));
    entries.push_back(entry("/b", "/y", 1.0, "one.test"));
    entries.push_back(entry("/B", "/z"));
    const RedirectMap map = mapOf(entries);
    std::vector<std::string> order;
    for (const RedirectRule& r : map.rules) order.push_back(r.fromHost.substr(0, 3) + ":" + r.from);
    // Literals compare by bytes, so /B precedes /a, and the two /b rules keep their input order,
    // two.test before one.test. Patterns go by length: counted in bytes, /üü would tie with /abcd
    // at five; in code points it ties with /zz at three and comes second because its first
    // differing byte is larger.
    EXPECT_EQ(order, (std::vector<std::string>{"exa:/B", "exa:/a", "two:/b", "one:/b", "exa:/abcd", "exa:/zz",
                                               "exa:/üü"}));
    // Hosts come in order of first appearance in the rules, not alphabetically.
    EXPECT_EQ(map.hosts(), (std::vector<std::string>{"example.test", "two.test", "one.test"}));
}

TEST(RedirectMapGeneratorTest, DuplicateSourceCollisionsComeBeforeFoldingOnes) {
    std::vector<RedirectEntry> entries = altGroup();
    entries.push_back(entry("/alt/x", "/anders/x"));
    entries.push_back(entry("/d", "/one", 0.95));
    entries.push_back(entry("/d", "/two", 0.99));
    // The unmapped /alt/q leaves no trace: the pattern that would catch it is dropped because of
    // /alt/x, and a dropped pattern reports conflicts only.
    const RedirectMap map = mapOf(entries, {}, {"/alt/q"});
    ASSERT_EQ(map.collisions.size(), 2u);
    EXPECT_EQ(map.collisions[0].kind.kase, Kind::Case::duplicateSource);
    EXPECT_EQ(map.collisions[1].kind.kase, Kind::Case::conflictingTargets);
    // Without folding only the duplicate remains.
    EXPECT_EQ(mapOf(entries, withoutFolding(), {"/alt/q"}).collisions.size(), 1u);
}

TEST(RedirectMapGeneratorTest, EmptyInputGivesAnEmptyMapWithItsStatus) {
    Options options;
    options.statusCode = 308;
    // The status must reach the map even when there is nothing to redirect.
    const RedirectMap map = mapOf({}, options);
    EXPECT_TRUE(map.entries.empty() && map.rules.empty() && map.collisions.empty());
    EXPECT_EQ(map.statusCode, 308);
    EXPECT_TRUE(map.hosts().empty());
}

// ---- lookup ----

TEST(RedirectMapGeneratorTest, TargetForWalksTheRulesInOrder) {
    // Built by hand with rules and no entries, which shows that the lookup reads the rules alone.
    RedirectMap map;
    map.rules.push_back({RedirectRule::Kind::prefixPattern, "h", "/alt", "h", "/neu", 1.0, {}, {}});
    // A missing host in the query matches a rule of any host, while a given one must equal the
    // rule's. What follows the prefix is carried over as it stands, so /alt/q?x=1 becomes
    // /neu/q?x=1 and /alt/ becomes /neu/.
    const struct {
        const char* path;
        std::optional<std::string_view> host;
        std::optional<std::string> target;
    } cases[] = {
        {"/alt/q/r", "h", "/neu/q/r"},
        {"/alt/q/r", "other", std::nullopt},
        {"/alt/q/r", std::nullopt, "/neu/q/r"},
        {"/alt/", "h", "/neu/"},
        {"/alt", "h", std::nullopt},
        {"/altx/q", "h", std::nullopt},
        {"/alt/q?x=1", "h", "/neu/q?x=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(map.targetFor(c.path, c.host), c.target) << c.path;

    // Literal rules come first, and an empty source host matches every host.
    map.rules.insert(map.rules.begin(), {RedirectRule::Kind::literal, "", "/alt/q", "", "/exakt", 1.0, {}, {}});
    EXPECT_EQ(map.targetFor("/alt/q", "h"), "/exakt");
    EXPECT_EQ(map.targetFor("/alt/q", "other"), "/exakt");
    EXPECT_EQ(map.targetFor("/alt/q/r", "h"), "/neu/q/r");
}

TEST(RedirectMapGeneratorTest, EveryKeptEntryLeadsToItsOwnTargetInAnyRandomMap) {
    // Whatever folds, a kept entry's own address must still reach its own target: patterns are
    // only accepted when nothing below them points elsewhere, and literal rules come first.
    std::mt19937 random(82);
    const std::vector<std::string> segments = {"a", "b", "shop", "blog", "B", "ä"};
    const std::vector<std::string> hosts = {"one.test", "two.test"};
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    std::size_t patterns = 0;
    std::size_t dropped = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<RedirectEntry> entries;
        std::vector<std::string> unmapped;
        const int count = 5 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            std::string from;
            const std::size_t depth = 1 + random() % 3;
            for (std::size_t d = 0; d < depth; ++d) from += "/" + pick(segments);
            // A new first segment before the old path's rest (or all of it): foldable groups.
            const std::size_t cut = from.find('/', 1);
            const std::string tail = cut == std::string::npos ? from : from.substr(cut);
            // One target in three gets the fixed head /neu, which makes several entries with the
            // same rewrite likely. The other heads are random and supply the contradictions.
            const std::string to = (random() % 3 == 0 ? std::string("/neu") : "/" + pick(segments)) + tail;
            entries.push_back(entry(from, to, 0.9 + 0.01 * static_cast<double>(random() % 10), pick(hosts), pick(hosts)));
            if (random() % 4 == 0) unmapped.push_back("/" + pick(segments) + "/" + pick(segments));
        }
        Options options;
        // Two entries are enough for a pattern here, so that small random maps fold often.
        options.patternMinimumSupport = 2;
        RedirectMapGenerator::FoldingStatistics statistics;
        const RedirectMap map = generator(options).generate(entries, unmapped, &statistics);
        // Goes through the map's entries, not the input, because duplicates that lost and
        // unchanged pairs are gone by now and have no target to reach.
        for (const RedirectEntry& e : map.entries) {
            EXPECT_EQ(map.targetFor(e.from, e.fromHost), e.to) << "round " << round << ": " << e.fromHost << e.from;
        }
        std::size_t affected = 0;
        for (const RedirectRule& r : map.rules) {
            affected += r.affected.size();
            if (r.kind == RedirectRule::Kind::prefixPattern) ++patterns;
        }
        for (const RuleCollision& c : map.collisions) dropped += c.kind.kase == Kind::Case::conflictingTargets;
        // Summed over literals and patterns, the affected entries must add up to the kept ones; an
        // entry lost in folding or claimed by two rules would shift the total.
        EXPECT_EQ(affected, map.entries.size()) << "round " << round;
        // Bounds the work of folding: a candidate may look at each entry and each unmapped path
        // once at most. With 3 candidates, 10 entries and 2 unmapped paths, that allows 36
        // comparisons.
        EXPECT_LE(statistics.comparisons,
                  statistics.candidates * static_cast<std::int64_t>(map.entries.size() + unmapped.size()));
    }
    // The maps must have exercised both outcomes of folding.
    EXPECT_GT(patterns, 20u);
    EXPECT_GT(dropped, 20u);
}

}  // namespace
}  // namespace tessel::diff
