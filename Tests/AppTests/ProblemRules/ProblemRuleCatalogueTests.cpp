// The problem-rule catalogue, its row selectors with their clamps and borders, the sidebar's
// selection values and the German labels of the store filters. Pure C++ over small stores.
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>
#include <vector>

#include <TesselCore/PageMetrics.h>
#include <TesselStore/ContentPages.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>
#include <TesselStore/URLStoreSelection.h>

#include <ProblemRules/DuplicateKeywordRows.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/RowIndexSelector.h>
#include <Sidebar/SidebarItem.h>
#include <Sidebar/SliceText.h>

namespace pelmora {
namespace {

using tessel::store::PageFindings;
using tessel::store::RowIndex;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;
using Filter = URLStore::Filter;
using Severity = ProblemRule::Severity;

// One row: the store's record and the findings kept for it.
struct Row {
    URLStore::Incoming incoming;
    std::vector<tessel::store::HreflangInput> hreflang;
    std::vector<tessel::store::ImageFindingInput> images;
    // Kept apart from the keyword text in incoming: metaKeywordsMultiple goes by this count,
    // metaKeywordsDuplicate by the text.
    std::int64_t metaKeywordsCount = 0;
};

// The baseline is an HTML page of the site that answered 200, because content rules skip anything
// else. A test then changes only the fields it is about.
Row htmlRow(std::string path = "/") {
    Row row;
    row.incoming.host = "shop.test";
    row.incoming.path = std::move(path);
    row.incoming.statusCode = 200;
    row.incoming.flags = URLFlags::isHTML;
    return row;
}

// Holds both stores in step: row i of the findings belongs to row i of the URL store. A test that
// appends a row later has to append to both, or rules would read the findings of another row.
struct Stores {
    URLStore store;
    PageFindings findings;

    explicit Stores(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            store.append(row.incoming);
            findings.appendRow({
                .hreflang = row.hreflang,
                .images = row.images,
                .metaKeywordsCount = row.metaKeywordsCount,
            });
        }
    }

    // Built anew on each call, so rows appended after construction are included.
    RowIndex all() const { return RowIndex::identityUpTo(store.count()); }
    // Runs one rule over all rows and returns the matching row numbers in the order the rule gives
    // them, so tests can check the order too. The ID must be in the catalogue, since rule()
    // returns null for others and the result is dereferenced here.
    std::vector<std::uint32_t> apply(const char* ruleID, std::int64_t threshold) const {
        const ProblemRule* rule = ProblemRule::rule(ruleID);
        EXPECT_NE(rule, nullptr) << ruleID;
        return ids(rule->apply(all(), store, findings, threshold));
    }
    // Copies the index into a plain vector, which the tests can compare with a literal list and
    // print on failure.
    static std::vector<std::uint32_t> ids(const RowIndex& index) { return {index.begin(), index.end()}; }
};

using Ids = std::vector<std::uint32_t>;

// ---- Catalogue --------------------------------------------------------------------------------

TEST(ProblemRuleCatalogue, TwentyTwoRulesInOrderWithTheirTitlesSeveritiesAndThresholds) {
    // Unit and threshold go together: in the table below a rule has both or neither.
    struct Expected {
        const char* id;
        const char* title;
        Severity severity;
        std::optional<std::string> unit;
        std::optional<std::int64_t> threshold;
    };
    const std::vector<Expected> expected = {
        {"4xx", "4xx-Fehler", Severity::critical, {}, {}},
        {"5xx", "5xx-Serverfehler", Severity::critical, {}, {}},
        {"3xx", "Weiterleitungen", Severity::warning, {}, {}},
        {"title", "Fehlende Titel", Severity::warning, {}, {}},
        {"titleTooLong", "Titel zu breit für die SERP-Vorschau", Severity::notice, "px", 600},
        {"securityHeaders", "Fehlende Security-Header", Severity::warning, {}, {}},
        {"invalidHead", "Ungültiger HTML-Head", Severity::warning, {}, {}},
        {"uncrawlableLinks", "Nicht crawlbare Links", Severity::notice, {}, {}},
        {"insecureForms", "Unsichere Formulare", Severity::critical, {}, {}},
        {"hreflang", "hreflang-Fehler", Severity::warning, {}, {}},
        {"imagesWithoutAlt", "Bilder ohne Alt-Text", Severity::notice, {}, {}},
        {"imagesIncorrectlySized", "Bilder falsch skaliert", Severity::notice, {}, {}},
        {"canonicalisedElsewhere", "Kanonisiert auf eine andere Seite", Severity::notice, {}, {}},
        {"orphan", "Verwaiste Seiten", Severity::warning, {}, {}},
        {"slow", "Langsame Seiten", Severity::notice, "ms", 300},
        {"metaKeywordsMissing", "Fehlende Meta Keywords", Severity::notice, {}, {}},
        {"metaKeywordsDuplicate", "Doppelte Meta Keywords", Severity::notice, {}, {}},
        {"metaKeywordsMultiple", "Mehrfache Meta Keywords", Severity::notice, {}, {}},
        {"readabilityVeryDifficult", "Sehr schwer lesbar", Severity::warning, {}, {}},
        {"readabilityDifficult", "Schwer lesbar", Severity::notice, {}, {}},
        {"lowTextRatio", "Geringer Textanteil", Severity::notice, "%", 10},
        {"highCarbon", "Hoher CO2-Ausstoss", Severity::notice, "mg", 1000},
    };
    const auto& all = ProblemRule::all();
    // Has to stop the test on a mismatch, because the loop runs over the catalogue's size and
    // indexes the expected table with it.
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(all[i].id, expected[i].id);
        EXPECT_EQ(all[i].title, expected[i].title);
        EXPECT_EQ(all[i].defaultSeverity, expected[i].severity);
        EXPECT_EQ(all[i].thresholdUnit, expected[i].unit);
        EXPECT_EQ(all[i].defaultThreshold, expected[i].threshold);
    }
    // IDs are matched with their case: "4xx" exists, "4XX" does not.
    EXPECT_EQ(ProblemRule::rule("4XX"), nullptr);
    EXPECT_EQ(ProblemRule::rule("unbekannt"), nullptr);
    // The lookup returns the catalogue's own element and no copy, so the addresses are equal;
    // index 21 is the last of the 22 rules.
    EXPECT_EQ(ProblemRule::rule("highCarbon"), &all[21]);
    // The title shows the side of the limit that is reported: ">" for a title that is too wide,
    // "<" for too little text. A rule without a threshold ignores the number passed in, as "4xx"
    // does with 600.
    EXPECT_EQ(ProblemRule::rule("titleTooLong")->displayTitle(600), "Titel zu breit für die SERP-Vorschau (> 600 px)");
    EXPECT_EQ(ProblemRule::rule("lowTextRatio")->displayTitle(10), "Geringer Textanteil (< 10 %)");
    EXPECT_EQ(ProblemRule::rule("4xx")->displayTitle(600), "4xx-Fehler");
    // Raw numbers outside the severity range give nullopt, so a stored value can be checked before
    // use; 0 is the most serious level.
    EXPECT_FALSE(ProblemRule::severity(3).has_value());
    EXPECT_FALSE(ProblemRule::severity(-1).has_value());
    EXPECT_EQ(ProblemRule::severity(0), Severity::critical);
}

TEST(ProblemRuleCatalogue, EmptyBaseGivesEmptyIndexForEveryRule) {
    Stores stores({htmlRow(), htmlRow("/b")});
    for (const ProblemRule& rule : ProblemRule::all()) {
        // A rule selects from the rows it is given and adds none, so an empty base stays empty
        // although the stores hold two rows. Rules without a default threshold get 0.
        EXPECT_EQ(rule.apply(RowIndex(), stores.store, stores.findings, rule.defaultThreshold.value_or(0)).count(), 0)
            << rule.id;
    }
}

// ---- Thresholds and clamps --------------------------------------------------------------------

TEST(ProblemRuleCatalogue, ThresholdClampsAndBorders) {
    // Each case brings its own check, since every rule here needs different columns filled; the
    // name shows up in the trace when a check fails.
    const struct {
        const char* name;
        std::function<void()> check;
    } cases[] = {
        {"titleTooLong: -5 flags every row wider than 0, 70000 uses 65535",
         [] {
             std::vector<Row> rows;
             // The widths land in rows 0 to 4 and sit on the borders: zero, one, the default
             // limit, one above it, and the largest 16-bit value.
             for (const std::uint16_t width : {0, 1, 600, 601, 65535}) {
                 rows.push_back(htmlRow());
                 rows.back().incoming.titlePixelWidth = width;
             }
             Stores stores(rows);
             // A negative threshold counts as 0 and the comparison is strict, so the row of width
             // 0 stays out.
             EXPECT_EQ(stores.apply("titleTooLong", -5), (Ids{1, 2, 3, 4}));
             // Row 2 is exactly 600 wide and is not reported; 601 is the first width that is.
             EXPECT_EQ(stores.apply("titleTooLong", 600), (Ids{3, 4}));
             EXPECT_EQ(stores.apply("titleTooLong", 65534), (Ids{4}));
             // 70000 does not fit in 16 bits. It is held at 65535, which no width exceeds; cut to
             // 16 bits it would become 4464 and wrongly report row 4.
             EXPECT_EQ(stores.apply("titleTooLong", 70'000), Ids{});
         }},
        {"slow: -3 uses 0 ms, a huge threshold 4294967295",
         [] {
             std::vector<Row> rows(3, htmlRow());
             rows[0].incoming.responseTimeMS = 0;
             rows[1].incoming.responseTimeMS = 1;
             // The largest 32-bit value, which puts this row right at the upper clamp.
             rows[2].incoming.responseTimeMS = 4'294'967'295U;
             Stores stores(rows);
             EXPECT_EQ(stores.apply("slow", -3), (Ids{1, 2}));
             // 2^40 is held at 4294967295. Cut to its low 32 bits it would be 0, and rows 1 and 2
             // would be reported.
             EXPECT_EQ(stores.apply("slow", 1LL << 40), Ids{});
             EXPECT_EQ(stores.apply("slow", 4'294'967'294LL), (Ids{2}));
         }},
        {"lowTextRatio: strictly below, HTML rows with content only",
         [] {
             // Of 10000 bytes, 900 are 9 % and lie below the limit of 10, while 1000 are exactly
             // 10 % and do not. Row 2 has 1 % but is not HTML, row 3 has no content to take a
             // share of, and row 4 has content without any text, which is 0 % and counts.
             std::vector<Row> rows(5, htmlRow());
             rows[0].incoming.contentLength = 10'000;
             rows[0].incoming.textBytes = 900;
             rows[1].incoming.contentLength = 10'000;
             rows[1].incoming.textBytes = 1'000;
             rows[2].incoming.contentLength = 10'000;
             rows[2].incoming.textBytes = 100;
             rows[2].incoming.flags = URLFlags();
             rows[3].incoming.contentLength = 0;
             rows[4].incoming.contentLength = 10'000;
             rows[4].incoming.textBytes = 0;
             Stores stores(rows);
             EXPECT_EQ(stores.apply("lowTextRatio", 10), (Ids{0, 4}));
             // No share is below a negative limit, so even row 4 with 0 % is left out.
             EXPECT_EQ(stores.apply("lowTextRatio", -1), Ids{});
         }},
        {"highCarbon: the border at 1000 mg, no row without transferred bytes even at 0",
         [] {
             std::vector<Row> rows(4, htmlRow());
             // Two sizes one byte apart pin the border: the first reaches the 1000 mg limit, the
             // second falls short of it.
             rows[0].incoming.transferredBytes = 2'999'112;
             rows[1].incoming.transferredBytes = 2'999'111;
             rows[2].incoming.transferredBytes = 0;
             rows[3].incoming.transferredBytes = 1;
             Stores stores(rows);
             EXPECT_EQ(stores.apply("highCarbon", 1000), (Ids{0}));
             // At 0 a single transferred byte is enough, but a row with none is still skipped; -7
             // behaves like 0.
             EXPECT_EQ(stores.apply("highCarbon", 0), (Ids{0, 1, 3}));
             EXPECT_EQ(stores.apply("highCarbon", -7), (Ids{0, 1, 3}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// ---- Findings-based selectors -----------------------------------------------------------------

TEST(ProblemRuleCatalogue, DuplicateMetaKeywordsComeInSortOrderWithoutEmptyTexts) {
    std::vector<Row> rows;
    // Rows 0 and 3 share "a". Rows 1 and 4 are both empty, which means missing keywords and not
    // shared ones, and "b" occurs once.
    for (const char* keywords : {"a", "", "b", "a", ""}) {
        rows.push_back(htmlRow());
        rows.back().incoming.metaKeywords = keywords;
    }
    Stores stores(rows);
    EXPECT_EQ(stores.apply("metaKeywordsDuplicate", 0), (Ids{0, 3}));

    std::vector<Row> sortedRows;
    for (const char* keywords : {"b", "a", "b", "a", "c"}) {
        sortedRows.push_back(htmlRow());
        sortedRows.back().incoming.metaKeywords = keywords;
    }
    Stores unsorted(sortedRows);
    // The result is ordered by keyword text and not by row: both "a" rows (1, 3) come before both
    // "b" rows (0, 2), and the single "c" is dropped. This keeps rows with the same keywords next
    // to each other.
    EXPECT_EQ(unsorted.apply("metaKeywordsDuplicate", 0), (Ids{1, 3, 0, 2}));

    // Membership is the whole store's: a row alone still matches when another row of the store
    // shares its keywords (the inspector resolves one row at a time).
    const ProblemRuleInputs inputs{stores.store, stores.findings};
    const auto selector = RowIndexSelector::duplicateMetaKeywords(inputs);
    EXPECT_EQ(Stores::ids(selector.resolve(RowIndex(std::vector<std::uint32_t>{0}))), (Ids{0}));
    EXPECT_EQ(Stores::ids(selector.resolve(RowIndex(std::vector<std::uint32_t>{3}))), (Ids{3}));
    // Two empty rows and the single "b": having an equal in the base does not help a row with an
    // empty text.
    EXPECT_EQ(selector.resolve(RowIndex(std::vector<std::uint32_t>{1, 2, 4})).count(), 0);
    // Row 1 drops out, and the two rows with equal text stay in the order of the base, 3 before 0.
    EXPECT_EQ(Stores::ids(selector.resolve(RowIndex(std::vector<std::uint32_t>{3, 1, 0}))), (Ids{3, 0}));
}

TEST(ProblemRuleCatalogue, KeptDuplicateKeywordMembershipFollowsGenerationAndRowCount) {
    std::vector<Row> rows;
    for (const char* keywords : {"a", "b", "a"}) {
        rows.push_back(htmlRow());
        rows.back().incoming.metaKeywords = keywords;
    }
    Stores stores(rows);
    // Keeps the membership, one bool per row of the store, between calls. It is tied to the
    // generation number and the row count, and the steps below change one of them at a time.
    DuplicateKeywordRows kept;
    EXPECT_EQ(kept.members(stores.store, 1), (std::vector<bool>{true, false, true}));
    const ProblemRule& rule = *ProblemRule::rule("metaKeywordsDuplicate");
    // Only row 2 is in the base. Its partner, row 0, is outside it, so the match has to come from
    // the membership of the whole store.
    const RowIndex one(std::vector<std::uint32_t>{2});
    EXPECT_EQ(Stores::ids(rule.apply(one, ProblemRuleInputs{stores.store, stores.findings, &kept, 1}, 0)), (Ids{2}));

    // A row appended: the count changed, so the membership is computed again.
    Row another = htmlRow();
    another.incoming.metaKeywords = "b";
    stores.store.append(another.incoming);
    // The findings get an empty row as well, so that both stores keep the same number of rows.
    stores.findings.appendRow({});
    // The generation is still 1, so only the step from 3 to 4 rows tells that the kept membership
    // is outdated. Row 1 ("b") now has a partner in row 3 and matches.
    const ProblemRuleInputs inputs{stores.store, stores.findings, &kept, 1};
    EXPECT_EQ(Stores::ids(rule.apply(RowIndex(std::vector<std::uint32_t>{1}), inputs, 0)), (Ids{1}));
    EXPECT_EQ(kept.members(stores.store, 1), (std::vector<bool>{true, true, true, true}));

    // Another data set of the same size under a new generation is not taken for the old one.
    std::vector<Row> other(4, htmlRow());
    // Four rows again, so the row count alone could not tell this store from the last one; reusing
    // the old membership would give four times true. Generation 2 forces the new computation.
    Stores fresh(other);
    EXPECT_EQ(kept.members(fresh.store, 2), (std::vector<bool>(4, false)));
}

TEST(ProblemRuleCatalogue, ReadabilityMatchesOneLevelExactly) {
    namespace metrics = tessel::core::PageMetrics;
    std::vector<Row> rows(4, htmlRow());
    for (Row& row : rows) {
        // The language decides how a page is scored; the assertions below use the German variant
        // for the same numbers.
        row.incoming.language = "de";
    }
    rows[0].incoming.wordCount = 100;  // 100 words in one sentence, two syllables each
    rows[0].incoming.sentenceCount = 1;
    rows[0].incoming.syllableCount = 200;
    // Two syllables per word as in row 0, so only the sentence length, 20 words against 100, moves
    // this row to another level.
    rows[1].incoming.wordCount = 20;
    rows[1].incoming.sentenceCount = 1;
    rows[1].incoming.syllableCount = 40;
    // A copy of row 0 that loses nothing but its HTML flag, so that flag alone explains why it is
    // not reported.
    rows[2] = rows[0];
    rows[2].incoming.flags = URLFlags();  // not HTML
    rows[3].incoming.wordCount = 0;       // no score
    const auto german = metrics::FleschVariant::german;
    // Confirms first that the chosen numbers fall into the two levels. If the formula or its
    // borders change, the test stops here instead of blaming the rules.
    ASSERT_EQ(metrics::readabilityLevel(*metrics::flesch(100, 1, 200, german)), metrics::ReadabilityLevel::veryDifficult);
    ASSERT_EQ(metrics::readabilityLevel(*metrics::flesch(20, 1, 40, german)), metrics::ReadabilityLevel::difficult);
    ASSERT_FALSE(metrics::flesch(0, 0, 0, german).has_value());

    Stores stores(rows);
    // Each rule takes its own level only: row 0 is harder than "difficult" but does not appear
    // under readabilityDifficult as well.
    EXPECT_EQ(stores.apply("readabilityVeryDifficult", 0), (Ids{0}));
    EXPECT_EQ(stores.apply("readabilityDifficult", 0), (Ids{1}));
}

TEST(ProblemRuleCatalogue, HreflangImagesAndCountColumns) {
    using tessel::store::ImageFlags;
    std::vector<Row> rows(6, htmlRow("/de/"));
    rows[0].hreflang = {{"de", "https://shop.test/de/"}, {"en", "https://shop.test/en/"},
                        {"x-default", "https://shop.test/de/"}};
    // "en_GB" has an underscore where hreflang expects a hyphen. The self-reference is there, so
    // its absence is not what draws the issue.
    rows[1].hreflang = {{"en_GB", "https://shop.test/gb/"}, {"de", "https://shop.test/de/"}};
    rows[2].images = {{std::nullopt, ImageFlags::altEmpty, std::nullopt, std::nullopt, {}}};
    // The first image is in order and the second has no alt text and shrinks from 800×600 to
    // 200×150, so one bad image is enough to put row 3 into both image lists.
    rows[3].images = {{std::nullopt, ImageFlags(), std::nullopt, std::nullopt, {100, 100, 100, 100}},
                      {std::nullopt, ImageFlags::altMissing, std::nullopt, std::nullopt, {800, 600, 200, 150}}};
    rows[4].metaKeywordsCount = 2;
    // A single keywords tag is the normal case and must not be reported as multiple; row 4 with
    // two is.
    rows[5].metaKeywordsCount = 1;
    rows[5].incoming.securityHeaderFlags = tessel::store::SecurityHeaderFlags::missingHSTS;
    Stores stores(rows);

    EXPECT_EQ(stores.apply("hreflang", 0), (Ids{1}));
    EXPECT_EQ(stores.apply("imagesWithoutAlt", 0), (Ids{2, 3}));
    EXPECT_EQ(stores.apply("imagesIncorrectlySized", 0), (Ids{3}));
    EXPECT_EQ(stores.apply("metaKeywordsMultiple", 0), (Ids{4}));
    EXPECT_EQ(stores.apply("securityHeaders", 0), (Ids{5}));
    EXPECT_EQ(stores.apply("invalidHead", 0), Ids{});

    // Rows beyond the end of a column never match.
    const std::vector<std::uint16_t> shortColumn = {0, 9};
    // The column has entries for rows 0 and 1 only. Rows 5 and 3 must be skipped without reading
    // past its end, row 0 holds 0, and row 1 holds 9, which is both non-zero and above the limit
    // of 5.
    const RowIndex beyond(std::vector<std::uint32_t>{5, 1, 0, 3});
    EXPECT_EQ(Stores::ids(RowIndexSelector::nonZero16(std::span<const std::uint16_t>(shortColumn)).resolve(beyond)),
              (Ids{1}));
    EXPECT_EQ(Stores::ids(RowIndexSelector::titlePixelLimit(std::span<const std::uint16_t>(shortColumn), 5).resolve(beyond)),
              (Ids{1}));
}

TEST(ProblemRuleCatalogue, BuiltinRulesUseTheStoreFilters) {
    // One status from each class, so a filter that reached into a neighbouring class would show up
    // as an extra row.
    std::vector<Row> rows(3, htmlRow());
    rows[0].incoming.statusCode = 404;
    rows[1].incoming.statusCode = 503;
    rows[2].incoming.statusCode = 301;
    Stores stores(rows);
    EXPECT_EQ(stores.apply("4xx", 0), (Ids{0}));
    EXPECT_EQ(stores.apply("5xx", 0), (Ids{1}));
    EXPECT_EQ(stores.apply("3xx", 0), (Ids{2}));
}

// Rules about a page's content judge the site's own HTML pages that answered 2xx: a redirect, an
// error page or another site's page without a title is no missing title of this site, and error
// pages sharing "404 Not Found" are no duplicates.
TEST(ProblemRuleCatalogue, ContentRulesJudgeOnlyTheSitesOwnPagesThatAnswered) {
    struct Case {
        const char* name;
        std::int16_t status;
        bool external;
        bool html;
        // The expected outcome: whether content rules look at such a page at all.
        bool judged;
    };
    // Among these only the two own pages with a 2xx status are judged, 203 as well as 200. Every
    // other case breaks a single condition: the status, the origin or the HTML flag.
    const Case cases[] = {
        {"own page 200", 200, false, true, true},      {"own page 203", 203, false, true, true},
        {"redirect", 301, false, true, false},         {"not found", 404, false, true, false},
        {"server error", 500, false, true, false},     {"unreachable (no status)", 0, false, true, false},
        {"other site's page", 200, true, true, false}, {"image", 200, false, false, false},
    };
    std::vector<Row> rows;
    for (const Case& c : cases) {
        Row row = htmlRow(std::string("/") + c.name);
        row.incoming.statusCode = c.status;
        row.incoming.flags = c.html ? URLFlags::isHTML : URLFlags{};
        if (c.external) row.incoming.flags.insert(URLFlags::external);
        // Without title and keywords each of these rows would be reported, if the rule judged its
        // page.
        row.incoming.title.clear();
        row.incoming.metaKeywords.clear();
        rows.push_back(row);
    }
    // The same cases again with one shared title and keywords each.
    for (const Case& c : cases) {
        Row row = htmlRow(std::string("/kopie/") + c.name);
        row.incoming.statusCode = c.status;
        row.incoming.flags = c.html ? URLFlags::isHTML : URLFlags{};
        if (c.external) row.incoming.flags.insert(URLFlags::external);
        // All eight copies share this title and these keywords, so only the kind of page can keep
        // one of them out of the duplicates.
        row.incoming.title = "404 Not Found";
        row.incoming.metaKeywords = "fehler";
        rows.push_back(row);
    }
    Stores stores(rows);
    Ids judged, judgedCopies;
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].judged) continue;
        judged.push_back(i);
        // The copies follow the first eight rows in the same order, so case 0 returns as row 8 and
        // case 1 as row 9. These two are each other's partner.
        judgedCopies.push_back(i + static_cast<std::uint32_t>(std::size(cases)));
    }
    EXPECT_EQ(stores.apply("title", 0), judged);
    EXPECT_EQ(stores.apply("metaKeywordsMissing", 0), judged);
    EXPECT_EQ(stores.apply("metaKeywordsDuplicate", 0), judgedCopies);
    // contentPages selects by the kind of page and not by its texts, so the pages with a title
    // stay in: rows 0, 1, 8 and 9.
    EXPECT_EQ(Stores::ids(tessel::store::contentPages(stores.store, stores.all())),
              (Ids{judged[0], judged[1], judgedCopies[0], judgedCopies[1]}));
}

// ---- Sidebar values and labels ----------------------------------------------------------------

TEST(SidebarItem, EqualityAndHashingCoverThePayload) {
    // Two problem items are equal only if their rule IDs are, upper and lower case included.
    EXPECT_EQ(SidebarItem::problem("slow"), SidebarItem::problem("slow"));
    EXPECT_NE(SidebarItem::problem("slow"), SidebarItem::problem("Slow"));
    EXPECT_NE(SidebarItem::overview(), SidebarItem::allURLs());
    // A slice compares the filter together with its number, so "slower than 5" and "slower than 6"
    // are separate entries.
    EXPECT_EQ(SidebarItem::slice(Filter::slowerThan(5)), SidebarItem::slice(Filter::slowerThan(5)));
    EXPECT_NE(SidebarItem::slice(Filter::slowerThan(5)), SidebarItem::slice(Filter::slowerThan(6)));
    EXPECT_NE(SidebarItem::diff(DiffCategory::added), SidebarItem::diff(DiffCategory::missing));

    const std::unordered_set<SidebarItem> items = {
        SidebarItem::overview(), SidebarItem::allURLs(), SidebarItem::structure(), SidebarItem::duplicates(),
        SidebarItem::semantic(), SidebarItem::sitemap(), SidebarItem::reports(), SidebarItem::problem("4xx"),
        SidebarItem::problem("5xx"), SidebarItem::diff(DiffCategory::missing), SidebarItem::diff(DiffCategory::added),
        SidebarItem::slice(Filter::all()), SidebarItem::slice(Filter::depth(2)), SidebarItem::slice(Filter::depth(3))};
    // A set drops equal items, so 14 proves that all of them differ: seven without a payload, two
    // problems, two diffs and three slices.
    EXPECT_EQ(items.size(), 14U);
    EXPECT_TRUE(items.contains(SidebarItem::problem("5xx")));
    // Unequal hashes are not needed for a correct set. They show that the payload enters the hash,
    // without which all problem items would collide.
    EXPECT_NE(SidebarItem::problem("4xx").hash(), SidebarItem::problem("5xx").hash());
    EXPECT_NE(SidebarItem::slice(Filter::depth(2)).hash(), SidebarItem::slice(Filter::depth(3)).hash());

    // The raw value is the plural "redirects"; a near match is refused and not guessed.
    EXPECT_FALSE(diffCategoryFromRaw("redirect").has_value());
    EXPECT_EQ(diffCategoryFromRaw("redirects"), DiffCategory::redirects);
    // Each category must survive the way to its raw value and back.
    for (const DiffCategory category : allDiffCategories) {
        EXPECT_EQ(diffCategoryFromRaw(rawValue(category)), category);
    }
}

TEST(SliceText, EveryFilterHasItsGermanLabel) {
    using Loss = URLStore::IndexabilityLoss;
    const std::vector<std::pair<Filter, const char*>> cases = {
        {Filter::status(400, 499), "Status 400\u2013499"},
        {Filter::deeperThan(12), "Tiefer als 12"},
        {Filter::slowerThan(1000), "Langsamer als 1000 ms"},
        {Filter::slowerThan(4'294'967'295U), "Langsamer als 4294967295 ms"},
        {Filter::depth(3), "Klicktiefe 3"},
        {Filter::indexabilityLoss(Loss::notHTML), "Nicht indexierbar: kein HTML"},
        {Filter::indexabilityLoss(Loss::notOK), "Nicht indexierbar: Status nicht 200"},
        {Filter::indexabilityLoss(Loss::noindex), "Nicht indexierbar: auf noindex oder extern"},
        {Filter::indexabilityLoss(Loss::canonicalisedElsewhere), "Nicht indexierbar: kanonisiert woanders hin"},
        {Filter::all(), "Alle URLs"},
        {Filter::clientErrors(), "4xx-Fehler"},
        {Filter::serverErrors(), "5xx-Serverfehler"},
        {Filter::redirects(), "Weiterleitungen"},
        {Filter::indexableHTML(), "Indexierbare Seiten"},
        {Filter::noindex(), "Auf noindex"},
        {Filter::missingTitle(), "Ohne Titel"},
        {Filter::missingMetaKeywords(), "Ohne Meta Keywords"},
        {Filter::orphans(), "Verwaiste Seiten"},
        {Filter::canonicalisedElsewhere(), "Kanonisiert auf eine andere Seite"},
        {Filter::plainHTTP(), "Über http statt https"},
        {Filter::rendered(), "Zusätzlich gerendert"},
        {Filter::statusOther(), "Ohne Antwort"},
    };
    for (const auto& [filter, label] : cases) {
        EXPECT_EQ(SliceText::label(filter), label);
    }
}

}  // namespace
}  // namespace pelmora
