// Figures of crawl recording, each printed beside the figure it is held against:
// - one journal checkpoint (URL store + findings snapshots, fsyncs, manifest) of a 1,000,000-row
//   crawl, which blocks ingest while it runs: seconds beside the 2 s goal and beside a plain
//   copy (read + write + fsync) of the same bytes on the same disk;
// - 10,000 WARC records of 50 KB written from 8 threads through one writer: MB/s beside one
//   thread writing the same bytes sequentially with plain write calls.
// Run by hand from a release build: bench_crawl_recording [rows] [scratch folder]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TesselEngine/CrawlJournal.h"
#include "TesselEngine/WARCWriter.h"
#include "TesselStore/PageFindings.h"
#include "TesselStore/URLStore.h"

using namespace tessel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// read + write + fsync of `from` into `to`.
double copySeconds(const std::vector<std::string>& from, const std::string& to) {
    // The clock starts before the target is created and stops after fsync and close, so the copy
    // pays for reaching the disk just as the checkpoint does.
    const auto t0 = Clock::now();
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> buffer(1 << 20);
    for (const auto& path : from) {
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        while ((n = ::read(in, buffer.data(), buffer.size())) > 0) {
            // A short write ends the program, because a partial copy would give a time for fewer
            // bytes than the checkpoint wrote.
            if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) std::abort();
        }
        ::close(in);
    }
    ::fsync(out);
    ::close(out);
    return seconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t rows = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1'000'000;
    const std::filesystem::path scratch = argc > 2 ? std::filesystem::path(argv[2])
                                                   : std::filesystem::temp_directory_path() / "bench_crawl_recording";
    std::filesystem::create_directories(scratch);

    std::printf("Building a crawl of %u rows (store + findings) ...\n", rows);
    store::URLStore urls;
    store::PageFindings findings;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        store::URLStore::Incoming r;
        // Multiplying by an odd number modulo 2^64 maps different inputs to different results, so
        // no two rows share a hash; i + 1 keeps row 0 from getting hash 0.
        r.urlHash = 0x9E3779B97F4A7C15ULL * (i + 1);
        r.host = "www.example.test";
        r.path = "/kategorie/" + std::to_string(i % 500) + "/produkt-" + n;
        r.title = "Produkt " + n + " kaufen";
        r.h1 = "Produkt " + n;
        r.contentType = "text/html";
        r.statusCode = 200;
        urls.append(r);
        // The three lists are named locals so that they outlive the appendRow call that is handed
        // them.
        const std::vector<store::HreflangInput> hreflang = {{"de", "https://www.example.test/de/" + n}};
        const std::vector<store::ImageFindingInput> images = {
            {"/img/" + n + ".jpg", store::ImageFlags::altMissing, "lazy", "jpeg", store::ImageSize{800, 600, 400, 300}}};
        const std::vector<store::MisspellingInput> words = {{"Wrot", 1}};
        // One findings row per URL row: both stores end with `rows` rows, the number the manifest
        // states in storeRows.
        findings.appendRow({.hreflang = hreflang, .images = images, .misspellings = words, .metaKeywordsCount = 2});
    }

    const engine::CrawlJournal journal((scratch / "journal").string());
    // Clears what an aborted run may have left in the scratch folder, so that the runs below start
    // from the same state.
    journal.remove();
    engine::CrawlJournal::Manifest manifest;
    manifest.generation = 1;
    manifest.fingerprint = "bench";
    manifest.storeRows = rows;
    // The 10,000 pending URLs give the manifest a realistic weight; writing it is part of the
    // checkpoint time.
    for (int i = 0; i < 10'000; ++i) {
        manifest.pending.emplace_back(
            core::NormalizedURL{"https", "www.example.test", std::nullopt, "/p/" + std::to_string(i), std::nullopt}, 3,
            false);
    }
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        // Each run writes a generation of its own, 1, 2 and 3. After the loop the manifest still
        // holds 3, and the files of that generation are the ones measured and copied below.
        manifest.generation = run + 1;
        const auto t0 = Clock::now();
        journal.write(urls, findings, manifest);
        best = std::min(best, seconds(t0));
    }
    const auto g = manifest.generation;
    // Only the store and findings snapshots are counted and copied; the manifest is timed in the
    // checkpoint but is not in these bytes.
    const double bytes = static_cast<double>(std::filesystem::file_size(journal.storePath(g)) +
                                             std::filesystem::file_size(journal.findingsPath(g)));
    double copy = 1e9;
    for (int run = 0; run < 3; ++run) {
        // O_TRUNC in copySeconds empties copy.bin at each run, so the three copies do the same
        // work and the best one is comparable with the best checkpoint.
        copy = std::min(copy, copySeconds({journal.storePath(g), journal.findingsPath(g)}, (scratch / "copy.bin").string()));
    }
    std::printf("\nCheckpoint of %u rows, %.1f MB (best of 3, fsyncs included):\n", rows, bytes / 1e6);
    std::printf("  checkpoint   %.3f s   goal <= 2 s: %s\n", best, best <= 2.0 ? "met" : "MISSED");
    std::printf("  plain copy   %.3f s   (read + write + fsync of the same bytes)\n", copy);
    // This has to wait until the copies are done, as they read the journal's snapshot files.
    journal.remove();
    std::filesystem::remove(scratch / "copy.bin");

    // WARC: 10,000 records of 50 KB from 8 threads.
    constexpr int threads = 8, records = 10'000, bodyBytes = 50 * 1024;
    // Filled before the workers start and left alone by this function afterwards, since all
    // threads pass this one object to the writer at the same time.
    net::HTTPResponse response;
    response.status = 200;
    response.headers = {{"content-type", "text/html"}, {"server", "bench"}};
    response.body.assign(bodyBytes, 'x');
    const std::string warcPath = (scratch / "bench.warc").string();
    const auto now = std::chrono::system_clock::now();
    engine::WARCWriter writer(warcPath, "Pelmora/0.1", "https://www.example.test/", now);
    // The writer already exists here, so its construction is not timed, but starting and joining
    // the threads is.
    const auto t0 = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop changes it while threads are starting. The
        // rest is captured by reference and stays valid, as main joins the workers before it goes
        // on.
        workers.emplace_back([&, t] {
            // Each thread takes every eighth record from its own number: thread 3 writes 3, 11, 19
            // and so on. That is 1,250 records per thread, with no index claimed twice and no
            // shared counter.
            for (int i = t; i < records; i += threads) {
                writer.write(response,
                             core::NormalizedURL{"https", "www.example.test", std::nullopt, "/p/" + std::to_string(i),
                                                 std::nullopt},
                             now);
            }
        });
    }
    for (auto& w : workers) w.join();
    // Read after the joins, so the slowest thread decides the time; close comes later and is not
    // in it.
    const double warcS = seconds(t0);
    const double warcBytes = static_cast<double>(writer.summary().bytes);
    writer.close();

    // The WARC total is cut into records + 1 = 10,001 equal blocks, and the loop below runs up to
    // and including `records` to write as many. The division rounds down, so the plain file is
    // smaller by fewer than 10,001 bytes.
    const std::vector<char> block(static_cast<std::size_t>(warcBytes / (records + 1)), 'x');
    const auto s0 = Clock::now();
    // Open and close are inside this timing, and there is no fsync.
    const int fd = ::open((scratch / "plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (int i = 0; i <= records; ++i) {
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    }
    ::close(fd);
    const double plainS = seconds(s0);
    std::printf("\nWARC: %d records of 50 KB from %d threads, %.1f MB:\n", records, threads, warcBytes / 1e6);
    std::printf("  WARC writer       %.0f MB/s\n", warcBytes / 1e6 / warcS);
    std::printf("  one thread plain  %.0f MB/s   (same bytes, sequential write calls)\n", warcBytes / 1e6 / plainS);
    std::filesystem::remove(warcPath);
    std::filesystem::remove(scratch / "plain.bin");
    return 0;
}
