/*
 * Runs the complete comparison of a live and a staging address store and checks the resulting
 * lists record by record. Each test fills two small stores, passes them through diff, which
 * matches with identical hosts and every stage enabled, and compares what comes back. A row is
 * named by its position: id(n) is the row added after n others in the same store, so the order of
 * the add calls is part of each case, and a redirect or canonical may point to a row that is added
 * later. The same number in the two stores means two unrelated rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "DiffTestStores.h"
#include "TesselDiff/RelaunchDiff.h"

namespace tessel::diff {
namespace {

using store::URLID;
using testing::add;
using testing::id;
using testing::Row;
using Fields = MetaRegression::Fields;

// Replaces the set of stages and keeps the other settings of structuralOnly. The stages for title,
// h1 and fingerprint have to be on, because many pairs below share nothing else.
MatchingConfig allStages() {
    MatchingConfig config = MatchingConfig::structuralOnly();
    config.enabledStages = {allMatchStages.begin(), allMatchStages.end()};
    return config;
}

// Without options RelaunchDiff derives them from the matching configuration, as the first test
// shows. Tests that need other limits start from DiffOptions::defaults with the same configuration
// and change single fields.
DiffResult diff(const store::URLStore& live, const store::URLStore& staging,
                std::optional<DiffOptions> options = std::nullopt) {
    return RelaunchDiff(HostMapping::identity(), allStages(), options).run(live, staging);
}

TEST(RelaunchDiffTest, DefaultOptionsTakeTheReviewThresholdFromTheMatching) {
    MatchingConfig config = allStages();
    // An unusual value, so that a built-in default cannot pass for one taken from the
    // configuration.
    config.reviewConfidence = 0.42;
    const RelaunchDiff d(HostMapping::identity(), config);
    EXPECT_EQ(d.options().reviewConfidence, 0.42);
    // The cases in StructureDrift are placed around the next three limits, so changing a default
    // here means choosing new numbers there.
    EXPECT_EQ(d.options().depthDriftThreshold, 2);
    EXPECT_EQ(d.options().inlinkDropRatio, 0.5);
    EXPECT_EQ(d.options().inlinkDropMinimum, 5u);
    EXPECT_EQ(d.options().softNotFoundMaxDistance, 0);
    EXPECT_EQ(d.options().softNotFoundReference, std::nullopt);
    EXPECT_TRUE(d.options().reviewIncludesUnmatched);
}

TEST(RelaunchDiffTest, EmptyStoresGiveAnEmptyResult) {
    const store::URLStore live, staging;
    const DiffResult r = diff(live, staging);
    EXPECT_TRUE(r.retained.empty() && r.moved.empty() && r.missing.empty() && r.added.empty() &&
                r.statusChanges.empty() && r.redirectFindings.empty() && r.metaRegressions.empty() &&
                r.structureDrift.empty() && r.reviewQueue.empty());
    // The reference is a staging row, and an empty store has none to offer.
    EXPECT_EQ(r.softNotFoundReference, std::nullopt);
    EXPECT_EQ(r.summary(), DiffResult::Summary{});
}

TEST(RelaunchDiffTest, RetainedMovedAddedAndStatusChanges) {
    store::URLStore live, staging;
    add(live, {.path = "/same"});
    add(live, {.path = "/broke"});
    add(live, {.path = "/old", .title = "T", .h1 = "H"});
    add(staging, {.path = "/same"});
    add(staging, {.path = "/broke", .status = 404, .canonical = id(0)});
    add(staging, {.path = "/new", .title = "T", .h1 = "H"});
    add(staging, {.path = "/fresh"});
    add(staging, {.path = "/fresh-gone", .status = 410});
    const DiffResult r = diff(live, staging);
    ASSERT_EQ(r.retained.size(), 1u);
    // The fields are the live row, the staging row, the stage that matched, its confidence, the
    // two statuses and whether the address is the same.
    EXPECT_EQ(r.retained[0], (MatchedURL{id(0), id(0), MatchStage::exactPath, 1.0, 200, 200, true}));
    // /broke: exact path needs 2xx, so the staging canonical to /same matches it.
    ASSERT_EQ(r.moved.size(), 2u);
    // Staging row 0 is already the partner of /same and is used again, so several live pages may
    // lead to one staging page. The second 200 is the status of that partner and not the 404 that
    // /broke itself now gives.
    EXPECT_EQ(r.moved[0], (MatchedURL{id(1), id(0), MatchStage::canonical, 0.95, 200, 200, false}));
    EXPECT_EQ(r.moved[1], (MatchedURL{id(2), id(2), MatchStage::titleAndH1, 0.85, 200, 200, false}));
    // Of the staging rows without a partner, /fresh alone counts as added. /fresh-gone answers 410
    // and /broke 404, and neither is a new page.
    EXPECT_EQ(r.added, std::vector<URLID>{id(3)});
    // Status changes pair rows by address and not by match: /broke is compared with staging
    // /broke, 200 against 404, although its match is /same.
    EXPECT_EQ(r.statusChanges, (std::vector<StatusChange>{{id(1), id(1), 200, 404}}));
    EXPECT_EQ(r.summary().retained, 1);
    EXPECT_EQ(r.summary().moved, 2);
}

TEST(RelaunchDiffTest, SameURLWithChangedStatusIsMoved) {
    // Live 404 at /a, staging 200 at /a: exact path matches, statuses differ.
    store::URLStore live, staging;
    add(live, {.path = "/a", .status = 404});
    add(staging, {.path = "/a"});
    const DiffResult r = diff(live, staging);
    ASSERT_EQ(r.moved.size(), 1u);
    // Keeping the address is not enough to be retained. The pair is listed as moved because the
    // status changed from 404 to 200, and sameURL tells it apart from a real move.
    EXPECT_TRUE(r.moved[0].sameURL);
    EXPECT_EQ(r.statusChanges.size(), 1u);
}

TEST(RelaunchDiffTest, MissingRowsMostLinkedFirst) {
    store::URLStore live, staging;
    // Rows with a count above zero are left out of staging, so rows 2, 5 and 7 go missing with 9,
    // 9 and 3 inlinks. The two nines show that equal counts are ordered by the lower id.
    const std::uint32_t inlinks[] = {0, 0, 9, 0, 0, 9, 0, 3};
    for (std::uint32_t r = 0; r < 8; ++r) {
        add(live, {.path = "/p" + std::to_string(r), .inlinks = inlinks[r]});
        if (inlinks[r] == 0) add(staging, {.path = "/p" + std::to_string(r)});
    }
    const DiffResult r = diff(live, staging);
    ASSERT_EQ(r.missing.size(), 3u);
    EXPECT_EQ(r.missing[0], (MissingURL{id(2), 200, 9}));
    EXPECT_EQ(r.missing[1].a, id(5));
    EXPECT_EQ(r.missing[2].a, id(7));
}

TEST(RelaunchDiffTest, OnlyPagesThatAnsweredBeforeGoMissing) {
    const struct {
        const char* name;
        std::int16_t status;
        std::int16_t targetStatus;  // of the page a redirect leads to; 0: no redirect
        bool missing;
    } cases[] = {
        {"a page that answered", 200, 0, true},
        {"a redirect to a live page", 301, 200, true},
        {"a redirect to a broken page", 301, 404, false},
        {"already not found", 404, 0, false},
        {"already gone", 410, 0, false},
        {"already a server error", 500, 0, false},
    };
    for (const auto& c : cases) {
        store::URLStore live, staging;
        // id(1) names the row that the next line adds. The redirect and its target are set under
        // the same condition, so the reference does not dangle.
        add(live, {.path = "/weg", .status = c.status, .redirectsTo = c.targetStatus ? id(1) : URLID::none});
        if (c.targetStatus) add(live, {.path = "/ziel", .status = c.targetStatus});
        // An unrelated page keeps staging from being empty without giving /weg anything to match.
        add(staging, {.path = "/anderes"});
        const DiffResult r = diff(live, staging);
        // Looks for row 0 alone, because /ziel has no counterpart on staging either and may be in
        // the list as well.
        const bool listed =
            std::any_of(r.missing.begin(), r.missing.end(), [](const MissingURL& m) { return m.a == id(0); });
        EXPECT_EQ(listed, c.missing) << c.name;
    }
}

// A template-heavy shop: old pages share one fingerprint with several new pages, and two old
// pages resemble one new page. None of them is a pair; each waits in review with its candidates
// and counts as missing. A page with a fingerprint of its own is a pair.
TEST(RelaunchDiffTest, MatchesInDoubtGoToReviewNotToThePairs) {
    store::URLStore live, staging;
    add(live, {.path = "/kategorie-1", .simhash = 0xAAAA});        // 0: ties with new 0 and 1
    add(live, {.path = "/kategorie-2", .simhash = 0xAAAA});        // 1: ties too
    add(live, {.path = "/alt-a", .simhash = 0xBBBB});              // 2: claims new 2 ...
    // One bit away from staging row 2, while /alt-a equals it exactly. The nearer page does not
    // win: two live pages claiming one target leave both in doubt.
    add(live, {.path = "/alt-b", .simhash = 0xBBBB ^ 0x1});        // 3: ... and so does this one
    add(live, {.path = "/eigen", .simhash = 0xCCCC, .inlinks = 4}); // 4: unique
    add(staging, {.path = "/", .simhash = 0xAAAA});
    add(staging, {.path = "/kat-x", .simhash = 0xAAAA});
    add(staging, {.path = "/neu-ab", .simhash = 0xBBBB});
    add(staging, {.path = "/neu-eigen", .simhash = 0xCCCC});
    const DiffResult r = diff(live, staging);
    ASSERT_EQ(r.moved.size(), 1u);
    EXPECT_EQ(r.moved[0].a, id(4));
    EXPECT_EQ(r.moved[0].b, id(3));
    // Sorted by id here because the result itself is ordered by inlinks, which is not what this
    // test is about.
    std::vector<URLID> missing;
    for (const MissingURL& m : r.missing) missing.push_back(m.a);
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(missing, (std::vector<URLID>{id(0), id(1), id(2), id(3)}));
    ASSERT_EQ(r.reviewQueue.size(), 4u);
    for (const ReviewItem& item : r.reviewQueue) {
        EXPECT_EQ(item.kind.kase, ReviewItem::Kind::Case::ambiguous) << item.a.rawValue;
    }
    // Returns an empty list when a page has no review item, so a lost item fails the comparisons
    // below instead of passing unnoticed.
    const auto tieOf = [&](URLID a) {
        for (const ReviewItem& item : r.reviewQueue) {
            if (item.a == a) return item.kind.ambiguity.candidates;
        }
        return std::vector<URLID>{};
    };
    EXPECT_EQ(tieOf(id(0)), (std::vector<URLID>{id(0), id(1)}));
    // One candidate and still ambiguous, since the doubt lies on the other side: staging row 2 is
    // also claimed by live row 2.
    EXPECT_EQ(tieOf(id(3)), (std::vector<URLID>{id(2)}));
    EXPECT_EQ(r.summary().missing, 4);
}

TEST(RelaunchDiffTest, StructureDrift) {
    // Inlinks drift when they fall below half, so 10 -> 5 passes and 10 -> 4 does not, and pages
    // that had fewer than 5 are exempt, as 4 -> 0 shows. Depth drifts when it grows by at least 2:
    // 1 -> 3 is reported, 1 -> 2 is not, and 3 -> 1 is a page that came closer.
    const struct {
        std::uint32_t inlinksFrom, inlinksTo;
        std::uint8_t depthFrom, depthTo;
        bool drifts;
    } cases[] = {
        {10, 5, 1, 1, false}, {10, 4, 1, 1, true}, {4, 0, 1, 1, false}, {0, 0, 1, 3, true}, {0, 0, 3, 1, false},
        {0, 0, 1, 2, false},
    };
    for (const auto& c : cases) {
        store::URLStore live, staging;
        add(live, {.path = "/a", .inlinks = c.inlinksFrom, .depth = c.depthFrom});
        add(staging, {.path = "/a", .inlinks = c.inlinksTo, .depth = c.depthTo});
        const DiffResult r = diff(live, staging);
        if (c.drifts) {
            // The record carries depth and inlinks of both sides whichever of them caused it, so
            // the whole record is compared.
            EXPECT_EQ(r.structureDrift, (std::vector<StructureDrift>{
                                            {id(0), id(0), c.depthFrom, c.depthTo, c.inlinksFrom, c.inlinksTo}}));
        } else {
            EXPECT_TRUE(r.structureDrift.empty()) << c.inlinksFrom << "->" << c.inlinksTo;
        }
    }
}

TEST(RelaunchDiffTest, HeadFieldRegressions) {
    const struct {
        Row live;
        Row staging;
        // The first two cases differ in the h1 alone: a changed title is reported when the h1 is
        // gone too, and passes without a finding when the h1 stayed. A title that is missing
        // altogether is reported as lost, not as changed.
        std::uint8_t fields;  // 0: no regression reported
    } cases[] = {
        {{.path = "/a", .title = "T", .h1 = "H"}, {.path = "/a", .title = "T2"}, Fields::titleChanged | Fields::h1Lost},
        {{.path = "/a", .title = "T", .h1 = "H"}, {.path = "/a", .title = "T2", .h1 = "H"}, 0},
        {{.path = "/a", .title = "T"}, {.path = "/a", .noindex = true}, Fields::titleLost | Fields::becameNoindex},
        {{.path = "/a", .canonical = id(0)}, {.path = "/a"}, Fields::canonicalLost},
    };
    for (const auto& c : cases) {
        store::URLStore live, staging;
        add(live, c.live);
        add(staging, c.staging);
        const DiffResult r = diff(live, staging);
        if (c.fields == 0) {
            EXPECT_TRUE(r.metaRegressions.empty());
        } else {
            EXPECT_EQ(r.metaRegressions, (std::vector<MetaRegression>{{id(0), id(0), Fields{c.fields}}}));
        }
    }
    // A canonical lost at another URL is not reported.
    store::URLStore live, staging;
    // Title and h1 still pair these two rows, so the empty result comes from the changed address
    // and not from a missing match.
    add(live, {.path = "/old", .title = "T", .h1 = "H", .canonical = id(0)});
    add(staging, {.path = "/new", .title = "T", .h1 = "H"});
    EXPECT_TRUE(diff(live, staging).metaRegressions.empty());
}

// Staging rows for redirect findings; live is empty, so every finding has a == none.
TEST(RelaunchDiffTest, RedirectFindings) {
    store::URLStore live, staging;
    add(staging, {.path = "/", .simhash = 0xABC, .inlinks = 7});              // 0: start page
    add(staging, {.path = "/one", .status = 301, .redirectsTo = id(2)});      // 1: one hop to 200
    add(staging, {.path = "/ok", .simhash = 0x1});                            // 2
    add(staging, {.path = "/two", .status = 301, .redirectsTo = id(1)});      // 3: two hops
    add(staging, {.path = "/la", .status = 302, .redirectsTo = id(5)});       // 4: A -> B -> A
    add(staging, {.path = "/lb", .status = 302, .redirectsTo = id(4)});       // 5
    add(staging, {.path = "/dang", .status = 301, .redirectsTo = id(99)});    // 6
    add(staging, {.path = "/err", .status = 301, .redirectsTo = id(8)});      // 7
    add(staging, {.path = "/gone", .status = 410});                           // 8
    add(staging, {.path = "/soft", .status = 301, .redirectsTo = id(10)});    // 9
    add(staging, {.path = "/soft-target", .simhash = 0xABC});                 // 10
    add(staging, {.path = "/home", .status = 301, .redirectsTo = id(0)});     // 11: onto the start page
    add(staging, {.path = "/", .inlinks = 7});                                // 12: tie, later: not start
    const DiffResult r = diff(live, staging);
    // Rows 0 and 12 are both "/" with 7 inlinks, and the earlier one becomes the reference.
    EXPECT_EQ(r.softNotFoundReference, id(0));
    using K = RedirectFinding::Kind;
    // Findings come in row order, and hops begins with the redirecting row, so a chain of 2
    // redirects lists 3 ids. Each member of a loop gets a finding of its own that ends where it
    // began. The dangling target 99 is not a row and is left out of hops. Row 1 is absent because
    // a single hop to a 200 page is fine, and row 11 because it leads to the start page itself.
    const std::vector<RedirectFinding> expected = {
        {URLID::none, id(3), K::chain(2), {id(3), id(1), id(2)}},
        {URLID::none, id(4), K::loop(), {id(4), id(5), id(4)}},
        {URLID::none, id(5), K::loop(), {id(5), id(4), id(5)}},
        {URLID::none, id(6), K::dangling(), {id(6)}},
        {URLID::none, id(7), K::toError(410), {id(7), id(8)}},
        {URLID::none, id(9), K::toSoftNotFound(), {id(9), id(10)}},
    };
    EXPECT_EQ(r.redirectFindings, expected);
    const DiffResult::Summary s = r.summary();
    EXPECT_EQ(s.redirectChains, 1);
    // Counted per redirecting row, so the one cycle between rows 4 and 5 counts twice.
    EXPECT_EQ(s.redirectLoops, 2);
    EXPECT_EQ(s.redirectsToError, 1);
    EXPECT_EQ(s.softNotFound, 1);
}

TEST(RelaunchDiffTest, RedirectChainBoundIsTenRedirects) {
    // 10 redirects are followed to /end. With 11 the walk from /h0 stops at the bound, at /h10,
    // and reports the same figures: chain(10) with 11 ids, the start included. The first finding
    // is checked because it belongs to /h0, the row with the longest way to go.
    for (int redirects : {10, 11}) {
        store::URLStore live, staging;
        for (int i = 0; i < redirects; ++i) {
            add(staging, {.path = "/h" + std::to_string(i), .status = 301,
                          .redirectsTo = id(static_cast<std::uint32_t>(i + 1))});
        }
        add(staging, {.path = "/end"});
        const DiffResult r = diff(live, staging);
        ASSERT_FALSE(r.redirectFindings.empty());
        EXPECT_EQ(r.redirectFindings[0].kind, RedirectFinding::Kind::chain(10)) << redirects;
        EXPECT_EQ(r.redirectFindings[0].hops.size(), 11u) << redirects;
    }
}

TEST(RelaunchDiffTest, ReferenceWithoutFingerprintDisablesSoftNotFound) {
    store::URLStore live, staging;
    add(staging, {.path = "/"});
    add(staging, {.path = "/r", .status = 301, .redirectsTo = id(2)});
    // A fingerprint of 0 on the target: if the absent one of the start page were taken as zero,
    // the distance would be 0 and the redirect would be reported.
    add(staging, {.path = "/t", .simhash = 0});
    DiffOptions options = DiffOptions::defaults(allStages());
    EXPECT_TRUE(diff(live, staging).redirectFindings.empty());
    options.softNotFoundReference = id(1234);  // not a row: the test is off, nothing read outside
    EXPECT_TRUE(diff(live, staging, options).redirectFindings.empty());
}

TEST(RelaunchDiffTest, ReviewQueue) {
    store::URLStore live, staging;
    add(live, {.path = "/tie", .title = "T", .h1 = "H", .inlinks = 1});                  // 0: ambiguous
    add(live, {.path = "/tie-slug/seo-tipps", .title = "U", .h1 = "H", .inlinks = 5});   // 1: ambiguous, slug later
    add(live, {.path = "/none", .inlinks = 5});                                         // 2: no match
    add(staging, {.path = "/x", .title = "T", .h1 = "H"});
    add(staging, {.path = "/y", .title = "T", .h1 = "H"});
    add(staging, {.path = "/u1", .title = "U", .h1 = "H"});
    add(staging, {.path = "/n/seo-tipps", .title = "U", .h1 = "H"});
    const DiffResult r = diff(live, staging);
    // Live rows 0 and 1 each tie at title and h1 between two staging pages. Row 1 is settled at a
    // later stage, because its last segment seo-tipps equals that of staging row 3, but its tie
    // stays on record.
    ASSERT_EQ(r.matching.ambiguities.size(), 2u);
    ASSERT_TRUE(r.matching.match(id(1)).has_value());
    const URLMatch slug = *r.matching.match(id(1));
    EXPECT_EQ(slug.stage, MatchStage::slugSimilarity);
    // Ordered by inlinks, then by id. Row 1 appears once, as a match of low confidence, since its
    // earlier tie was resolved. Row 0 comes last with one inlink although its doubt is the
    // greater.
    const std::vector<ReviewItem> expected = {
        {id(1), ReviewItem::Kind::lowConfidence(slug), 5},
        {id(2), ReviewItem::Kind::noMatch(), 5},
        {id(0), ReviewItem::Kind::ambiguous(r.matching.ambiguities[0]), 1},
    };
    EXPECT_EQ(r.reviewQueue, expected);

    DiffOptions options = DiffOptions::defaults(allStages());
    options.reviewIncludesUnmatched = false;
    // The lower threshold lets the slug match through and the flag above removes /none. The
    // ambiguous page stays, as neither setting applies to it.
    options.reviewConfidence = 0.5;
    const DiffResult narrow = diff(live, staging, options);
    ASSERT_EQ(narrow.reviewQueue.size(), 1u);
    EXPECT_EQ(narrow.reviewQueue[0].kind.kase, ReviewItem::Kind::Case::ambiguous);
}

TEST(RelaunchDiffTest, RecordsHashAlike) {
    const MatchedURL m{id(1), id(2), MatchStage::media, 0.75, 200, 200, false};
    MatchedURL other = m;
    // Equal records must hash alike or unordered containers would lose them. The reverse is not
    // tested, because different records are allowed to collide.
    EXPECT_EQ(std::hash<MatchedURL>{}(m), std::hash<MatchedURL>{}(other));
    other.sameURL = true;
    EXPECT_NE(m, other);
    // The set drops the second entry, which works only if hash and equality agree. The third
    // differs from it in the kind alone and has to remain, which leaves two.
    const std::unordered_set<RedirectFinding> findings = {
        {id(1), id(2), RedirectFinding::Kind::chain(2), {id(2)}},
        {id(1), id(2), RedirectFinding::Kind::chain(2), {id(2)}},
        {id(1), id(2), RedirectFinding::Kind::toError(410), {id(2)}},
    };
    EXPECT_EQ(findings.size(), 2u);
}

}  // namespace
}  // namespace tessel::diff
