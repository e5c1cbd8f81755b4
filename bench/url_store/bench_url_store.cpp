// Figures of the URL store, each printed beside the figure it is held against:
// - bytes of store per row for 1,000,000 generated rows (fixed columns + blob + pools, in use and
//   reserved) beside the raw field bytes per row and the budget of 500 bytes per row;
// - append throughput in rows/s beside 2,000,000 rows/s, and heap allocations per appended row;
// - snapshot write throughput beside a plain file copy of the same bytes (warm page cache);
// - map + materialise throughput beside a plain copy of the same bytes from the file into memory
//   (goal: loading at least 50 % of the copy), measured like for like twice: as a user's first
//   open meets it (both into fresh memory after the machine has had time to take back freed
//   memory, alternating, every round printed) and warm (both into memory freed just before).
// Run by hand from a release build: build/app/bin/bench_url_store [rows] [scratch folder]
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "TesselCore/SipHash13.h"
#include "TesselStore/Column.h"
#include "TesselStore/Snapshot.h"
#include "TesselStore/URLStore.h"
#include "common/BenchSupport.h"

// Every global operator new counts one allocation in tessel::bench::allocations.
#include "common/AllocationCounter.h"

using tessel::bench::allocations;
using namespace tessel::store;
using tessel::bench::Clock;
using tessel::bench::Random;
using tessel::bench::seconds;

namespace {

const char* const kCategories[] = {"produkte", "shop", "blog", "magazin", "service", "unternehmen",
                                   "karriere", "presse", "downloads", "referenzen", "loesungen", "branchen"};
const char* const kSubcategories[] = {"schuhe", "jacken", "taschen", "moebel", "leuchten", "werkzeug",
                                      "garten", "kueche", "bad", "buero", "sport", "reise"};
const char* const kAdjectives[] = {"Rote", "Blaue", "Gruene", "Schwarze", "Weisse", "Leichte", "Robuste", "Moderne"};
const char* const kNouns[] = {"Sneaker", "Stiefel", "Regenjacke", "Rucksack", "Sessel", "Stehlampe", "Pfanne", "Koffer"};
const char* const kHosts[] = {"www.example.com", "shop1.example.com", "shop2.example.com"};

// A crawl of a shop: path, title and H1 on every HTML page (about 120 text bytes per row, as
// the synthetic crawl data has). `rich` adds what a real page also carries: meta description,
// Open Graph and Twitter texts, robots and language values.
void generate(std::uint32_t i, bool rich, Random& random, URLStore::Incoming& r) {
    const char* category = kCategories[random.next() % 12];
    const char* sub = kSubcategories[random.next() % 12];
    const char* adjective = kAdjectives[random.next() % 8];
    const char* noun = kNouns[random.next() % 8];
    const std::uint64_t status = random.next() % 100;
    const std::string number = std::to_string(i);

    r.path.assign("/").append(category).append("/").append(sub).append("/").append(adjective).append("-")
        .append(noun).append("/artikel-").append(number).append(".html");
    r.host = kHosts[random.next() % 3];
    r.urlHash = tessel::core::SipHash13::hash(r.path);
    r.statusCode = static_cast<std::int16_t>(status < 92 ? 200 : status < 96 ? 301 : 404);
    const bool ok = r.statusCode == 200;
    r.contentType = ok ? "text/html; charset=utf-8" : "text/html";
    r.title.clear();
    r.h1.clear();
    if (ok) {
        r.title.append(adjective).append(" ").append(noun).append(" ").append(number).append(" | Vezurodevura");
        r.h1.append(adjective).append(" ").append(noun);
    }
    r.contentLength = static_cast<std::int32_t>(random.next() % 60'000 + 15'000);
    r.responseTimeMS = static_cast<std::uint32_t>(random.next() % 400 + 30);
    r.wordCount = ok ? static_cast<std::uint32_t>(random.next() % 1'500 + 120) : 0;
    r.depth = 4;
    r.flags = ok ? URLFlags::isHTML : URLFlags{};
    r.simhash = ok ? random.next() : 0;
    r.crawlTimestamp = 1'760'000'000u + i;
    r.httpVersion = HTTPVersion::http2;
    if (rich && ok) {
        r.metaDescription.assign(adjective).append(" ").append(noun)
            .append(" günstig online kaufen: versandkostenfrei ab 50 Euro, 30 Tage Rückgabe und schnelle Lieferung. Artikel ")
            .append(number);
        r.ogTitle = r.title;
        r.ogDescription = r.metaDescription;
        r.ogImage.assign("https://www.example.com/bilder/").append(number).append(".jpg");
        r.twitterTitle = r.h1;
        r.viewport = "width=device-width, initial-scale=1";
        r.charset = "utf-8";
        r.metaRobots = "index, follow";
        r.language = "de";
        r.h2.assign("Produktdetails zu ").append(noun);
    } else {
        r.metaDescription.clear();
        r.ogTitle.clear();
        r.ogDescription.clear();
        r.ogImage.clear();
        r.twitterTitle.clear();
        r.viewport.clear();
        r.charset.clear();
        r.metaRobots.clear();
        r.language.clear();
        r.h2.clear();
    }
}

// Numeric field widths of a row (the 46 record fields without texts, plus the two link counts)
// and the UTF-8 bytes of every text, host and content type, as if nothing were interned.
std::uint64_t rawBytes(const URLStore::Incoming& r) {
    constexpr std::uint64_t numeric = 8 + 2 + 4 + 4 + 4 + 1 + 2 + 8 + 4 + 4 + 2 + 2 + 2 + 2 + 2 + 2 + 1 + 1 + 4 + 4 +
                                      4 + 4 + 4 + /* inlinks, outlinks */ 8;
    std::uint64_t text = 0;
    for (const std::string* s : {&r.host, &r.path, &r.title, &r.h1, &r.contentType, &r.viewport, &r.charset,
                                 &r.ampHTMLHref, &r.ogTitle, &r.ogDescription, &r.ogImage, &r.twitterTitle,
                                 &r.twitterDescription, &r.twitterImage, &r.metaDescription, &r.nextURL, &r.prevURL,
                                 &r.metaKeywords, &r.h2, &r.metaRobots, &r.xRobotsTag, &r.lastModified, &r.language}) {
        text += s->size();
    }
    return numeric + text;
}

std::uint64_t minorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_minflt);
}

struct BuildResult {
    double appendSeconds = 0;
    std::uint64_t appendAllocations = 0;
    std::uint64_t appendFaults = 0;
    std::uint64_t raw = 0;
};

// Appends `rows` generated rows in batches; only the append calls are timed and counted.
BuildResult build(URLStore& store, std::uint32_t rows, bool rich) {
    constexpr std::uint32_t kBatch = 4'096;
    std::vector<URLStore::Incoming> batch(kBatch);
    Random random{0x5EED5EEDu};
    BuildResult result;
    for (std::uint32_t start = 0; start < rows; start += kBatch) {
        const std::uint32_t n = std::min(kBatch, rows - start);
        for (std::uint32_t k = 0; k < n; ++k) {
            generate(start + k, rich, random, batch[k]);
            result.raw += rawBytes(batch[k]);
        }
        const std::uint64_t allocationsBefore = allocations.load();
        const std::uint64_t faultsBefore = minorFaults();
        const auto t0 = Clock::now();
        for (std::uint32_t k = 0; k < n; ++k) store.append(batch[k]);
        result.appendSeconds += seconds(t0);
        result.appendAllocations += allocations.load() - allocationsBefore;
        result.appendFaults += minorFaults() - faultsBefore;
    }
    return result;
}

void reportStore(const char* name, const URLStore& store, const BuildResult& built) {
    const double rows = static_cast<double>(store.count());
    const auto report = store.memoryReport();
    const double fixedInUse = static_cast<double>(URLStore::fixedBytesPerRecord);
    const double blobInUse = static_cast<double>(store.blob().size()) / rows;
    // Pools: storage bytes plus one (offset, length) pair per entry; reserved: the 1 MiB each.
    const double poolEntries = static_cast<double>(store.hosts().count() + store.contentTypes().count());
    const double poolsInUse = (static_cast<double>(report.internPools) + 8 * poolEntries) / rows;
    const double poolsReserved =
        static_cast<double>(std::max<std::int64_t>(report.internPools, 2 * URLStore::poolReserveBytes)) / rows;
    const double inUse = fixedInUse + blobInUse + poolsInUse;
    const double reserved =
        static_cast<double>(report.fixedColumns) / rows + static_cast<double>(report.textBlob) / rows + poolsReserved;
    std::printf("  %s\n", name);
    std::printf("    store bytes/row in use:   %7.1f  (fixed %.0f + blob %.1f + pools %.2f)\n", inUse, fixedInUse,
                blobInUse, poolsInUse);
    std::printf("    store bytes/row reserved: %7.1f  (fixed %.1f + blob %.1f + pools %.2f)\n", reserved,
                static_cast<double>(report.fixedColumns) / rows, static_cast<double>(report.textBlob) / rows,
                poolsReserved);
    std::printf("    raw field bytes/row:      %7.1f\n", static_cast<double>(built.raw) / rows);
    std::printf("    budget:                   %7.1f  -> %s (reserved)\n", 500.0, reserved <= 500.0 ? "within" : "OVER");
    std::printf("    append: %.0f rows/s beside 2,000,000 rows/s -> %s; %.4f heap allocations and %.4f page faults per row\n",
                rows / built.appendSeconds, rows / built.appendSeconds >= 2e6 ? "met" : "MISSED",
                static_cast<double>(built.appendAllocations) / rows, static_cast<double>(built.appendFaults) / rows);
}

// A plain copy of a file: read and write in 1 MiB blocks, as a file copy tool does.
double copySeconds(const std::string& from, const std::string& to) {
    std::vector<char> buffer(1 << 20);
    const auto t0 = Clock::now();
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) std::abort();
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) std::abort();
            done += w;
        }
    }
    ::close(in);
    ::close(out);
    return seconds(t0);
}

// A plain copy of a file into memory: one read of the whole file into a new buffer, mapped the
// way the store maps its columns (same huge-page advice), freed afterwards.
double copyIntoMemorySeconds(const std::string& from, std::uint64_t& faults) {
    const std::uint64_t faultsBefore = minorFaults();
    const auto t0 = Clock::now();
    const auto bytes = static_cast<std::size_t>(std::filesystem::file_size(from));
    std::size_t mapped = 0;
    auto* buffer = static_cast<char*>(tessel::store::detail::mapBuffer(bytes, mapped));
    const int in = ::open(from.c_str(), O_RDONLY);
    if (!buffer || in < 0) std::abort();
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = ::read(in, buffer + done, bytes - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(in);
    const double s = seconds(t0);
    tessel::store::detail::unmapBuffer(buffer, mapped);
    faults = minorFaults() - faultsBefore;
    return s;
}

// Resident anonymous bytes of the process (file pages not counted).
std::int64_t residentAnonymousBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0, shared = 0;
    statm >> size >> resident >> shared;
    return (resident - shared) * ::sysconf(_SC_PAGESIZE);
}

// Map + materialise of a snapshot; the store is freed after the clock stops. `resident`: the
// memory the loaded store made resident.
double loadSeconds(const std::string& path, std::int64_t& rows, std::uint64_t& faults, std::int64_t& resident) {
    const std::uint64_t faultsBefore = minorFaults();
    const std::int64_t residentBefore = residentAnonymousBytes();
    const auto t0 = Clock::now();
    const URLStore loaded = [&] {
        Snapshot::Mapped mapped(path);
        return mapped.materialize();
    }();
    const double s = seconds(t0);
    rows = loaded.count();
    faults = minorFaults() - faultsBefore;
    resident = residentAnonymousBytes() - residentBefore;
    return s;
}

// A user's first open lands in memory the process never had, and on a virtual machine that
// hands freed memory back to its host (free page reporting, about 2 s after the free) in memory
// the host must supply again: touching it costs many times what touching memory freed a moment
// ago costs. Idling first puts each first-open round in that state; elsewhere it costs only time.
void letFreedMemoryGoBack() { std::this_thread::sleep_for(std::chrono::seconds(4)); }

template <class F>
double bestOf(int runs, F&& body) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) best = std::min(best, body());
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // All memory comes from the heap and freed memory stays with the process, so the second
    // build of a store reuses pages that are already mapped: it shows the store's own work
    // apart from the machine's page-fault cost, which the first builds include.
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());

    const std::uint32_t rows = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1'000'000;
    const std::filesystem::path scratch =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "bench_url_store";
    std::filesystem::create_directories(scratch);
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("URL store, %u generated rows (load average %.1f on %ld processors)\n", rows, load[0],
                ::sysconf(_SC_NPROCESSORS_ONLN));

    std::printf("\nStore size and appends into fresh memory (geometric growth, no reserve):\n");
    {
        URLStore store;
        const auto built = build(store, rows, false);
        reportStore("shop rows (path, title, H1)", store, built);
    }
    {
        URLStore store;
        const auto built = build(store, rows, true);
        reportStore("rich rows (plus meta description, Open Graph, robots, language)", store, built);
    }

    std::printf("\nStore size and appends after reserve(rows, 120), memory already mapped:\n");
    URLStore store;
    store.reserve(rows, 120);
    {
        const auto built = build(store, rows, false);
        reportStore("shop rows (path, title, H1)", store, built);
    }

    std::printf("\nSnapshot of the shop store (warm page cache):\n");
    const std::string snapshotPath = (scratch / "store.tessel").string();
    const std::string copyPath = (scratch / "copy.bin").string();
    const double writeS = bestOf(5, [&] {
        const auto t0 = Clock::now();
        Snapshot::write(store, snapshotPath);
        return seconds(t0);
    });
    const double bytes = static_cast<double>(std::filesystem::file_size(snapshotPath));
    const double gb = bytes / 1e9;
    const double fileCopyS = bestOf(5, [&] { return copySeconds(snapshotPath, copyPath); });
    std::filesystem::remove(copyPath);
    std::printf("  file: %.1f MB (%.1f bytes/row)\n", bytes / 1e6, bytes / rows);
    std::printf("  snapshot write:        %6.2f GB/s  beside a plain file copy (read + write) %.2f GB/s: %.0f %%\n",
                gb / writeS, gb / fileCopyS, 100.0 * fileCopyS / writeS);

    std::int64_t loadedRows = 0;
    std::int64_t loadedResident = 0;
    bool rowsMatch = true;
    auto loadRound = [&](std::uint64_t& faults) {
        const double s = loadSeconds(snapshotPath, loadedRows, faults, loadedResident);
        rowsMatch = rowsMatch && loadedRows == store.count();
        return s;
    };

    constexpr int kFirstOpenRounds = 3;
    std::printf("\n  First open (each into fresh memory after 4 s idle; copy and load alternate), goal at least 50 %%:\n");
    std::vector<double> firstRatios;
    for (int round = 1; round <= kFirstOpenRounds; ++round) {
        std::uint64_t copyFaults = 0, loadFaults = 0;
        letFreedMemoryGoBack();
        const double copyS = copyIntoMemorySeconds(snapshotPath, copyFaults);
        letFreedMemoryGoBack();
        const double loadS = loadRound(loadFaults);
        firstRatios.push_back(copyS / loadS);
        std::printf("    round %d: plain copy into memory %5.2f GB/s (%llu page faults), map + materialise %5.2f GB/s "
                    "(%llu page faults): %.0f %%\n",
                    round, gb / copyS, static_cast<unsigned long long>(copyFaults), gb / loadS,
                    static_cast<unsigned long long>(loadFaults), 100.0 * copyS / loadS);
    }
    std::sort(firstRatios.begin(), firstRatios.end());
    const double firstMedian = firstRatios[firstRatios.size() / 2];
    std::printf("    median: %.0f %% of the copy (goal at least 50 %%) -> %s\n", 100.0 * firstMedian,
                firstMedian >= 0.5 ? "met" : "MISSED");

    std::printf("\n  Warm (into memory freed by the round before; best of 5 each), goal at least 50 %%:\n");
    std::uint64_t warmCopyFaults = 0, warmLoadFaults = 0;
    const double warmCopyS = bestOf(5, [&] { return copyIntoMemorySeconds(snapshotPath, warmCopyFaults); });
    const double warmLoadS = bestOf(5, [&] { return loadRound(warmLoadFaults); });
    std::printf("    plain copy into memory %5.2f GB/s, map + materialise %5.2f GB/s (%llu page faults): %.0f %% -> %s\n",
                gb / warmCopyS, gb / warmLoadS, static_cast<unsigned long long>(warmLoadFaults),
                100.0 * warmCopyS / warmLoadS, warmCopyS / warmLoadS >= 0.5 ? "met" : "MISSED");
    std::printf("    the loaded store made %.1f MB resident (file %.1f MB)\n", static_cast<double>(loadedResident) / 1e6,
                bytes / 1e6);
    if (!rowsMatch) {
        std::printf("  FAILED: materialised %lld rows, expected %lld\n", static_cast<long long>(loadedRows),
                    static_cast<long long>(store.count()));
        return 1;
    }
    std::filesystem::remove(snapshotPath);
    return 0;
}
