// The synthetic crawl source: batches, reports and seeds; the row copy with every field and the
// shifted row references; a run through the GUI-side runner into a window's store.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <TesselFixtures/SyntheticCrawl.h>

#include <CrawlSources/CrawlRunner.h>
#include <CrawlSources/SyntheticCrawlSource.h>

namespace pelmora {
namespace {

using tessel::fixtures::SyntheticCrawl;
using tessel::store::FetchFailure;
using tessel::store::HTTPVersion;
using tessel::store::SecurityHeaderFlags;
using tessel::store::URLFlags;
using tessel::store::URLID;
using tessel::store::URLStore;

// A window whose store takes the changes at once, on the calling thread.
struct DirectWindow final : CrawlInto {
    URLStore store;
    // Set apart from the store on purpose: a test can claim rows at the start while the store
    // itself is empty.
    std::int64_t startRows = 0;
    std::vector<CrawlProgress> progress;
    int logs = 0;
    int rowBatches = 0;

    // The change has run by the time edit returns, so a report sent after it finds the rows in the
    // store and no event loop is needed.
    void edit(std::function<void(URLStore&)> change) override { change(store); }
    std::int64_t rowsAtStart() const override { return startRows; }
    // The callbacks capture this, so the window must outlive the run that uses them. Progress is
    // kept in order of arrival, while logs and row batches are merely counted, which is enough to
    // show that none came.
    CrawlCallbacks callbacks() {
        CrawlCallbacks out;
        out.progress = [this](CrawlProgress p) { progress.push_back(std::move(p)); };
        out.log = [this](tessel::engine::CrawlLogEntry) { ++logs; };
        out.rows = [this](CrawlRows) { ++rowBatches; };
        return out;
    }
};

// Builds a batch apart from the source to learn how many rows it yields, as that can differ from
// the records asked for. The expectations below hold only while this profile gives the same row
// count as the one the source uses.
std::int64_t rowsOfBatch(std::int64_t records, std::uint64_t seed) {
    SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    profile.hostCount = 3;
    profile.brandSuffix = " | Vezurodevura";
    return SyntheticCrawl::build(profile, seed).count();
}

// The target equals the rows at the start in both cases, 0 of 0 and 5 of 5. In the second the
// store is still empty, so the source must go by rowsAtStart and not by the store's count.
TEST(SyntheticCrawlSource, NothingMissingMeansNoBatchAndNoReport) {
    for (const std::int64_t already : {0, 5}) {
        DirectWindow window;
        window.startRows = already;
        SyntheticCrawlSource source(already);
        EXPECT_EQ(source.displayName(), "Synthetischer Bestand");
        source.run("https://ignored.example/", window, window.callbacks(), {});
        EXPECT_TRUE(window.progress.empty());
        EXPECT_EQ(window.store.count(), 0);
    }
}

// The report sets the rows really written against the 1 record asked for; the two need not be
// equal. Logs and row batches stay at zero, so this source reports through progress alone here.
TEST(SyntheticCrawlSource, OneRecordIsOneBatchWithOneReport) {
    DirectWindow window;
    SyntheticCrawlSource(1).run("", window, window.callbacks(), {});
    ASSERT_EQ(window.progress.size(), 1u);
    const std::int64_t rows = rowsOfBatch(1, SyntheticCrawl::standardSeed);
    EXPECT_EQ(window.progress[0], (CrawlProgress{"Erfasse URLs", rows, 1}));
    EXPECT_EQ(window.store.count(), rows);
    EXPECT_EQ(window.logs, 0);
    EXPECT_EQ(window.rowBatches, 0);
}

TEST(SyntheticCrawlSource, HundredThousandRecordsInBatchesThatRepeatExactly) {
    DirectWindow first;
    SyntheticCrawlSource(100'000).run("", first, first.callbacks(), {});
    // The target is a lower bound: a batch can yield more rows than were requested, so the last
    // one may overshoot.
    EXPECT_GE(first.store.count(), 100'000);
    // Has to stop the test on failure, because progress[1] is read further down.
    ASSERT_GE(first.progress.size(), 2u);
    // The first batch requests 20,000 records with the standard seed, the second the next seed.
    const std::int64_t firstBatch = rowsOfBatch(20'000, SyntheticCrawl::standardSeed);
    EXPECT_EQ(first.progress[0].recordsWritten, firstBatch);
    for (std::size_t i = 0; i < first.progress.size(); ++i) {
        EXPECT_EQ(first.progress[i].phase, "Erfasse URLs");
        EXPECT_EQ(first.progress[i].recordsExpected, 100'000);
        if (i > 0) {
            EXPECT_GT(first.progress[i].recordsWritten, first.progress[i - 1].recordsWritten);
        }
        // Every report but the last lies below the target, so the run ends with the first batch
        // that reaches it.
        if (i + 1 < first.progress.size()) {
            EXPECT_LT(first.progress[i].recordsWritten, 100'000);
        }
    }
    // recordsWritten is a running total over the run, not the size of one batch, so the last
    // report equals the store's count.
    EXPECT_EQ(first.progress.back().recordsWritten, first.store.count());

    // The batch after the first asks for the rest divided by the measured ratio, at most 20,000.
    const double ratio = static_cast<double>(firstBatch) / 20'000.0;
    const auto secondRequest = std::min<std::int64_t>(
        20'000, static_cast<std::int64_t>(static_cast<double>(100'000 - firstBatch) / std::max(1.0, ratio)));
    // As the reports are running totals, subtracting the first leaves the rows of the second batch
    // alone.
    EXPECT_EQ(first.progress[1].recordsWritten - firstBatch,
              rowsOfBatch(secondRequest, SyntheticCrawl::nextBatchSeed(SyntheticCrawl::standardSeed)));

    // A second source with the same target must go through the same seeds and so produce the same
    // reports and rows.
    DirectWindow second;
    SyntheticCrawlSource(100'000).run("", second, second.callbacks(), {});
    ASSERT_EQ(second.store.count(), first.store.count());
    EXPECT_EQ(second.progress, first.progress);
    // Samples every 997th row instead of comparing all of them; with at least 100,000 rows that is
    // 101 rows or more.
    for (std::int64_t r = 0; r < first.store.count(); r += 997) {
        const URLID id{static_cast<std::uint32_t>(r)};
        EXPECT_EQ(second.store.urlHash()[r], first.store.urlHash()[r]);
        EXPECT_EQ(second.store.path(id), first.store.path(id));
        EXPECT_EQ(second.store.title(id), first.store.title(id));
    }
}

// The stop is requested before run begins, so the token has to be checked ahead of the first
// batch. Cancelling surfaces as an exception, which tells it apart from a run that simply had
// nothing to do, and no partial batch or report is left behind.
TEST(SyntheticCrawlSource, CancelledBeforeABatchStopsWithTheCancellationError) {
    DirectWindow window;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(SyntheticCrawlSource(10).run("", window, window.callbacks(), stop.get_token()), CrawlCancelled);
    EXPECT_TRUE(window.progress.empty());
    EXPECT_EQ(window.store.count(), 0);
}

// Every one of the 46 fields set to a value of its own.
URLStore::Incoming fullRow(URLID redirectsTo, URLID canonical) {
    URLStore::Incoming in;
    in.urlHash = 0x1122334455667788ULL;
    in.host = "www.beispiel.de";
    in.path = "/a?b=c";
    in.title = "Titel";
    in.h1 = "Überschrift";
    in.contentType = "text/html";
    in.statusCode = 301;
    in.contentLength = 1234;
    in.responseTimeMS = 56;
    in.wordCount = 789;
    in.depth = 3;
    in.flags = URLFlags::isHTML | URLFlags::noindex;
    in.simhash = 0xABCDEF;
    // Both row references come from the caller, so the same function builds a source row and, with
    // shifted references, the row expected in the target.
    in.redirectsTo = redirectsTo;
    in.canonical = canonical;
    in.port = 8443;
    in.viewport = "width=device-width";
    in.charset = "utf-8";
    in.ampHTMLHref = "/amp";
    // The og and twitter fields run in parallel, so each text differs from its counterpart; a copy
    // that swapped two of them would be noticed.
    in.ogTitle = "OG-Titel";
    in.ogDescription = "OG-Beschreibung";
    in.ogImage = "/og.png";
    in.twitterTitle = "TW-Titel";
    in.twitterDescription = "TW-Beschreibung";
    in.twitterImage = "/tw.png";
    in.metaDescription = "Beschreibung";
    // Two neighbouring widths get different numbers for the same reason: equal ones would hide a
    // swap.
    in.titlePixelWidth = 321;
    in.descriptionPixelWidth = 654;
    in.securityHeaderFlags = SecurityHeaderFlags::missingHSTS;
    in.pdfPageCount = 12;
    in.nextURL = "/seite/2";
    in.prevURL = "/seite/0";
    in.newLinksFromRendering = 9;
    in.failureKind = FetchFailure::timeout;
    in.metaKeywords = "a, b";
    in.h2 = "Zweite";
    in.metaRobots = "noindex";
    in.xRobotsTag = "nofollow";
    in.lastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
    in.language = "de";
    in.httpVersion = HTTPVersion::http2;
    in.crawlTimestamp = 1'800'000'000;
    in.transferredBytes = 4321;
    in.sentenceCount = 17;
    in.syllableCount = 171;
    in.textBytes = 2048;
    return in;
}

// Reads the row straight from the store's own getters (not through the copy's reader).
void expectRow(const URLStore& store, URLID id, const URLStore::Incoming& e) {
    // Numeric columns are indexed by the plain row number, while the text getters take the URLID
    // itself.
    const std::size_t r = id.rawValue;
    EXPECT_EQ(store.urlHash()[r], e.urlHash);
    EXPECT_EQ(store.host(id), e.host);
    EXPECT_EQ(store.path(id), e.path);
    EXPECT_EQ(store.title(id), e.title);
    EXPECT_EQ(store.h1(id), e.h1);
    EXPECT_EQ(store.contentType(id), e.contentType);
    EXPECT_EQ(store.statusCode()[r], e.statusCode);
    EXPECT_EQ(store.contentLength()[r], e.contentLength);
    EXPECT_EQ(store.responseTimeMS()[r], e.responseTimeMS);
    EXPECT_EQ(store.wordCount()[r], e.wordCount);
    EXPECT_EQ(store.depth()[r], e.depth);
    EXPECT_EQ(store.flags()[r], e.flags);
    EXPECT_EQ(store.simhash()[r], e.simhash);
    // References are compared as absolute rows of the store being read, so the expected row must
    // already hold the shifted ones.
    EXPECT_EQ(store.redirectsTo()[r], e.redirectsTo);
    EXPECT_EQ(store.canonical()[r], e.canonical);
    EXPECT_EQ(store.port()[r], e.port);
    EXPECT_EQ(store.viewport(id), e.viewport);
    EXPECT_EQ(store.charset(id), e.charset);
    EXPECT_EQ(store.ampHTMLHref(id), e.ampHTMLHref);
    EXPECT_EQ(store.ogTitle(id), e.ogTitle);
    EXPECT_EQ(store.ogDescription(id), e.ogDescription);
    EXPECT_EQ(store.ogImage(id), e.ogImage);
    EXPECT_EQ(store.twitterTitle(id), e.twitterTitle);
    EXPECT_EQ(store.twitterDescription(id), e.twitterDescription);
    EXPECT_EQ(store.twitterImage(id), e.twitterImage);
    EXPECT_EQ(store.metaDescription(id), e.metaDescription);
    EXPECT_EQ(store.titlePixelWidth()[r], e.titlePixelWidth);
    EXPECT_EQ(store.descriptionPixelWidth()[r], e.descriptionPixelWidth);
    EXPECT_EQ(store.securityHeaderFlags()[r], e.securityHeaderFlags);
    EXPECT_EQ(store.pdfPageCount()[r], e.pdfPageCount);
    EXPECT_EQ(store.nextURL(id), e.nextURL);
    EXPECT_EQ(store.prevURL(id), e.prevURL);
    EXPECT_EQ(store.newLinksFromRendering()[r], e.newLinksFromRendering);
    EXPECT_EQ(store.failure(id), e.failureKind);
    EXPECT_EQ(store.metaKeywords(id), e.metaKeywords);
    EXPECT_EQ(store.h2(id), e.h2);
    EXPECT_EQ(store.metaRobots(id), e.metaRobots);
    EXPECT_EQ(store.xRobotsTag(id), e.xRobotsTag);
    EXPECT_EQ(store.lastModified(id), e.lastModified);
    EXPECT_EQ(store.language(id), e.language);
    // The column holds the version as a byte, so the expected enum value is cast before comparing.
    EXPECT_EQ(store.httpVersion()[r], static_cast<std::uint8_t>(e.httpVersion));
    EXPECT_EQ(store.crawlTimestamp()[r], e.crawlTimestamp);
    EXPECT_EQ(store.transferredBytes()[r], e.transferredBytes);
    EXPECT_EQ(store.sentenceCount()[r], e.sentenceCount);
    EXPECT_EQ(store.syllableCount()[r], e.syllableCount);
    EXPECT_EQ(store.textBytes()[r], e.textBytes);
}

// References are row numbers, so a copy that lands behind existing rows has to move them by the
// same distance. Six source rows go behind ten others: row 0 becomes row 10, and its targets 5 and
// 1 become 15 and 11.
TEST(SyntheticCrawlSourceCopy, EveryFieldIsCopiedAndRowReferencesFollowTheRows) {
    URLStore source;
    // Row 5 does not exist yet when row 0 names it, so the copy must cope with references that
    // point forward.
    source.append(fullRow(URLID{5}, URLID{1}));
    source.append(fullRow(URLID::none, URLID::none));
    // Rows 2 to 5 are their own canonical, which lets the later checks see whether a reference
    // moved together with its row.
    for (int i = 2; i < 6; ++i) source.append(fullRow(URLID::none, URLID{static_cast<std::uint32_t>(i)}));
    // Link counts are set by a call of their own after the append, so the copy has to carry them
    // over in addition to the appended fields.
    source.setLinkCounts(URLID{0}, 7, 11);
    source.setLinkCounts(URLID{1}, 0, 3);

    URLStore target;
    // Ten rows already in the target give the shift of 10. Each has its own path, so a later look
    // at row 9 can tell that it was not overwritten.
    for (int i = 0; i < 10; ++i) {
        URLStore::Incoming filler;
        filler.host = "alt.example";
        filler.path = "/" + std::to_string(i);
        target.append(filler);
    }
    SyntheticCrawlSource::copy(source, target);
    ASSERT_EQ(target.count(), 16);
    expectRow(target, URLID{10}, fullRow(URLID{15}, URLID{11}));
    // The "none" marker must stay as it is; adding 10 to it would turn a missing reference into
    // some other id.
    expectRow(target, URLID{11}, fullRow(URLID::none, URLID::none));
    // Source row 4 pointed at itself, and 4 + 10 = 14 is also the row it now occupies.
    EXPECT_EQ(target.canonical()[14], URLID{14});
    EXPECT_EQ(target.inlinks()[10], 7u);
    EXPECT_EQ(target.outlinks()[10], 11u);
    EXPECT_EQ(target.outlinks()[11], 3u);
    EXPECT_EQ(target.path(URLID{9}), "/9");  // rows already there stay as they were

    // In slices, as the source hands a batch to the GUI thread: the same rows, the same targets.
    URLStore sliced;
    // Empty rows will do here, since just their number matters for the shift.
    for (int i = 0; i < 10; ++i) sliced.append(URLStore::Incoming{});
    // The bounds are start and end, the end excluded: rows 0 and 1 first, then 2 to 5. The second
    // slice starts at target row 12, yet the shift must remain 12 - 2 = 10. Using 12 itself would
    // send the canonical of row 14 to 16 instead of 14. Row 10 also names row 15 before the second
    // slice has brought it in.
    SyntheticCrawlSource::copyRows(source, 0, 2, sliced);
    SyntheticCrawlSource::copyRows(source, 2, 6, sliced);
    ASSERT_EQ(sliced.count(), 16);
    expectRow(sliced, URLID{10}, fullRow(URLID{15}, URLID{11}));
    EXPECT_EQ(sliced.canonical()[14], URLID{14});
    EXPECT_EQ(sliced.inlinks()[10], 7u);

    // Into an empty store nothing moves; an empty source changes nothing.
    URLStore fresh;
    // With no rows in the target the shift is 0, so the references 5 and 1 come through unchanged.
    SyntheticCrawlSource::copy(source, fresh);
    expectRow(fresh, URLID{0}, fullRow(URLID{5}, URLID{1}));
    SyntheticCrawlSource::copy(URLStore(), fresh);
    EXPECT_EQ(fresh.count(), 6);
}

// Runs the source through CrawlRunner instead of DirectWindow, so the changes reach the store by
// way of the runner and the order of rows and reports is tested along that path.
TEST(SyntheticCrawlSource, RunnerFillsTheWindowsStoreOnTheGUIThread) {
    CrawlRunner runner;
    URLStore store;
    std::vector<CrawlProgress> progress;
    std::vector<std::int64_t> storeCountAtReport;
    bool finished = false;
    std::exception_ptr error;
    CrawlRunner::Handlers handlers;
    // Notes the store's count at the moment of each report; reading it after the run would show
    // nothing but the final total. The vectors are filled without a lock, which relies on the
    // handlers running on the test's own thread.
    handlers.progress = [&](const CrawlProgress& p) {
        progress.push_back(p);
        storeCountAtReport.push_back(store.count());
    };
    // A null exception pointer means the run ended normally; the flag is kept apart because the
    // pointer alone cannot tell "finished" from "still running".
    handlers.finished = [&](std::exception_ptr e) {
        finished = true;
        error = e;
    };
    runner.start(std::make_shared<SyntheticCrawlSource>(30'000), "", &store, handlers);
    // qWaitFor keeps processing events while it waits, so work handed to this thread can run. It
    // gives up after 120 seconds, and the assert then stops the test before the results are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 120'000));
    EXPECT_FALSE(error);
    EXPECT_GE(store.count(), 30'000);
    ASSERT_FALSE(progress.empty());
    // Each report finds its batch already in the store.
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(storeCountAtReport[i], progress[i].recordsWritten);
    }
    EXPECT_EQ(progress.back().recordsWritten, store.count());
}

}  // namespace
}  // namespace pelmora
