/*
 * Checks the structural stages of the cascade, exact path, redirect resolution and canonical,
 * together with the bookkeeping around them. Live rows go through the enabled stages in order; one
 * that finds a partner leaves pending, the others move on to the next stage. Address lookups
 * compare mapped and normalised addresses, whereas redirects and canonicals are followed by row
 * id. A staging row may serve several live rows, so the matched staging rows form a set. Rows are
 * numbered from zero in the order of add(), and id(n) names them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiffTestStores.h"
#include "TesselDiff/MatchingCascade.h"

namespace tessel::diff {
namespace {

using store::URLID;
using testing::add;
using testing::id;
using testing::Row;
using Kind = CascadeRun::Resolution::Kind;

// With the structural stages alone, equal titles or similar slugs cannot add matches to the
// expected ones.
MatchingResult runStructural(const store::URLStore& live, const store::URLStore& staging,
                             const HostMapping& mapping = HostMapping::identity()) {
    return MatchingCascade{mapping, MatchingConfig::structuralOnly()}.run(live, staging);
}

TEST(MatchStageTest, CasesInCascadeOrderWithTheirTexts) {
    // Raw values count from 1 in cascade order, so entry i of allMatchStages has raw value i + 1.
    // For slugSimilarity the 0.5 is a base to which the score of a pair is added.
    const struct {
        MatchStage stage;
        int raw;
        double confidence;
        std::string_view label;
        std::string_view key;
    } cases[] = {
        {MatchStage::exactPath, 1, 1.0, "Exakter Pfad", "pfad"},
        {MatchStage::redirectResolution, 2, 0.98, "Redirect-Auflösung", "redirect"},
        {MatchStage::canonical, 3, 0.95, "Canonical", "canonical"},
        {MatchStage::contentFingerprint, 4, 0.9, "Content-Fingerprint", "fingerprint"},
        {MatchStage::titleAndH1, 5, 0.85, "Title + H1", "title-h1"},
        {MatchStage::slugSimilarity, 6, 0.5, "Slug-Ähnlichkeit", "slug"},
        {MatchStage::media, 7, 0.75, "Media-Match", "media"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allMatchStages[i], c.stage);
        EXPECT_EQ(static_cast<int>(c.stage), c.raw);
        EXPECT_EQ(matchStageFromRaw(c.raw), c.stage);
        EXPECT_EQ(defaultConfidence(c.stage), c.confidence);
        EXPECT_EQ(label(c.stage), c.label);
        EXPECT_EQ(exportKey(c.stage), c.key);
    }
    // 0 and 8 lie just outside the valid range and give no stage, rather than a cast to a value
    // without a name.
    EXPECT_EQ(matchStageFromRaw(0), std::nullopt);
    EXPECT_EQ(matchStageFromRaw(8), std::nullopt);
}

TEST(MatchingCascadeTest, EmptyStoresGiveAnEmptyResult) {
    const store::URLStore live, staging;
    const MatchingResult r = runStructural(live, staging);
    EXPECT_TRUE(r.matches.empty() && r.indexByA.empty() && r.unmatchedA.empty() && r.unmatchedB.empty() &&
                r.matchedB.empty() && r.ambiguities.empty() && r.stageCounts.empty());
    EXPECT_EQ(r.excludedA, 0);
    EXPECT_EQ(r.excludedB, 0);
    // With no rows the offset and start columns must be empty too: a lone starting element would
    // already break this.
    for (const RowFacets* f : {&r.liveFacets, &r.stagingFacets}) {
        EXPECT_TRUE(f->urlKey.empty() && f->included.empty() && f->titleH1Key.empty() && f->titleKey.empty() &&
                    f->h1Key.empty() && f->slugOffset.empty() && f->slugLength.empty() && f->tokens.empty() &&
                    f->tokenStart.empty() && f->tokenCount.empty() && f->fileNameKey.empty());
    }
}

// Address lookup ignores the trailing slash, so /a/ and /a are one address with three staging
// rows. Row 0 answers 500 and is passed over; row 1 wins over row 2 by being lower, although row 2
// has the exact spelling. Live row 1 finds only a 404 and stays unmatched.
TEST(MatchingCascadeTest, ExactPathTakesTheLowestSuccessfulStagingRow) {
    store::URLStore live, staging;
    add(live, {.path = "/a", .status = 404});  // the live status is never looked at
    add(live, {.path = "/b"});
    add(staging, {.path = "/a/", .status = 500});
    add(staging, {.path = "/a/", .status = 200});
    add(staging, {.path = "/a", .status = 200});
    add(staging, {.path = "/b", .status = 404});

    const MatchingResult r = runStructural(live, staging);
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0], (URLMatch{id(0), id(1), 1.0, MatchStage::exactPath}));
    EXPECT_EQ(r.match(id(0)), r.matches[0]);
    EXPECT_EQ(r.match(id(1)), std::nullopt);
    EXPECT_EQ(r.unmatchedA, std::vector<URLID>{id(1)});
    // Staging rows that failed are listed as unmatched like the others; their status does not
    // remove them.
    EXPECT_EQ(r.unmatchedB, (std::vector<URLID>{id(0), id(2), id(3)}));
    EXPECT_EQ(r.stageCounts, (std::map<MatchStage, std::int64_t>{{MatchStage::exactPath, 1}}));
}

TEST(MatchingCascadeTest, TwoLiveRowsMayShareOneStagingRow) {
    store::URLStore live, staging;
    add(live, {.path = "/a"});
    add(live, {.path = "/a/"});
    add(staging, {.path = "/a"});
    add(staging, {.path = "/other"});
    const MatchingResult r = runStructural(live, staging);
    ASSERT_EQ(r.matches.size(), 2u);
    EXPECT_EQ(r.matches[0].b, id(0));
    EXPECT_EQ(r.matches[1].b, id(0));
    EXPECT_EQ(r.matchedB.size(), 1u);
    EXPECT_TRUE(r.matchedB.contains(id(0)));
    EXPECT_EQ(r.unmatchedB, std::vector<URLID>{id(1)});
    // indexByA gives the position in matches, not a staging row: live row 1 has the second match.
    EXPECT_EQ(r.indexByA.at(id(1)), 1);
}

// A chain of `redirects` staging rows at /start, /h1, ... ending on a row answering `endStatus`.
store::URLStore redirectChain(int redirects, std::int16_t endStatus) {
    store::URLStore s;
    for (int i = 0; i < redirects; ++i) {
        // The target id names the row added next, so it points to a row that is not in the store
        // yet. With n redirects the final row is id(n).
        add(s, {.path = i == 0 ? "/start" : "/hop" + std::to_string(i),
                .status = 301,
                .redirectsTo = id(static_cast<std::uint32_t>(i + 1))});
    }
    add(s, {.path = "/end", .status = endStatus});
    return s;
}

TEST(MatchingCascadeTest, RedirectResolutionWalksUpToNineRedirects) {
    store::URLStore live;
    add(live, {.path = "/start"});
    // Up to ten rows are examined. Nine redirects make the end the tenth row, so it is reached;
    // with ten redirects the end would be the eleventh. An end that answers 404 is reached but
    // does not match.
    const struct {
        int redirects;
        std::int16_t endStatus;
        bool matches;
    } cases[] = {{1, 200, true}, {9, 200, true}, {10, 200, false}, {2, 404, false}};
    for (const auto& c : cases) {
        const store::URLStore staging = redirectChain(c.redirects, c.endStatus);
        const MatchingResult r = runStructural(live, staging);
        if (c.matches) {
            ASSERT_EQ(r.matches.size(), 1u) << c.redirects;
            EXPECT_EQ(r.matches[0], (URLMatch{id(0), id(static_cast<std::uint32_t>(c.redirects)), 0.98,
                                              MatchStage::redirectResolution}));
        } else {
            EXPECT_TRUE(r.matches.empty()) << c.redirects;
            EXPECT_EQ(r.unmatchedA, std::vector<URLID>{id(0)});
        }
    }
}

TEST(MatchingCascadeTest, ResolveOutcomes) {
    store::URLStore s;
    add(s, {.path = "/a", .status = 301, .redirectsTo = id(1)});   // 0 -> 1
    add(s, {.path = "/b", .status = 302, .redirectsTo = id(0)});   // 1 -> 0: loop
    add(s, {.path = "/c", .status = 301});                         // 2: no target
    add(s, {.path = "/d", .status = 301, .redirectsTo = id(3)});   // 3 -> itself
    add(s, {.path = "/e", .status = 200, .redirectsTo = id(0)});   // 4: a 200 is not followed
    store::URLStore live;
    // The live store is empty because resolve() takes a staging row and follows staging rows only.
    CascadeRun run(live, s, HostMapping::identity(), MatchingConfig::structuralOnly());

    // A loop reports its chain from the start up to and including the first repeated row: 0, 1, 0
    // here, and 3, 3 for the row that points to itself.
    EXPECT_EQ(run.resolve(0), (CascadeRun::Resolution{Kind::loop, 0, 0, {0, 1, 0}}));
    // A dangling result names the row whose redirect leads nowhere.
    EXPECT_EQ(run.resolve(2), (CascadeRun::Resolution{Kind::dangling, 2, 0, {}}));
    EXPECT_EQ(run.resolve(3), (CascadeRun::Resolution{Kind::loop, 0, 0, {3, 3}}));
    // The status decides, not the target field: a row answering 200 is the end even though it
    // carries a redirect id.
    EXPECT_EQ(run.resolve(4), (CascadeRun::Resolution{Kind::resolved, 4, 0, {}}));

    const store::URLStore ten = redirectChain(10, 200);
    CascadeRun tenRun(live, ten, HostMapping::identity(), MatchingConfig::structuralOnly());
    const CascadeRun::Resolution truncated = tenRun.resolve(0);
    EXPECT_EQ(truncated.kind, Kind::truncated);
    // The chain lists the start and ten targets, 11 rows. The last one was added but its status
    // was not looked at, which is why a chain ending in a 200 counts as truncated.
    EXPECT_EQ(truncated.chain.size(), 11u);
    // One row further on, nine redirects lead to row 10. A resolved chain gives target and
    // redirect count and leaves the list empty.
    EXPECT_EQ(tenRun.resolve(1), (CascadeRun::Resolution{Kind::resolved, 10, 9, {}}));
    // A bound of zero or less examines no row at all, so even row 10, which answers 200, comes
    // back as truncated with only itself in the chain.
    for (std::int64_t bound : {0, -3}) {
        tenRun.config.maxRedirectHops = bound;
        EXPECT_EQ(tenRun.resolve(10), (CascadeRun::Resolution{Kind::truncated, 0, 0, {10}})) << bound;
    }
}

TEST(MatchingCascadeTest, LoopsAndMissingTargetsDoNotMatch) {
    store::URLStore live;
    add(live, {.path = "/a"});
    add(live, {.path = "/c"});
    store::URLStore staging;
    add(staging, {.path = "/a", .status = 301, .redirectsTo = id(1)});
    add(staging, {.path = "/b", .status = 301, .redirectsTo = id(0)});
    // The target id lies outside the store of three rows. It must end in no match, not in an
    // access beyond the rows.
    add(staging, {.path = "/c", .status = 301, .redirectsTo = id(77)});
    const MatchingResult r = runStructural(live, staging);
    EXPECT_TRUE(r.matches.empty());
    EXPECT_EQ(r.unmatchedA, (std::vector<URLID>{id(0), id(1)}));
}

// There are two ways to a match. A staging row at the live address may name a canonical, even if
// that row itself answers 404; or the canonical of the live row is looked up in staging by its
// address. A self-canonical leads back to the failed row and an id outside the store leads
// nowhere, so live rows 1 and 4 stay unmatched.
TEST(MatchingCascadeTest, CanonicalStage) {
    store::URLStore live, staging;
    add(live, {.path = "/old"});                          // 0: staging /old names /new as canonical
    add(live, {.path = "/self"});                         // 1: staging /self is self-canonical
    // The id refers to a live row. Its address /kept is what gets looked up, and that staging also
    // holds it in row 3 is a coincidence of this setup.
    add(live, {.path = "/gone", .canonical = id(3)});     // 2: its own canonical /kept exists in staging
    add(live, {.path = "/kept", .status = 404});          // 3: matched exactly itself
    add(live, {.path = "/lost", .canonical = id(99)});    // 4: canonical outside the store
    add(staging, {.path = "/old", .status = 404, .canonical = id(2)});
    add(staging, {.path = "/self", .status = 404, .canonical = id(1)});
    add(staging, {.path = "/new"});
    add(staging, {.path = "/kept"});

    const MatchingResult r = runStructural(live, staging);
    EXPECT_EQ(r.match(id(0)), (URLMatch{id(0), id(2), 0.95, MatchStage::canonical}));
    EXPECT_EQ(r.match(id(1)), std::nullopt);
    // Staging row 3 was already taken by the exact match of live row 3 and may be used again.
    EXPECT_EQ(r.match(id(2)), (URLMatch{id(2), id(3), 0.95, MatchStage::canonical}));
    EXPECT_EQ(r.match(id(3)), (URLMatch{id(3), id(3), 1.0, MatchStage::exactPath}));
    EXPECT_EQ(r.match(id(4)), std::nullopt);
    EXPECT_EQ(r.stageCounts,
              (std::map<MatchStage, std::int64_t>{{MatchStage::exactPath, 1}, {MatchStage::canonical, 2}}));
}

TEST(MatchingCascadeTest, NothingIsFoundAtADroppedStagingAddress) {
    // The live canonical's address exists in staging only on a host the mapping drops.
    store::URLStore live, staging;
    add(live, {.path = "/gone", .canonical = id(1)});
    add(live, {.path = "/target", .host = "other.test"});
    add(staging, {.path = "/target", .host = "other.test"});
    // The only rule covers example.test, and the first switch drops staging rows on other hosts.
    // The row on other.test therefore cannot be found, although a live row has the very same
    // address.
    const HostMapping mapping{{HostMapping::Rule("example.test", "example.test")}, true, true};
    const MatchingResult r = runStructural(live, staging, mapping);
    // Staging's only row is dropped: nothing can be found by address.
    EXPECT_TRUE(r.matches.empty());
    EXPECT_EQ(r.excludedB, 1);
    // Dropped rows are counted in excludedB only and do not appear as unmatched.
    EXPECT_TRUE(r.unmatchedB.empty());
    EXPECT_EQ(r.excludedA, 0);  // the live side is never dropped
}

TEST(MatchingCascadeTest, DroppedStagingRowsCanStillBeRedirectAndCanonicalTargets) {
    store::URLStore live, staging;
    add(live, {.path = "/r"});
    add(live, {.path = "/c"});
    // Redirect and canonical carry the row id, so row 2 is reached without an address lookup and
    // the dropped host does not matter.
    add(staging, {.path = "/r", .status = 301, .redirectsTo = id(2)});
    add(staging, {.path = "/c", .status = 404, .canonical = id(2)});
    add(staging, {.path = "/final", .host = "dropped.test"});
    const HostMapping mapping{{HostMapping::Rule("example.test", "example.test")}, true, true};
    const MatchingResult r = runStructural(live, staging, mapping);
    EXPECT_EQ(r.match(id(0)), (URLMatch{id(0), id(2), 0.98, MatchStage::redirectResolution}));
    EXPECT_EQ(r.match(id(1)), (URLMatch{id(1), id(2), 0.95, MatchStage::canonical}));
    EXPECT_EQ(r.excludedB, 1);
    // Row 2 counts as excluded and as matched at the same time, so the two figures must not be
    // added up.
    EXPECT_TRUE(r.matchedB.contains(id(2)));
    EXPECT_EQ(r.unmatchedB, (std::vector<URLID>{id(0), id(1)}));
}

TEST(MatchingCascadeTest, OverridesAndStructuralOnly) {
    store::URLStore live, staging;
    add(live, {.path = "/a", .title = "T", .h1 = "H"});
    add(live, {.path = "/only-live", .title = "T", .h1 = "H"});
    add(staging, {.path = "/a", .title = "T", .h1 = "H"});
    add(staging, {.path = "/elsewhere", .title = "T", .h1 = "H"});
    MatchingConfig config = MatchingConfig::structuralOnly();
    // An override applies to its own stage; a stage without one keeps its default, 0.95 for
    // canonical.
    config.confidenceOverrides[MatchStage::exactPath] = 0.7;
    EXPECT_EQ(config.confidence(MatchStage::exactPath), 0.7);
    EXPECT_EQ(config.confidence(MatchStage::canonical), 0.95);
    const MatchingResult r = MatchingCascade{HostMapping::identity(), config}.run(live, staging);
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.matches[0].confidence, 0.7);
    // Live row 1 has the same title and H1 as both staging rows. It stays unmatched because the
    // title stage is not among the enabled ones.
    EXPECT_EQ(r.unmatchedA, std::vector<URLID>{id(1)});
    EXPECT_EQ(r.unmatchedB, std::vector<URLID>{id(1)});
    // Titles are keyed in every run; slugs and file names only for their stages.
    EXPECT_EQ(r.liveFacets.titleKey.size(), 2u);
    EXPECT_TRUE(r.liveFacets.tokenCount.empty() && r.stagingFacets.fileNameKey.empty());
}

TEST(MatchingCascadeTest, DisabledStagesDoNotRunAndEachPendingRowIsProbedOncePerStage) {
    store::URLStore live, staging;
    add(live, {.path = "/a"});
    add(live, {.path = "/r"});
    add(live, {.path = "/x"});
    add(staging, {.path = "/a"});
    add(staging, {.path = "/r", .status = 301, .redirectsTo = id(0)});
    MatchingConfig config = MatchingConfig::structuralOnly();
    config.enabledStages = {MatchStage::exactPath, MatchStage::canonical};
    CascadeRun run(live, staging, HostMapping::identity(), config);
    // pending is filled by the constructor with the live rows in ascending order, before a stage
    // has run.
    EXPECT_EQ(run.pending, (std::vector<std::uint32_t>{0, 1, 2}));
    run.execute();
    // exact path probes 3 rows, canonical the 2 left (no live canonicals to follow)
    EXPECT_EQ(run.urlKeyProbes, 5);
    // Row 1 has a redirect in staging that would lead to a match, but with redirect resolution off
    // nobody follows it. Order is kept when matched rows leave.
    EXPECT_EQ(run.pending, (std::vector<std::uint32_t>{1, 2}));
    const MatchingResult r = run.result();
    // A stage that ran without a match has no entry, the same as one that did not run. Readers of
    // stageCounts must treat a missing key as zero.
    EXPECT_EQ(r.stageCounts.count(MatchStage::redirectResolution), 0u);
    EXPECT_EQ(r.stageCounts.count(MatchStage::canonical), 0u);
}

}  // namespace
}  // namespace tessel::diff
