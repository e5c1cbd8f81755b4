// Crawl session end to end: one spider crawl with the engine's defaults over the libcurl
// transport, and the session's own bookkeeping cost (ingest and the end sequence's edge
// resolution) on synthetic rows.
//
//   crawl-bench ADDRESS [--workers N] [--max-urls N] [--delay SECONDS] [--robots on|off]
//   crawl-bench --serve-site PAGES [same flags] [--profile small|realistic]
//                                                    crawl the generated test site on 127.0.0.1,
//                                                    served by a child process so that memory and
//                                                    CPU figures are the crawler's alone;
//                                                    realistic: ~25 KB pages with ~58 links each;
//                                                    --no-sockets: answered in the workers' threads
//                                                    without a server, to measure the crawler alone
//   crawl-bench --write-site DIR --serve-site PAGES --profile realistic [--port P]
//                                                    write that site to DIR/site with DIR/nginx.conf
//                                                    for an nginx on 127.0.0.1:P (default 8080)
//   crawl-bench --serve-hostile [--workers N]       crawl the hostile test site on 127.0.0.1: every
//                                                    trap must end on its bound
//   crawl-bench --ingest [ROWS] [--links N] [--threads T]
//                                                    ingest ROWS synthetic rows (default 1,000,000)
//                                                    with N link candidates each (default 50), from
//                                                    T threads at once (default 1) as workers do
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <TesselEngine/CrawlConfiguration.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>
#include <TesselNet/URLSessionTransport.h>

#include "GeneratedSite.h"
#include "HostileSite.h"
#include "SiteWriter.h"

using namespace tessel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the calling thread: on a busy machine the wall clock also counts time waiting
// for a core.
double threadCPUSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time and page faults of the process so far.
struct ProcessCost {
    double cpuSeconds = 0;
    long pageFaults = 0;
};

ProcessCost processCost() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return {toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime), usage.ru_minflt + usage.ru_majflt};
}

// Taken first thing in main: what loading the shared libraries and the static initialisers cost.
ProcessCost costBeforeMain;

double peakResidentMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Resident memory now, from /proc/self/statm (pages); 0 when it cannot be read.
double residentMB() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    if (read != 2) return 0;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The allocator's own figures when the program runs on jemalloc (release builds); the weak
// reference stays null under the sanitizers' allocators.
extern "C" int mallctl(const char* name, void* oldValue, std::size_t* oldLength, void* newValue,
                       std::size_t newLength) __attribute__((weak));

struct AllocatorFigures {
    double allocatedMB = 0;  // live heap blocks
    double activeMB = 0;     // pages holding live blocks
    double residentMB = 0;   // the allocator's resident pages, its metadata and dirty pages included
    double dirtyMB = 0;      // freed pages kept for reuse, not yet given back
    double metadataMB = 0;
    double threadCachesMB = 0;  // freed blocks held in the threads' caches (counted as live above)
};

std::optional<AllocatorFigures> allocatorFigures() {
    if (!mallctl) return std::nullopt;
    std::uint64_t epoch = 1;
    std::size_t length = sizeof epoch;
    if (mallctl("epoch", &epoch, &length, &epoch, sizeof epoch) != 0) return std::nullopt;
    const auto read = [](const char* name) {
        std::size_t value = 0;
        std::size_t size = sizeof value;
        return mallctl(name, &value, &size, nullptr, 0) == 0 ? static_cast<double>(value) / (1024.0 * 1024.0) : 0.0;
    };
    AllocatorFigures figures;
    figures.allocatedMB = read("stats.allocated");
    figures.activeMB = read("stats.active");
    figures.residentMB = read("stats.resident");
    figures.metadataMB = read("stats.metadata");
    figures.dirtyMB = read("stats.arenas.4096.pdirty") * static_cast<double>(::sysconf(_SC_PAGESIZE));  // all arenas
    figures.threadCachesMB = read("stats.arenas.4096.tcache_bytes");
    return figures;
}

// Resident memory sampled while a crawl runs; the highest sample keeps the allocator's figures
// of that moment, so the peak can be split into live heap, kept free pages and the rest (tables
// mapped outside the heap, thread stacks, code).
class MemorySampler {
public:
    void sample(std::int64_t rows) {
        const double resident = residentMB();
        if (resident <= highest_.residentMB) return;
        highest_.residentMB = resident;
        highest_.rows = rows;
        highest_.allocator = allocatorFigures();
    }
    void print(double baselineMB) const {
        if (highest_.rows == 0) return;
        std::printf("highest sample: %.1f MB resident (%.1f above the start) at %lld rows", highest_.residentMB,
                    highest_.residentMB - baselineMB, static_cast<long long>(highest_.rows));
        if (const auto& a = highest_.allocator) {
            std::printf(": heap %.1f MB live (%.1f MB of it freed blocks in thread caches) in %.1f MB of pages, %.1f "
                        "MB freed pages kept, %.1f MB allocator metadata; %.1f MB outside the heap (mapped tables, "
                        "stacks, code)",
                        a->allocatedMB, a->threadCachesMB, a->activeMB, a->dirtyMB, a->metadataMB,
                        highest_.residentMB - a->residentMB);
        }
        std::printf("\n");
    }

private:
    struct Sample {
        double residentMB = 0;
        std::int64_t rows = 0;
        std::optional<AllocatorFigures> allocator;
    };
    Sample highest_;
};

// The memory goal scales with the crawl: 1 GB per 1,000,000 rows, so 1,000 bytes per row.
constexpr double memoryGoalBytesPerRow = 1e9 / 1'000'000.0;

// The realistic profile's pages carry far more text and links; its goal is 2 GB per 1,000,000 rows.
constexpr double realisticMemoryGoalBytesPerRow = 2e9 / 1'000'000.0;

void printMemory(double baselineMB, std::int64_t rows, double goalBytesPerRow = memoryGoalBytesPerRow) {
    const double peak = peakResidentMB();
    const double perRow = rows > 0 ? (peak - baselineMB) * 1024.0 * 1024.0 / static_cast<double>(rows) : 0.0;
    std::printf("peak resident memory: %.1f MB, %.1f MB above the start: %.0f bytes per row (goal <= %.0f bytes per "
                "row: %.0f GB per 1,000,000 rows)\n",
                peak, peak - baselineMB, perRow, goalBytesPerRow, goalBytesPerRow / 1000.0);
}

// The generated site served from a child process, so that its handler threads, page generation
// and compression count neither in the crawler's resident memory nor in its CPU time. The child
// is forked before the crawler starts any thread and serves until the parent closes its end of
// a pipe (or exits).
class ForkedSiteServer {
public:
    explicit ForkedSiteServer(const engine::test::SiteOptions& options) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            throw std::runtime_error("crawl-bench: no pipe for the site server");
        }
        std::fflush(nullptr);
        child_ = ::fork();
        if (child_ < 0) throw std::runtime_error("crawl-bench: cannot fork the site server");
        if (child_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            int port = 0;
            try {
                engine::test::GeneratedSiteServer server(options);
                port = server.port();
                if (::write(fromChild[1], &port, sizeof port) != sizeof port) ::_exit(1);
                char byte;
                while (true) {  // until EOF: the parent is done or gone
                    const auto n = ::read(toChild[0], &byte, 1);
                    if (n > 0 || (n < 0 && errno == EINTR)) continue;
                    break;
                }
            } catch (...) {
                if (port == 0) (void)!::write(fromChild[1], &port, sizeof port);
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        release_ = toChild[1];
        int port = 0;
        const auto got = ::read(fromChild[0], &port, sizeof port);
        ::close(fromChild[0]);
        if (got != sizeof port || port <= 0) {
            stop();
            throw std::runtime_error("crawl-bench: the site server did not start");
        }
        site_ = std::make_unique<engine::test::GeneratedSite>(options, port);
    }
    ForkedSiteServer(const ForkedSiteServer&) = delete;
    ForkedSiteServer& operator=(const ForkedSiteServer&) = delete;
    ~ForkedSiteServer() { stop(); }

    std::string address(std::string_view path) const { return site_->address(path); }

    void stop() {
        if (release_ >= 0) ::close(std::exchange(release_, -1));
        if (child_ > 0) {
            int status = 0;
            while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
            child_ = -1;
        }
    }

private:
    pid_t child_ = -1;
    int release_ = -1;
    std::unique_ptr<engine::test::GeneratedSite> site_;
};

[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr,
                 "%s\nusage: crawl-bench ADDRESS [--workers N] [--max-urls N] [--delay SECONDS] [--robots on|off]\n"
                 "       crawl-bench --serve-site PAGES [--workers N] [--max-urls N] [--delay SECONDS] "
                 "[--robots on|off] [--profile small|realistic] [--no-sockets]\n"
                 "       crawl-bench --write-site DIR --serve-site PAGES --profile realistic [--port P]\n"
                 "       crawl-bench --serve-hostile [--workers N]\n"
                 "       crawl-bench --ingest [ROWS] [--links N] [--threads T]\n",
                 message);
    std::exit(2);
}

std::int64_t integerArgument(const char* text, const char* flag) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value < 0) usage((std::string("not a count for ") + flag + ": " + text).c_str());
    return value;
}

// Adds up what arrives on the wire (headers and raw body), which the session does not see.
class CountingTransport final : public net::HTTPTransport {
public:
    explicit CountingTransport(std::shared_ptr<net::HTTPTransport> inner) : inner_(std::move(inner)) {}
    net::HTTPResponse fetch(const net::HTTPRequest& request) override {
        auto response = inner_->fetch(request);
        wireBytes_ += response.timing.responseBytesReceived;
        responses_ += 1;
        return response;
    }
    std::int64_t wireBytes() const { return wireBytes_.load(); }
    std::int64_t responses() const { return responses_.load(); }

private:
    std::shared_ptr<net::HTTPTransport> inner_;
    std::atomic<std::int64_t> wireBytes_{0};
    std::atomic<std::int64_t> responses_{0};
};

struct CrawlOptions {
    std::string address;
    std::optional<int> servePages;
    engine::test::SiteProfile profile = engine::test::SiteProfile::small;
    bool serveHostile = false;
    bool noSockets = false;  // the generated site answers through a transport without sockets
    std::optional<std::int64_t> workers;
    std::int64_t maxURLs = 1'000'000;
    double delay = 0;
    bool robots = true;
    std::optional<std::string> writeDirectory;
    int port = 8080;
};

int writeSite(const CrawlOptions& options) {
    engine::test::SiteOptions site;
    site.pages = *options.servePages;
    site.profile = options.profile;
    const auto start = Clock::now();
    const auto written = bench::writeSite(*options.writeDirectory, site, options.port);
    std::printf("wrote %lld files, %.1f MB, in %.1f s to %s\nnginx configuration for 127.0.0.1:%d: %s\n",
                static_cast<long long>(written.files), static_cast<double>(written.bytes) / 1e6,
                seconds(Clock::now() - start), written.root.c_str(), options.port, written.configuration.c_str());
    return 0;
}

// The hostile site: the crawl has to end on its own bounds, in little time and memory, and
// every case has to leave its reason.
int crawlHostile(const CrawlOptions& options) {
    const double baselineMB = peakResidentMB();
    engine::test::HostileSiteServer server;
    auto configuration = server.crawlConfiguration(options.workers.value_or(8));
    const auto workers = configuration.workerCount();
    auto transport = std::make_shared<net::URLSessionTransport>(configuration.userAgent, static_cast<int>(workers),
                                                                10.0, true, net::HTTPAuthentication{});
    engine::CrawlSession session(std::move(configuration), transport);

    std::int64_t rows = 0;
    std::vector<engine::CrawlLogEntry> notes;
    std::vector<std::string> failures;
    const auto start = Clock::now();
    std::jthread rowReader([&] {
        while (auto batch = session.rows().next()) rows += static_cast<std::int64_t>(batch->size());
    });
    std::jthread logReader([&] {
        while (auto entry = session.log().next()) {
            if (entry->failureKind)
                failures.push_back(entry->path + ": " + std::string(store::label(*entry->failureKind)));
            if (!entry->note.empty()) notes.push_back(std::move(*entry));
        }
    });
    std::jthread progressReader([&] {
        while (session.progress().next()) {
        }
    });
    session.run();
    const double elapsed = seconds(Clock::now() - start);
    rowReader.join();
    logReader.join();
    progressReader.join();

    const engine::CrawlProgress last = session.currentProgress();
    std::printf("hostile crawl of %s with %lld workers: %s, %lld rows\n", server.address("/").c_str(),
                static_cast<long long>(workers), std::string(engine::rawValue(last.state)).c_str(),
                static_cast<long long>(rows));
    std::printf("crawl time: %.2f s (goal: ends on its own bounds, <= 60 s)\n", elapsed);
    const double peak = peakResidentMB();
    std::printf("peak resident memory: %.1f MB, %.1f MB above the start (goal <= 500 MB)\n", peak, peak - baselineMB);
    for (const std::string& failure : failures) std::printf("failed fetch: %s\n", failure.c_str());
    for (const engine::CrawlLogEntry& note : notes)
        std::printf("log note: %s%s: %s\n", note.host.c_str(), note.path.substr(0, 60).c_str(), note.note.c_str());
    const auto& f = last.frontier;
    std::printf("refused: depth %lld, URL length %lld, redirect hops %lld, robots %lld, duplicates %lld\n",
                static_cast<long long>(f.rejectedDepth), static_cast<long long>(f.rejectedURLLength),
                static_cast<long long>(f.rejectedRedirectHops), static_cast<long long>(f.rejectedRobots),
                static_cast<long long>(f.rejectedDuplicate));
    std::printf("requests: redirect chain %zu (goal %d), deepest calendar month %d (goal 254), longest trap URL %zu "
                "bytes (goal <= %zu), foreign host %zu\n",
                server.requestCountWithPrefix("/redirect/"), 1 + engine::URLFrontier::maxRedirectHops,
                server.deepestCalendarMonth(), server.longestTrapTarget(), engine::URLFrontier::maxURLBytes,
                server.foreignRequestCount());
    return last.state == engine::CrawlState::finished ? 0 : 1;
}

// The stores' own account of their reserved bytes at the end of the crawl.
void printStoreMemory(engine::CrawlSession& session, std::int64_t rows) {
    if (rows <= 0) return;
    const double mb = 1024.0 * 1024.0;
    const auto perRow = [rows](std::int64_t bytes) { return static_cast<double>(bytes) / static_cast<double>(rows); };
    const auto urls = session.withStore([](const store::URLStore& s) { return s.memoryReport(); });
    const auto findings = session.withPageFindings([](const store::PageFindings& s) { return s.memoryReport(); });
    const auto graph = session.withLinkGraph([](const store::LinkGraph& g) { return g.memoryReport(); });
    const std::int64_t urlTotal = urls.fixedColumns + urls.textBlob + urls.internPools;
    std::printf("stores: URL store %.1f MB (%.0f bytes per row: columns %.0f, texts %.0f), findings %.1f MB (%.0f bytes "
                "per row: columns %.0f, texts %.0f), link graph %.1f MB (%.0f bytes per row)\n",
                static_cast<double>(urlTotal) / mb, perRow(urlTotal), perRow(urls.fixedColumns), perRow(urls.textBlob),
                static_cast<double>(findings.total()) / mb, perRow(findings.total()), perRow(findings.fixedColumns),
                perRow(findings.blob), static_cast<double>(graph.total()) / mb, perRow(graph.total()));
    // Reserved capacity of a large column is address space until it is written: what the rows
    // occupy is the sizes.
    const auto urlsInUse = session.withStore([](const store::URLStore& s) {
        return std::pair{s.count() * store::URLStore::fixedBytesPerRecord, static_cast<std::int64_t>(s.blob().size())};
    });
    const auto findingsInUse = session.withPageFindings([](const store::PageFindings& s) {
        std::pair<std::int64_t, std::int64_t> bytes{0, static_cast<std::int64_t>(s.blob().size())};
        s.forEachColumn([&](std::string_view, auto column) {
            bytes.first += static_cast<std::int64_t>(column.size() * sizeof(*column.data()));
        });
        return bytes;
    });
    std::printf("stores in use (sizes, not capacities): URL store %.0f bytes per row (columns %.0f, texts %.0f), "
                "findings %.0f (columns %.0f, texts %.0f)\n",
                perRow(urlsInUse.first + urlsInUse.second), perRow(urlsInUse.first), perRow(urlsInUse.second),
                perRow(findingsInUse.first + findingsInUse.second), perRow(findingsInUse.first),
                perRow(findingsInUse.second));
}

int crawl(const CrawlOptions& options) {
    std::unique_ptr<ForkedSiteServer> server;
    std::shared_ptr<engine::test::GeneratedSiteTransport> withoutSockets;
    std::string address = options.address;
    if (options.servePages) {
        engine::test::SiteOptions site;
        site.pages = *options.servePages;
        site.profile = options.profile;
        site.keepsRequestLog = false;  // the benchmark measures the crawler's memory, not the log's
        if (options.noSockets) {
            withoutSockets = std::make_shared<engine::test::GeneratedSiteTransport>(site);
            address = withoutSockets->site().address("/");
        } else {
            server = std::make_unique<ForkedSiteServer>(site);
            address = server->address("/");
        }
    }
    const double baselineMB = peakResidentMB();

    auto configuration = engine::CrawlConfiguration::site(address, false, options.maxURLs, 255,
                                                          engine::CrawlConfiguration::Duration(options.delay),
                                                          options.workers);
    configuration.robotsPolicy.enabled = options.robots;
    const auto workers = configuration.workerCount();
    std::shared_ptr<net::HTTPTransport> inner = withoutSockets;
    if (!inner) {
        inner = std::make_shared<net::URLSessionTransport>(configuration.userAgent, static_cast<int>(workers), 30.0,
                                                           true, net::HTTPAuthentication{});
    }
    auto transport = std::make_shared<CountingTransport>(inner);
    // Never destroyed: main ends the process with _Exit once the figures are out, so the stores,
    // the frontier and the link graph are not taken down block by block just before the kernel
    // drops the whole address space anyway (nothing of the crawl is kept on disk here).
    engine::CrawlSession& session = *new engine::CrawlSession(std::move(configuration), transport);

    std::atomic<std::int64_t> rows{0};
    std::optional<Clock::time_point> firstRowAt;
    // Resident memory once a fifth of the site's rows are in: what the crawl adds after that is
    // its growth per row, free of the fixed cost of starting (threads, pools, first reservations).
    const std::int64_t markRows = options.servePages ? *options.servePages / 5 : 20'000;
    std::int64_t rowsAtMark = 0;
    double residentAtMarkMB = 0;
    MemorySampler sampler;
    std::int64_t nextSampleAt = 0;
    const auto start = Clock::now();
    std::jthread rowReader([&] {
        while (auto batch = session.rows().next()) {
            if (!firstRowAt && !batch->empty()) firstRowAt = Clock::now();
            rows += static_cast<std::int64_t>(batch->size());
            if (rowsAtMark == 0 && rows.load() >= markRows) {
                rowsAtMark = rows.load();
                residentAtMarkMB = residentMB();
            }
            if (rows.load() >= nextSampleAt) {
                sampler.sample(rows.load());
                nextSampleAt = rows.load() + 1'000;
            }
        }
    });
    std::jthread logReader([&] {
        while (session.log().next()) {
        }
    });
    std::optional<engine::CrawlProgress> last;
    std::jthread progressReader([&] {
        while (auto value = session.progress().next()) last = *value;
    });
    session.run();
    const double elapsed = seconds(Clock::now() - start);
    rowReader.join();
    logReader.join();
    progressReader.join();
    sampler.sample(rows.load());  // the end sequence is over: the stores are complete

    const std::int64_t rowCount = rows.load();
    const double pagesPerSecond = elapsed > 0 ? static_cast<double>(rowCount) / elapsed : 0;
    std::printf("crawl of %s with %lld workers, robots %s, delay %.3f s\n", address.c_str(),
                static_cast<long long>(workers), options.robots ? "on" : "off", options.delay);
    std::printf("rows: %lld (goal: one per reachable page within %lld URLs)\n", static_cast<long long>(rowCount),
                static_cast<long long>(options.maxURLs));
    std::printf("pages per second: %.1f (goal >= 200 on loopback without delay) [%.2f s]\n", pagesPerSecond, elapsed);
    const std::int64_t body = last ? last->bytesReceived : 0;
    std::printf("wire bytes: %lld in %lld responses, %.0f per response (goal <= bodies + 1 KiB per response = %lld; "
                "bodies %lld)\n",
                static_cast<long long>(transport->wireBytes()), static_cast<long long>(transport->responses()),
                transport->responses() ? static_cast<double>(transport->wireBytes()) / transport->responses() : 0.0,
                static_cast<long long>(body + 1024 * transport->responses()), static_cast<long long>(body));
    printMemory(baselineMB, rowCount,
                options.profile == engine::test::SiteProfile::realistic ? realisticMemoryGoalBytesPerRow
                                                                         : memoryGoalBytesPerRow);
    sampler.print(baselineMB);
    printStoreMemory(session, rowCount);
    if (rowsAtMark > 0 && rowCount > rowsAtMark) {
        std::printf("growth after the first %lld rows: %.0f bytes per row (%.1f MB resident then, peak %.1f MB)\n",
                    static_cast<long long>(rowsAtMark),
                    (peakResidentMB() - residentAtMarkMB) * 1024.0 * 1024.0 / static_cast<double>(rowCount - rowsAtMark),
                    residentAtMarkMB, peakResidentMB());
    }
    const ProcessCost total = processCost();
    std::printf("process start (shared libraries, static initialisers) before main: %.1f ms CPU, %ld page faults, of "
                "%.1f ms CPU and %ld page faults in all: %.3f ms CPU per row (no goal of its own: part of CPU per "
                "page)\n",
                costBeforeMain.cpuSeconds * 1e3, costBeforeMain.pageFaults, total.cpuSeconds * 1e3, total.pageFaults,
                rowCount > 0 ? total.cpuSeconds * 1e3 / static_cast<double>(rowCount) : 0.0);
    if (firstRowAt) {
        std::printf("time to first row: %.3f s (goal <= 1 s)\n", seconds(*firstRowAt - start));
    } else {
        std::printf("time to first row: no row (goal <= 1 s)\n");
    }
    if (last) {
        std::printf("final state: %s, fetched %lld, errors %lld, robots refusals %lld\n",
                    std::string(engine::rawValue(last->state)).c_str(), static_cast<long long>(last->fetched),
                    static_cast<long long>(last->errors), static_cast<long long>(last->frontier.rejectedRobots));
    }
    return 0;
}

// A transport for a crawl that must not fetch anything.
class NoTransport final : public net::HTTPTransport {
public:
    net::HTTPResponse fetch(const net::HTTPRequest&) override {
        throw net::HTTPTransportError::connectionFailed("no network in the ingest benchmark");
    }
};

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

int ingest(std::int64_t rowCount, std::int64_t links, int threads) {
    // A list crawl without seeds: run() goes straight to the end sequence, which resolves the
    // edges of the rows ingested beforehand.
    const double baselineMB = peakResidentMB();
    auto configuration = engine::CrawlConfiguration::list({}, std::nullopt, 1, engine::CrawlConfiguration::Duration(0),
                                                          false);
    engine::CrawlSession session(std::move(configuration), std::make_shared<NoTransport>());
    std::jthread rowReader([&] {
        while (session.rows().next()) {
        }
    });
    std::jthread logReader([&] {
        while (session.log().next()) {
        }
    });
    std::jthread progressReader([&] {
        while (session.progress().next()) {
        }
    });

    constexpr std::int64_t chunk = 10'000;
    std::vector<std::pair<store::URLStore::Incoming, engine::FetchOutcome>> prepared;
    prepared.reserve(chunk);
    Clock::duration ingestTime{};
    double ingestCPUSeconds = 0;
    for (std::int64_t first = 0; first < rowCount; first += chunk) {
        prepared.clear();
        const std::int64_t last = std::min(rowCount, first + chunk);
        for (std::int64_t i = first; i < last; ++i) {
            store::URLStore::Incoming row;
            row.urlHash = mix(static_cast<std::uint64_t>(i));
            row.host = "bench.example";
            row.path = "/";
            row.statusCode = 200;
            row.contentType = "text/html";
            row.flags = store::URLFlags::isHTML;
            engine::FetchOutcome outcome = engine::FetchOutcome::empty(4096);
            outcome.outlinks = static_cast<std::uint32_t>(links);
            outcome.inlinkTargets.reserve(static_cast<std::size_t>(links));
            outcome.linkGraphEdges.reserve(static_cast<std::size_t>(links));
            for (std::int64_t k = 0; k < links; ++k) {
                const auto target = mix(static_cast<std::uint64_t>((i * 31 + k * 7919) % rowCount));
                outcome.inlinkTargets.push_back(target);
                outcome.linkGraphEdges.push_back({target, std::string(), store::LinkGraph::Kind::anchor, {}});
            }
            prepared.emplace_back(std::move(row), std::move(outcome));
        }
        const auto start = Clock::now();
        const double cpuStart = threadCPUSeconds();
        if (threads <= 1) {
            for (auto& [row, outcome] : prepared) session.ingest(std::move(row), std::move(outcome));
        } else {
            // Every thread takes every threads-th row of the chunk, as workers finishing pages at once.
            std::vector<std::jthread> ingesting;
            for (int t = 0; t < threads; ++t) {
                ingesting.emplace_back([&, t] {
                    for (std::size_t r = static_cast<std::size_t>(t); r < prepared.size();
                         r += static_cast<std::size_t>(threads)) {
                        session.ingest(std::move(prepared[r].first), std::move(prepared[r].second));
                    }
                });
            }
        }
        ingestCPUSeconds += threadCPUSeconds() - cpuStart;
        ingestTime += Clock::now() - start;
    }
    prepared.clear();
    prepared.shrink_to_fit();

    const auto endStart = Clock::now();
    session.run();
    const double endSeconds = seconds(Clock::now() - endStart);
    rowReader.join();
    logReader.join();
    progressReader.join();

    // The list crawl's graph is in counted mode: the per-row counts hold the resolved edges.
    const auto edges = session.withLinkGraph([](const store::LinkGraph& graph) {
        std::int64_t sum = 0;
        for (const std::uint32_t count : graph.outCount()) sum += count;
        return sum;
    });
    const double perSecond = static_cast<double>(rowCount) / seconds(ingestTime);
    std::printf("ingest: %.0f rows/s with %lld link candidates each from %d thread(s) (goal >= 200,000/s) [%lld rows "
                "in %.2f s; %.0f rows per CPU second of the ingesting thread]\n",
                perSecond, static_cast<long long>(links), threads, static_cast<long long>(rowCount), seconds(ingestTime),
                ingestCPUSeconds > 0 ? static_cast<double>(rowCount) / ingestCPUSeconds : 0.0);
    std::printf("end sequence (link bookkeeping and edge resolution of %lld candidates): %.2f s (goal: seconds, "
                "not minutes) [%lld edges]\n",
                static_cast<long long>(rowCount * links), endSeconds, static_cast<long long>(edges));
    printMemory(baselineMB, rowCount);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    costBeforeMain = processCost();
    if (argc < 2) usage("missing address");
    if (std::strcmp(argv[1], "--ingest") == 0) {
        std::int64_t rows = 1'000'000, links = 50;
        int threads = 1;
        int i = 2;
        if (i < argc && argv[i][0] != '-') rows = integerArgument(argv[i++], "--ingest");
        for (; i < argc; ++i) {
            if (std::strcmp(argv[i], "--links") == 0 && i + 1 < argc) {
                links = integerArgument(argv[++i], "--links");
            } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
                threads = static_cast<int>(std::clamp<std::int64_t>(integerArgument(argv[++i], "--threads"), 1, 256));
            } else {
                usage((std::string("unknown argument: ") + argv[i]).c_str());
            }
        }
        if (rows < 1) usage("--ingest needs at least one row");
        return ingest(rows, links, threads);
    }

    CrawlOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--workers" && hasValue) {
            options.workers = integerArgument(argv[++i], "--workers");
        } else if (argument == "--max-urls" && hasValue) {
            options.maxURLs = integerArgument(argv[++i], "--max-urls");
        } else if (argument == "--delay" && hasValue) {
            char* end = nullptr;
            options.delay = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || options.delay < 0) usage("--delay needs seconds, 0 or more");
        } else if (argument == "--robots" && hasValue) {
            const std::string value = argv[++i];
            if (value != "on" && value != "off") usage("--robots takes on or off");
            options.robots = value == "on";
        } else if (argument == "--profile" && hasValue) {
            const std::string value = argv[++i];
            if (value != "small" && value != "realistic") usage("--profile takes small or realistic");
            options.profile =
                value == "small" ? engine::test::SiteProfile::small : engine::test::SiteProfile::realistic;
        } else if (argument == "--write-site" && hasValue) {
            options.writeDirectory = argv[++i];
        } else if (argument == "--port" && hasValue) {
            const auto port = integerArgument(argv[++i], "--port");
            if (port < 1 || port > 65535) usage("--port needs 1 to 65535");
            options.port = static_cast<int>(port);
        } else if (argument == "--no-sockets") {
            options.noSockets = true;
        } else if (argument == "--serve-hostile") {
            options.serveHostile = true;
        } else if (argument == "--serve-site" && hasValue) {
            const auto pages = integerArgument(argv[++i], "--serve-site");
            if (pages < 8 || pages > 100'000'000) usage("--serve-site needs 8 to 100,000,000 pages");
            options.servePages = static_cast<int>(pages);
        } else if (!argument.starts_with("--") && options.address.empty()) {
            options.address = argument;
        } else {
            usage(("unknown or incomplete argument: " + argument).c_str());
        }
    }
    if (options.writeDirectory) {
        if (!options.servePages || options.profile != engine::test::SiteProfile::realistic || !options.address.empty() ||
            options.serveHostile) {
            usage("--write-site needs --serve-site PAGES --profile realistic and no ADDRESS");
        }
        try {
            return writeSite(options);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "crawl-bench: %s\n", error.what());
            return 1;
        }
    }
    if (options.serveHostile) {
        if (!options.address.empty() || options.servePages) usage("--serve-hostile takes no ADDRESS and no site");
    } else if (options.address.empty() == !options.servePages) {
        usage("give either ADDRESS, --serve-site PAGES or --serve-hostile");
    } else if (options.noSockets && !options.servePages) {
        usage("--no-sockets needs --serve-site");
    }
    int status = 1;
    try {
        status = options.serveHostile ? crawlHostile(options) : crawl(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "crawl-bench: %s\n", error.what());
    }
    // The crawl's session is still alive (see crawl()): end without destructors or exit handlers.
    std::fflush(nullptr);
    std::_Exit(status);
}
