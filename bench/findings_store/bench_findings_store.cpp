// Figures of the findings store and the link graph, each printed beside what it is held against:
// - 1,000,000 rows without findings: memoryReport().perRow beside 93 bytes (15 x 6 + 3) plus
//   the slack of geometric growth, with and without reserveRows;
// - 1,000,000 rows with typical findings: findings bytes per row and append rows/s, then the same
//   rows' URL-store bytes added, beside the budget of 500 bytes of store per crawled URL;
// - LinkGraph with 5 M and 10 M edges over 0.5 M and 1 M rows: finalizeIndex time (linear when
//   the ratio of the two stays near 2) and bytes per edge beside 14 + 8 for the index.
// Run by hand from a release build: build/app/bin/bench_findings_store [rows]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TesselStore/LinkGraph.h"
#include "TesselStore/PageFindings.h"
#include "TesselStore/URLStore.h"
#include "common/BenchSupport.h"
#include "common/ShopRows.h"

using namespace tessel::store;
using tessel::bench::Clock;
using tessel::bench::Random;
using tessel::bench::seconds;
using tessel::bench::shopURLRow;

namespace {

// Owns the inputs of one page, so a batch can be built before the clock starts and appended
// afterwards. A default-constructed Row stands for a page without findings: all lists empty and
// both counters zero.
struct Row {
    std::vector<HreflangInput> hreflang;
    std::vector<HeadIssueInput> headIssues;
    std::vector<UncrawlableLinkInput> uncrawlable;
    std::vector<FormIssueInput> forms;
    std::vector<InsecureResourceInput> insecure;
    std::vector<ImageFindingInput> images;
    std::vector<std::string> pdfLinks;
    std::vector<CookieFindingInput> cookies;
    std::vector<CustomFindingInput> custom;
    std::vector<StructuredDataInput> structured;
    std::vector<std::string> types;
    std::vector<AccessibilityInput> a11y;
    std::vector<MisspellingInput> misspellings;
    std::int64_t grammar = 0;
    std::int64_t keywords = 0;
    std::vector<ContentQualityInput> quality;
    std::vector<AxeViolationInput> axe;
};

// Maps a Row onto the store's input by designated initialisers, whose names differ from Row's in
// places (forms becomes formIssues, a11y becomes accessibility). C++ requires them in the
// declaration order of the target's fields, so a new field has to go in at its matching place.
// Both PageFindings measurements append through here and so share the same path.
void append(PageFindings& store, const Row& r) {
    store.appendRow({
        .hreflang = r.hreflang,
        .headIssues = r.headIssues,
        .uncrawlableLinks = r.uncrawlable,
        .formIssues = r.forms,
        .insecureResources = r.insecure,
        .images = r.images,
        .pdfLinks = r.pdfLinks,
        .cookies = r.cookies,
        .customFindings = r.custom,
        .structuredData = r.structured,
        .structuredTypes = r.types,
        .accessibility = r.a11y,
        .misspellings = r.misspellings,
        .grammarIssues = r.grammar,
        .metaKeywordsCount = r.keywords,
        .contentQuality = r.quality,
        .axeViolations = r.axe,
    });
}

const char* const kLanguages[] = {"de-DE", "de-AT", "de-CH", "en", "fr", "x-default"};
// The draws from this table, kAxeRules and kFormats use literal bounds (6, 6 and 4) in typicalRow,
// so a change in a table's length needs the matching bound changed too; a shorter table would be
// read past its end.
const char* const kSchemaTypes[] = {"Product", "Organization", "BreadcrumbList", "WebPage", "Article", "Offer"};
const char* const kAxeRules[] = {"color-contrast", "image-alt", "link-name", "label", "region", "heading-order"};
const char* const kFormats[] = {"webp", "jpeg", "png", "svg"};

// A crawl of a shop: 70 % HTML pages with the findings the audits typically report, 30 %
// other resources (images, stylesheets, scripts, PDFs) whose rows have none.
Row typicalRow(std::uint32_t i, Random& random) {
    Row r;
    // The other resources leave after a single draw. All draws come from one generator in
    // sequence, so adding, removing or reordering one changes every row generated after it, and
    // figures from before and after no longer describe the same data.
    if (!random.chance(70)) return r;
    // The path is unique per row while categories repeat: row 100 gives
    // /produkte/kategorie-3/artikel-100.
    const std::string page = "/produkte/kategorie-" + std::to_string(i % 97) + "/artikel-" + std::to_string(i);
    if (random.chance(30)) {
        // All three language entries carry the same URL text, which differs from row to row.
        for (int k = 0; k < 3; ++k) r.hreflang.push_back({kLanguages[k], "https://www.example-shop.de" + page});
    }
    if (random.chance(5)) r.headIssues.push_back({HeadIssueKind::invalidElement, "div"});
    if (random.chance(10)) r.uncrawlable.push_back({UncrawlableLinkKind::javascriptHref, "a", "javascript:void(0)"});
    if (random.chance(2)) r.forms.push_back({FormIssueKind::httpAction, "http://www.example-shop.de/suche"});
    if (random.chance(3)) r.insecure.push_back({LinkGraph::Kind::image, "http://cdn.example-shop.de/img/alt.jpg"});
    // Only images the audit flags carry findings: a few per page.
    const std::uint32_t images = random.below(5);
    for (std::uint32_t k = 0; k < images; ++k) {
        // Paths come from 50,000 possibilities, so they recur across a large run. Exactly one of
        // eight flag bits is set: a draw of 3 gives 1 << 3 = 8, and the highest, 1 << 7 = 128,
        // still fits the 8-bit cast.
        r.images.push_back({"/media/catalog/" + std::to_string(random.below(50'000)) + ".jpg",
                            ImageFlags(static_cast<std::uint8_t>(1u << random.below(8))),
                            random.chance(50) ? std::optional<std::string>("lazy") : std::nullopt,
                            std::string(kFormats[random.below(4)]),
                            ImageSize{800, 600, static_cast<std::uint16_t>(random.below(400)), 300}});
    }
    if (random.chance(5)) r.pdfLinks.push_back("https://www.example-shop.de/downloads/datenblatt.pdf");
    if (random.chance(20)) {
        // The two cookies come as a pair, one with its second value present and one without, so
        // both forms of the optional are stored.
        r.cookies.push_back({"PHPSESSID", "Lax", CookieFlags::secure});
        r.cookies.push_back({"_tracking", std::nullopt, CookieFlags()});
    }
    if (random.chance(50)) r.custom.push_back({"Preis", std::to_string(random.below(500)) + ",99 EUR", 1, CustomFindingFlags::fromExtraction});
    if (random.chance(40)) {
        r.structured.push_back({StructuredDataIssueKind::missingRecommended, "Product", "aggregateRating", "Produkt-Snippets"});
    }
    if (random.chance(60)) {
        // The first type is drawn from a table that itself contains BreadcrumbList, so a row can
        // hold that type twice. The two axe rules below may coincide in the same way.
        r.types.push_back(kSchemaTypes[random.below(6)]);
        r.types.push_back("BreadcrumbList");
    }
    if (random.chance(30)) r.a11y.push_back({AccessibilityIssueKind::linkWithoutName, "<a href=\"/warenkorb\" class=\"icon\">"});
    const std::uint32_t words = random.below(5);
    for (std::uint32_t k = 0; k < words; ++k) {
        // Words come from a vocabulary of 5,000, so the same text turns up in many rows, each time
        // with a count from 1 to 3.
        r.misspellings.push_back({"wort" + std::to_string(random.below(5'000)), 1 + random.below(3)});
    }
    // Both counters are drawn for each HTML page rather than behind a chance; zero is one of the
    // possible values.
    r.grammar = random.below(3);
    r.keywords = random.below(8);
    if (random.chance(10)) r.quality.push_back({ContentQualityIssueKind::lowContent});
    if (random.chance(50)) {
        r.axe.push_back({kAxeRules[random.below(6)], AxeImpact::serious});
        r.axe.push_back({kAxeRules[random.below(6)], AxeImpact::moderate});
    }
    return r;
}

// Fills one store by plain appending and a second after reserveRows, so the gap between the two
// figures is the slack of growth.
void emptyRows(std::int64_t rows) {
    std::printf("PageFindings, %lld rows without findings\n", static_cast<long long>(rows));
    for (const bool reserve : {false, true}) {
        PageFindings store;
        if (reserve) store.reserveRows(rows);
        // One empty Row serves all appends, so the loop builds no inputs of its own.
        const Row empty;
        for (std::int64_t i = 0; i < rows; ++i) append(store, empty);
        const double perRow = store.memoryReport().perRow(store.rowCount());
        // The printed text is the same for both runs, but the verdict is not: the reserved store
        // must stay within 93 bytes with no slack, the grown one within 93 x 1.5 = 139.5.
        std::printf("  %-22s perRow %6.1f bytes  beside 93 + growth slack (at most 93 x 1.5 = 139.5) -> %s\n",
                    reserve ? "with reserveRows:" : "grown by appending:", perRow,
                    perRow <= (reserve ? 93.0 : 139.5) ? "met" : "MISSED");
    }
}

// Generates rows in batches, times only their appending, then adds the URL store's bytes for the
// same number of rows to compare the sum with the budget.
void typicalRows(std::int64_t rows) {
    std::printf("PageFindings, %lld rows with typical findings (70 %% HTML pages)\n", static_cast<long long>(rows));
    Random random{0x9E37'79B9'7F4A'7C15ull};
    std::vector<Row> batch;
    PageFindings store;
    double appendSeconds = 0;
    constexpr std::int64_t kBatch = 50'000;
    for (std::int64_t start = 0; start < rows; start += kBatch) {
        // The last batch takes what is left: 120,000 rows run as 50,000, 50,000 and 20,000.
        // Batching keeps the generated inputs from all being in memory at once.
        const std::int64_t n = std::min(kBatch, rows - start);
        batch.clear();
        for (std::int64_t k = 0; k < n; ++k) batch.push_back(typicalRow(static_cast<std::uint32_t>(start + k), random));
        // The clock covers only the append loop; building the rows costs string work that would
        // otherwise count against the store. The spans of all batches add up in appendSeconds.
        const auto t0 = Clock::now();
        for (const Row& r : batch) append(store, r);
        appendSeconds += seconds(t0);
    }
    const auto report = store.memoryReport();
    const double findingsPerRow = report.perRow(store.rowCount());
    // The pools' share is what remains of the total once fixed columns and blob are taken off.
    std::printf("  findings bytes/row: %6.1f (fixed %.1f, blob %.1f, pools %.2f); append %.0f rows/s\n",
                findingsPerRow, static_cast<double>(report.fixedColumns) / static_cast<double>(rows),
                static_cast<double>(report.blob) / static_cast<double>(rows),
                static_cast<double>(report.total() - report.fixedColumns - report.blob) / static_cast<double>(rows),
                static_cast<double>(rows) / appendSeconds);

    // Counts the blob by its size rather than its capacity, while the pools enter with the figure
    // from the report.
    std::int64_t inUse = static_cast<std::int64_t>(store.blob().size()) + (report.total() - report.fixedColumns - report.blob);
    store.forEachColumn([&](std::string_view, auto column) {
        // The operand of sizeof is not evaluated, so data() is never dereferenced here and an
        // empty column simply adds zero.
        inUse += static_cast<std::int64_t>(column.size() * sizeof(*column.data()));
    });
    std::printf("  findings bytes/row in use (sizes, not capacities): %6.1f\n",
                static_cast<double>(inUse) / static_cast<double>(rows));

    URLStore urls;
    // A generator of its own keeps the URL rows independent of how many draws typicalRow makes.
    // The 70 % HTML share is therefore drawn anew: the shares agree between the two stores, not
    // the individual rows.
    Random urlRandom{0x2545'F491'4F6C'DD1Dull};
    for (std::int64_t i = 0; i < rows; ++i) {
        // The same crawl's URL rows, with the texts an HTML page usually has.
        urls.append(shopURLRow(static_cast<std::uint32_t>(i), urlRandom, urlRandom.chance(70)));
    }
    const auto u = urls.memoryReport();
    const double urlPerRow =
        static_cast<double>(u.fixedColumns + u.textBlob + u.internPools) / static_cast<double>(rows);
    const double overall = urlPerRow + findingsPerRow;
    std::printf("  URL store bytes/row: %6.1f; overall %6.1f beside the budget of 500 bytes per crawled URL -> %s\n",
                urlPerRow, overall, overall <= 500.0 ? "within" : "OVER");
}

// Adds the edges and builds the index under separate clocks, then sets bytes per edge against the
// goal.
void linkGraph(std::int64_t rows, std::int64_t edges) {
    LinkGraph graph(LinkGraph::Mode::full);
    // Reserving edges and rows ahead of the clock keeps that work out of the add rate.
    graph.reserve(edges);
    graph.reserveRows(rows);
    Random random{0xD1B5'4A32'D192'ED03ull};
    std::vector<std::string> anchors;
    // A pool of 2,000 texts makes anchors repeat heavily across millions of edges. The views
    // passed to addEdge point into these strings, so the vector must not change while edges are
    // added.
    for (int i = 0; i < 2'000; ++i) anchors.push_back("Anker " + std::to_string(i));
    const auto rowsU = static_cast<std::uint32_t>(rows);
    const auto t0 = Clock::now();
    // The source e * rows / edges never decreases and stays below rows. With 500,000 rows and
    // 5,000,000 edges, edges 20 to 29 all get source 2. The product is taken in 64 bits, as it
    // reaches about 10^13 in the larger default run.
    for (std::int64_t e = 0; e < edges; ++e) {
        // Sources mostly in crawl order (pages are linked as they are parsed), targets anywhere.
        const auto source = static_cast<std::uint32_t>(e * rows / edges);
        const std::uint32_t target = random.below(rowsU);
        graph.addEdge(URLID{source}, URLID{target},
                      random.chance(80) ? std::optional<std::string_view>(anchors[random.below(2'000)]) : std::nullopt,
                      LinkGraph::Kind::anchor, LinkGraph::RelFlags());
    }
    // The add time includes the random draws for target and anchor, so the printed rate is that of
    // the whole loop.
    const double addSeconds = seconds(t0);
    const auto t1 = Clock::now();
    graph.finalizeIndex(rows);
    const double finalizeMS = seconds(t1) * 1000.0;
    const auto report = graph.memoryReport();
    const double fixedPerEdge = static_cast<double>(report.fixedColumns) / static_cast<double>(edges);
    const double indexPerEdge = static_cast<double>(report.csrIndex) / static_cast<double>(edges);
    // The limit allows 22 bytes per edge, 16 bytes per row spread over the edges, and 0.1 for the
    // rest. At ten edges per row that is 22 + 1.6 + 0.1 = 23.7.
    std::printf("  %5.1f M edges over %4.1f M rows: add %.0f edges/s, finalizeIndex %7.1f ms; bytes/edge %.2f "
                "(columns %.2f incl. 8 per row of counts, index %.2f, anchors %.3f) beside 14 + 8 = 22 -> %s\n",
                static_cast<double>(edges) / 1e6, static_cast<double>(rows) / 1e6,
                static_cast<double>(edges) / addSeconds, finalizeMS, report.perEdge(edges), fixedPerEdge, indexPerEdge,
                static_cast<double>(report.anchorPool) / static_cast<double>(edges),
                report.perEdge(edges) <= 22.0 + 16.0 * static_cast<double>(rows) / static_cast<double>(edges) + 0.1
                    ? "met (plus 16 bytes per row of counts and row starts)"
                    : "MISSED");
    // Static, so the first call's time survives into the next one; zero means no call has been
    // timed yet. Later calls are all compared with the first, so the ratio's wording holds only
    // while main doubles the size between two calls.
    static double firstMS = 0;
    if (firstMS == 0) {
        firstMS = finalizeMS;
    } else {
        std::printf("  finalize time ratio %.2f for twice the rows and edges (linear: about 2)\n", finalizeMS / firstMS);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    emptyRows(rows);
    typicalRows(rows);
    std::printf("LinkGraph (full mode)\n");
    // Both calls use ten edges per row, by default 5 M over 0.5 M and then 10 M over 1 M, so the
    // time ratio reflects size and not a changed density.
    linkGraph(rows / 2, rows * 5);
    linkGraph(rows, rows * 10);
    // The exit status is zero whatever the verdicts say; a missed goal shows only in the printed
    // text.
    return 0;
}
