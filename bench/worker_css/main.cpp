// A stylesheet's trip through the worker: scanning, resolving, rewriting, recording and
// queueing 10,000 distinct references, beside the scanner alone on the same bytes.
// Run by hand: bench_worker_css
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TesselEngine/CrawlWorker.h"
#include "TesselParse/CSSExtractor.h"

namespace {

using namespace tessel;
using namespace tessel::engine;
using Clock = std::chrono::steady_clock;

// Both callbacks drop what they are given, so the time measured for handleCSS() holds the worker's
// own work and nothing done by a receiver.
struct NullSink : WorkerSink {
    void ingest(store::URLStore::Incoming&&, FetchOutcome&&) override {}
    void recordBrokenRewrite(const URLRewriteEngine::BrokenRewrite&) override {}
};

// 10,000 distinct references: imports, plain url() values and background images.
std::string stylesheet() {
    // The loop number goes into each name, so no two references are equal. The kinds take turns: i
    // = 0 gives /themes/t0.css, i = 1 gives ../cursors/c1.cur and i = 2 gives img/bg-2.png.
    std::string css;
    for (int i = 0; i < 10'000; ++i) {
        switch (i % 3) {
            case 0: css += "@import url(\"/themes/t" + std::to_string(i) + ".css\");\n"; break;
            case 1: css += ".c" + std::to_string(i) + " { cursor: url(../cursors/c" + std::to_string(i) + ".cur) }\n"; break;
            default:
                css += ".b" + std::to_string(i) + " { background: #fff url('img/bg-" + std::to_string(i) +
                       ".png') no-repeat }\n";
        }
    }
    return css;
}

std::shared_ptr<URLFrontier> freshFrontier() {
    return std::make_shared<URLFrontier>(URLFrontier::Scope{255, 100'000, {}, {}}, URLFrontier::Mode::spider,
                                         URLFrontier::Priority::breadthFirst());
}

}  // namespace

int main() {
    const std::string css = stylesheet();
    const std::vector<std::uint8_t> body(css.begin(), css.end());
    const auto base = core::NormalizedURL{"https", "example.org", std::nullopt, "/css/site.css", std::nullopt};
    // Scanned once outside the timing. Its size is what both checks in the loop compare against,
    // and the divisor for the time per reference.
    const auto references = parse::CSSExtractor::references(body);

    auto configuration = CrawlConfiguration::site("https://example.org/", false, 10'000'000, 255, {}, 1);
    configuration.fetchesAssets = true;
    CrawlWorker worker({.frontier = freshFrontier(), .configuration = configuration});
    NullSink sink;
    store::URLStore::Incoming record;
    record.depth = 2;

    constexpr int rounds = 30;
    // Starts above any real time, so the first round always replaces it.
    double scanBest = 1e300;
    double handleBest = 1e300;
    std::size_t edges = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const auto scanned = parse::CSSExtractor::references(body);
        scanBest = std::min(scanBest, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // Tested after the clock was read, so the check costs the scanner nothing. A mismatch ends
        // the run before any figure is printed.
        if (scanned.size() != references.size()) return 1;

        // Made before the clock starts, so building it is not timed. The count checked below must
        // also come from this round alone.
        worker.frontier = freshFrontier();  // every round queues into an empty frontier
        // A new outcome each round keeps edges at the count of one call instead of a running
        // total.
        FetchOutcome outcome = FetchOutcome::empty(static_cast<std::int64_t>(body.size()));
        start = Clock::now();
        worker.handleCSS(body, base, record, outcome, sink);
        handleBest = std::min(handleBest, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        edges = outcome.linkGraphEdges.size();
        // Each reference must have been queued. If some were dropped, the call would have done
        // less work and its time could not be divided by the full count.
        if (worker.frontier->statistics().enqueued != static_cast<std::int64_t>(references.size())) return 1;
    }

    std::printf("stylesheet: %zu bytes, %zu distinct references, %zu edges, best of %d\n", body.size(),
                references.size(), edges, rounds);
    std::printf("%-52s %12.1f us per call\n", "CSSExtractor::references (scanner alone)", scanBest);
    // The last figure divides by the references: 5,000 us for 10,000 of them would print as 0.50
    // us.
    std::printf("%-52s %12.1f us per call   (%.1fx the scanner, %.2f us per reference)\n",
                "CrawlWorker::handleCSS (scan, resolve, record, queue)", handleBest, handleBest / scanBest,
                handleBest / static_cast<double>(references.size()));
    return 0;
}
