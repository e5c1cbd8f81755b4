// Figures of the link-graph snapshot and the project document, each beside its goal:
// - materialising a snapshot of 10,000,000 edges over 1,000,000 rows (copies and index), in
//   GB/s of snapshot bytes, beside memcpy of the same number of bytes into fresh memory; the
//   goal is at least half of memcpy;
// - writing and loading the document of a 1,000,000-row crawl (rows, typical findings, 10
//   links a page), in MB/s, with the growth of peak RSS during the write beside one 1 MiB
//   copy chunk above the stores.
// Run by hand from a release build: build/app/bin/bench_link_graph_snapshot [folder]
// (the files go to the folder, default $TMPDIR or /tmp, and are removed afterwards).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TesselStore/CrawlSnapshot.h"
#include "TesselStore/LinkGraphSnapshot.h"
#include "common/BenchSupport.h"
#include "common/ShopRows.h"

using namespace tessel::store;
using tessel::bench::Clock;
using tessel::bench::Random;
using tessel::bench::seconds;
using tessel::bench::shopURLRow;

namespace {

// A crawl's links: sources in crawl order (a page's links are added together), targets
// anywhere, 80 % with one of 2,000 anchor texts.
LinkGraph makeGraph(std::uint32_t rows, std::uint64_t edges) {
    LinkGraph graph(LinkGraph::Mode::full);
    graph.reserve(static_cast<std::int64_t>(edges));
    graph.reserveRows(rows);
    Random random{0xD1B5'4A32'D192'ED03ull};
    std::vector<std::string> anchors;
    for (int i = 0; i < 2'000; ++i) anchors.push_back("Anker " + std::to_string(i));
    for (std::uint64_t e = 0; e < edges; ++e) {
        const auto source = static_cast<std::uint32_t>(e * rows / edges);
        graph.addEdge(URLID{source}, URLID{random.below(rows)},
                      random.chance(80) ? std::optional<std::string_view>(anchors[random.below(2'000)]) : std::nullopt,
                      random.chance(95) ? LinkGraph::Kind::anchor : LinkGraph::Kind::image, LinkGraph::RelFlags());
    }
    graph.finalizeIndex(rows);
    return graph;
}

// kB figures of /proc/self/status.
long statusKB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    }
    return -1;
}

// Sets the peak RSS back to the current RSS; false where the kernel does not allow it.
bool resetPeakRSS() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

void materialise(const std::string& folder) {
    constexpr std::uint32_t rows = 1'000'000;
    constexpr std::uint64_t edges = 10'000'000;
    const std::string path = folder + "/bench-link-graph.tlnk";
    {
        const LinkGraph graph = makeGraph(rows, edges);
        LinkGraphSnapshot::write(graph, rows, path);
    }
    const LinkGraphSnapshot::Mapped mapped(path);
    const auto bytes = static_cast<std::size_t>(mapped.byteCount());
    std::printf("Link-graph snapshot: %llu edges, %u rows, %.1f MB\n", static_cast<unsigned long long>(edges), rows,
                static_cast<double>(bytes) / 1e6);

    std::vector<std::uint8_t> file;
    {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    constexpr int rounds = 5;
    double best = 1e9, bestIndex = 1e9, bestFresh = 1e9, bestWarm = 1e9;
    std::uint64_t sink = 0;
    std::vector<std::uint8_t> warm(bytes, 1);
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        LinkGraph graph = mapped.materialize();
        best = std::min(best, seconds(t0));
        sink += graph.edgeCount();
        t0 = Clock::now();
        graph.finalizeIndex(rows);
        bestIndex = std::min(bestIndex, seconds(t0));

        // memcpy of the same number of bytes from resident memory: into fresh memory (page
        // faults included, as the columns of a new graph take them) and into touched memory.
        t0 = Clock::now();
        std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[bytes]);
        std::memcpy(fresh.get(), file.data(), bytes);
        bestFresh = std::min(bestFresh, seconds(t0));
        sink += fresh[bytes / 2];
        t0 = Clock::now();
        std::memcpy(warm.data(), file.data(), bytes);
        bestWarm = std::min(bestWarm, seconds(t0));
        sink += warm[bytes / 3];
    }
    auto gbs = [&](double s) { return static_cast<double>(bytes) / s / 1e9; };
    std::printf("  materialize        %7.1f ms  %6.2f GB/s  (copies %.1f ms, index %.1f ms)\n", best * 1e3, gbs(best),
                (best - bestIndex) * 1e3, bestIndex * 1e3);
    std::printf("  memcpy, fresh      %7.1f ms  %6.2f GB/s\n", bestFresh * 1e3, gbs(bestFresh));
    std::printf("  memcpy, touched    %7.1f ms  %6.2f GB/s\n", bestWarm * 1e3, gbs(bestWarm));
    std::printf("  ratio to memcpy into fresh memory %.2f, to touched memory %.2f, beside the goal of at least 0.50\n",
                gbs(best) / gbs(bestFresh), gbs(best) / gbs(bestWarm));
    std::printf("  copies alone (without the index) %.2f GB/s: ratio %.2f / %.2f\n", gbs(best - bestIndex),
                gbs(best - bestIndex) / gbs(bestFresh), gbs(best - bestIndex) / gbs(bestWarm));
    std::filesystem::remove(path);
    (void)sink;
}

URLStore::Incoming urlRow(std::uint32_t i, Random& random) {
    const bool html = random.chance(70);
    URLStore::Incoming in = shopURLRow(i, random, html);
    in.wordCount = random.below(2'000);
    return in;
}

void document(const std::string& folder) {
    constexpr std::uint32_t rows = 1'000'000;
    URLStore store;
    PageFindings findings;
    Random random{0x2545'F491'4F6C'DD1Dull};
    for (std::uint32_t i = 0; i < rows; ++i) {
        store.append(urlRow(i, random));
        std::vector<std::string> pdfs;
        if (random.chance(5)) pdfs.push_back("https://www.example-shop.de/downloads/datenblatt-" + std::to_string(i % 500) + ".pdf");
        std::vector<MisspellingInput> words;
        if (random.chance(40)) words.push_back({"wort" + std::to_string(random.below(5'000)), 1});
        std::vector<std::string> types;
        if (random.chance(60)) types = {"Product", "BreadcrumbList"};
        std::vector<AxeViolationInput> axe;
        if (random.chance(50)) axe.push_back({"color-contrast", AxeImpact::serious});
        findings.appendRow({
            .pdfLinks = pdfs,
            .structuredTypes = types,
            .misspellings = words,
            .grammarIssues = random.below(3),
            .metaKeywordsCount = random.below(8),
            .axeViolations = axe,
        });
    }
    const LinkGraph graph = makeGraph(rows, 10ull * rows);
    const std::vector<std::uint8_t> sitemap(200'000, '{');
    const std::string path = folder + "/bench-crawl.tessel";

    const long before = statusKB("VmRSS:");
    const bool peakReset = resetPeakRSS();
    auto t0 = Clock::now();
    CrawlSnapshot::write(store, findings, graph, sitemap, path);
    const double writeSeconds = seconds(t0);
    const long peak = statusKB("VmHWM:");
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

    t0 = Clock::now();
    const CrawlSnapshot::Contents loaded = CrawlSnapshot::load(path);
    const double readSeconds = seconds(t0);
    if (loaded.store.count() != rows || loaded.linkGraph.edgeCount() != graph.edgeCount()) std::abort();

    std::printf("Project document: %u rows, %lld edges, %.1f MB\n", rows, static_cast<long long>(graph.edgeCount()), mb);
    std::printf("  write  %7.0f ms  %7.1f MB/s  (parts to $TMPDIR, assembled, synced to the disk)\n", writeSeconds * 1e3,
                mb / writeSeconds);
    std::printf("  load   %7.0f ms  %7.1f MB/s  (file in the page cache)\n", readSeconds * 1e3, mb / readSeconds);
    if (peakReset) {
        const double growthMiB = static_cast<double>(peak - before) / 1024.0;
        std::printf("  peak RSS during the write: %.1f MiB above the stores (%.0f MiB) beside one 1 MiB chunk -> %s\n",
                    growthMiB, static_cast<double>(before) / 1024.0, growthMiB <= 4.0 ? "near" : "ABOVE");
    } else {
        std::printf("  peak RSS: this kernel does not reset the peak; not measured\n");
    }
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "";
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = (tmp && *tmp) ? tmp : "/tmp";
    }
    materialise(folder);
    document(folder);
    return 0;
}
