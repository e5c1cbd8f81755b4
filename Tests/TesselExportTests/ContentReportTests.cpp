/*
 * Feeds small hand-made crawls to the content reports and compares whole tables, so that the
 * choice of rows, their order and the cell text are checked together. Each test lists Page values,
 * storeOf() turns them into a URL store in the same order, and contextFor() wraps it for the
 * report. Options, findings and hosting data come in through contextWith().
 */
#include "ReportTestSupport.h"
#include "TesselExport/ContentReports.h"
#include "../TesselStoreTests/FindingsRow.h"

namespace tessel::exporting {
namespace {

using store::URLFlags;
using store::URLID;
using store::URLStore;
using testing::url;

// The tests fill this by position, so a field added in the middle would shift their figures.
// Trailing fields left out keep the defaults: a German HTML page without sizes, words or keywords.
struct Page {
    const char* path;
    bool html = true;
    std::int32_t transferred = 0;
    std::int32_t contentLength = 0;
    std::uint32_t textBytes = 0;
    std::uint32_t words = 0, sentences = 0, syllables = 0;
    const char* language = "de";
    const char* keywords = "";
};

std::shared_ptr<URLStore> storeOf(const std::vector<Page>& pages) {
    auto store = std::make_shared<URLStore>();
    for (const Page& p : pages) {
        URLStore::Incoming row = testing::page(p.path, std::string("Titel ") + p.path);
        // This replaces the flags of the sample page, so a page with html false has none at all.
        row.flags = p.html ? URLFlags::isHTML : URLFlags{};
        row.transferredBytes = p.transferred;
        row.contentLength = p.contentLength;
        row.textBytes = p.textBytes;
        row.wordCount = p.words;
        row.sentenceCount = p.sentences;
        row.syllableCount = p.syllables;
        row.language = p.language;
        row.metaKeywords = p.keywords;
        store->append(row);
    }
    return store;
}

TEST(ContentReports, HighCarbonThresholdIsStrictAndCountsEveryRow) {
    // 2,999,112 bytes come out just above 1,000 mg and are listed; one byte fewer is not. The PDF
    // counts as well, the heaviest comes first, and the last cell is in KiB with the fraction cut
    // off: 30,000,000 / 1,024 = 29,296.9 gives 29296.
    const auto store = storeOf({{"/under", true, 2'999'111},
                                {"/over.pdf", false, 2'999'112},
                                {"/huge", true, 30'000'000},
                                {"/none", true, 0}});
    EXPECT_EQ(HighCarbonReport::rows(testing::contextFor(store)),
              (ReportTable{{url("/huge"), "10003.0", "29296"}, {url("/over.pdf"), "1000.0", "2928"}}));

    // 349.6 mg is under the threshold used above, so only the option of 300 brings this row in.
    const auto mebibyte = storeOf({{"/mib", true, 1'048'576}});
    testing::ContextExtras extras;
    extras.options.carbonThresholdMilligrams = 300.0;
    EXPECT_EQ(HighCarbonReport::rows(testing::contextWith(mebibyte, extras)),
              (ReportTable{{url("/mib"), "349.6", "1024"}}));
}

TEST(ContentReports, LowTextRatioDividesFirstAndIsStrict) {
    // 999 / 10,000 is 9.99 percent: it shows as 10.0 yet is listed, while exactly 10 percent is
    // not, so the comparison uses the unrounded value. A page of length 0 has no ratio and is left
    // out, as is the image.
    const auto store = storeOf({{"/low", true, 0, 10'000, 999},
                                {"/exact", true, 0, 10'000, 1'000},
                                {"/empty", true, 0, 0, 0},
                                {"/lower", true, 0, 2'048, 1},
                                {"/image.png", false, 0, 10'000, 0}});
    EXPECT_EQ(LowTextRatioReport::rows(testing::contextFor(store)),
              (ReportTable{{url("/lower"), "0.0", "2", "1"}, {url("/low"), "10.0", "9", "999"}}));
}

TEST(ContentReports, ReadabilityBelowFiftyHardestFirstByTheLanguagesFormula) {
    // The figures fit the Flesch formulas. German is 180 - words per sentence - 58.5 * syllables
    // per word: /fifty gives 180 - 13 - 117 = 50, which is not below 50. /english and /deutsch
    // have equal counts, but English gives 206.835 - 10.15 - 169.2 = 27.5 and German 53. The tags
    // de-AT and DE_ch take the German formula too. The label changes at 30.0.
    const auto store = storeOf({{"/fifty", true, 0, 0, 0, 13, 1, 26, "de"},
                                {"/thirty", true, 0, 0, 0, 27, 2, 63, "de-AT"},
                                {"/hard", true, 0, 0, 0, 45, 10, 112, "DE_ch"},
                                {"/english", true, 0, 0, 0, 10, 1, 20, "en"},
                                {"/deutsch", true, 0, 0, 0, 10, 1, 20, "de"},
                                {"/nowords", true, 0, 0, 0, 0, 1, 20, "de"},
                                {"/pdf", false, 0, 0, 0, 45, 10, 112, "de"}});
    EXPECT_EQ(ReadabilityReport::rows(testing::contextFor(store)),
              (ReportTable{{url("/english"), "27.5", "Sehr schwer", "10", "1"},
                           {url("/hard"), "29.9", "Sehr schwer", "45", "10"},
                           {url("/thirty"), "30.0", "Schwer", "27", "2"}}));
}

TEST(ContentReports, MetaKeywords) {
    const auto store = storeOf({{"/a", true, 0, 0, 0, 0, 0, 0, "de", "schuhe, rot"},
                                {"/b", true, 0, 0, 0, 0, 0, 0, "de", "jacken"},
                                {"/c", true, 0, 0, 0, 0, 0, 0, "de", "schuhe, rot"},
                                {"/d", true, 0, 0, 0, 0, 0, 0, "de", ""},
                                {"/e", true, 0, 0, 0, 0, 0, 0, "de", "jacken"},
                                {"/f", true, 0, 0, 0, 0, 0, 0, "de", "schuhe, rot"},
                                {"/g", true, 0, 0, 0, 0, 0, 0, "de", "einzeln"},
                                {"/h.pdf", false, 0, 0, 0, 0, 0, 0, "de", ""}});
    const auto context = testing::contextFor(store);
    EXPECT_EQ(MissingMetaKeywordsReport::rows(context), (ReportTable{{url("/d"), "200", "0"}}));
    // Larger groups come first and pages keep store order within a group; einzeln occurs once and
    // forms none.
    EXPECT_EQ(DuplicateMetaKeywordsReport::rows(context),
              (ReportTable{{"schuhe, rot", "3", url("/a")},
                           {"schuhe, rot", "3", url("/c")},
                           {"schuhe, rot", "3", url("/f")},
                           {"jacken", "2", url("/b")},
                           {"jacken", "2", url("/e")}}));

    EXPECT_TRUE(MultipleMetaKeywordsReport::rows(context).empty()) << "no findings store";
    auto findings = std::make_shared<store::PageFindings>();
    // Findings are paired with pages by position: /a has 1 tag, /b 2 and /c 0, and only more than
    // one is reported.
    for (std::int64_t tags : {1, 2, 0}) {
        store::testing::FindingsRow row;
        row.keywords = tags;
        store::testing::append(*findings, row);
    }
    testing::ContextExtras extras;
    extras.pageFindings = findings;
    EXPECT_EQ(MultipleMetaKeywordsReport::rows(testing::contextWith(store, extras)),
              (ReportTable{{url("/b"), "2", "200"}}))
        << "rows beyond the findings are passed over";
}

TEST(ContentReports, GreenHostingOncePerHostSortedByName) {
    auto store = std::make_shared<URLStore>();
    for (const char* host : {"zeta.test", "alpha.test", "zeta.test", "mid.test"}) {
        URLStore::Incoming row = testing::page("/");
        row.host = host;
        store->append(row);
    }
    EXPECT_EQ(GreenHostingReport::rows(testing::contextFor(store)),
              (ReportTable{{"alpha.test", "Unbekannt"}, {"mid.test", "Unbekannt"}, {"zeta.test", "Unbekannt"}}));
    testing::ContextExtras extras;
    // mid.test has no entry and reads the same as with no hosting data at all.
    extras.greenHosts = GreenHosts{{"alpha.test", core::GreenHostStatus::green}, {"zeta.test", core::GreenHostStatus::grey}};
    EXPECT_EQ(GreenHostingReport::rows(testing::contextWith(store, extras)),
              (ReportTable{{"alpha.test", "Grün"}, {"mid.test", "Unbekannt"}, {"zeta.test", "Grau"}}));
}

TEST(ContentReports, EmptyContextGivesNoRows) {
    const auto context = testing::contextFor(std::make_shared<URLStore>());
    EXPECT_TRUE(MissingMetaKeywordsReport::rows(context).empty());
    EXPECT_TRUE(DuplicateMetaKeywordsReport::rows(context).empty());
    EXPECT_TRUE(ReadabilityReport::rows(context).empty());
    EXPECT_TRUE(LowTextRatioReport::rows(context).empty());
    EXPECT_TRUE(HighCarbonReport::rows(context).empty());
    EXPECT_TRUE(GreenHostingReport::rows(context).empty());
}

}  // namespace
}  // namespace tessel::exporting
