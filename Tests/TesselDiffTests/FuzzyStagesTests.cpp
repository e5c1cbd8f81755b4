/*
 * Checks the inexact stages of the cascade that pairs live rows with staging rows: content
 * fingerprint, title with H1, slug similarity and media files. A test fills two stores with add(),
 * where id(n) is the n-th row added, counted from zero, and reads matches and ambiguities from the
 * result. Where work counters matter, CascadeRun is driven by hand, execute() before result(),
 * because the counters sit on run.fuzzy. The structural stages are enabled too, so the paths of a
 * pair differ and the exact path stage does not take it first.
 */
#include <gtest/gtest.h>

#include <optional>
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

// The application's configuration: all seven stages.
MatchingConfig allStages() {
    // Only the stage list is replaced, so caps, bands and confidences stay as the structural
    // preset sets them. Tests that need another limit change the returned copy.
    MatchingConfig config = MatchingConfig::structuralOnly();
    config.enabledStages = {allMatchStages.begin(), allMatchStages.end()};
    return config;
}

// The default configuration is a temporary built for each call that omits it, and it lives until
// that call has returned.
MatchingResult runAll(const store::URLStore& live, const store::URLStore& staging,
                      const MatchingConfig& config = allStages()) {
    return MatchingCascade{HostMapping::identity(), config}.run(live, staging);
}

TEST(FuzzyStagesTest, UsableBands) {
    // A power of two splits the 64 bits into bands of equal width, so a request is cut down to one
    // between 1 and 64: 3 becomes 2, 100 becomes 64, and zero or a negative number gives 1.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{4, 4}, {3, 2}, {100, 64}, {0, 1}, {-5, 1}, {64, 64}, {1, 1}};
    for (const auto& [requested, usable] : cases) EXPECT_EQ(CascadeRun::usableBands(requested), usable) << requested;
}

TEST(FuzzyStagesTest, FingerprintMatchesWithinThreeBitsThroughAnotherBand) {
    // Candidates are found through an equal band and then checked by counting differing bits over
    // the whole value. With four bands of 16 bits, three differing bits leave at least one band
    // untouched, so the lookup cannot miss a pair that the limit allows.
    const std::uint64_t f = 0x0123'4567'89AB'CDEFULL;
    const struct {
        // The bits set in the mask give the distance to f. Bits 0, 20, 40 and 60 fall into bands 0
        // to 3, so the last row shares no band with f and is not even a candidate.
        std::uint64_t staging;
        bool matches;
    } cases[] = {
        {f ^ 0x7ULL, true},                       // 3 bits, all in band 0
        {f ^ 0xFULL, false},                      // 4 bits in band 0 (it still shares the other bands)
        {f ^ 0x1ULL ^ (1ULL << 63), true},        // 2 bits in two bands
        {f ^ 0x1ULL ^ (1ULL << 20) ^ (1ULL << 40) ^ (1ULL << 60), false},  // 4 bits, one per band
    };
    for (const auto& c : cases) {
        store::URLStore live, staging;
        add(live, {.path = "/old", .simhash = f});
        // The segments old and new share no word, so the slug stage cannot supply a match where
        // the fingerprint fails.
        add(staging, {.path = "/new", .simhash = c.staging});
        const MatchingResult r = runAll(live, staging);
        EXPECT_EQ(r.matches.size(), c.matches ? 1u : 0u) << std::hex << c.staging;
        if (c.matches) {
            EXPECT_EQ(r.matches[0], (URLMatch{id(0), id(0), 0.9, MatchStage::contentFingerprint}));
        }
    }
}

// Zero counts as having no fingerprint, so live row 0 stays unmatched beside an equal zero. For
// live row 1 the distances are 2 for staging row 1, 1 for rows 2 and 3, and 0 for row 4. Row 4
// answers 404 and is out, so row 2 wins as the lowest row at distance 1.
TEST(FuzzyStagesTest, FingerprintZeroNeverMatchesAndClosestThenLowestRowWins) {
    store::URLStore live, staging;
    add(live, {.path = "/zero", .simhash = 0});
    add(live, {.path = "/f", .simhash = 0xF0F0});
    add(staging, {.path = "/z", .simhash = 0});
    add(staging, {.path = "/two", .simhash = 0xF0F0 ^ 0x3});
    add(staging, {.path = "/one-b", .simhash = 0xF0F0 ^ 0x100});
    add(staging, {.path = "/one-a", .simhash = 0xF0F0 ^ 0x1, .html = false});
    add(staging, {.path = "/gone", .status = 404, .simhash = 0xF0F0});
    const MatchingResult r = runAll(live, staging);
    EXPECT_EQ(r.match(id(0)), std::nullopt);
    EXPECT_EQ(r.match(id(1)), (URLMatch{id(1), id(2), 0.9, MatchStage::contentFingerprint}));
}

// A bucket takes 64 rows. Of 66 equal fingerprints two are turned away in each of the four bands,
// yet the counter rises once per band: 4, not 8.
TEST(FuzzyStagesTest, SaturatedBucketsCountOncePerBandAndTheLowestRowMatches) {
    store::URLStore live, staging;
    add(live, {.path = "/old", .simhash = 0xABCDEF});
    for (int i = 0; i < 66; ++i) add(staging, {.path = "/p" + std::to_string(i), .simhash = 0xABCDEF});
    CascadeRun run(live, staging, HostMapping::identity(), allStages());
    run.execute();
    const MatchingResult r = run.result();
    EXPECT_EQ(r.saturatedFingerprintBuckets, 4);
    EXPECT_EQ(run.fuzzy.largestFingerprintBucket, 64);
    EXPECT_EQ(r.match(id(0)), (URLMatch{id(0), id(0), 0.9, MatchStage::contentFingerprint}));
    // The buckets turned rows away: any of them could be the page, so the choice is a tie.
    ASSERT_EQ(r.ambiguities.size(), 1u);
    EXPECT_EQ(r.ambiguities[0].stage, MatchStage::contentFingerprint);
    // The list ends with what a bucket held, 64 of the 66 equal rows.
    EXPECT_EQ(r.ambiguities[0].candidates.size(), 64u);
}

// Only rows at the smallest distance form a tie. With two equal pages, rows 0 and 2 are at
// distance 0 and row 1 at distance 1 is left out. In the last case row 2 at distance 0 beats both
// rows at distance 1, so no tie remains.
TEST(FuzzyStagesTest, FingerprintTiesAtTheBestDistanceAreRecordedBesideTheMatch) {
    const struct {
        const char* name;
        std::vector<std::uint64_t> staging;  // fingerprints of the successful staging rows
        std::vector<std::uint32_t> tie;      // recorded candidates; empty: no tie
    } cases[] = {
        {"one equal page", {0xF0F0, 0xF0F0 ^ 0x1}, {}},
        {"two equal pages", {0xF0F0, 0xF0F0 ^ 0x1, 0xF0F0}, {0, 2}},
        {"two pages one bit off", {0xF0F0 ^ 0x1, 0xF0F0 ^ 0x100, 0xF0F0 ^ 0x3}, {0, 1}},
        {"a closer page breaks the tie", {0xF0F0 ^ 0x1, 0xF0F0 ^ 0x100, 0xF0F0}, {}},
    };
    for (const auto& c : cases) {
        store::URLStore live, staging;
        add(live, {.path = "/old", .simhash = 0xF0F0});
        for (std::size_t i = 0; i < c.staging.size(); ++i) {
            add(staging, {.path = "/n" + std::to_string(i), .simhash = c.staging[i]});
        }
        const MatchingResult r = runAll(live, staging);
        // A tie does not withhold the match in this stage, unlike title and H1: the lowest tied
        // row is matched and the ambiguity stands beside it.
        ASSERT_TRUE(r.match(id(0))) << c.name;
        EXPECT_EQ(r.match(id(0))->stage, MatchStage::contentFingerprint) << c.name;
        if (c.tie.empty()) {
            EXPECT_TRUE(r.ambiguities.empty()) << c.name;
            // doubts() has an entry for live row 0 even without a tie, so at(0) does not throw;
            // the entry is then empty.
            EXPECT_FALSE(r.doubts().at(0)) << c.name;
            continue;
        }
        std::vector<store::URLID> candidates;
        for (const std::uint32_t s : c.tie) candidates.push_back(id(s));
        ASSERT_EQ(r.ambiguities.size(), 1u) << c.name;
        EXPECT_EQ(r.ambiguities[0], (Ambiguity{id(0), MatchStage::contentFingerprint, candidates})) << c.name;
        EXPECT_EQ(r.doubts().at(0), r.ambiguities[0]) << c.name;
    }
}

// The last path segment settles a tie only if exactly one candidate shares it with the live path.
// In the first case row 1 keeps schuhe, beats the lower row 0 and leaves no ambiguity behind.
TEST(FuzzyStagesTest, AFingerprintTieIsBrokenByTheOneCandidateThatKeptItsLastSegment) {
    const struct {
        const char* name;
        std::vector<std::string> staging;  // equal fingerprints
        std::optional<std::uint32_t> match;  // none: a tie
    } cases[] = {
        {"one kept the segment", {"/kat-1/jacke/", "/kat-3/schuhe/", "/kat-4/hose/"}, 1},
        {"two kept it", {"/kat-1/schuhe/", "/kat-3/schuhe/"}, std::nullopt},
        {"none kept it", {"/kat-1/jacke/", "/kat-3/hose/"}, std::nullopt},
    };
    for (const auto& c : cases) {
        store::URLStore live, staging;
        add(live, {.path = "/kategorie-3/schuhe/", .simhash = 0x5A5A});
        for (const std::string& p : c.staging) add(staging, {.path = p, .simhash = 0x5A5A});
        const MatchingResult r = runAll(live, staging);
        ASSERT_TRUE(r.match(id(0))) << c.name;
        EXPECT_EQ(r.ambiguities.empty(), c.match.has_value()) << c.name;
        // An unsettled tie falls back to the lowest row, hence 0 as the substitute value.
        EXPECT_EQ(r.match(id(0))->b, id(c.match.value_or(0))) << c.name;
    }
}

// A match needs exactly one staging row with the same title and H1. With several, the candidates
// are recorded and the live row stays pending: live row 2 ties between staging rows 4 and 5, then
// matches row 6 by file name and size.
TEST(FuzzyStagesTest, EqualTitleAndH1MatchOnceAndRecordTies) {
    store::URLStore live, staging;
    add(live, {.path = "/one", .title = "T1", .h1 = "H"});
    add(live, {.path = "/tie", .title = "T2", .h1 = "H"});
    add(live, {.path = "/tie-then-media.pdf", .title = "T3", .h1 = "H", .html = false, .contentLength = 10});
    add(staging, {.path = "/x", .title = "T1", .h1 = "H"});
    for (const char* p : {"/a", "/b", "/c"}) add(staging, {.path = p, .title = "T2", .h1 = "H"});
    add(staging, {.path = "/d", .title = "T3", .h1 = "H", .html = false});
    add(staging, {.path = "/e", .title = "T3", .h1 = "H", .html = false});
    add(staging, {.path = "/new/tie-then-media.pdf", .html = false, .contentLength = 10});
    const MatchingResult r = runAll(live, staging);
    EXPECT_EQ(r.match(id(0)), (URLMatch{id(0), id(0), 0.85, MatchStage::titleAndH1}));
    EXPECT_EQ(r.match(id(1)), std::nullopt);
    EXPECT_EQ(r.match(id(2)), (URLMatch{id(2), id(6), 0.75, MatchStage::media}));
    // The ambiguity of live row 2 stays in the result although a later stage matched the row.
    ASSERT_EQ(r.ambiguities.size(), 2u);
    EXPECT_EQ(r.ambiguities[0], (Ambiguity{id(1), MatchStage::titleAndH1, {id(1), id(2), id(3)}}));
    EXPECT_EQ(r.ambiguities[1], (Ambiguity{id(2), MatchStage::titleAndH1, {id(4), id(5)}}));
}

// The confidence is 0.5 plus 0.3 times the score, at most 0.8. Shared words, compared without
// regard to case, give half the score; edit distance, which does see case, gives the other half.
// SEO-Tipps against seo-tipps has equal words and 4 changed letters of 9: the score is 0.5 + 0.5 x
// 5/9 = 0.778 and the confidence 0.733.
TEST(FuzzyStagesTest, SlugScoresAndConfidences) {
    const struct {
        std::string live;
        std::string staging;
        double confidence;  // 0: no match
    } cases[] = {
        {"/alt/seo-tipps", "/neu/ratgeber/seo-tipps", 0.8},
        {"/alt/SEO-Tipps", "/neu/seo-tipps", std::min(0.3 * (0.5 + 0.5 * (1.0 - 4.0 / 9.0)) + 0.5, 0.8)},
        {"/alt/seo-tipps", "/neu/garten-pflege", 0},
    };
    for (const auto& c : cases) {
        store::URLStore live, staging;
        add(live, {.path = c.live});
        add(staging, {.path = c.staging});
        const MatchingResult r = runAll(live, staging);
        if (c.confidence == 0) {
            EXPECT_TRUE(r.matches.empty()) << c.live;
            continue;
        }
        ASSERT_EQ(r.matches.size(), 1u) << c.live;
        EXPECT_EQ(r.matches[0].stage, MatchStage::slugSimilarity);
        EXPECT_NEAR(r.matches[0].confidence, c.confidence, 1e-12) << c.live;
    }
    // Holds the formula in the table against a figure worked out separately, so a slip in the
    // expression itself would show.
    EXPECT_NEAR(cases[1].confidence, 0.7333, 1e-4);
}

// The last segment is the same in all four rows, so only type and status keep them apart. Live row
// 1 could match, but one staging row answers 404 and the other is not HTML.
TEST(FuzzyStagesTest, SlugOnlyBetweenHTMLRowsAndOnlySuccessfulStagingRows) {
    store::URLStore live, staging;
    add(live, {.path = "/a/seo-tipps", .html = false});
    add(live, {.path = "/b/seo-tipps"});
    add(staging, {.path = "/x/seo-tipps", .status = 404});
    add(staging, {.path = "/y/seo-tipps", .html = false});
    const MatchingResult r = runAll(live, staging);
    EXPECT_TRUE(r.matches.empty());
}

TEST(FuzzyStagesTest, SlugPostingsAndCandidatesAreCapped) {
    store::URLStore live, staging;
    add(live, {.path = "/alt/common-rare"});
    // 500 rows fill the postings of "common"; row 500 comes too late for them, so it shares only
    // "rare" as far as the postings show: token part 0.5 x 1/3 instead of 0.5.
    for (int i = 0; i < 500; ++i) add(staging, {.path = "/n/common-x" + std::to_string(i)});
    add(staging, {.path = "/n/common-rare"});
    MatchingConfig config = allStages();
    // Under the cap of 200, row 500 would compete on one visible shared word with 500 lower rows
    // and could be cut before scoring.
    config.slugCandidateLimit = 1000;  // score every candidate here
    CascadeRun run(live, staging, HostMapping::identity(), config);
    run.execute();
    EXPECT_EQ(run.fuzzy.largestPostings, 500);
    const MatchingResult r = run.result();
    ASSERT_TRUE(r.match(id(0)).has_value());
    // common-x0 also reaches 1/3 on words, but its edit similarity is only 7/11, so it scores
    // about 0.48. The equal slug of row 500 brings 0.667.
    EXPECT_EQ(r.match(id(0))->b, id(500));
    EXPECT_NEAR(r.match(id(0))->confidence, 0.3 * (0.5 / 3 + 0.5) + 0.5, 1e-12);

    // 250 candidates: the 200 sharing most tokens are scored; the lower rows sharing only one
    // token are cut, so the best-looking slug among them is never seen.
    store::URLStore live2, staging2;
    add(live2, {.path = "/alt/a-b"});
    for (int i = 0; i < 50; ++i) add(staging2, {.path = "/n/a-zz" + std::to_string(i)});  // share 1
    add(staging2, {.path = "/n/a-c"});                                                  // share 1
    // Sharing both words ranks these rows first, but their tails keep the score low: for the
    // first, 2 of 5 words and 3 of 16 characters give 0.2 + 0.094 = 0.294.
    for (int i = 0; i < 199; ++i) add(staging2, {.path = "/n/a-b-q" + std::to_string(i) + "-long-tail"});
    CascadeRun run2(live2, staging2, HostMapping::identity(), allStages());
    run2.execute();
    // 199 rows share two words, which leaves one place for the 51 rows that share one.
    EXPECT_EQ(run2.fuzzy.mostCandidatesScored, 200);
    EXPECT_EQ(run2.fuzzy.editDistanceCalls, 200);
    EXPECT_TRUE(run2.result().matches.empty());  // "a-c" (score 0.5) was cut; the rest score lower
}

// File names are compared without regard to case. The tolerance is a share of the size, bound
// included: 0.001 of 1000 allows a difference of 1.
TEST(FuzzyStagesTest, MediaBySizeAndTolerance) {
    const struct {
        std::int32_t liveSize;
        // The position in this list is the staging row. In {0, 1005, 1002} the row without a size
        // is passed over, and 1005 wins over the nearer 1002 because it comes first.
        std::vector<std::int32_t> stagingSizes;
        double tolerance;
        std::uint32_t expected;  // URLID::none: no match
    } cases[] = {
        {1000, {1000}, 0.0, 0},
        {1000, {1001}, 0.0, URLID::none.rawValue},
        {1000, {1001}, 0.001, 0},
        {1000, {1001, 1000}, 0.01, 1},   // an exact size wins over an earlier near one
        {1000, {0, 1005, 1002}, 0.01, 1},  // else the first within the tolerance
        {0, {1000}, 0.0, 0},               // no live size: a single listed file
        {0, {1000, 1000}, 0.0, URLID::none.rawValue},
    };
    for (const auto& c : cases) {
        store::URLStore live, staging;
        add(live, {.path = "/docs/Report.PDF", .html = false, .contentLength = c.liveSize});
        for (std::int32_t size : c.stagingSizes) {
            add(staging, {.path = "/dl/report.pdf", .html = false, .contentLength = size});
        }
        MatchingConfig config = allStages();
        config.mediaSizeTolerance = c.tolerance;
        const MatchingResult r = runAll(live, staging, config);
        if (c.expected == URLID::none.rawValue) {
            EXPECT_TRUE(r.matches.empty()) << c.liveSize << " " << c.tolerance;
        } else {
            ASSERT_EQ(r.matches.size(), 1u) << c.liveSize << " " << c.tolerance;
            EXPECT_EQ(r.matches[0], (URLMatch{id(0), id(c.expected), 0.75, MatchStage::media}));
        }
    }
}

}  // namespace
}  // namespace tessel::diff
