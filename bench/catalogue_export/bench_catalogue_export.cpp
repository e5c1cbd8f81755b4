// Catalogue exports over synthetic crawls, each beside its bound:
// - all 44 reports plus the full table as one preset over a 100,000-row crawl with findings and
//   links, beside the full table alone: time and peak resident memory (the reports' rows are
//   held in memory while each file is written, the table is streamed);
// - the link-graph export of a 1,000,000-row graph with the 2,000-node limit: the time split
//   between the scores, the choice of nodes and edges, and the document.
// - every report of the catalogue at 10,000 and 100,000 rows (and 1,000,000 when asked): its
//   time at each size (one warm-up run, then the best of several samples, each at least 2 ms of
//   runs back to back, per run) and the ratio beside the goal of a linear report (10x the rows,
//   at most 12x the time; the sorting reports' n log n stays within it); with --cold also each
//   report run after the caches were flushed; with --once each report runs twice only, and
//   under callgrind the second run is dumped as a part of its own: its instruction count.
// Each measured export run happens in a child process, so every peak is its own.
//
//   bench_catalogue_export [rows] [graph rows] [edges per row]   (defaults 100,000, 1,000,000, 5)
//   bench_catalogue_export ratios [--cold] [--once] [sizes...] [report ids...]   (default 10,000 100,000; every report)
#include <sys/wait.h>
#include <unistd.h>

// Valgrind's client requests only name the parts of a callgrind run; without its headers
// (a machine set up for the tests alone) they are left out.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION do { } while (0)
#define CALLGRIND_STOP_INSTRUMENTATION do { } while (0)
#define CALLGRIND_ZERO_STATS do { } while (0)
#define CALLGRIND_DUMP_STATS_AT(label) static_cast<void>(label)
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TesselExport/ExportPresetRunner.h"
#include "TesselExport/GraphExport.h"
#include "TesselExport/ReportCatalog.h"
#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/PageFindings.h"
#include "common/BenchSupport.h"
#include "common/FigureRows.h"

using namespace tessel;

namespace {

namespace fs = std::filesystem;

// Runs `work` in a child and returns what it measured: wall seconds, the child's resident
// memory when it started (the data it shares with the parent) and its peak.
struct Measured {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time: on a busy machine wall time also counts waiting
    double startMiB = 0;
    double peakMiB = 0;
    double addedMiB() const { return peakMiB - startMiB; }
};

Measured inChild(const std::function<void()>& work) {
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFDs[0]);
        const double startMiB = bench::peakRSSMiB();
        const auto start = bench::Clock::now();
        work();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        const Measured m{bench::seconds(start), cpu, startMiB, bench::peakRSSMiB()};
        (void)!::write(pipeFDs[1], &m, sizeof m);
        ::_exit(0);
    }
    ::close(pipeFDs[1]);
    Measured m;
    if (::read(pipeFDs[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m = {};
    ::close(pipeFDs[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return m;
}

std::shared_ptr<store::PageFindings> findingsFor(std::int64_t rows) {
    auto findings = std::make_shared<store::PageFindings>();
    findings->reserveRows(rows);
    bench::Random random{0xF1D};
    for (std::int64_t r = 0; r < rows; ++r) {
        std::vector<store::HeadIssueInput> head;
        std::vector<store::ImageFindingInput> images;
        std::vector<store::AccessibilityInput> a11y;
        std::vector<store::CookieFindingInput> cookies;
        std::vector<store::HreflangInput> hreflang;
        if (random.chance(5)) head.push_back({store::HeadIssueKind::headMissing, std::nullopt});
        for (std::uint32_t i = random.below(4); i > 0; --i) {
            images.push_back({"/bilder/" + std::to_string(random.below(5000)) + ".jpg",
                              random.chance(30) ? store::ImageFlags::altMissing : store::ImageFlags{}, std::nullopt,
                              std::string("jpeg"), {}});
        }
        if (random.chance(10)) a11y.push_back({store::AccessibilityIssueKind::missingH1, "body"});
        if (random.chance(20)) cookies.push_back({"sid", std::string("Lax"), {}});
        if (random.chance(10)) {
            hreflang.push_back({"de", "https://www.example.test/de/" + std::to_string(r)});
            hreflang.push_back({"en", "https://www.example.test/en/" + std::to_string(r)});
        }
        findings->appendRow({
            .hreflang = hreflang,
            .headIssues = head,
            .images = images,
            .cookies = cookies,
            .accessibility = a11y,
            .metaKeywordsCount = 1,
        });
    }
    return findings;
}

// `perRow` edges out of every row, to random rows, with anchors from a small vocabulary.
store::LinkGraph graphFor(std::int64_t rows, int perRow, std::uint64_t seed) {
    store::LinkGraph graph(store::LinkGraph::Mode::full);
    graph.reserve(rows * perRow);
    graph.reserveRows(rows);
    bench::Random random{seed};
    const std::string anchors[] = {"Mehr", "Weiterlesen", "Produkt ansehen", "hier", "Startseite", "Kontakt"};
    for (std::int64_t r = 0; r < rows; ++r) {
        for (int e = 0; e < perRow; ++e) {
            const auto to = random.below(static_cast<std::uint32_t>(rows));
            graph.addEdge(store::URLID{static_cast<std::uint32_t>(r)}, store::URLID{to}, anchors[random.below(6)],
                          store::LinkGraph::Kind::anchor, {});
        }
    }
    graph.finalizeIndex(rows);
    return graph;
}

exporting::ReportContext contextOf(std::shared_ptr<const store::URLStore> store, store::RowIndex index,
                                   std::shared_ptr<const exporting::LinkGraphProviding> graph,
                                   std::shared_ptr<const store::PageFindings> findings) {
    return exporting::ReportContext({.store = std::move(store),
                                     .index = std::move(index),
                                     .structureOptions = {20, 2, 3, 512},
                                     .options = {1000, 4, 10.0, 1000.0},
                                     .focusURL = std::nullopt,
                                     .linkGraph = std::move(graph),
                                     .pageFindings = std::move(findings),
                                     .greenHosts = std::nullopt});
}

void presetBenchmark(std::int64_t wanted) {
    std::printf("building a synthetic crawl of %lld rows with findings and links...\n", static_cast<long long>(wanted));
    auto store = std::make_shared<store::URLStore>(
        fixtures::SyntheticCrawl::build({.recordCount = wanted}, fixtures::SyntheticCrawl::standardSeed));
    const std::int64_t rows = std::min(wanted, store->count());
    const auto findings = findingsFor(rows);
    const store::LinkGraph graph = graphFor(rows, 10, 0xA11CE);
    const auto queries = std::make_shared<exporting::LinkGraphQueries>(graph);
    const auto context = contextOf(store, store::RowIndex::identityUpTo(rows), queries, findings);

    exporting::ExportPreset fullTable{"Tabelle", {}, std::vector<exporting::ExportColumn>(
                                                         exporting::ExportColumns::allCases.begin(),
                                                         exporting::ExportColumns::allCases.end()),
                                      true, exporting::TableFormat::csv};
    exporting::ExportPreset everything = fullTable;
    everything.name = "Alles";
    for (const auto& entry : exporting::ReportCatalog::all()) everything.reportIDs.push_back(entry.id);

    const fs::path scratch = fs::temp_directory_path() / ("pelmora-bench-catalogue-" + std::to_string(::getpid()));
    std::printf("\n== preset export, %lld rows, %lld edges ==\n", static_cast<long long>(rows),
                static_cast<long long>(graph.edgeCount()));
    const auto now = std::chrono::system_clock::now();
    for (const auto format : {exporting::TableFormat::csv, exporting::TableFormat::xlsx}) {
        fullTable.format = format;
        everything.format = format;
        const Measured table = inChild([&] {
            exporting::ExportPresetRunner::run(fullTable, context, "bench", scratch / "tabelle", now);
        });
        const Measured all = inChild([&] {
            exporting::ExportPresetRunner::run(everything, context, "bench", scratch / "alles", now);
        });
        std::uintmax_t tableBytes = 0;
        std::uintmax_t allBytes = 0;
        for (const auto& f : fs::directory_iterator(scratch / "tabelle")) tableBytes += f.file_size();
        for (const auto& f : fs::directory_iterator(scratch / "alles")) allBytes += f.file_size();
        std::printf("%-4s full table alone    %6.2f s (CPU %5.2f s)  peak %5.0f MiB (+%5.1f MiB over the data)  %6.1f MiB written\n",
                    std::string(exporting::rawValue(format)).c_str(), table.seconds, table.cpuSeconds, table.peakMiB,
                    table.addedMiB(),
                    static_cast<double>(tableBytes) / (1 << 20));
        std::printf("%-4s 44 reports + table  %6.2f s (CPU %5.2f s)  peak %5.0f MiB (+%5.1f MiB over the data)  %6.1f MiB written   "
                    "(CPU time x%.1f of the table alone)\n",
                    std::string(exporting::rawValue(format)).c_str(), all.seconds, all.cpuSeconds, all.peakMiB,
                    all.addedMiB(), static_cast<double>(allBytes) / (1 << 20), all.cpuSeconds / table.cpuSeconds);
        fs::remove_all(scratch);
    }
    // Where the reports' time goes: the slowest row builders, in the thread's CPU time.
    std::vector<std::pair<double, std::string>> perReport;
    for (const auto& entry : exporting::ReportCatalog::all()) {
        std::size_t listed = 0;
        const double ms = bench::bestMs([&] { listed = entry.rows(context).size(); }, 1);
        perReport.emplace_back(ms, entry.id + " (" + std::to_string(listed) + " rows)");
    }
    std::sort(perReport.rbegin(), perReport.rend());
    std::printf("slowest row builders:");
    for (std::size_t i = 0; i < 5 && i < perReport.size(); ++i) {
        std::printf("%s %s %.0f ms", i ? "," : "", perReport[i].second.c_str(), perReport[i].first);
    }
    std::printf("\n");
}

// Canonical chains of 1 to 20 hops over the first rows: runs of consecutive rows, each
// pointing at the next, the last of a run at itself; every fourth run is left alone.
void addCanonicalChains(store::URLStore& store, std::int64_t rows) {
    std::int64_t runLength = 1;
    int run = 0;
    for (std::int64_t start = 0; start < rows; ++run) {
        const std::int64_t end = std::min(rows - 1, start + runLength);
        if (run % 4 != 3) {
            for (std::int64_t r = start; r < end; ++r) {
                store.setCanonicalTarget(store::URLID{static_cast<std::uint32_t>(r)},
                                         store::URLID{static_cast<std::uint32_t>(r + 1)});
            }
            store.setCanonicalTarget(store::URLID{static_cast<std::uint32_t>(end)},
                                     store::URLID{static_cast<std::uint32_t>(end)});
        }
        start = end + 1;
        runLength = runLength % 20 + 1;
    }
}

struct SizeRun {
    std::int64_t rows = 0;
    std::vector<double> ms;      // per catalogue entry, then the figure reports: best of the warm runs
    std::vector<double> coldMs;  // the same, each run after the caches were flushed
    std::vector<std::size_t> listed;
    std::vector<long> faults;  // minor page faults of the last run
};

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Writes a buffer larger than the last-level cache, so the next run reads its data from memory
// as a report run once after a crawl does.
void flushCaches() {
    static std::vector<std::uint64_t> sweep((std::size_t{256} << 20) / sizeof(std::uint64_t));
    static std::uint64_t pass = 0;
    ++pass;
    for (std::size_t i = 0; i < sweep.size(); i += 8) sweep[i] = pass;
}

// The larger sizes' runs are disturbed too: their data stays in the last-level cache the
// machine's other programs share, and with 9 runs at 100,000 rows one busy spell of a second
// moved a ratio by 2 to 5 (9.8 to 14.3 ms in three runs of one build). 25 runs there keep the
// spread within about one tenth.
int runsAt(std::int64_t rows) { return rows <= 20'000 ? 49 : rows <= 200'000 ? 25 : 5; }

// How long one timed sample lasts at least: a report of 0.02 ms is otherwise timed with a clock
// read (a system call) and the first touch of its result around it, one-off costs that are a
// large and unsteady share of so short a run and decide its ratio. Shorter reports are run
// back to back until a sample lasts this long, and the sample divided by the runs is the time.
constexpr double minimumSampleMs = 2.0;

// With `once` (for instruction counts) each report runs twice: the warm-up run and one sample
// of one run, whatever its time, which under callgrind is dumped on its own.
struct Timing {
    bool once = false;
};

// One unmeasured run first (it also makes whatever the context builds on first use), then the
// best of `runs` samples in thread CPU time, and the page faults per run of the last sample:
// freshly mapped memory costs a fault per page on first touch, which grows with the rows a
// report builds. A single run of a report of a millisecond or less is mostly timer and
// scheduling noise, and on a shared machine the other programs only ever add time (they compete
// for the caches): the best of several samples is the report's own. Warm, the data of 10,000
// rows stays in the caches between runs while that of 100,000 rows does not; cold, both sizes
// start from memory, and each sample is one run (the flush goes before every run).
// Under callgrind, `once` also dumps the count of the one sample as a part named `label`
// and counts nothing else: the building of the crawls runs uninstrumented, which is what makes
// 1,000,000 rows affordable (valgrind --tool=callgrind --instr-atstart=no bench_catalogue_export
// ratios --once ...; a no-op otherwise).
double measured(const std::function<void()>& work, int runs, bool cold, bool once, long* faults,
                const std::string& label = {}) {
    const double warmUpMs = bench::bestMs(work, 1);
    int repeats = 1;
    if (!cold && !once && warmUpMs < minimumSampleMs) {
        repeats = static_cast<int>(std::ceil(minimumSampleMs / std::max(warmUpMs, 1e-4)));
        repeats = std::min(repeats, 10'000);
    }
    double best = 1e300;
    long last = 0;
    for (int i = 0; i < runs; ++i) {
        if (cold) flushCaches();
        const long before = minorFaults();
        if (once) {
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
        }
        const double start = bench::threadCpuMs();
        for (int r = 0; r < repeats; ++r) work();
        best = std::min(best, (bench::threadCpuMs() - start) / repeats);
        if (once) {
            CALLGRIND_DUMP_STATS_AT(label.c_str());
            CALLGRIND_STOP_INSTRUMENTATION;
        }
        last = (minorFaults() - before) / repeats;
    }
    if (faults) *faults = last;
    return best;
}

const char* const figureReports[] = {"readability", "low-text-ratio", "high-carbon"};

// Every row of a report with every cell made once, as its consumers make them: a report that
// lists its rows makes each row's cells in one reused row (the export writes them, the view
// shows the first ones); any other makes its whole table of texts.
std::size_t everyCell(const exporting::AnyNamedReport& entry, const exporting::ReportContext& context) {
    if (!entry.generateListing) return entry.rows(context).size();
    const exporting::ReportRows rows = entry.listed(context);
    exporting::ReportRow cells;
    for (std::size_t row = 0; row < rows.size(); ++row) rows.cellsOf(row, cells);
    return rows.size();
}

// The reports to time: every one when `only` is empty.
bool chosen(const std::vector<std::string>& only, const std::string& id) {
    return only.empty() || std::find(only.begin(), only.end(), id) != only.end();
}

SizeRun measureSize(std::int64_t wanted, const std::vector<std::string>& only, bool withCold, Timing timing) {
    SizeRun run;
    auto store = std::make_shared<store::URLStore>(
        fixtures::SyntheticCrawl::build({.recordCount = wanted}, fixtures::SyntheticCrawl::standardSeed));
    const std::int64_t rows = std::min(wanted, store->count());
    run.rows = rows;
    addCanonicalChains(*store, rows);
    const auto findings = findingsFor(rows);
    const store::LinkGraph graph = graphFor(rows, 10, 0xA11CE);
    const auto queries = std::make_shared<exporting::LinkGraphQueries>(graph);
    const auto context = contextOf(store, store::RowIndex::identityUpTo(rows), queries, findings);
    const auto figures = bench::figuresStore(rows);
    const auto figuresContext = contextOf(figures, store::RowIndex::identityUpTo(rows), nullptr, nullptr);
    // A small size's reports take a millisecond or less, where a few disturbed runs decide the
    // ratio: more runs there.
    const int runs = timing.once ? 1 : runsAt(rows);

    const auto measureOne = [&](const exporting::AnyNamedReport* entry, const exporting::ReportContext& over,
                                const std::string& name, bool wanted) {
        std::size_t listed = 0;
        long faults = 0;
        double warm = 0;
        double cold = 0;
        if (entry && wanted) {
            const auto work = [&] { listed = everyCell(*entry, over); };
            warm = measured(work, runs, false, timing.once, &faults, name + " " + std::to_string(rows));
            if (withCold) cold = measured(work, runs, true, timing.once, nullptr);
        }
        run.ms.push_back(warm);
        run.coldMs.push_back(cold);
        run.faults.push_back(faults);
        run.listed.push_back(listed);
    };
    for (const auto& entry : exporting::ReportCatalog::all()) measureOne(&entry, context, entry.id, chosen(only, entry.id));
    for (const char* id : figureReports) {
        const std::string name = std::string(id) + "-figures";
        measureOne(exporting::ReportCatalog::report(id), figuresContext, name, chosen(only, name));
    }
    return run;
}

// Every report's time at each size and the ratio of each size to the one before, beside the
// goal: time grows at most 1.2 times as fast as the rows.
// Every report's time at each size and the ratio of each size to the one before, beside the
// goal: time grows at most 1.2 times as fast as the rows. The verdict is on the warm runs;
// the cold ratio beside it shows how much of a miss is the caches.
void ratioBenchmark(const std::vector<std::int64_t>& sizes, const std::vector<std::string>& only, bool withCold,
                    Timing timing = {}) {
    std::vector<SizeRun> runs;
    for (const std::int64_t size : sizes) {
        std::printf("measuring every report at %lld rows...\n", static_cast<long long>(size));
        std::fflush(stdout);
        runs.push_back(measureSize(size, only, withCold, timing));
    }
    std::vector<std::string> names;
    for (const auto& entry : exporting::ReportCatalog::all()) names.push_back(entry.id);
    for (const char* id : figureReports) names.push_back(std::string(id) + "-figures");

    std::printf("\n== report time by rows: every cell of every row made once (thread CPU, one warm-up run, then the "
                "best of");
    for (const SizeRun& run : runs) std::printf(" %d", timing.once ? 1 : runsAt(run.rows));
    std::printf(" samples of runs back to back for at least %.0f ms, per run%s) ==\n%-34s", minimumSampleMs,
                withCold ? "; cold: each run after a cache flush" : "", "report");
    for (const SizeRun& run : runs) {
        std::printf(" %9lld rows%s %9s %7s", static_cast<long long>(run.rows), withCold ? "   (cold)" : "", "listed",
                    "faults");
    }
    for (std::size_t s = 1; s < runs.size(); ++s) std::printf("  ratio %-5s%s", s == 1 ? "" : "next", withCold ? " (cold)" : "");
    std::printf("\n");
    int misses = 0;
    int coldMisses = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!chosen(only, names[i])) continue;
        std::printf("%-34s", names[i].c_str());
        for (const SizeRun& run : runs) {
            std::printf(" %9.3f ms", run.ms[i]);
            if (withCold) std::printf(" (%6.2f)", run.coldMs[i]);
            std::printf(" %9zu %7ld", run.listed[i], run.faults[i]);
        }
        for (std::size_t s = 1; s < runs.size(); ++s) {
            const double rowRatio = static_cast<double>(runs[s].rows) / static_cast<double>(runs[s - 1].rows);
            const double goal = 1.2 * rowRatio;
            const double ratio = runs[s].ms[i] / std::max(runs[s - 1].ms[i], 1e-3);
            if (ratio > goal) ++misses;
            std::printf("  %6.1f", ratio);
            if (withCold) {
                const double coldRatio = runs[s].coldMs[i] / std::max(runs[s - 1].coldMs[i], 1e-3);
                if (coldRatio > goal) ++coldMisses;
                std::printf(" (%5.1f)", coldRatio);
            }
            std::printf(" goal <= %.0f, %s", goal, bench::verdict(ratio, goal));
        }
        std::printf("\n");
    }
    std::printf("reports over their goal: %d", misses);
    if (withCold) std::printf(" (cold: %d)", coldMisses);
    std::printf("\n");
}

void graphBenchmark(std::int64_t rows, int perRow) {
    std::printf("\nbuilding %lld rows and %lld edges...\n", static_cast<long long>(rows),
                static_cast<long long>(rows * perRow));
    auto store = std::make_shared<store::URLStore>();
    store->reserve(rows, 40);
    for (std::int64_t i = 0; i < rows; ++i) {
        store::URLStore::Incoming row;
        row.host = "www.example.test";
        row.path = "/seite/" + std::to_string(i);
        row.statusCode = 200;
        row.flags = store::URLFlags::isHTML;
        store->append(row);
    }
    const store::LinkGraph graph = graphFor(rows, perRow, 0xBEEF);
    const auto queries = std::make_shared<exporting::LinkGraphQueries>(graph);
    const auto context = contextOf(store, store::RowIndex::identityUpTo(rows), queries, nullptr);
    const exporting::GraphExport::Options options(2000);

    store::InternalLinkScore::Result scores;
    const double scoresMs = bench::bestMs([&] { scores = queries->internalLinkScores(); }, 2);
    exporting::GraphExport::Selection selection;
    const double selectMs = bench::bestMs([&] { selection = exporting::GraphExport::select(context, scores, options); }, 3);
    std::size_t graphmlBytes = 0;
    std::size_t dotBytes = 0;
    const double graphmlMs = bench::bestMs(
        [&] { graphmlBytes = exporting::GraphExport::graphml(selection.nodes, selection.edges, *store, scores).size(); }, 3);
    const double dotMs =
        bench::bestMs([&] { dotBytes = exporting::GraphExport::dot(selection.nodes, selection.edges, *store).size(); }, 3);
    const double totalMs = bench::bestMs(
        [&] { (void)exporting::GraphExport::text(context, exporting::GraphExport::Format::graphml, options); }, 2);
    std::printf("\n== graph export, %lld rows, %lld edges, limit 2,000 nodes ==\n", static_cast<long long>(rows),
                static_cast<long long>(graph.edgeCount()));
    std::printf("scores %.0f ms   choice of nodes and edges %.0f ms (%zu nodes, %zu edges)   GraphML document %.1f ms "
                "(%zu bytes)   DOT document %.1f ms (%zu bytes)\n",
                scoresMs, selectMs, selection.nodes.size(), selection.edges.size(), graphmlMs, graphmlBytes, dotMs,
                dotBytes);
    const double partsMs = scoresMs + selectMs + graphmlMs;
    std::printf("GraphML export in all %.0f ms (parts add up to %.0f ms): scores %.0f %%, choice %.0f %%, document "
                "%.1f %% (goal: the document, bounded by the node limit, stays a small share)\n",
                totalMs, partsMs, 100.0 * scoresMs / partsMs, 100.0 * selectMs / partsMs, 100.0 * graphmlMs / partsMs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "ratios") {
        std::vector<std::int64_t> sizes;
        std::vector<std::string> only;
        bool withCold = false;
        Timing timing;
        for (int i = 2; i < argc; ++i) {
            if (std::string(argv[i]) == "--cold")
                withCold = true;
            else if (std::string(argv[i]) == "--once")
                timing.once = true;
            else if (std::isdigit(static_cast<unsigned char>(argv[i][0])))
                sizes.push_back(std::atoll(argv[i]));
            else
                only.emplace_back(argv[i]);
        }
        if (sizes.empty()) sizes = {10'000, 100'000};
        ratioBenchmark(sizes, only, withCold, timing);
        return 0;
    }
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 100'000;
    const std::int64_t graphRows = argc > 2 ? std::atoll(argv[2]) : 1'000'000;
    const int perRow = argc > 3 ? std::atoi(argv[3]) : 5;
    presetBenchmark(rows);
    graphBenchmark(graphRows, perRow);
    std::printf("\n");
    ratioBenchmark({10'000, 100'000}, {}, false);
    return 0;
}
