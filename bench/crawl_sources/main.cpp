// The crawl sources' two heavy moments, each beside its goal:
// - the hand-over of a finished crawl of 1,000,000 rows with findings (write both snapshots,
//   map and materialise them, copy the findings) on a worker, with the GUI thread's longest
//   stall meanwhile and the adoption of the fresh stores;
// - the synthetic source filling a window's store with 1,000,000 rows through the crawl
//   runner: the longest GUI stall (one batch copied per event) and the total.
// The GUI thread is a Qt event loop with a 1 ms timer; a stall is a gap between two ticks
// beyond the timer's interval.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include <CrawlSources/CrawlHandOver.h>
#include <CrawlSources/CrawlRunner.h>
#include <CrawlSources/SyntheticCrawlSource.h>
#include "common/BenchSupport.h"

namespace {

using namespace tessel::store;
using tessel::bench::Clock;
using tessel::bench::seconds;

// Watches the GUI thread: the longest gap between two ticks of a 1 ms timer.
class StallMeter {
public:
    // The timer ticks in the event loop of the thread that builds the meter, so build it on the
    // GUI thread and keep that loop running. The handler holds `this`, so the object must stay
    // where it was built.
    StallMeter() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            // A blocked event loop delivers the next tick late, and the gap between the two ticks
            // shows it. The first tick has no predecessor and only sets the starting point.
            if (last_ >= 0) worstNs_ = std::max(worstNs_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    // Milliseconds beyond the timer's own interval.
    double worstStallMs() const { return std::max(0.0, static_cast<double>(worstNs_) / 1e6 - 1.0); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    // Nanoseconds on clock_ at the last tick; -1 means that there was none yet.
    qint64 last_ = -1;
    // The longest whole gap, interval included: a gap of 13 ms is reported by worstStallMs as 12
    // ms.
    qint64 worstNs_ = 0;
};

// Runs the event loop until `done` holds.
void spinUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Findings of a shop crawl: most pages with a few items in several families.
PageFindings shopFindings(std::int64_t rows) {
    PageFindings findings;
    findings.reserveRows(rows);
    // The fixed seed makes each run build the same findings, so figures from different runs can be
    // compared.
    tessel::bench::Random random{0x5EED};
    const std::vector<HreflangInput> hreflang{{"de-DE", "https://www.beispiel-shop.de/a"},
                                              {"en", "https://www.beispiel-shop.de/en/a"}};
    const std::vector<ImageFindingInput> images{{std::string("/media/1.jpg"), ImageFlags::altMissing,
                                                 std::string("lazy"), std::string("jpeg"), {800, 600, 400, 300}}};
    const std::vector<CookieFindingInput> cookies{{"PHPSESSID", std::string("Lax"), CookieFlags::secure}};
    const std::vector<std::string> types{"Product", "BreadcrumbList"};
    const std::vector<AxeViolationInput> axe{{"color-contrast", AxeImpact::serious}};
    for (std::int64_t r = 0; r < rows; ++r) {
        // About 70 of 100 rows count as pages. The others still get a row, only an empty one,
        // because findings are matched to URLs by row number and the counts must agree.
        const bool page = random.chance(70);
        std::vector<CustomFindingInput> custom;
        std::vector<MisspellingInput> words;
        if (page) {
            custom.push_back({"Preis", std::to_string(random.below(500)) + ",99 EUR", 1,
                              CustomFindingFlags::fromExtraction});
            // Drawing from a pool of 5,000 words makes words repeat over the many rows, as
            // misspellings do on a real site.
            words.push_back({"wort" + std::to_string(random.below(5'000)), 1});
        }
        // Returns the whole list or an empty span of the same type. The percentage applies to
        // pages only: 60 for images means about 0.7 x 0.6 = 42 of 100 rows. The spans point into
        // the lists above, which therefore live for the whole loop.
        const auto pick = [&](const auto& items, unsigned percent) {
            return page && random.chance(percent) ? std::span(items) : std::span(items.data(), 0);
        };
        findings.appendRow({
            .hreflang = pick(hreflang, 30),
            .images = pick(images, 60),
            .cookies = pick(cookies, 20),
            .customFindings = custom,
            .structuredTypes = pick(types, 60),
            .misspellings = words,
            .grammarIssues = page ? random.below(3) : 0,
            .axeViolations = pick(axe, 50),
        });
    }
    return findings;
}

std::int64_t fileBytes(const std::string& path) {
    struct stat status {};
    // A file that can't be examined counts as 0 bytes.
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
}

// Builds store and findings on the GUI thread, lets a worker write, read back and adopt them, and
// moves the fresh stores to the GUI thread through a queued call, while a StallMeter watches the
// event loop.
void handOverBenchmark() {
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = 1'000'000;
    URLStore built = tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed);
    // Exactly 1,000,000 rows: the generator adds query variants on top of its records.
    URLStore store;
    store.reserve(1'000'000, 120);
    // Stops at the end of `built` too, should the generator yield fewer rows than asked for.
    for (std::int64_t r = 0; r < 1'000'000 && r < built.count(); ++r) {
        auto row = pelmora::SyntheticCrawlSource::incoming(built, URLID{static_cast<std::uint32_t>(r)});
        // Rows from 1,000,000 on are cut off, so a redirect or canonical pointing there, say to
        // row 1,000,007, would refer to a row that doesn't exist. Such links become none.
        if (row.redirectsTo.rawValue >= 1'000'000) row.redirectsTo = URLID::none;
        if (row.canonical.rawValue >= 1'000'000) row.canonical = URLID::none;
        store.append(row);
    }
    // Gives the generator's store back before the findings are built, so the two don't add up in
    // memory.
    built = URLStore();
    const PageFindings findings = shopFindings(store.count());
    // This is the peak so far, with the building of the stores in it; the figure for the memory
    // added by the hand-over counts only what rises above this mark.
    const double rssBefore = tessel::bench::peakRSSMiB();

    // Filled by the worker alone and printed by the GUI thread after the join, so it needs no
    // lock.
    struct Figures {
        double writeS = 0, storeS = 0, findingsS = 0, copyS = 0, totalS = 0, cpuS = 0, fullCopyS = 0;
        std::int64_t storeBytes = 0, findingsBytes = 0;
    } f;
    std::optional<URLStore> freshStore;
    std::optional<PageFindings> freshFindings;
    bool done = false;
    // Created just before the worker, so that building the test data doesn't count as a stall.
    StallMeter meter;
    std::thread worker([&] {
        const auto start = Clock::now();
        // CPU time of the worker thread, which leaves out waiting for the disk; comparing it with
        // the total shows how much of that was waiting.
        const double cpuStart = tessel::bench::threadCpuMs();
        pelmora::CrawlHandOver files("pelmora-crawl-");
        files.writeStore(store);
        files.writeFindings(findings);
        f.writeS = seconds(start);
        f.storeBytes = fileBytes(files.path(pelmora::CrawlHandOver::File::store));
        f.findingsBytes = fileBytes(files.path(pelmora::CrawlHandOver::File::findings));
        auto t = Clock::now();
        URLStore adoptedStore = files.readStore();
        f.storeS = seconds(t);
        t = Clock::now();
        PageFindings mapped = files.readFindings();
        f.findingsS = seconds(t);
        t = Clock::now();
        // The row count passed here is that of the store just read, so it equals the count of the
        // findings and the quick path for equal rows is measured.
        PageFindings adoptedFindings = pelmora::CrawlHandOver::adoptFindings(std::move(mapped), adoptedStore.count());
        f.copyS = seconds(t);
        f.totalS = seconds(start);
        f.cpuS = (tessel::bench::threadCpuMs() - cpuStart) / 1000.0;
        // The total was taken above, so this row-by-row copy, made for comparison, doesn't enter
        // it.
        t = Clock::now();
        (void)pelmora::CrawlHandOver::copyFindings(adoptedFindings, adoptedStore.count());
        f.fullCopyS = seconds(t);
        // The shared boxes make the lambda below cheap to copy; the stores themselves are only
        // moved, here and again on the GUI thread.
        auto storeBox = std::make_shared<URLStore>(std::move(adoptedStore));
        auto findingsBox = std::make_shared<PageFindings>(std::move(adoptedFindings));
        // Queued to the application object, the lambda runs on the GUI thread inside spinUntil.
        // `done` is thus written and read by one thread and needs no atomic. The locals captured
        // by reference are still there, as spinUntil returns only after the lambda has run.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&, storeBox, findingsBox] {
                freshStore.emplace(std::move(*storeBox));
                freshFindings.emplace(std::move(*findingsBox));
                done = true;
            },
            Qt::QueuedConnection);
    });
    spinUntil([&] { return done; });
    worker.join();
    const double stall = meter.worstStallMs();
    const double peak = tessel::bench::peakRSSMiB();
    // The snapshots' size on disk stands for the size of the stores in the memory goals: 200 MiB
    // and 100 MiB on disk would allow 900 MiB.
    const double storesMiB = static_cast<double>(f.storeBytes + f.findingsBytes) / (1024.0 * 1024.0);

    std::printf("Hand-over of %lld rows with findings (store %.1f MiB, findings %.1f MiB on disk)\n",
                static_cast<long long>(freshStore->count()), f.storeBytes / 1048576.0, f.findingsBytes / 1048576.0);
    std::printf("  write both snapshots        %7.3f s\n", f.writeS);
    std::printf("  map + materialise store     %7.3f s\n", f.storeS);
    std::printf("  map + materialise findings  %7.3f s\n", f.findingsS);
    std::printf("  adopt findings (same rows)  %7.3f s\n", f.copyS);
    std::printf("  total                       %7.3f s   goal <= 3 s: %s\n", f.totalS,
                tessel::bench::verdict(f.totalS, 3.0));
    std::printf("  (copyFindings row by row    %7.3f s, needed only when the row counts differ; not in the total)\n", f.fullCopyS);
    std::printf("  total, worker CPU time      %7.3f s   goal <= 3 s: %s\n", f.cpuS,
                tessel::bench::verdict(f.cpuS, 3.0));
    std::printf("  peak RSS                    %7.0f MiB (%.0f MiB before the hand-over)   goal <= 3 x stores = %.0f MiB: %s\n",
                peak, rssBefore, 3 * storesMiB, tessel::bench::verdict(peak, 3 * storesMiB));
    std::printf("  peak RSS added by hand-over %7.0f MiB   goal <= 3 x stores = %.0f MiB: %s\n", peak - rssBefore,
                3 * storesMiB, tessel::bench::verdict(peak - rssBefore, 3 * storesMiB));
    std::printf("  GUI thread longest stall    %7.1f ms   goal 0 (timer jitter only)\n", stall);
}

// The window's store taking each change on the calling thread, timing every change: the work
// the GUI thread does per event, without the scheduling noise of a loaded machine.
struct TimedInto final : pelmora::CrawlInto {
    URLStore store;
    double worstCpuMs = 0;
    double worstWallMs = 0;
    std::vector<double> cpuMs;
    // Runs the change before returning, on the caller's thread, which the thread CPU clock
    // requires. The CPU reading is taken before the vector grows; the wall reading comes last and
    // includes that.
    void edit(std::function<void(URLStore&)> change) override {
        const auto wall = Clock::now();
        const double cpu = tessel::bench::threadCpuMs();
        change(store);
        cpuMs.push_back(tessel::bench::threadCpuMs() - cpu);
        worstCpuMs = std::max(worstCpuMs, cpuMs.back());
        worstWallMs = std::max(worstWallMs, seconds(wall) * 1000);
    }
};

// Measures the same source three ways: called directly with each change timed, through the runner
// with a live event loop, and as the single steps reserve and copy. The first and last show CPU
// cost, the middle one what a user would feel.
void syntheticBenchmark() {
    {
        TimedInto into;
        pelmora::CrawlCallbacks callbacks;
        // Does nothing, but has to be set: calling an empty std::function throws.
        callbacks.progress = [](pelmora::CrawlProgress) {};
        pelmora::SyntheticCrawlSource(1'000'000).run("", into, callbacks, {});
        std::printf("Synthetic source, 1,000,000 records, each change timed: %lld rows\n",
                    static_cast<long long>(into.store.count()));
        std::printf("  longest change              %7.1f ms CPU, %.1f ms wall   goal <= 100 ms: %s\n", into.worstCpuMs,
                    into.worstWallMs, tessel::bench::verdict(into.worstCpuMs, 100.0));
        std::vector<double> sorted = into.cpuMs;
        std::sort(sorted.begin(), sorted.end());
        // Without any change the indexes below would reach into an empty vector. Otherwise they
        // stay in range: for 40 changes they are 20 and 38.
        if (!sorted.empty()) {
            std::printf("  changes: %zu, median %.1f ms CPU, 95th percentile %.1f ms CPU\n", sorted.size(),
                        sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100]);
        }
    }
    pelmora::CrawlRunner runner;
    URLStore store;
    bool finished = false;
    std::int64_t reports = 0;
    pelmora::CrawlRunner::Handlers handlers;
    handlers.progress = [&](const pelmora::CrawlProgress&) { ++reports; };
    // Sets the flag whatever the outcome, so that the wait below also ends when the crawl fails.
    handlers.finished = [&](std::exception_ptr) { finished = true; };
    const auto start = Clock::now();
    StallMeter meter;
    // The runner gets a pointer to the store, and the handlers refer to locals; spinUntil keeps
    // this function from leaving before the crawl has reported its end.
    runner.start(std::make_shared<pelmora::SyntheticCrawlSource>(1'000'000), "", &store, handlers);
    spinUntil([&] { return finished; });
    const double total = seconds(start);
    std::printf("Synthetic source, 1,000,000 records: %lld rows in %lld batches\n", static_cast<long long>(store.count()),
                static_cast<long long>(reports));
    std::printf("  longest GUI stall           %7.1f ms   goal <= 100 ms: %s\n", meter.worstStallMs(),
                tessel::bench::verdict(meter.worstStallMs(), 100.0));
    std::printf("  total                       %7.3f s\n", total);

    // The two pieces of GUI-thread work, in CPU time (the wall-clock stall above also counts
    // time the GUI thread waited for a core on a busy machine).
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = pelmora::SyntheticCrawlSource::batchSize;
    const URLStore batch = tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed);
    // Each run reserves in a new store, as a second reserve on the same one would find the room
    // already there.
    const double reserveMs = tessel::bench::bestMs([] {
        URLStore target;
        target.reserve(1'000'000, pelmora::SyntheticCrawlSource::averageTextBytes);
    }, 3);
    // The target is not reserved here, so this figure includes the growth of its buffers; the loop
    // below copies into a reserved store instead.
    const double copyMs = tessel::bench::bestMs([&] {
        URLStore target;
        pelmora::SyntheticCrawlSource::copy(batch, target);
    }, 3);
    {
        URLStore target;
        target.reserve(1'000'000, pelmora::SyntheticCrawlSource::averageTextBytes);
        double worstCpu = 0, worstWall = 0;
        // Appends the same batch again and again, since only the cost of copying matters and not
        // the content. The last copy may carry the count past 1,000,000 by less than one batch.
        while (target.count() < 1'000'000) {
            const auto wall = Clock::now();
            const double cpu = tessel::bench::threadCpuMs();
            pelmora::SyntheticCrawlSource::copy(batch, target);
            worstCpu = std::max(worstCpu, tessel::bench::threadCpuMs() - cpu);
            worstWall = std::max(worstWall, seconds(wall) * 1000);
        }
        std::printf("  batches copied into one reserved store: worst %.1f ms CPU, %.1f ms wall\n", worstCpu, worstWall);
    }
    std::printf("  reserve for 1,000,000 rows  %7.1f ms CPU   goal <= 100 ms: %s\n", reserveMs,
                tessel::bench::verdict(reserveMs, 100.0));
    std::printf("  copy of one batch (%lld rows) %5.1f ms CPU   goal <= 100 ms: %s\n",
                static_cast<long long>(batch.count()), copyMs, tessel::bench::verdict(copyMs, 100.0));
}

}  // namespace

int main(int argc, char** argv) {
    // Has to exist before the timers and event loops of both benchmarks.
    QCoreApplication app(argc, argv);
    // Without an argument both parts run; a word other than the two options runs neither. The peak
    // memory of a process never falls, so --hand-over alone gives a peak that the synthetic part
    // hasn't raised.
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "--synthetic") syntheticBenchmark();
    if (only.empty() || only == "--hand-over") handOverBenchmark();
    return 0;
}
