/*
 * Pins the list of reports that ReportCatalog offers and checks that its entries run. One test
 * compares ids and titles with a fixed list, position by position; one looks entries up by id; the
 * last runs the whole catalogue over one small crawl. That crawl joins a URL store, page findings,
 * a link graph and a focus row, which all refer to the same row numbers 0 to 3, so a page added to
 * one part has to be considered in the others.
 */
#include <set>

#include "../TesselStoreTests/FindingsRow.h"
#include "ReportTestSupport.h"
#include "TesselExport/ReportCatalog.h"

namespace tessel::exporting {
namespace {

using store::LinkGraph;

TEST(ReportCatalog, ListsTheReportsInMenuOrderWithTheirTitles) {
    // The order counts: a report that is added, moved or renamed in the catalogue needs the same
    // change at the same place here. An insertion ahead of readability also shifts the index 40
    // used in the lookup test.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"redirect-chains", "Redirect Chains"},
        {"redirects-to-errors", "Redirects to Errors"},
        {"canonical-chains", "Canonical Chains"},
        {"non-indexable-canonicals", "Non-Indexable Canonicals"},
        {"orphan-pages", "Orphan Pages"},
        {"insecure-content", "Insecure Content"},
        {"crawl-path", "Crawl Path"},
        {"pages-without-title", "Pages Without Title"},
        {"duplicate-titles", "Duplicate Titles"},
        {"slow-pages", "Slow Pages"},
        {"deep-pages", "Deep Pages"},
        {"inlinks-to-errors", "Inlinks to Errors"},
        {"images-without-alt-text", "Images Without Alt Text"},
        {"image-issues", "Image Issues"},
        {"invalid-html-head", "Invalid HTML Head"},
        {"uncrawlable-links", "Uncrawlable Links"},
        {"insecure-forms", "Insecure Forms"},
        {"hreflang-issues", "hreflang Issues"},
        {"all-hreflang-urls", "All Hreflang URLs"},
        {"non-200-hreflang-urls", "Non-200 Hreflang URLs"},
        {"unlinked-hreflang-urls", "Unlinked Hreflang URLs"},
        {"missing-return-links", "Missing Return Links"},
        {"inconsistent-hreflang", "Inconsistent Language/Region Return Links"},
        {"non-canonical-hreflang", "Non-Canonical Return Links"},
        {"noindex-hreflang", "Noindex Return Links"},
        {"custom-rule-matches", "Custom Rule Matches"},
        {"structured-data-issues", "Structured Data Issues"},
        {"structured-data-types", "Structured Data Types"},
        {"structured-data-rich-results", "Structured Data Rich Results"},
        {"content-quality", "Content Quality"},
        {"accessibility-issues", "Accessibility Issues"},
        {"axe-accessibility", "Accessibility (axe)"},
        {"misspelled-words", "Misspelled Words"},
        {"internal-link-score", "Internal Link Score"},
        {"repeated-phrases", "Repeated Phrases"},
        {"anchor-texts", "Anchor Texts"},
        {"cookies", "Cookies"},
        {"missing-meta-keywords", "Missing Meta Keywords"},
        {"duplicate-meta-keywords", "Duplicate Meta Keywords"},
        {"multiple-meta-keywords", "Multiple Meta Keywords"},
        {"readability", "Readability"},
        {"low-text-ratio", "Low Text Ratio"},
        {"high-carbon", "High Carbon"},
        {"green-hosting", "Green Hosting"},
    };
    const auto& all = ReportCatalog::all();
    // Both sizes are asserted, not merely expected, because the loop uses one index for both lists
    // and would read past the end of a shorter expected list.
    ASSERT_EQ(all.size(), ReportCatalog::count);
    ASSERT_EQ(expected.size(), ReportCatalog::count);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, expected[i].first) << "entry " << i;
        EXPECT_EQ(all[i].title, expected[i].second) << "entry " << i;
        EXPECT_FALSE(all[i].reportDescription.empty()) << all[i].id;
        // The user reads the description: no names from the code behind it.
        for (const char* internal : {"Options.", "StructureReport", "::", ".md", "§"}) {
            EXPECT_EQ(all[i].reportDescription.find(internal), std::string::npos) << all[i].reportDescription;
        }
        EXPECT_FALSE(all[i].columns.empty()) << all[i].id;
        ids.insert(all[i].id);
    }
    // The set drops repeated ids, so it ends up smaller than the list if two entries share one.
    EXPECT_EQ(ids.size(), all.size()) << "an id occurs twice";
    // Compares addresses, not contents: report() hands out pointers into this list, so it has to
    // stay the same object from call to call.
    EXPECT_EQ(&ReportCatalog::all(), &all) << "built once and shared";
}

TEST(ReportCatalog, FindsAnIdOnlyByExactText) {
    const AnyNamedReport* readability = ReportCatalog::report("readability");
    ASSERT_NE(readability, nullptr);
    EXPECT_EQ(readability->title, "Readability");
    // The lookup returns the entry in the shared list, not a copy of it.
    EXPECT_EQ(readability, &ReportCatalog::all()[40]);
    // Wrong case, an empty text, a trailing space and an unknown id all give null: the lookup
    // neither trims nor folds case.
    for (const char* id : {"Readability", "", "readability ", "READABILITY", "nope"}) {
        EXPECT_EQ(ReportCatalog::report(id), nullptr) << '"' << id << '"';
    }
}

// Every entry is bound to its own row builder: over a crawl with findings and links, each
// yields the rows its type yields, as wide as its columns.
TEST(ReportCatalog, EveryEntryRunsItsOwnRowBuilder) {
    // Row numbers follow the order of the appends: / is 0, /a is 1, /b is 2 and /kaputt is 3. The
    // graph and the focus below name pages by these numbers.
    auto store = std::make_shared<store::URLStore>();
    store->append(testing::page("/", "Start"));
    store->append(testing::page("/a", "Doppelt"));
    store->append(testing::page("/b", "Doppelt"));
    store->append(testing::page("/kaputt", "", 404));
    auto findings = std::make_shared<store::PageFindings>();
    // Findings are matched to pages by position, so the pages without findings get an empty row
    // too; otherwise those meant for /a would land on row 0.
    for (int i = 0; i < 4; ++i) {
        store::testing::FindingsRow row;
        if (i == 1) {
            row.headIssues = {{store::HeadIssueKind::headMissing, std::nullopt}};
            row.images = {{"/bild.png", store::ImageFlags::altMissing, std::nullopt, std::nullopt, {}}};
        }
        store::testing::append(*findings, row);
    }
    testing::ContextExtras extras;
    extras.pageFindings = findings;
    // The edge from 1 to 3 leads to the 404 page and gives inlinks-to-errors its row. The image
    // edge from 2 to 0 has no anchor text at all, which is not the same as an empty one.
    extras.linkGraph = testing::graphOf(4, {{0, 1, "Mehr", LinkGraph::Kind::anchor},
                                            {0, 2, "Mehr", LinkGraph::Kind::anchor},
                                            {1, 3, "Weg", LinkGraph::Kind::anchor},
                                            {2, 0, nullptr, LinkGraph::Kind::image}});
    extras.focusURL = store::URLID{2};
    const ReportContext context = testing::contextWith(store, extras);
    std::size_t nonEmpty = 0;
    for (const AnyNamedReport& entry : ReportCatalog::all()) {
        const ReportTable rows = entry.rows(context);
        EXPECT_EQ(rows, entry.generateRows(context)) << entry.id;
        for (const ReportRow& row : rows) EXPECT_EQ(row.size(), entry.columns.size()) << entry.id;
        if (!rows.empty()) ++nonEmpty;
    }
    // Only a lower bound, as many reports find nothing in four pages; it catches a catalogue whose
    // builders all return empty tables.
    EXPECT_GE(nonEmpty, 8u);
    // These three have a known cause in the crawl: rows 1 and 2 share the title Doppelt, row 1
    // links to the 404 page, and row 1 carries the headMissing issue.
    EXPECT_FALSE(ReportCatalog::report("duplicate-titles")->rows(context).empty());
    EXPECT_FALSE(ReportCatalog::report("inlinks-to-errors")->rows(context).empty());
    EXPECT_FALSE(ReportCatalog::report("invalid-html-head")->rows(context).empty());
}

}  // namespace
}  // namespace tessel::exporting
