// Sitemap output figures, each beside what it is held against:
// - generating sitemaps for 1,000,000 qualifying rows (20 files of 50,000 entries and an index):
//   seconds and bytes, in memory and with the files written, beside writing the same number
//   of bytes from one prepared buffer to the same folder;
// - reconciling 1,000,000 sitemap URLs against a 1,000,000-row store (one pass with hashed
//   lookups) beside the goal of 1 s.
// Best of several rounds with a warm page cache, so the figures are the work itself.
// Run by hand from a release build: build/app/bin/bench_sitemap_output [rows] [scratch folder]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/SitemapGenerator.h>
#include <TesselEngine/SitemapReconciliation.h>
#include <TesselStore/URLStore.h>

namespace {

using Clock = std::chrono::steady_clock;
using tessel::core::NormalizedURL;
using tessel::engine::SitemapGenerator;
using tessel::engine::SitemapReconciliation;
using tessel::store::URLFlags;
using tessel::store::URLStore;

template <class F>
double bestSeconds(int rounds, F&& work) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

NormalizedURL shopURL(std::int64_t i) {
    NormalizedURL url{"https", "www.shop.example", std::nullopt,
                      "/kategorie-" + std::to_string(i % 97) + "/produkt-" + std::to_string(i), std::nullopt};
    if (i % 4 == 0) url.query = "farbe=blau&groesse=" + std::to_string(i % 11);
    return url;
}

void fillStore(URLStore& store, std::int64_t rows) {
    URLStore::Incoming in;
    in.host = "www.shop.example";
    in.contentType = "text/html; charset=utf-8";
    in.statusCode = 200;
    in.flags = URLFlags::isHTML;
    for (std::int64_t i = 0; i < rows; ++i) {
        const NormalizedURL url = shopURL(i);
        in.urlHash = url.key();
        in.path = url.path + (url.query ? "?" + *url.query : "");
        // Every 9th row answered with a redirect and every 13th is noindex: the reconciliation
        // then fills all four lists.
        in.statusCode = i % 9 == 8 ? 301 : 200;
        in.flags = i % 13 == 12 ? URLFlags::isHTML | URLFlags::noindex : URLFlags::isHTML;
        store.append(in);
    }
}

void writeFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::perror("write");
            std::exit(1);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const char* tmp = std::getenv("TMPDIR");
    std::string scratch = argc > 2 ? argv[2] : std::string(tmp && *tmp ? tmp : "/tmp") + "/pelmora-bench-sitemap-XXXXXX";
    if (argc <= 2 && !mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::create_directories(scratch);

    // ---- generation: every row qualifies
    URLStore qualifying;
    {
        URLStore::Incoming in;
        in.host = "www.shop.example";
        in.contentType = "text/html; charset=utf-8";
        in.statusCode = 200;
        in.flags = URLFlags::isHTML;
        for (std::int64_t i = 0; i < rows; ++i) {
            const NormalizedURL url = shopURL(i);
            in.urlHash = url.key();
            in.path = url.path + (url.query ? "?" + *url.query : "");
            qualifying.append(in);
        }
    }
    SitemapGenerator::Output output;
    const double generateSeconds = bestSeconds(3, [&] {
        output = SitemapGenerator::generate(qualifying, "sitemap", "https://www.shop.example/");
    });
    std::int64_t totalBytes = output.index ? static_cast<std::int64_t>(output.index->xml.size()) : 0;
    for (const auto& file : output.files) totalBytes += static_cast<std::int64_t>(file.xml.size());

    const double generateAndWriteSeconds = bestSeconds(3, [&] {
        const auto out = SitemapGenerator::generate(qualifying, "sitemap", "https://www.shop.example/");
        for (const auto& file : out.files) writeFile(scratch + "/" + file.name, file.xml);
        if (out.index) writeFile(scratch + "/" + out.index->name, out.index->xml);
    });
    const std::string prepared(static_cast<std::size_t>(totalBytes), 'x');
    const double plainWriteSeconds = bestSeconds(3, [&] { writeFile(scratch + "/prepared.bin", prepared); });

    std::printf("sitemap generation, %lld qualifying rows: %zu files%s, %lld bytes\n", static_cast<long long>(rows),
                output.files.size(), output.index ? " + index" : "", static_cast<long long>(totalBytes));
    std::printf("  generate in memory:        %.3f s (%.0f MB/s)\n", generateSeconds, totalBytes / generateSeconds / 1e6);
    std::printf("  generate and write files:  %.3f s (%.0f MB/s)\n", generateAndWriteSeconds,
                totalBytes / generateAndWriteSeconds / 1e6);
    std::printf("  write a prepared buffer:   %.3f s (%.0f MB/s) -> generation + write takes %.1fx the plain write\n",
                plainWriteSeconds, totalBytes / plainWriteSeconds / 1e6, generateAndWriteSeconds / plainWriteSeconds);

    // ---- reconciliation: 1,000,000 sitemap URLs against a 1,000,000-row store; nine in ten
    // listed URLs were crawled, every tenth was not.
    URLStore crawled;
    fillStore(crawled, rows);
    std::vector<NormalizedURL> sitemap;
    sitemap.reserve(static_cast<std::size_t>(rows));
    for (std::int64_t i = 0; i < rows; ++i) sitemap.push_back(shopURL(i % 10 == 9 ? rows + i : i));
    SitemapReconciliation::Result result;
    const double reconcileSeconds = bestSeconds(3, [&] { result = SitemapReconciliation::evaluate(sitemap, crawled); });
    std::printf("sitemap reconciliation, %lld sitemap URLs against %lld rows: %.3f s (goal: at most 1.000 s) %s\n",
                static_cast<long long>(sitemap.size()), static_cast<long long>(crawled.count()), reconcileSeconds,
                reconcileSeconds <= 1.0 ? "ok" : "MISSED");
    std::printf("  nichtErreicht %zu, fehltInSitemap %zu, weiterleitungOderFehler %zu, noindex %zu\n",
                result.nichtErreicht.size(), result.fehltInSitemap.size(), result.weiterleitungOderFehler.size(),
                result.noindex.size());

    if (argc <= 2) std::filesystem::remove_all(scratch);
    return 0;
}
