/*
 * Checks the rows and German texts produced by the page findings reports, and the analysis that
 * compares hreflang links between pages. A test builds a URLStore of pages and a PageFindings,
 * wraps them in a ReportContext and compares the rows a report returns. The two stores are tied
 * together only by row number, so findings must be appended in the same order as their pages. The
 * index decides which rows are visited and in what order. The hreflang tests also call
 * HreflangCrossAnalysis directly, where the kind and order of each finding can be seen without a
 * report's filter.
 */
#include <algorithm>

#include "../TesselStoreTests/FindingsRow.h"
#include "ReportTestSupport.h"
#include "TesselExport/HreflangReports.h"
#include "TesselExport/PageFindingsReports.h"
#include "TesselSchema/RichResults.h"

namespace tessel::exporting {
namespace {

using store::URLFlags;
using store::URLID;
using store::URLStore;
using store::testing::FindingsRow;
using testing::url;

// A page's position in the list becomes its row number, which the tests later use as URLID{0},
// URLID{1} and so on. Reordering the paths moves findings to other pages.
std::shared_ptr<URLStore> storeOf(std::initializer_list<const char*> paths) {
    auto store = std::make_shared<URLStore>();
    for (const char* path : paths) store->append(testing::page(path));
    return store;
}

// Entry r of the list becomes the findings of row r. A page without findings needs an empty {}
// entry if a later page has some; missing entries at the end are allowed, and such pages have no
// findings.
std::shared_ptr<store::PageFindings> findingsOf(const std::vector<FindingsRow>& rows) {
    auto findings = std::make_shared<store::PageFindings>();
    for (const FindingsRow& row : rows) store::testing::append(*findings, row);
    return findings;
}

// Tests that leave the index out expect the rows of the store in stored order. An explicit index
// is for tests where the order of visits, or a row left out, affects the result.
ReportContext contextOf(std::shared_ptr<URLStore> store, std::shared_ptr<store::PageFindings> findings,
                        std::optional<store::RowIndex> index = std::nullopt) {
    testing::ContextExtras extras;
    extras.pageFindings = std::move(findings);
    return testing::contextWith(std::move(store), extras, std::move(index));
}

// ---- the German texts, one table per report ----

template <class Kind, std::size_t N>
std::vector<std::string> textsOf(const std::array<Kind, N>& kinds, std::string_view (*text)(Kind) noexcept) {
    // The output follows the order of the array passed in, so a comparison with a literal list
    // checks the order of the store's kind arrays as well as the texts.
    std::vector<std::string> out;
    for (Kind kind : kinds) out.emplace_back(text(kind));
    return out;
}

// A kind added to one of the store's arrays makes the two lists differ in length, so this test
// fails until its text is added here.
TEST(PageFindingsTexts, EveryKindHasItsText) {
    EXPECT_EQ(textsOf(store::allHeadIssueKinds, &findingTexts::headIssue),
              (std::vector<std::string>{"Ungültiges Element im <head>", "<body> vor <html>",
                                        "<head> nicht als erstes Element", "<head> fehlt", "<head> mehrfach vorhanden",
                                        "<body> fehlt", "<body> mehrfach vorhanden", "Dokument über 2 MB"}));
    EXPECT_EQ(textsOf(store::allAccessibilityIssueKinds, &findingTexts::accessibilityIssue),
              (std::vector<std::string>{"Sprachangabe fehlt (<html lang>)", "Keine h1", "Mehrere h1",
                                        "Link ohne erkennbaren Namen", "Feld ohne Beschriftungsmöglichkeit",
                                        "Positiver tabindex"}));
    EXPECT_EQ(textsOf(store::allContentQualityIssueKinds, &findingTexts::contentQuality),
              (std::vector<std::string>{"Zu wenig Inhalt", "Soft 404", "Platzhaltertext"}));
    EXPECT_EQ(textsOf(store::allAxeImpacts, &findingTexts::axeImpact),
              (std::vector<std::string>{"kritisch", "schwerwiegend", "mittel", "gering"}));
    EXPECT_EQ(textsOf(store::allStructuredDataIssueKinds, &findingTexts::structuredDataIssue),
              (std::vector<std::string>{"Kein gültiges JSON", "@context fehlt oder zeigt nicht auf schema.org",
                                        "@type fehlt", "Unbekannter Typ", "Unbekannte Eigenschaft",
                                        "Werttyp passt nicht", "Pflichtangabe fehlt", "Empfehlung fehlt"}));
    // Runs over the same kinds as the text check above, so the lists match position by position:
    // the eighth kind, "Empfehlung fehlt", is the one that counts as a warning, the other seven
    // are errors.
    EXPECT_EQ(textsOf(store::allStructuredDataIssueKinds, &findingTexts::structuredDataSeverity),
              (std::vector<std::string>{"Fehler", "Fehler", "Fehler", "Fehler", "Fehler", "Fehler", "Fehler",
                                        "Warnung"}));
    EXPECT_EQ(textsOf(store::allUncrawlableLinkKinds, &findingTexts::uncrawlableLink),
              (std::vector<std::string>{"href auf Nicht-Anchor-Element", "onclick ohne href", "javascript:-Href"}));
    EXPECT_EQ(textsOf(store::allFormIssueKinds, &findingTexts::formIssue),
              (std::vector<std::string>{"Formular-Ziel über HTTP", "Passwortfeld per GET"}));
    using H = parse::HreflangIssueKind;
    // This list and crossKinds below are written out by hand instead of coming from a store array,
    // so a new enumerator has to be entered here together with its text.
    const std::array<H, 7> hreflangKinds{H::invalidCode,     H::missingSelfReference, H::duplicateLanguageDifferentTargets,
                                         H::duplicateXDefault, H::missingXDefault,    H::multipleEntries,
                                         H::outsideHead};
    EXPECT_EQ(textsOf(hreflangKinds, &findingTexts::hreflangIssue),
              (std::vector<std::string>{"Kein gültiger Sprachcode", "Kein Selbstverweis",
                                        "Sprachcode mehrfach mit verschiedenen Zielen", "x-default mehrfach",
                                        "x-default fehlt", "Doppelter Eintrag", "hreflang ausserhalb des <head>"}));
    using C = HreflangCrossFinding::Kind;
    // This order only pairs kinds with texts. The order in which the analysis emits findings is a
    // different one, checked by TargetChecksInOrderThenTheReturnLink.
    const std::array<C, 6> crossKinds{C::non200, C::unlinked, C::missingReturn, C::inconsistent, C::nonCanonical, C::noindex};
    EXPECT_EQ(textsOf(crossKinds, &HreflangCrossAnalysis::text),
              (std::vector<std::string>{"Ziel antwortet nicht mit 200", "Ziel hat keine internen Inlinks",
                                        "Ziel verweist nicht zurück", "Rückverweis mit anderem Sprachcode",
                                        "Ziel ist kanonisiert", "Ziel ist noindex"}));
}

TEST(PageFindingsTexts, CustomRuleMethodAndStatusFirstMatchWins) {
    using F = store::CustomFindingFlags;
    // Flags can be combined, so the order of the checks matters. For the method, fromSnippet beats
    // fromExtraction, and with neither set the rule counts as a regex search. For the status,
    // invalidRule reads "Schnipsel scheiterte" with fromSnippet but "Regel ungültig" with
    // fromExtraction; with neither invalidRule nor rejectedAsUnsafe the cell stays empty.
    const std::tuple<F, const char*, const char*> cases[] = {
        {F{F::invalidRule, F::fromSnippet}, "JavaScript-Schnipsel", "Schnipsel scheiterte"},
        {F{F::invalidRule, F::fromExtraction}, "CSS-Selektor", "Regel ungültig"},
        {F::rejectedAsUnsafe, "Regex-Suche", "Muster abgelehnt (Backtracking-Risiko)"},
        {F{}, "Regex-Suche", ""},
        {F{F::fromSnippet, F::fromExtraction}, "JavaScript-Schnipsel", ""},
    };
    for (const auto& [flags, method, status] : cases) {
        EXPECT_EQ(findingTexts::customMethod(flags), method) << int(flags.rawValue);
        EXPECT_EQ(findingTexts::customStatus(flags), status) << int(flags.rawValue);
    }
}

// ---- the per-finding reports ----

TEST(PageFindingsReports, OneRowPerFindingInStoredOrder) {
    // Two pages but findings for only the first. The index below visits /b first, so each report
    // must cope with a row number past the end of the findings and go on to /a.
    auto store = storeOf({"/a", "/b"});
    FindingsRow a;
    // Stored in the opposite order to allHeadIssueKinds, where invalidElement comes first. A
    // report that grouped or sorted by kind would swap the two expected rows.
    a.headIssues = {{store::HeadIssueKind::headMissing, std::nullopt}, {store::HeadIssueKind::invalidElement, "div"}};
    a.misspellings = {{"Fehlr", 7}};
    a.a11y = {{store::AccessibilityIssueKind::multipleH1, "<h1>"}};
    a.quality = {{store::ContentQualityIssueKind::soft404}};
    a.axe = {{"color-contrast", store::AxeImpact::serious}};
    // The issue stores no severity; the "Warnung" cell expected below is derived from the kind
    // missingRecommended.
    a.structured = {{store::StructuredDataIssueKind::missingRecommended, "Product", "brand", "Product"}};
    a.types = {"Product", "BreadcrumbList"};
    // The report reorders these fields: the method derived from the flags comes after the name,
    // then the number 2, then the text "19,99". The last cell is the status, empty because no
    // failure flag is set.
    a.custom = {{"Preis", "19,99", 2, store::CustomFindingFlags::fromExtraction}};
    // The two missing optionals must become empty cells, so that the row keeps its four columns.
    a.uncrawlable = {{store::UncrawlableLinkKind::onclickWithoutHref, std::nullopt, std::nullopt}};
    a.forms = {{store::FormIssueKind::passwordViaGet, "/login"}};
    const auto context = contextOf(store, findingsOf({a}), store::RowIndex({1, 0}));
    EXPECT_EQ(InvalidHTMLHeadReport::rows(context),
              (ReportTable{{url("/a"), "<head> fehlt", ""}, {url("/a"), "Ungültiges Element im <head>", "div"}}));
    EXPECT_EQ(MisspelledWordsReport::rows(context), (ReportTable{{url("/a"), "Fehlr", "7"}}));
    EXPECT_EQ(AccessibilityIssuesReport::rows(context), (ReportTable{{url("/a"), "Mehrere h1", "<h1>"}}));
    EXPECT_EQ(ContentQualityReport::rows(context), (ReportTable{{url("/a"), "Soft 404"}}));
    EXPECT_EQ(AxeAccessibilityReport::rows(context), (ReportTable{{url("/a"), "color-contrast", "schwerwiegend"}}));
    EXPECT_EQ(StructuredDataIssuesReport::rows(context),
              (ReportTable{{url("/a"), "Empfehlung fehlt", "Warnung", "Product", "brand", "Product"}}));
    EXPECT_EQ(StructuredDataTypesReport::rows(context),
              (ReportTable{{url("/a"), "Product"}, {url("/a"), "BreadcrumbList"}}));
    EXPECT_EQ(CustomRuleMatchesReport::rows(context),
              (ReportTable{{url("/a"), "Preis", "CSS-Selektor", "2", "19,99", ""}}));
    EXPECT_EQ(UncrawlableLinksReport::rows(context), (ReportTable{{url("/a"), "onclick ohne href", "", ""}}))
        << "row /b lies beyond the findings and has none";
    EXPECT_EQ(InsecureFormsReport::rows(context), (ReportTable{{url("/a"), "Passwortfeld per GET", "/login"}}));
}

// One row is expected per feature the page's types offer, with missing required properties in the
// third column and missing recommended ones in the fourth.
TEST(PageFindingsReports, RichResultsPerOfferedFeature) {
    auto store = storeOf({"/p"});
    FindingsRow row;
    row.types = {"Product", "Recipe"};
    using K = store::StructuredDataIssueKind;
    // Chosen so that the joined list shows three rules. The properties url, sku, sku come out as
    // "sku, url", which is sorted and without the duplicate. The gtin entry is left out because
    // its last field reads "product", and the match with the feature's type respects case.
    row.structured = {{K::missingRecommended, "Product", "url", "Product"},
                      {K::missingRecommended, "Product", "sku", "Product"},
                      {K::missingRecommended, "Product", "sku", "Product"},
                      {K::missingRecommended, "Product", "gtin", "product"},
                      {K::missingRequired, "Recipe", "image", "Recipe"},
                      {K::missingRequired, "Recipe", "name", "Recipe"}};
    // The two expected rows depend on the schema offering one feature for each of these types.
    // Stopping here shows that the schema changed, not the report.
    ASSERT_EQ(schema::RichResults::features({"Product", "Recipe"}).size(), 2u);
    EXPECT_EQ(StructuredDataRichResultsReport::rows(contextOf(store, findingsOf({row}))),
              (ReportTable{{url("/p"), "Product", "", "sku, url"}, {url("/p"), "Recipe", "image, name", ""}}));

    FindingsRow nothingMissing;
    nothingMissing.types = {"Product", "Offer"};
    const auto table = StructuredDataRichResultsReport::rows(contextOf(store, findingsOf({nothingMissing})));
    // The expected count comes from the schema itself, so the test holds whatever number of
    // features Product and Offer give together.
    EXPECT_EQ(table.size(), schema::RichResults::features({"Product", "Offer"}).size());
    EXPECT_EQ(table.front(), (ReportRow{url("/p"), "Product", "", ""})) << "an offered feature always has its row";
}

// The report lists the validator's issues first, then missing return links, then the status and
// noindex rows of the targets. Only the end of the table is compared, because the validator's rows
// for /en come earlier and are not what this test is about.
TEST(PageFindingsReports, HreflangIssuesInThreeGroups) {
    auto store = std::make_shared<URLStore>();
    store->append(testing::page("/en"));                     // 0
    URLStore::Incoming moved = testing::page("/de", "", 301);
    // The assignment replaces the whole flag set, so isHTML has to be repeated beside noindex.
    moved.flags = URLFlags{URLFlags::isHTML, URLFlags::noindex};
    store->append(moved);                                    // 1: 301 and noindex, no hreflang
    store->append(testing::page("/fr"));                     // 2: hreflang, none back to /en
    FindingsRow en;
    // Each target plays a part: /en is the page itself, /de is the redirecting noindex page, /fr
    // has alternates but none back, and /elsewhere is not in the store and must add nothing to the
    // last two groups.
    en.hreflang = {{"en", url("/en")}, {"de", url("/de")}, {"fr", url("/fr")}, {"it", url("/elsewhere")},
                   {"x-default", url("/en")}};
    FindingsRow fr;
    fr.hreflang = {{"fr", url("/fr")}, {"xx-invalid-code", url("/fr")}};
    // The empty entry in the middle stands for /de and keeps the findings of /fr on row 2.
    const ReportTable table = HreflangIssuesReport::rows(contextOf(store, findingsOf({en, {}, fr})));
    // Builds the expected rows for /fr by running the validator directly, with several targets
    // joined by "; ". The test thus checks how the report places and formats these issues and does
    // not repeat the validator's rules.
    const ReportTable validatorForFR =
        [&] {
            ReportTable rows;
            std::vector<parse::HreflangAlternate> alternates{{"fr", url("/fr"), true}, {"xx-invalid-code", url("/fr"), true}};
            for (const auto& issue : parse::HreflangValidator::validate(alternates, url("/fr"))) {
                std::string targets;
                for (const auto& t : issue.targets) targets += (targets.empty() ? "" : "; ") + t;
                rows.push_back({url("/fr"), issue.code.value_or(""), std::string(findingTexts::hreflangIssue(issue.kind)), targets});
            }
            return rows;
        }();
    // With no validator rows the last comparison below would hold for two empty tables and prove
    // nothing.
    ASSERT_FALSE(validatorForFR.empty());
    const ReportTable tail{{url("/en"), "fr", "Ziel verweist nicht zurück", url("/fr")},
                           {url("/en"), "de", "Ziel antwortet nicht mit 200 (Status 301)", url("/de")},
                           {url("/en"), "de", "Ziel ist noindex", url("/de")}};
    // Both comparisons below step back from table.end(), at most by this sum. A shorter table
    // would put the iterators before the beginning, which is undefined, so the test must stop
    // here.
    ASSERT_GE(table.size(), validatorForFR.size() + tail.size());
    EXPECT_EQ(ReportTable(table.end() - static_cast<std::ptrdiff_t>(tail.size()), table.end()), tail)
        << "a target without hreflang gives no reciprocity row; a status row precedes the noindex row";
    // The rows directly before the tail must be those of /fr: it is the last page visited, and /de
    // has no alternates that could add issues.
    EXPECT_EQ(ReportTable(table.end() - static_cast<std::ptrdiff_t>(tail.size() + validatorForFR.size()),
                          table.end() - static_cast<std::ptrdiff_t>(tail.size())),
              validatorForFR);
}

TEST(PageFindingsReports, SelfReferencesOnlyGiveNoReciprocityOrStatusRows) {
    auto store = storeOf({"/a"});
    FindingsRow a;
    a.hreflang = {{"de", url("/a")}, {"x-default", url("/a")}};
    // The validator may have its own remarks on this page, so the test rules out particular texts
    // in the third column and does not demand an empty table.
    for (const ReportRow& row : HreflangIssuesReport::rows(contextOf(store, findingsOf({a})))) {
        EXPECT_NE(row[2], "Ziel verweist nicht zurück");
        EXPECT_NE(row[2], "Ziel ist noindex");
    }
}

// The reports read the alternates in place; their texts are those the findings store gives,
// ill-formed bytes read as U+FFFD as there, an empty URL as empty.
TEST(PageFindingsReports, HreflangTextsAreTheStoredAlternates) {
    const auto store = storeOf({"/a", "/b", "/c", "/d"});
    // Covers a stray byte in a code, a URL cut off in the middle of a UTF-8 sequence, an empty
    // URL, an empty code and a page without alternates. The g after \xFF also ends the escape,
    // since a hex escape takes in every hex digit that follows it.
    const std::vector<std::vector<store::HreflangInput>> alternates{
        {{"de", url("/b")}, {"EN-\xFFgb", url("/a")}},
        {},
        {{"fr", "https://example.test/caf\xC3"}, {"x-default", ""}, {"", url("/c")}},
        {{"it", url("/b")}},
    };
    std::vector<FindingsRow> rows(alternates.size());
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r].hreflang = alternates[r];
    const auto findings = findingsOf(rows);
    // Row 4 has neither a row nor findings; the index visits rows out of order.
    const store::RowIndex index({3, 2, 4, 1, 0});
    // The expected table is read through the store's own getter in index order. Row 3 gives one
    // alternate, row 2 three, rows 4 and 1 none and row 0 two, six in total.
    ReportTable expected;
    for (const std::uint32_t row : index) {
        for (const store::HreflangInput& alternate : findings->hreflangAlternates(URLID{row})) {
            expected.push_back({store->absoluteString(URLID{row}), alternate.hreflang, alternate.url});
        }
    }
    ASSERT_EQ(expected.size(), 6u);
    // Entry 1 is the first alternate of row 2, because the index starts with row 3 and its single
    // alternate takes entry 0.
    EXPECT_NE(expected[1][2].find("\xEF\xBF\xBD"), std::string::npos) << "the ill-formed URL as the store reads it";
    EXPECT_EQ(AllHreflangURLsReport::rows(contextOf(store, findings, index)), expected);

    // The cross findings carry the same texts: /a names /b, which does not return the link.
    const std::vector<HreflangCrossFinding> cross = HreflangCrossAnalysis::findings(*store, *findings, index);
    const auto missing = std::ranges::find_if(cross, [](const HreflangCrossFinding& finding) {
        return finding.sourceURL == url("/a") && finding.kind == HreflangCrossFinding::Kind::missingReturn;
    });
    ASSERT_NE(missing, cross.end());
    EXPECT_EQ(missing->code, "de");
    EXPECT_EQ(missing->targetURL, url("/b"));
    const std::vector<store::HreflangInput> ofA = findings->hreflangAlternates(URLID{0});
    // Entry 1 of /a is the link to itself. No other page uses its code, so counting by code alone
    // is enough to show that it produced no finding.
    EXPECT_EQ(std::ranges::count(cross, ofA[1].hreflang, &HreflangCrossFinding::code), 0)
        << "a self reference gives nothing";
}

// ---- cross analysis ----

class HreflangCross : public ::testing::Test {
protected:
    // A (/a) and B (/b), both 200, linked, self-canonical.
    void build(std::vector<store::HreflangInput> a, std::vector<store::HreflangInput> b, std::int16_t statusB = 200,
               bool noindexB = false, std::uint32_t inlinksB = 1) {
        // Both stores are made anew, so build must run before run() and before a test changes the
        // store further. The defaults describe a target with nothing wrong; each test changes only
        // what it wants reported.
        store = std::make_shared<URLStore>();
        store->append(testing::page("/a"));
        URLStore::Incoming pageB = testing::page("/b", "", statusB);
        if (noindexB) pageB.flags = URLFlags{URLFlags::isHTML, URLFlags::noindex};
        store->append(pageB);
        // Pages whose link counts are not set are reported as unlinked, which the order tests
        // further down make use of. Here the counts are set so that unlinked appears only when
        // inlinksB is 0.
        store->setLinkCounts(URLID{0}, 1, 1);
        store->setLinkCounts(URLID{1}, inlinksB, 1);
        store->setCanonicalTarget(URLID{0}, URLID{0});
        store->setCanonicalTarget(URLID{1}, URLID{1});
        FindingsRow rowA;
        rowA.hreflang = std::move(a);
        FindingsRow rowB;
        rowB.hreflang = std::move(b);
        findings = findingsOf({rowA, rowB});
    }
    std::vector<HreflangCrossFinding> run() const {
        // The identity index covers every row in store order, so each page is both a source and a
        // possible target.
        return HreflangCrossAnalysis::findings(*store, *findings, store::RowIndex::identityUpTo(store->count()));
    }

    std::shared_ptr<URLStore> store;
    std::shared_ptr<store::PageFindings> findings;
};

using CK = HreflangCrossFinding::Kind;

TEST_F(HreflangCross, MatchingReturnLinksGiveNothing) {
    // The return link says "EN" while /a calls itself "en": codes are compared without regard to
    // case.
    build({{"en", url("/a")}, {"de", url("/b")}}, {{"de", url("/b")}, {"EN", url("/a")}});
    EXPECT_TRUE(run().empty());
}

TEST_F(HreflangCross, AnotherReturnCodeIsInconsistentOnce) {
    // The code with which /b links back, "en-gb", is compared with the code /a gives itself, "en".
    // The finding belongs to /a and carries the code of its link to /b. Seen from /b nothing is
    // wrong, since /a names it "de" just as /b does itself, so there is one finding and not two.
    build({{"en", url("/a")}, {"de", url("/b")}}, {{"de", url("/b")}, {"en-gb", url("/a")}});
    EXPECT_EQ(run(), (std::vector<HreflangCrossFinding>{{url("/a"), "de", CK::inconsistent, url("/b")}}));
}

TEST_F(HreflangCross, TargetChecksInOrderThenTheReturnLink) {
    // Gives /b a 404, noindex, no inlinks and no alternates at once, so one link triggers four
    // findings and their order becomes visible. Here a target without hreflang does count as a
    // missing return link, unlike in HreflangIssuesReport, which gives no reciprocity row for it.
    build({{"en", url("/a")}, {"de", url("/b")}, {"fr", url("/c")}}, {}, 404, true, 0);
    EXPECT_EQ(run(), (std::vector<HreflangCrossFinding>{{url("/a"), "de", CK::non200, url("/b")},
                                                        {url("/a"), "de", CK::noindex, url("/b")},
                                                        {url("/a"), "de", CK::unlinked, url("/b")},
                                                        {url("/a"), "de", CK::missingReturn, url("/b")}}))
        << "a target outside the index (/c) yields nothing; one without hreflang misses its return link";
}

TEST_F(HreflangCross, CanonicalisedTarget) {
    build({{"de", url("/b")}}, {{"en", url("/a")}});
    // Overrides the self-canonical set by build, which is why it must come after it. The return
    // link exists, and as /a has no alternate for itself there is no own code to compare with, so
    // the canonical finding stands alone.
    store->setCanonicalTarget(URLID{1}, URLID{0});
    EXPECT_EQ(run(), (std::vector<HreflangCrossFinding>{{url("/a"), "de", CK::nonCanonical, url("/b")}}));
}

TEST_F(HreflangCross, ReportsFilterByKindAndAreEmptyWithoutFindings) {
    build({{"en", url("/a")}, {"de", url("/b")}}, {}, 404);
    const auto context = contextOf(store, findings);
    // Link /a to /b has two findings, and each report must pick only its own kind. The text here
    // lacks the "(Status 404)" that HreflangIssuesReport adds.
    EXPECT_EQ(Non200HreflangURLsReport::rows(context),
              (ReportTable{{url("/a"), "de", "Ziel antwortet nicht mit 200", url("/b")}}));
    EXPECT_EQ(MissingReturnLinksReport::rows(context),
              (ReportTable{{url("/a"), "de", "Ziel verweist nicht zurück", url("/b")}}));
    EXPECT_TRUE(InconsistentHreflangReport::rows(context).empty());
    // This report lists the alternates themselves, so the link of /a to itself appears although
    // the cross analysis skips it.
    EXPECT_EQ(AllHreflangURLsReport::rows(context),
              (ReportTable{{url("/a"), "en", url("/a")}, {url("/a"), "de", url("/b")}}));
}

TEST(HreflangCrossOrder, SourcesInIndexOrderOnEveryRun) {
    auto store = std::make_shared<URLStore>();
    std::vector<FindingsRow> rows;
    for (int i = 0; i < 1000; ++i) {
        store->append(testing::page("/p" + std::to_string(i)));
        FindingsRow row;
        // The second alternate links page i to page (7i + 3) mod 1000, for example 0 to 3 and 999
        // to 996. No page hits itself: that would need 6i to leave 997 modulo 1000, which is odd
        // while 6i is even. With no link counts set, each page therefore gives exactly one
        // unlinked row.
        row.hreflang = {{"de", url("/p" + std::to_string(i))}, {"en", url("/p" + std::to_string((i * 7 + 3) % 1000))}};
        rows.push_back(row);
    }
    const auto context = contextOf(store, findingsOf(rows));
    const ReportTable first = UnlinkedHreflangURLsReport::rows(context);
    ASSERT_EQ(first.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(first[static_cast<std::size_t>(i)][0], url("/p" + std::to_string(i)));
    // A second run must give the same table, which fails if the order depends on hash iteration or
    // on how work is scheduled.
    EXPECT_EQ(UnlinkedHreflangURLsReport::rows(context), first);
}

TEST(HreflangCrossOrder, ALaterRowWithTheSameURLTakesOverRowAndAlternates) {
    // /a twice: the second row (404) is the target's row, its alternates (none back to /b)
    // replace the first's; /b's own later row without alternates keeps /b's list.
    auto store = std::make_shared<URLStore>();
    store->append(testing::page("/a"));
    store->append(testing::page("/b"));
    store->append(testing::page("/a", "", 404));
    store->append(testing::page("/b"));
    // Keeps unlinked findings out, so only the status and the return link decide the result.
    for (std::uint32_t row = 0; row < 4; ++row) store->setLinkCounts(URLID{row}, 1, 1);
    FindingsRow a1;
    a1.hreflang = {{"de", url("/b")}};
    FindingsRow b;
    b.hreflang = {{"en", url("/a")}};
    FindingsRow a2;
    a2.hreflang = {{"fr", url("/c")}};
    // Row 0 gives nothing: /b answers 200 in row 3, and the list kept from row 1 links back. Row 1
    // gives both findings: /a is now row 2 with its 404, whose only alternate names /c. Row 2
    // gives nothing because /c is not in the store.
    const auto findings = findingsOf({a1, b, a2, {}});
    EXPECT_EQ(HreflangCrossAnalysis::findings(*store, *findings, store::RowIndex::identityUpTo(store->count())),
              (std::vector<HreflangCrossFinding>{{url("/b"), "en", CK::non200, url("/a")},
                                                 {url("/b"), "en", CK::missingReturn, url("/a")}}));
}

TEST(HreflangCrossOrder, TargetsAreTheLastRowOfTheIndexWithTheirURL) {
    // /b twice (200, then 404) and /c outside the index: a target is the row of the index with
    // its URL that comes last in the index's order, whatever the store's order; /c gives nothing.
    auto store = std::make_shared<URLStore>();
    store->append(testing::page("/a"));
    store->append(testing::page("/b"));
    store->append(testing::page("/b", "", 404));
    store->append(testing::page("/c"));
    FindingsRow a;
    a.hreflang = {{"en", url("/a")}, {"de", url("/b")}, {"fr", url("/c")}};
    const auto findings = findingsOf({a, {}, {}, {}});
    const std::string missing404 = "Ziel antwortet nicht mit 200 (Status 404)";
    struct Case {
        std::vector<std::uint32_t> index;
        std::vector<HreflangCrossFinding> cross;
        bool issues404;
    };
    // Only the order of rows 1 and 2 differs. With {2, 1, 0} the last /b is row 1, which answers
    // 200; with {1, 2, 0} it is row 2 with its 404. The other two findings occur in both cases
    // because no link counts are set and neither /b has alternates.
    const Case cases[] = {
        {{2, 1, 0},
         {{url("/a"), "de", CK::unlinked, url("/b")}, {url("/a"), "de", CK::missingReturn, url("/b")}},
         false},
        {{1, 2, 0},
         {{url("/a"), "de", CK::non200, url("/b")},
          {url("/a"), "de", CK::unlinked, url("/b")},
          {url("/a"), "de", CK::missingReturn, url("/b")}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.index));
        const store::RowIndex index(c.index);
        EXPECT_EQ(HreflangCrossAnalysis::findings(*store, *findings, index), c.cross);
        const ReportTable issues = HreflangIssuesReport::rows(contextOf(store, findings, index));
        const auto has404 = std::ranges::find(issues, ReportRow{url("/a"), "de", missing404, url("/b")});
        EXPECT_EQ(has404 != issues.end(), c.issues404);
        for (const ReportRow& row : issues) {
            // The texts about a target's state begin with "Ziel" and the validator's texts do not,
            // so a validator issue that happens to name /c is still allowed.
            EXPECT_FALSE(row[3] == url("/c") && row[2].starts_with("Ziel")) << "/c is outside the index";
        }
    }
}

TEST(HreflangCrossOrder, TargetsAreFoundByTheirWholeURL) {
    // A target row (404) beside the page /a naming it: found however its URL is put together
    // (scheme, port, a host that is the start of another, a path that does not start with "/",
    // bytes read as U+FFFD), and not found for a URL of the same length that is not its own.
    URLStore::Incoming plain = testing::page("/plain", "", 404);
    plain.flags = URLFlags{URLFlags::isHTML, URLFlags::plainHTTP};
    URLStore::Incoming port = testing::page("/port", "", 404);
    port.port = 8080;
    // Host and path join to "example.test.x/odd", so the row's host "example.tes" is a beginning
    // of the host of /a. A lookup that compared hosts on their own, or expected a slash between
    // host and path, would miss this row.
    URLStore::Incoming shortHost = testing::page("t.x/odd", "", 404);
    shortHost.host = "example.tes";
    const std::string missing404 = "Ziel antwortet nicht mit 200 (Status 404)";
    struct Case {
        const char* name;
        URLStore::Incoming target;
        // The URL that /a gives as its alternate, and whether it must lead to the target row.
        std::string named;
        bool found;
    };
    const Case cases[] = {
        {"plain http", plain, "http://example.test/plain", true},
        {"https where the row is plain http", plain, "https://example.test/plain", false},
        {"port", port, "https://example.test:8080/port", true},
        {"host that starts another", shortHost, "https://example.test.x/odd", true},
        {"ill-formed path", testing::page("/caf\xE9", "", 404), "https://example.test/caf\xEF\xBF\xBD", true},
        {"same length, other path", testing::page("/abc", "", 404), url("/abd"), false},
        {"same path, other host", testing::page("/abc", "", 404), "https://example.tezt/abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<URLStore>();
        store->append(testing::page("/a"));
        store->append(c.target);
        // Checks the table of cases before the lookup: the row's full URL must equal the named one
        // exactly where a match is expected. A wrong entry stops here and is not mistaken for an
        // error in the analysis.
        ASSERT_EQ(store->absoluteString(URLID{1}) == c.named, c.found) << store->absoluteString(URLID{1});
        FindingsRow a;
        a.hreflang = {{"en", url("/a")}, {"de", c.named}};
        const auto findings = findingsOf({a, {}});
        const auto cross = HreflangCrossAnalysis::findings(*store, *findings, store::RowIndex::identityUpTo(2));
        const HreflangCrossFinding non200{url("/a"), "de", CK::non200, c.named};
        // The cross analysis and the issues report are checked separately, each with its own
        // wording of the 404, so both must find the target by the same rule.
        EXPECT_EQ(std::ranges::find(cross, non200) != cross.end(), c.found);
        const ReportTable issues = HreflangIssuesReport::rows(contextOf(store, findings));
        EXPECT_EQ(std::ranges::find(issues, ReportRow{url("/a"), "de", missing404, c.named}) != issues.end(), c.found);
    }
}

TEST(PageFindingsReports, EveryReportIsEmptyWithoutAFindingsStore) {
    auto store = storeOf({"/a"});
    // This context is made without page findings at all, which is a different case from a findings
    // store with no rows.
    const auto context = testing::contextFor(store);
    const std::vector<AnyNamedReport> reports{
        AnyNamedReport::of<InvalidHTMLHeadReport>(),      AnyNamedReport::of<MisspelledWordsReport>(),
        AnyNamedReport::of<AccessibilityIssuesReport>(),  AnyNamedReport::of<ContentQualityReport>(),
        AnyNamedReport::of<AxeAccessibilityReport>(),     AnyNamedReport::of<StructuredDataIssuesReport>(),
        AnyNamedReport::of<StructuredDataTypesReport>(),  AnyNamedReport::of<StructuredDataRichResultsReport>(),
        AnyNamedReport::of<CustomRuleMatchesReport>(),    AnyNamedReport::of<UncrawlableLinksReport>(),
        AnyNamedReport::of<InsecureFormsReport>(),        AnyNamedReport::of<HreflangIssuesReport>(),
        AnyNamedReport::of<AllHreflangURLsReport>(),      AnyNamedReport::of<Non200HreflangURLsReport>(),
        AnyNamedReport::of<UnlinkedHreflangURLsReport>(), AnyNamedReport::of<MissingReturnLinksReport>(),
        AnyNamedReport::of<InconsistentHreflangReport>(), AnyNamedReport::of<NonCanonicalHreflangReport>(),
        AnyNamedReport::of<NoindexHreflangReport>()};
    // Reminds whoever adds or removes a report to update the list, since a missing entry would
    // otherwise go unnoticed in the loop below.
    EXPECT_EQ(reports.size(), 19u);
    for (const AnyNamedReport& report : reports) EXPECT_TRUE(report.rows(context).empty()) << report.id;
}

}  // namespace
}  // namespace tessel::exporting
