// Table export benchmark: the full URL table of a synthetic crawl in each format through the
// file sink, beside a plain write of the same bytes that pays the same safe replacement (goal:
// CSV, TSV and JSON at least 50 % of the plain write's speed, XLSX at least 40 %); the memory an
// export adds at 1,000,000 rows beside 100,000 rows; CRC-32 beside zlib; write calls per 1,000
// rows.
//
//   bench_table_export [rows]     (default 1,000,000)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TesselExport/CRC32.h"
#include "TesselExport/ExportColumn.h"
#include "TesselExport/ExportSink.h"
#include "TesselExport/TableExporter.h"
#include "TesselFixtures/SyntheticCrawl.h"
#include "common/BenchSupport.h"

namespace {

using namespace tessel;
using exporting::TableFormat;

double currentRSSMiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A plain write of prepared bytes in 1 MiB calls, with the fixed costs the sink's safe
// replacement pays as well: a new file beside the target, its fsync, the rename over the target
// and the folder's fsync. Overwriting the same file in place would skip the rename and the
// folder's sync (together tens of milliseconds) and compare unlike with like.
double plainWriteSeconds(const std::string& bytes, const std::string& path) {
    const std::string temporary = path + ".neu";
    const auto start = bench::Clock::now();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t at = 0;
    while (fd >= 0 && at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 1 << 20));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
        (void)::rename(temporary.c_str(), path.c_str());
        const int folder = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)::fsync(folder);
            ::close(folder);
        }
    }
    return bench::seconds(start);
}

// Counts the sink calls of an export.
class CountingSink final : public exporting::ExportSink {
public:
    void write(std::string_view) override { ++writes; }
    void write(std::span<const std::uint8_t>) override { ++writes; }
    void close() override {}
    std::uint64_t writes = 0;
};

struct ExportRun {
    double seconds = 0;
    std::uint64_t bytes = 0;
};

ExportRun exportTable(TableFormat format, const store::URLStore& store, const store::RowIndex& rows,
                      const std::string& path) {
    const auto start = bench::Clock::now();
    exporting::FileExportSink sink(path);
    exporting::TableExporter::writeStoreTable(format, exporting::ExportColumns::basicSet, store, rows, sink);
    return {bench::seconds(start), std::filesystem::file_size(path)};
}

// The export in a child process: its peak resident set above what it started with is what
// the export itself added (the store's own memory is already resident at the fork).
double exportGrowthMiB(TableFormat format, const store::URLStore& store, const store::RowIndex& rows,
                       const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const double before = currentRSSMiB();
        const double peakBefore = bench::peakRSSMiB();
        exportTable(format, store, rows, path);
        const double growth = bench::peakRSSMiB() - std::max(before, peakBefore);
        const double positive = growth < 0 ? 0 : growth;
        if (::write(fds[1], &positive, sizeof positive) != sizeof positive) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    double growth = -1;
    if (::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return growth;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t rowCount = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    std::printf("building a synthetic crawl of at least %lld rows...\n", static_cast<long long>(rowCount));
    const store::URLStore store =
        fixtures::SyntheticCrawl::build({.recordCount = rowCount * 2 / 3 + 1}, fixtures::SyntheticCrawl::standardSeed);
    const store::RowIndex all = store::RowIndex::identityUpTo(std::min(rowCount, store.count()));
    const store::RowIndex tenth = store::RowIndex::identityUpTo(all.count() / 10);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tessel-bench-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    std::printf("\n== full-table export, %lld rows, basic column set (14 columns) ==\n",
                static_cast<long long>(all.count()));
    for (TableFormat format : exporting::allTableFormats) {
        const std::string path = (dir / ("alle-urls." + std::string(exporting::fileExtension(format)))).string();
        ExportRun best{1e300, 0};
        for (int run = 0; run < 3; ++run) {
            const ExportRun r = exportTable(format, store, all, path);
            if (r.seconds < best.seconds) best = r;
        }
        const std::string bytes = readAll(path);
        double plain = 1e300;
        for (int run = 0; run < 3; ++run) plain = std::min(plain, plainWriteSeconds(bytes, (dir / "plain.bin").string()));
        const double mb = static_cast<double>(best.bytes) / 1e6;
        // The same export into a sink that discards: the cost of building the cells and lines.
        const auto start = bench::Clock::now();
        CountingSink discard;
        exporting::TableExporter::writeStoreTable(format, exporting::ExportColumns::basicSet, store, all, discard);
        const double building = bench::seconds(start);
        const double ratio = plain / best.seconds;
        const double goal = format == TableFormat::xlsx ? 0.40 : 0.50;
        std::printf("%-4s  %.1f MB in %.2f s = %.0f MB/s   plain write of the same bytes: %.0f MB/s (ratio %.2f, goal >= "
                    "%.2f: %s)   cells and lines alone: %.2f s\n",
                    std::string(exporting::rawValue(format)).c_str(), mb, best.seconds, mb / best.seconds, mb / plain,
                    ratio, goal, ratio >= goal ? "ok" : "MISSES", building);
    }

    std::printf("\n== memory an export adds (peak RSS growth; goal: 1,000,000 rows within a few MB of 100,000) ==\n");
    for (TableFormat format : {TableFormat::csv, TableFormat::xlsx}) {
        const std::string path = (dir / "growth.out").string();
        const double small = exportGrowthMiB(format, store, tenth, path);
        const double large = exportGrowthMiB(format, store, all, path);
        std::printf("%-4s  %lld rows: +%.1f MiB   %lld rows: +%.1f MiB   difference %.1f MiB (goal <= 4 MiB: %s)\n",
                    std::string(exporting::rawValue(format)).c_str(), static_cast<long long>(tenth.count()), small,
                    static_cast<long long>(all.count()), large, large - small, bench::verdict(large - small, 4.0));
    }

    std::printf("\n== CRC-32 over 100 MB ==\n");
    std::vector<std::uint8_t> buffer(100'000'000);
    bench::Random random{0x1234567};
    for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        const std::uint64_t v = random.next();
        std::memcpy(buffer.data() + i, &v, 8);
    }
    std::uint32_t ours = 0;
    std::uint32_t theirs = 0;
    const double oursMs = bench::bestMs([&] { ours = exporting::CRC32::checksum(buffer); }, 3);
    const double zlibMs = bench::bestMs(
        [&] { theirs = static_cast<std::uint32_t>(::crc32(0L, buffer.data(), static_cast<uInt>(buffer.size()))); }, 3);
    std::printf("CRC32 %.0f MB/s   zlib crc32 %.0f MB/s (ratio %.2f)   values %s\n", 100.0 / (oursMs / 1000),
                100.0 / (zlibMs / 1000), zlibMs / oursMs, ours == theirs ? "agree" : "DIFFER");

    std::printf("\n== sink writes per 1,000 rows (blocks of whole lines or records) ==\n");
    for (TableFormat format : exporting::allTableFormats) {
        CountingSink sink;
        exporting::TableExporter::writeStoreTable(format, exporting::ExportColumns::basicSet, store, tenth, sink);
        std::printf("%-4s  %.1f writes per 1,000 rows\n", std::string(exporting::rawValue(format)).c_str(),
                    static_cast<double>(sink.writes) * 1000.0 / static_cast<double>(tenth.count()));
    }

    std::filesystem::remove_all(dir);
    return 0;
}
