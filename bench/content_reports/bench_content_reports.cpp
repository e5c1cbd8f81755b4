// Content and link-graph reports on synthetic crawls, each beside its bound:
// - readability, high carbon and low text ratio over 1,000,000 rows, beside sorting the same
//   (row, value) pairs alone;
// - the anchor-text report over a graph of about 20,000,000 edges, beside one plain pass that
//   reads every edge's anchor text.
//
//   bench_content_reports [rows] [edges]     (defaults 1,000,000 and 20,000,000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TesselCore/PageMetrics.h"
#include "TesselExport/ContentReports.h"
#include "TesselExport/LinkGraphReports.h"
#include "TesselExport/ReportContext.h"
#include "TesselFixtures/SyntheticCrawl.h"
#include "common/BenchSupport.h"
#include "common/FigureRows.h"

using namespace tessel;

namespace {

// One sort entry. The comparison reads only `value`; `row` travels along, so the sort moves the
// row number together with its figure.
struct Pair {
    std::uint32_t row;
    double value;
};

// Best of three sorts, the bound a threshold report is held against. `ascending` puts the smallest
// value first, for reports where low is bad; equal values keep their gathering order.
double sortPairsMs(const std::vector<Pair>& pairs, bool ascending) {
    return bench::bestMs(
        [&] {
            // Each run needs a fresh unsorted copy, since sorting an already sorted vector would
            // be timed otherwise. The copying is therefore part of the measured time.
            std::vector<Pair> copy = pairs;
            std::stable_sort(copy.begin(), copy.end(), [ascending](const Pair& a, const Pair& b) {
                return ascending ? a.value < b.value : a.value > b.value;
            });
        },
        3);
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t wanted = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    // Either count can be given alone only in order: the edge count is read from the second
    // argument, so setting it means giving the rows too.
    const std::int64_t edgeCount = argc > 2 ? std::atoll(argv[2]) : 20'000'000;
    std::printf("building %lld rows with text and transfer figures...\n", static_cast<long long>(wanted));
    const auto store = bench::figuresStore(wanted);
    const std::int64_t rows = store->count();
    const store::RowIndex index = store::RowIndex::identityUpTo(rows);
    // The thresholds every context of the application uses.
    const exporting::ReportOptions options{1000, 4, 10.0, 1000.0};
    // Both contexts come from here, so they differ only in the link graph and share the store,
    // index and thresholds.
    auto contextWith = [&](std::shared_ptr<const exporting::LinkGraphProviding> graph) {
        return exporting::ReportContext({.store = store,
                                         .index = index,
                                         .structureOptions = {20, 2, 3, 512},
                                         .options = options,
                                         .focusURL = std::nullopt,
                                         .linkGraph = std::move(graph),
                                         .pageFindings = nullptr,
                                         .greenHosts = std::nullopt});
    };
    // The threshold reports run without a graph; the anchor-text report gets its own context once
    // the graph is built.
    const exporting::ReportContext context = contextWith(nullptr);

    // The pairs each report sorts, gathered by the same rules.
    std::vector<Pair> readability;
    // Unlike the other two lists, this one also takes rows that are not HTML, because its test
    // stands outside the `html` branch below.
    std::vector<Pair> carbon;
    std::vector<Pair> ratio;
    const auto flags = store->flags();
    // Gathering happens once and untimed, so the later sort figures hold only copying and sorting.
    for (const std::uint32_t r : index) {
        const bool html = flags[r].contains(store::URLFlags::isHTML);
        if (html) {
            const auto variant = core::PageMetrics::fleschVariant(store->language(store::URLID{r}));
            // The variant depends on the row's language, which alternates between "de" and "en" in
            // this store. A row without a score is left out, and so is one at exactly 50.
            const auto score = core::PageMetrics::flesch(store->wordCount()[r], store->sentenceCount()[r],
                                                         store->syllableCount()[r], variant);
            if (score && *score < 50.0) readability.push_back({r, *score});
            const auto share = core::PageMetrics::textToCodeRatio(store->textBytes()[r], store->contentLength()[r]);
            if (share && options.textRatioThresholdPercent > *share) ratio.push_back({r, *share});
        }
        // Strictly above the threshold, and a row without a figure is skipped.
        const auto mg = core::PageMetrics::co2Milligrams(store->transferredBytes()[r]);
        if (mg && *mg > options.carbonThresholdMilligrams) carbon.push_back({r, *mg});
    }

    std::printf("\n== threshold reports over %lld rows ==\n", static_cast<long long>(rows));
    struct Line {
        const char* name;
        // A plain function pointer, so one loop can time all three reports.
        exporting::ReportTable (*rows)(const exporting::ReportContext&);
        const std::vector<Pair>* pairs;
        bool ascending;
    };
    // The direction must match what each list is about: lowest score and lowest ratio first, but
    // highest carbon first.
    const Line lines[] = {{"readability", &exporting::ReadabilityReport::rows, &readability, true},
                          {"high-carbon", &exporting::HighCarbonReport::rows, &carbon, false},
                          {"low-text-ratio", &exporting::LowTextRatioReport::rows, &ratio, true}};
    for (const Line& line : lines) {
        std::size_t listed = 0;
        // `listed` keeps the row count of the last run, and printing it shows how much output the
        // time covers.
        const double reportMs = bench::bestMs([&] { listed = line.rows(context).size(); }, 3);
        const double sortMs = sortPairsMs(*line.pairs, line.ascending);
        std::printf("%-15s report %.0f ms (%zu rows listed)   sorting the same pairs alone %.0f ms   "
                    "(the rest: one pass over the columns and the emitted rows)\n",
                    line.name, reportMs, listed, sortMs);
    }

    std::printf("\nbuilding a link graph of %lld edges...\n", static_cast<long long>(edgeCount));
    store::LinkGraph graph(store::LinkGraph::Mode::full);
    graph.reserve(edgeCount);
    graph.reserveRows(rows);
    bench::Random random{0xA11CE};
    std::vector<std::string> anchors;
    for (int i = 0; i < 20'000; ++i) {
        // Gives 20,000 distinct texts over 7,000 numbers that differ only in case and white space.
        // Number 0 comes from i = 0, 7,000 and 14,000, whose remainders by 3 are 0, 1 and 2: "Mehr
        // zu 0", "  mehr ZU" with a tab and 0, and "mehr zu 0". Numbers from 6,000 up occur in two
        // spellings only.
        std::string text = (i % 3 == 0 ? "Mehr zu " : i % 3 == 1 ? "  mehr ZU\t" : "mehr zu ") + std::to_string(i % 7'000);
        anchors.push_back(std::move(text));
    }
    anchors.push_back("hier");
    anchors.push_back("Weiterlesen");
    for (std::int64_t e = 0; e < edgeCount; ++e) {
        // `below` takes a remainder by `rows`, so adding edges needs at least one row. The fixed
        // seed and this order of draws (from, to, anchor) make the graph the same on every run.
        const auto from = random.below(static_cast<std::uint32_t>(rows));
        const auto to = random.below(static_cast<std::uint32_t>(rows));
        const std::string& anchor = anchors[random.below(static_cast<std::uint32_t>(anchors.size()))];
        // Every tenth edge, starting with e = 0, is an image link; the others are anchors.
        graph.addEdge(store::URLID{from}, store::URLID{to}, anchor,
                      e % 10 == 0 ? store::LinkGraph::Kind::image : store::LinkGraph::Kind::anchor, {});
    }
    // Comes after the last edge and before the report and the plain pass read the graph.
    graph.finalizeIndex(rows);
    // `graph` is declared before the queries and the context that use it, so it is destroyed after
    // them.
    auto queries = std::make_shared<exporting::LinkGraphQueries>(graph);
    const exporting::ReportContext withGraph = contextWith(queries);

    std::size_t groups = 0;
    const double anchorMs = bench::bestMs([&] { groups = exporting::AnchorTextReport::rows(withGraph).size(); }, 3);
    std::uint64_t bytes = 0;
    // The lower bound for the report: it looks up each edge's text and adds its length, without
    // grouping anything. An id for which the pool has no text adds 0.
    const double passMs = bench::bestMs(
        [&] {
            const core::InternPool& pool = graph.anchorPool();
            const auto ids = graph.edgeAnchor();
            for (const std::uint32_t id : ids) bytes += pool.bytes(core::InternID{id}).value_or(std::string_view()).size();
        },
        3);
    std::printf("\n== anchor-text report over %lld edges ==\n", static_cast<long long>(graph.edgeCount()));
    // `bytes` sums over all three runs; printing its last digit uses the result, so the compiler
    // cannot drop the pass as dead code.
    std::printf("report %.0f ms (%zu groups)   plain pass reading every edge's anchor text %.0f ms (ratio %.1f)   [%llu]\n",
                anchorMs, groups, passMs, anchorMs / passMs, static_cast<unsigned long long>(bytes % 10));
    return 0;
}
