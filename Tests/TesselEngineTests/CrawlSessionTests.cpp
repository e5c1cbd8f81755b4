// The crawl session on scripted fakes: its state table, the three streams and their throttle on
// a manual clock, ingest and the link bookkeeping, checkpoints and their failure text, pause and
// cancel against running workers, login failure and list results.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <TesselEngine/CrawlJournal.h>
#include <TesselEngine/CrawlSession.h>
#include <TesselNet/Clock.h>
#include <TesselStore/Snapshot.h>

#include "../../Sources/TesselStore/src/tables/PageFindingsLimits.h"
#include "WorkerFakes.h"

namespace tessel::engine::test {
namespace {

namespace fs = std::filesystem;
using store::URLID;
using store::URLStore;

// A door that requests wait at until the test opens it; counts who arrived.
class Door {
public:
    // The arrival is counted and announced before the wait, so a test can see a request that is
    // still held. open_ is never set back, so once the door has been opened later callers go
    // straight through, and an open() that comes before a request arrives is not lost.
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Notifies all because two kinds of waiter sleep on the same condition variable: requests held
    // in pass() and a test thread in waitForArrivals(). Waking a single one could pick a thread
    // whose condition still fails, and the held request would sleep on.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Counts requests in total, including those that have long been let through, so n is not the
    // number held right now. There is no timeout: if a request never reaches pass(), the test
    // hangs here instead of failing with a message.
    void waitForArrivals(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// Owns a fresh directory for one test and deletes it with its contents at the end of the scope.
// Declare it before a session that writes into it: locals are destroyed in reverse order, so the
// session is then gone before its folder is.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place with the name it chose, so it needs a
        // writable, null-terminated buffer. That is why the pattern is a named string passed by
        // data() and not a literal.
        std::string pattern = (fs::temp_directory_path() / "session-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The overload with an error code reports a failed removal without throwing. An exception
        // leaving this destructor would end the whole test process.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path path() const { return path_; }

private:
    fs::path path_;
};

// Writes one anchor per href in the given order, so the order of the vector is the link order of
// the page. The hrefs go in unescaped and must be valid inside a double-quoted attribute. An empty
// list gives a page that leads nowhere and so ends its branch of a crawl.
std::string page(const std::vector<std::string>& hrefs) {
    std::string body = "<html><head><title>Seite</title></head><body>";
    for (const auto& href : hrefs) body += "<a href=\"" + href + "\">Link</a>";
    return body + "</body></html>";
}

// Answers `url` with an empty page once the test opens `door`.
void emptyPageBehind(Door& door, FakeTransport& transport, const std::string& url) {
    // The handler keeps a reference to the door, so the door must live as long as requests can
    // arrive; the tests declare it ahead of the session. While the door is shut the handler blocks
    // the thread that makes the request, which is how a test keeps a page in flight.
    transport.on(url, [&door](const net::HTTPRequest&) {
        door.pass();
        return html(page({}));
    });
}

// With the default single worker the pages are fetched in list order, which tests comparing stored
// paths rely on. An empty list gives a session with nothing to fetch: many tests feed such a
// session through ingest() directly and call run() just for its end sequence. The final false
// keeps robots.txt from being asked for.
CrawlConfiguration listOf(const std::vector<std::string>& urls, std::int64_t workers = 1) {
    std::vector<core::NormalizedURL> seeds;
    for (const auto& u : urls) seeds.push_back(parseURL(u));
    return CrawlConfiguration::list(std::move(seeds), std::nullopt, workers, CrawlConfiguration::Duration(0), false);
}

// Makes a row for a page answered with status 200, without any fetch. The hash has to be the same
// key that keyOf() gives, since link, canonical and redirect targets are matched to rows by it.
// The timestamp is fixed so that whole log entries can be compared. A test that wants the query in
// the stored path sets path itself.
URLStore::Incoming rowFor(const std::string& url) {
    const core::NormalizedURL u = parseURL(url);
    URLStore::Incoming row;
    row.urlHash = u.key();
    row.host = u.host;
    row.path = u.path;
    row.statusCode = 200;
    row.contentType = "text/html";
    row.crawlTimestamp = 1'700'000'000;
    return row;
}

// The key by which a FetchOutcome names another page. It can be made for a page that never becomes
// a row, which the tests use for links that must end up dropped.
std::uint64_t keyOf(const std::string& url) { return parseURL(url).key(); }

// Flattens the batches in the order they were read. Compared with storePaths(), the result shows
// in one step that no row was left out, sent twice or sent out of store order.
std::vector<std::string> pathsOf(const std::vector<CrawlSession::RowBatch>& batches) {
    std::vector<std::string> paths;
    for (const auto& batch : batches) {
        for (const auto& row : batch) paths.push_back(row.path);
    }
    return paths;
}

// Runs `check` on every new checkpoint while the crawl writes, until `done`. Reading while the
// crawl writes: only a checkpoint whose generation the session reports as complete, under the
// session's lock, with its store read back.
std::jthread watchCheckpoints(CrawlSession& session, std::string directory, const std::atomic<bool>& done,
                              std::function<void(const URLStore& stored, const CrawlJournal::Manifest&)> check) {
    // The session and the flag are held by reference and must outlive the thread, while the
    // directory and the callback are moved in. Callers set the flag after run() has returned and
    // join before they read what their callback collected.
    return std::jthread([&session, directory = std::move(directory), &done, check = std::move(check)] {
        const CrawlJournal journal(directory);
        // The first checkpoint has generation 1, so 0 can stand for none seen yet.
        std::int64_t lastGeneration = 0;
        while (!done) {
            session.withStore([&](const URLStore&) {
                auto latest = journal.latest();
                // An unchanged generation is skipped, so the callback runs at most once per
                // checkpoint. Checkpoints replaced between two polls are missed altogether, which
                // is why callers ask for at least one check and not for a fixed number. After a
                // finished crawl has removed its journal there is nothing to read and the round
                // ends here.
                if (!latest || latest->manifest.generation == lastGeneration) return;
                lastGeneration = latest->manifest.generation;
                check(store::Snapshot::Mapped(latest->storePath).materialize(), latest->manifest);
            });
            std::this_thread::yield();
        }
    });
}

// body(n) for n = 0 .. threads x perThread - 1, each thread with its own run of n in order;
// returns when every thread has.
void onThreads(int threads, int perThread, const std::function<void(int n)>& body) {
    // With 8 threads and 150 calls each, thread 2 runs n from 300 to 449. The destructors of the
    // threads join at the closing brace, so the callback captured by reference stays alive long
    // enough and the caller can read the results without further locking.
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&body, t, perThread] {
            for (int i = 0; i < perThread; ++i) body(t * perThread + i);
        });
    }
}

std::vector<std::string> storePaths(CrawlSession& session) {
    // The position of a path in the result is its row number, so an index found here can be used
    // on the store's columns and the other way round. The paths are collected into a vector of
    // their own and stay usable after the callback has ended.
    return session.withStore([](const URLStore& store) {
        std::vector<std::string> paths;
        for (std::int64_t r = 0; r < store.count(); ++r) paths.push_back(store.path(URLID{static_cast<std::uint32_t>(r)}));
        return paths;
    });
}

// MARK: - State

TEST(CrawlSessionState, NewSessionIsIdleAndEmpty) {
    CrawlSession session(listOf({"http://a.test/"}), std::make_shared<FakeTransport>());
    EXPECT_EQ(session.currentState(), CrawlState::idle);
    EXPECT_EQ(session.mode(), CrawlMode::list);
    const CrawlProgress progress = session.currentProgress();
    EXPECT_EQ(progress.fetched, 0);
    EXPECT_EQ(progress.elapsedSeconds, 0);
    EXPECT_EQ(session.withStore([](const URLStore& s) { return s.count(); }), 0);
    EXPECT_EQ(session.withPageFindings([](const store::PageFindings& f) { return f.rowCount(); }), 0);
    EXPECT_FALSE(session.loginFailure());
    EXPECT_FALSE(session.journalFailure());
    EXPECT_FALSE(session.warcFailure());
    EXPECT_FALSE(session.warcSummary());
    // Row 0 does not exist yet. The lookup must answer a missing row with not rendered and no new
    // links instead of reading past the end.
    EXPECT_EQ(session.renderingOutcome(URLID{0}), (CrawlSession::RenderingOutcome{false, 0}));
    // Events that do not apply to an idle session change nothing.
    session.pause();
    session.resume();
    session.cancel();
    session.waitUntilFinished();  // none started: returns at once
    EXPECT_EQ(session.currentState(), CrawlState::idle);
    // The waiting above must not have closed the streams: a reader attached before the start would
    // otherwise see the end before the first value.
    EXPECT_FALSE(session.progress().isFinished());
}

TEST(CrawlSessionState, CancelBeforeStartDoesNothingAndTheCrawlRunsNormally) {
    auto transport = std::make_shared<FakeTransport>();
    transport->on("http://a.test/", html(page({})));
    CrawlSession session(listOf({"http://a.test/"}), transport);
    // A cancel that was remembered would end the later run as cancelled or with no request, so the
    // state and the request count are both checked.
    session.cancel();
    session.run();
    EXPECT_EQ(session.currentState(), CrawlState::finished);
    EXPECT_EQ(transport->requestCount("http://a.test/"), 1u);
}

TEST(CrawlSessionState, StartTwiceRunsOneCrawlAndEndedSessionsIgnoreEvents) {
    auto transport = std::make_shared<FakeTransport>();
    transport->on("http://a.test/", html(page({})));
    CrawlSession session(listOf({"http://a.test/"}), transport);
    session.start();
    session.start();
    session.run();  // waits for the same driver
    EXPECT_EQ(transport->requestCount("http://a.test/"), 1u);
    EXPECT_EQ(session.currentState(), CrawlState::finished);
    // start() is among the events, so this also shows that an ended session cannot be run again.
    // The request and row counts after the loop would catch a second crawl that left the state
    // looking unchanged.
    for (auto event : {&CrawlSession::start, &CrawlSession::pause, &CrawlSession::resume, &CrawlSession::cancel}) {
        (session.*event)();
        EXPECT_EQ(session.currentState(), CrawlState::finished);
    }
    EXPECT_EQ(transport->requestCount("http://a.test/"), 1u);
    EXPECT_EQ(session.withStore([](const URLStore& s) { return s.count(); }), 1);
}

TEST(CrawlSessionState, TransitionsWhileRunning) {
    auto transport = std::make_shared<FakeTransport>();
    Door door;
    emptyPageBehind(door, *transport, "http://a.test/");
    CrawlSession session(listOf({"http://a.test/"}), transport);
    session.start();
    // From here the only page is in flight and cannot end until the door opens. The crawl
    // therefore cannot finish between two steps, and each state read below depends on the events
    // alone.
    door.waitForArrivals(1);

    struct Step {
        void (CrawlSession::*event)();
        CrawlState expected;
    };
    // The table is one walk through the states, so every step starts from the state the step
    // before it left behind; inserting one shifts the meaning of those after it. It pins that a
    // repeated event changes nothing, that start() does not resume a paused crawl and that neither
    // resume() nor pause() leads out of cancelled.
    const std::vector<Step> steps{
        {&CrawlSession::start, CrawlState::running},  {&CrawlSession::resume, CrawlState::running},
        {&CrawlSession::pause, CrawlState::paused},   {&CrawlSession::pause, CrawlState::paused},
        {&CrawlSession::start, CrawlState::paused},   {&CrawlSession::resume, CrawlState::running},
        {&CrawlSession::pause, CrawlState::paused},   {&CrawlSession::cancel, CrawlState::cancelled},
        {&CrawlSession::resume, CrawlState::cancelled}, {&CrawlSession::pause, CrawlState::cancelled},
        {&CrawlSession::cancel, CrawlState::cancelled},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        (session.*steps[i].event)();
        EXPECT_EQ(session.currentState(), steps[i].expected) << "step " << i;
    }
    // The loop above uses EXPECT and not ASSERT, so this line is reached even when a step fails.
    // Leaving earlier would keep the request held behind the closed door.
    door.open();
    session.waitUntilFinished();
    EXPECT_EQ(session.currentState(), CrawlState::cancelled);
    // The item was past the gate: fetched and ingested all the same.
    EXPECT_EQ(session.withStore([](const URLStore& s) { return s.count(); }), 1);
    // The last progress value has to carry the final state and count the page that was ingested
    // after the cancel. A value published before that ingest would still show 0 fetched.
    const auto all = session.progress().drain();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().state, CrawlState::cancelled);
    EXPECT_EQ(all.back().fetched, 1);
}

TEST(CrawlSessionState, EndWhilePausedFinishes) {
    auto transport = std::make_shared<FakeTransport>();
    Door door;
    emptyPageBehind(door, *transport, "http://a.test/");
    CrawlSession session(listOf({"http://a.test/"}), transport);
    session.start();
    door.waitForArrivals(1);
    // Pausing holds back further items, not the end of the crawl. With the one item already in
    // flight and nothing queued, no resume() ever comes, and the wait below must return all the
    // same.
    session.pause();
    door.open();  // the only item ends; the frontier runs empty although paused
    session.waitUntilFinished();
    EXPECT_EQ(session.currentState(), CrawlState::finished);
}

TEST(CrawlSessionState, ElapsedTimeKeepsRunningAfterCancelUntilTheEndMeasuresIt) {
    auto clock = std::make_shared<net::ManualClock>();
    auto transport = std::make_shared<FakeTransport>();
    Door door;
    emptyPageBehind(door, *transport, "http://a.test/");
    // One manual clock fills both clock places of the session, so time moves only through
    // advance() and the seconds can be compared exactly.
    CrawlSession session(listOf({"http://a.test/"}), transport, nullptr, nullptr, {clock, clock});
    session.start();
    door.waitForArrivals(1);
    clock->advance(std::chrono::seconds(5));
    session.cancel();
    // The fetch is still under way, so the end sequence has not measured the run time yet.
    CrawlProgress progress = session.currentProgress();
    EXPECT_EQ(progress.state, CrawlState::cancelled);
    EXPECT_DOUBLE_EQ(progress.elapsedSeconds, 5.0);
    clock->advance(std::chrono::seconds(2));
    EXPECT_DOUBLE_EQ(session.currentProgress().elapsedSeconds, 7.0);
    // 5 seconds before the cancel and 2 after it make the run 7 seconds long. The 60 seconds added
    // after the end must not count.
    door.open();
    session.waitUntilFinished();
    clock->advance(std::chrono::seconds(60));
    progress = session.currentProgress();
    EXPECT_DOUBLE_EQ(progress.elapsedSeconds, 7.0);  // the measured run time from now on
    // One page in 7 measured seconds. Were the clock still read after the end, the rate would be 1
    // in 67 here and would sink further with each call.
    EXPECT_DOUBLE_EQ(progress.urlsPerSecond(), 1.0 / 7.0);
}

// MARK: - Pause and cancel against workers

TEST(CrawlSessionControl, PauseHoldsWorkersUntilResumeAndEveryPageIsFetchedOnce) {
    auto transport = std::make_shared<FakeTransport>();
    Door door;
    emptyPageBehind(door, *transport, "http://a.test/1");
    transport->setFallback([](const net::HTTPRequest&) { return html(page({})); });
    CrawlSession session(listOf({"http://a.test/1", "http://a.test/2", "http://a.test/3"}), transport);
    session.start();
    door.waitForArrivals(1);
    // The first page is already past the gate and held by its door when the pause comes, so it is
    // still completed. The pause takes hold when the worker comes to the next item.
    session.pause();
    door.open();
    // The one worker ingests its item, takes the next and parks at the gate.
    while (session.workersWaitingAtGate() < 1) std::this_thread::yield();
    // The worker has already taken the second item, yet one request is all that was made: the gate
    // lies between taking an item and fetching it.
    EXPECT_EQ(transport->requestCount(), 1u);
    EXPECT_EQ(session.currentProgress().fetched, 1);
    session.resume();
    session.waitUntilFinished();
    EXPECT_EQ(session.currentState(), CrawlState::finished);
    for (const char* url : {"http://a.test/1", "http://a.test/2", "http://a.test/3"}) {
        EXPECT_EQ(transport->requestCount(url), 1u) << url;
    }
    // A single worker and a single pause leave the list order intact; an item put back at the gate
    // and taken again later could come out in another place.
    EXPECT_EQ(storePaths(session), (std::vector<std::string>{"/1", "/2", "/3"}));
}

TEST(CrawlSessionControl, CancelWhilePausedCompletesParkedItemsWithoutFetching) {
    auto transport = std::make_shared<FakeTransport>();
    Door door;
    emptyPageBehind(door, *transport, "http://a.test/1");
    TempFolder folder;
    const std::string journalPath = (folder.path() / "journal").string();
    CrawlConfiguration configuration = listOf({"http://a.test/1", "http://a.test/2", "http://a.test/3"});
    configuration.journalDirectory = journalPath;
    // With an interval of 1 the only ingest writes a checkpoint while its own item still counts as
    // in flight. Page 1 is therefore both a stored row and a pending URL, and whoever recovers
    // from a journal has to expect that overlap.
    configuration.journalInterval = 1;
    CrawlSession session(std::move(configuration), transport);
    session.start();
    door.waitForArrivals(1);
    session.pause();
    door.open();
    // The worker ingests its item, takes the next one and parks at the gate.
    while (session.workersWaitingAtGate() < 1) std::this_thread::yield();
    session.cancel();
    session.waitUntilFinished();
    EXPECT_EQ(session.currentState(), CrawlState::cancelled);
    EXPECT_EQ(transport->requestCount(), 1u);
    // The second item had been taken by the worker but was cancelled at the gate. It leaves
    // neither a request nor a row, not even a failed one.
    EXPECT_EQ(storePaths(session), std::vector<std::string>{"/1"});
    // A cancelled crawl keeps its journal.
    const auto latest = CrawlJournal(journalPath).latest();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->manifest.storeRows, 1);
    EXPECT_EQ(latest->manifest.pending.size(), 3u);  // /2 and /3 waiting, /1 still in flight
}

TEST(CrawlSessionControl, CancelWakesAWorkerSleepingInADayLongCrawlDelay) {
    auto transport = std::make_shared<FakeTransport>();
    // Crawl-delay is given in seconds, and 86,400 of them are one day. No manual clock is passed
    // to the session, so the test can end only if cancel() interrupts the wait.
    transport->on("http://a.test/robots.txt", response(200, "text/plain", "User-agent: *\nCrawl-delay: 86400\n"));
    transport->setFallback([](const net::HTTPRequest&) { return html(page({})); });
    CrawlConfiguration configuration = CrawlConfiguration::site("http://a.test/", false, 100, 5,
                                                                CrawlConfiguration::Duration(0), 1);
    configuration.seeds.push_back(parseURL("http://a.test/zwei"));
    CrawlSession session(std::move(configuration), transport);
    session.start();
    // The first page goes at once, the second waits a day at the crawl-delay gate.
    while (session.currentProgress().fetched < 1) std::this_thread::yield();
    session.cancel();
    session.waitUntilFinished();
    EXPECT_EQ(session.currentState(), CrawlState::cancelled);
    // Waking the sleeper must end its wait without the fetch it was waiting for; a wake-up
    // mistaken for the end of the delay would show as one request here.
    EXPECT_EQ(transport->requestCount("http://a.test/zwei"), 0u);
    EXPECT_EQ(session.currentProgress().fetched, 1);
}

// MARK: - Streams

TEST(CrawlSessionStreams, BatchesTravelWithProgressAtMostTenTimesASecond) {
    auto clock = std::make_shared<net::ManualClock>();
    // No driver has been started yet. The test's own thread calls ingest(), so the moment of each
    // publication depends on the manual clock alone and the loop can look at the streams after
    // every single row.
    CrawlSession session(listOf({}), std::make_shared<FakeTransport>(), nullptr, nullptr, {clock, clock});

    std::int64_t published = 0;
    std::size_t batches = 0;
    for (int i = 0; i < 40; ++i) {  // one ingest every 0.05 s for two seconds
        session.ingest(rowFor("http://a.test/" + std::to_string(i)), FetchOutcome::empty(10));
        auto batch = session.rows().tryNext();
        auto progress = session.progress().tryNext();
        if (batch) {
            ++batches;
            // A batch goes out only with a progress value that already counts its rows.
            ASSERT_TRUE(progress) << "ingest " << i;
            // The running total has to equal the progress value exactly. A progress value that ran
            // ahead of its batch, or a batch that came before its progress, would differ by at
            // least one row.
            published += static_cast<std::int64_t>(batch->size());
            EXPECT_EQ(progress->fetched, published);
        } else {
            // The two streams publish together or not at all, so an ingest inside the throttle
            // interval must leave both empty.
            EXPECT_FALSE(progress) << "ingest " << i;
        }
        clock->advance(std::chrono::milliseconds(50));
    }
    // 40 ingests 50 ms apart cover two seconds. One publication each 100 ms makes 20, and the two
    // bounds leave room for one more or less at the edges.
    EXPECT_LE(batches, 21u);
    EXPECT_GE(batches, 19u);

    // Within one instant only the first ingest publishes.
    for (int i = 40; i < 60; ++i) session.ingest(rowFor("http://a.test/" + std::to_string(i)), FetchOutcome::empty(0));
    auto batch = session.rows().tryNext();
    ASSERT_TRUE(batch);
    EXPECT_EQ(session.rows().tryNext(), std::nullopt);
    published += static_cast<std::int64_t>(batch->size());

    session.run();  // no seeds: the end sequence publishes the rest and closes the streams
    std::vector<CrawlSession::RowBatch> rest = session.rows().drain();
    // Rows read in the loop, in the batch after it and from the end sequence must add up to the 60
    // ingested, so none is lost when the session closes the streams and none is sent twice.
    for (const auto& b : rest) published += static_cast<std::int64_t>(b.size());
    EXPECT_EQ(published, 60);
    const auto progress = session.progress().drain();
    // The value published by the batch just read was never taken, yet a single one comes out: an
    // unread progress value is replaced by the newer one. Rows and log entries are kept until they
    // are read, as the 60 log entries below show.
    ASSERT_EQ(progress.size(), 1u);  // newest only
    EXPECT_EQ(progress.back().state, CrawlState::finished);
    EXPECT_EQ(progress.back().fetched, 60);
    // 40 rows of 10 bytes and 20 rows of 0 bytes.
    EXPECT_EQ(progress.back().bytesReceived, 400);
    EXPECT_TRUE(session.log().isFinished());
    EXPECT_EQ(session.log().drain().size(), 60u);
}

TEST(CrawlSessionStreams, EveryRowExactlyOnceInIngestOrder) {
    auto transport = std::make_shared<FakeTransport>();
    std::vector<std::string> hrefs;
    for (int i = 1; i <= 40; ++i) hrefs.push_back("/p" + std::to_string(i));
    transport->on("http://a.test/", html(page(hrefs)));
    transport->on("http://a.test/extra", html(page({"/"})));
    // Without an answer of its own, robots.txt would get the fallback's HTML page.
    transport->on("http://a.test/robots.txt", response(404, "text/plain", ""));
    transport->setFallback([](const net::HTTPRequest&) { return html(page({"/", "/extra"})); });
    CrawlConfiguration configuration =
        CrawlConfiguration::site("http://a.test/", false, 1000, 5, CrawlConfiguration::Duration(0), 8);
    CrawlSession session(std::move(configuration), transport);

    std::vector<CrawlSession::RowBatch> batches;
    std::vector<CrawlLogEntry> log;
    // Both streams are read on threads of their own while the crawl publishes. drain() returns
    // when the end sequence closes a stream, so the readers are joined after run() and not before.
    std::jthread rowReader([&] { batches = session.rows().drain(); });
    std::jthread logReader([&] { log = session.log().drain(); });
    session.run();
    rowReader.join();
    logReader.join();

    const std::vector<std::string> stored = storePaths(session);
    EXPECT_EQ(stored.size(), 42u);  // the home page, 40 pages and /extra; robots.txt is no row
    EXPECT_EQ(pathsOf(batches), stored);
    ASSERT_EQ(log.size(), stored.size());
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].path, stored[i]);
    // Links counted by key: every page links to the home page and to /extra.
    session.withStore([&](const URLStore& store) {
        // With eight workers the row numbers differ from run to run, so the two pages are looked
        // up by path before their columns are read.
        const auto home = static_cast<std::size_t>(std::find(stored.begin(), stored.end(), "/") - stored.begin());
        const auto extra = static_cast<std::size_t>(std::find(stored.begin(), stored.end(), "/extra") - stored.begin());
        // The home page is linked by the 40 pages and by /extra, which makes 41. /extra is linked
        // by the 40 pages but not by the home page.
        EXPECT_EQ(store.inlinks()[home], 41u);
        EXPECT_EQ(store.inlinks()[extra], 40u);
        EXPECT_EQ(store.outlinks()[home], 40u);
    });
    const std::int64_t edges = session.withLinkGraph([](const store::LinkGraph& g) {
        std::int64_t sum = 0;
        // Adding up the outgoing edges of every row gives the edge total: 40 from the home page, 2
        // from each of the 40 pages and 1 from /extra, 121 in all.
        for (const std::uint32_t n : g.outCount()) sum += n;
        return sum;
    });
    EXPECT_EQ(edges, 40 + 40 * 2 + 1);
}

// Workers hand their rows and notes over without waiting for each other: every row arrives
// once, each worker's rows and notes in the order it handed them over, and nothing is left
// waiting once the last worker has returned.
TEST(CrawlSessionStreams, RowsHandedOverAtOnceArriveOnceInEachWorkersOrder) {
    constexpr int threads = 8;
    constexpr int perThread = 400;
    CrawlSession session(listOf({}), std::make_shared<FakeTransport>());
    std::atomic<int> ready{0};
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&session, &ready, t] {
                // A common start line: each worker reports itself and spins until all eight have,
                // so the first rows really are handed over at the same time. Without it, an early
                // thread could be through its 400 rows before the last one exists.
                ++ready;
                while (ready.load() < threads) std::this_thread::yield();
                for (int i = 0; i < perThread; ++i) {
                    const std::string path = "/" + std::to_string(t) + "/" + std::to_string(i);
                    session.ingest(rowFor("http://a.test" + path), FetchOutcome::empty(1));
                    // Row 0 and every 25th after it carry a note, 16 per worker. The note's path
                    // starts with its row's path, so the log check below can tell both the worker
                    // and the row it belongs to.
                    if (i % 25 == 0) {
                        CrawlLogEntry note;
                        note.host = "a.test";
                        note.path = path + "/note";
                        note.note = "Hinweis";
                        session.recordNote(std::move(note));
                    }
                }
            });
        }
    }
    // Read without applying anything: what a returning worker handed over is applied already.
    EXPECT_EQ(session.currentProgress().fetched, threads * perThread);
    EXPECT_EQ(session.currentProgress().bytesReceived, threads * perThread);

    session.run();  // no seeds: the end sequence publishes the rest and closes the streams
    const std::vector<std::string> stored = storePaths(session);
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(threads * perThread));
    EXPECT_EQ(pathsOf(session.rows().drain()), stored);
    std::vector<int> nextRow(threads, 0);
    for (const std::string& path : stored) {
        // stoi stops at the first character that is no digit, so for the path /3/17 this reads
        // worker 3, and the next line, starting behind the second slash, reads row 17.
        const int t = std::stoi(path.substr(1));
        const int i = std::stoi(path.substr(path.find('/', 1) + 1));
        ASSERT_TRUE(t >= 0 && t < threads) << path;
        // Compares and steps on in one go. Each worker's rows must come as 0, 1, 2 and so on, so a
        // missing, doubled or swapped row shows at once, however the workers are interleaved with
        // each other.
        EXPECT_EQ(i, nextRow[static_cast<std::size_t>(t)]++) << path;
    }
    // The log: each worker's entries in its own order, every note right after its row.
    std::vector<std::vector<std::string>> logByWorker(threads);
    for (const CrawlLogEntry& entry : session.log().drain()) {
        logByWorker[static_cast<std::size_t>(std::stoi(entry.path.substr(1)))].push_back(entry.path);
    }
    for (int t = 0; t < threads; ++t) {
        std::vector<std::string> expected;
        for (int i = 0; i < perThread; ++i) {
            expected.push_back("/" + std::to_string(t) + "/" + std::to_string(i));
            if (i % 25 == 0) expected.push_back(expected.back() + "/note");
        }
        EXPECT_EQ(logByWorker[static_cast<std::size_t>(t)], expected) << "worker " << t;
    }
}

// Links are counted after the session's lock, in row order. A checkpoint taken while many
// workers hand rows over counts exactly the links of the rows it stores (none of a row still on
// its way), and the end counts every link and keeps every edge with its own source.
TEST(CrawlSessionIngest, LinksOfConcurrentIngestsMatchTheStoredRowsAtEveryCheckpointAndTheEnd) {
    constexpr int threads = 8;
    constexpr int perThread = 150;
    constexpr int total = threads * perThread;
    // Page n links to two other pages (possibly itself, possibly twice) and to one never crawled.
    const auto targetsOf = [](int n) { return std::vector<int>{(n * 7 + 1) % total, (n * 13 + 5) % total}; };
    const auto urlOf = [](int n) { return "http://a.test/" + std::to_string(n); };
    const auto pageOf = [](const std::string& path) { return std::stoi(path.substr(1)); };
    // Inbound links of every page from the pages in `sources`.
    const auto inlinksFrom = [&](const std::vector<int>& sources) {
        // The result is indexed by page number and not by row, because the threads store the pages
        // in no fixed order; callers turn a row into its page first. Page 0 links to pages 1 and
        // 5, so with page 0 as the only source those two get 1 and the rest stay 0.
        std::vector<std::uint32_t> inlinks(total, 0);
        for (const int source : sources)
            for (const int target : targetsOf(source)) ++inlinks[static_cast<std::size_t>(target)];
        return inlinks;
    };

    TempFolder folder;
    CrawlConfiguration configuration = listOf({});
    configuration.linkGraphMode = store::LinkGraph::Mode::full;
    configuration.journalDirectory = (folder.path() / "journal").string();
    // 97 divides neither the 150 rows of a thread nor the 1,200 rows in all, so the checkpoints
    // fall into the middle of the threads' work. There can be up to 12 of them.
    configuration.journalInterval = 97;
    CrawlSession session(std::move(configuration), std::make_shared<FakeTransport>());

    std::atomic<bool> done{false};
    // The checker thread alone writes this, and the test reads it after the join, so a plain int
    // is enough.
    int checked = 0;
    std::jthread checker = watchCheckpoints(
        session, (folder.path() / "journal").string(), done,
        [&](const URLStore& stored, const CrawlJournal::Manifest& manifest) {
            std::vector<int> pages;
            for (std::int64_t r = 0; r < stored.count(); ++r)
                pages.push_back(pageOf(stored.path(URLID{static_cast<std::uint32_t>(r)})));
            // The expectation is built from the pages in this checkpoint alone. If the links of a
            // row still on its way were already counted, the stored number would be higher than
            // this one.
            const std::vector<std::uint32_t> expected = inlinksFrom(pages);
            for (std::size_t r = 0; r < pages.size(); ++r) {
                ASSERT_EQ(stored.inlinks()[r], expected[static_cast<std::size_t>(pages[r])])
                    << "generation " << manifest.generation << " page " << pages[r];
            }
            ++checked;
        });
    onThreads(threads, perThread, [&](int n) {
        FetchOutcome outcome = FetchOutcome::empty(1);
        for (const int target : targetsOf(n)) {
            outcome.inlinkTargets.push_back(keyOf(urlOf(target)));
            outcome.linkGraphEdges.push_back(
                {keyOf(urlOf(target)), "zu " + std::to_string(target), store::LinkGraph::Kind::anchor, {}});
        }
        outcome.inlinkTargets.push_back(keyOf("http://a.test/nie"));
        outcome.linkGraphEdges.push_back({keyOf("http://a.test/nie"), "", store::LinkGraph::Kind::anchor, {}});
        // All three links count here, the one to the page never crawled included. The graph keeps
        // edges between rows only, so it ends with two edges per row while the outlinks column
        // says 3.
        outcome.outlinks = 3;
        session.ingest(rowFor(urlOf(n)), std::move(outcome));
    });
    session.run();
    done = true;
    checker.join();
    // Guards against a check that never ran: if the watcher had caught no checkpoint, the
    // comparisons above would have been skipped without a failure.
    EXPECT_GT(checked, 0);

    std::vector<int> pages;
    for (const std::string& path : storePaths(session)) pages.push_back(pageOf(path));
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(total));
    const std::vector<std::uint32_t> expected = inlinksFrom(pages);
    session.withStore([&](const URLStore& store) {
        for (std::size_t r = 0; r < pages.size(); ++r) {
            EXPECT_EQ(store.inlinks()[r], expected[static_cast<std::size_t>(pages[r])]) << "page " << pages[r];
            EXPECT_EQ(store.outlinks()[r], 3u);
        }
    });
    // Each row's edges, in link order, with their anchors; the page never crawled has none.
    session.withLinkGraph([&](const store::LinkGraph& graph) {
        ASSERT_EQ(graph.edgeCount(), 2 * total);
        for (std::int64_t e = 0; e < graph.edgeCount(); ++e) {
            const store::EdgeID edge{static_cast<std::uint32_t>(e)};
            // Edges in row order, two per row.
            ASSERT_EQ(graph.source(edge), (URLID{static_cast<std::uint32_t>(e / 2)})) << "edge " << e;
            // Edge e belongs to row e / 2 and is that row's link number e % 2, so edge 5 is the
            // second link of row 2. Source and target are rows and have to be turned into page
            // numbers, since the link rule is written for pages.
            const int source = pages[graph.source(edge).rawValue];
            const int target = pages[graph.target(edge).rawValue];
            EXPECT_EQ(target, targetsOf(source)[static_cast<std::size_t>(e % 2)]) << "edge " << e;
            EXPECT_EQ(graph.anchorText(edge), "zu " + std::to_string(target)) << "edge " << e;
        }
    });
}

// Rows are appended to the URL store after the session's lock, from a queue. Whatever the
// threads, the store ends up byte for byte as one thread appending the published rows in their
// order, for rows with empty, cut and multi-byte texts and with targets named at ingest, and a
// reader between ingests sees every row whose id was handed out.
TEST(CrawlSessionIngest, ConcurrentIngestsStoreEveryRowAsOneThreadAppendingThePublishedRows) {
    constexpr int threads = 8;
    constexpr int perThread = 120;
    // The host changes with a period of 3, the texts with 4 and the path with 5. The periods share
    // no factor, so the 960 rows run through all 60 combinations 16 times.
    const auto urlOf = [](int n) {
        return std::string(n % 3 == 0 ? "http://a.test/" : (n % 3 == 1 ? "http://b.test:8080/" : "http://xn--bcher-kva.test/")) +
               (n % 5 == 0 ? "stra%C3%9Fe/" : "") + std::to_string(n);
    };
    const auto rowOf = [&](int n) {
        URLStore::Incoming row = rowFor(urlOf(n));
        switch (n % 4) {
            case 0: break;  // no texts but the path
            case 1:
                row.title = std::string(100'000, 'T');         // cut to the longest stored
                row.h1 = std::string(65'534, 'x') + "日本";  // cut inside a character
                break;
            case 2:
                row.title = "Größe – Maß " + std::to_string(n);
                row.metaDescription = "日本語のページ 😀";
                row.language = "de";
                row.contentType = "application/pdf";
                break;
            default:
                row.h2 = std::to_string(n);
                row.statusCode = 301;
                break;
        }
        row.wordCount = static_cast<std::uint32_t>(n);
        return row;
    };
    CrawlSession session(listOf({}), std::make_shared<FakeTransport>());
    std::atomic<bool> done{false};
    std::jthread reader([&] {
        while (!done) {
            session.withStore([&](const URLStore& store) {
                // Every id handed out is a row: the store's columns and count agree.
                EXPECT_EQ(store.pathOffset().size(), static_cast<std::size_t>(store.count()));
                for (std::int64_t r = 0; r < store.count(); ++r) {
                    ASSERT_FALSE(store.path(URLID{static_cast<std::uint32_t>(r)}).empty()) << "row " << r;
                }
            });
            std::this_thread::yield();
        }
    });
    onThreads(threads, perThread, [&](int n) {
        FetchOutcome outcome = FetchOutcome::empty(1);
        if (n % 7 == 0) outcome.canonicalTargetKey = keyOf(urlOf(n));      // itself
        // A thread works through its numbers in order, so page n - 1 is as a rule handed over just
        // before page n. Page 120 is an exception: it opens the run of thread 1, while page 119 is
        // the last of thread 0. The remainders 1 here and 2 below also keep the subtractions from
        // going under 0.
        if (n % 7 == 1) outcome.canonicalTargetKey = keyOf(urlOf(n - 1));  // mostly stored already
        if (n % 11 == 2) outcome.redirectTargetKey = keyOf(urlOf(n - 2));
        session.ingest(rowOf(n), std::move(outcome));
    });
    done = true;
    reader.join();
    std::vector<CrawlSession::RowBatch> batches;
    // The reader takes every batch of the session, because together they have to give the complete
    // row order from which the reference store is built.
    std::jthread rowReader([&] { batches = session.rows().drain(); });
    session.run();
    rowReader.join();

    // The reference: the published rows appended one after the other to a fresh store on one
    // thread. The text blob depends on the order of the appends, so equal bytes show that the
    // session stored the rows in just the order in which it published them.
    URLStore expected;
    for (const CrawlSession::RowBatch& batch : batches) {
        for (const URLStore::Incoming& row : batch) expected.append(row);
    }
    ASSERT_EQ(expected.count(), threads * perThread);
    session.withStore([&](const URLStore& store) {
        ASSERT_EQ(store.count(), expected.count());
        // The sizes are compared first because std::equal gets an end for the first range alone
        // and would read past a shorter second one.
        const auto same = [](const auto& a, const auto& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(a.size()), b.begin());
        };
        // The link counts and the targets the end resolves are written after the rows.
        const std::set<std::string_view> setAtTheEnd{"inlinks", "outlinks", "redirectsTo", "canonical"};
// The column list applies this to each of its columns, so a column added to that list is compared
// without a change here. The name turned into text serves both to look the column up among the
// exceptions and to label a failure.
#define TESSEL_SAME_COLUMN(name, type, section) \
    EXPECT_TRUE(setAtTheEnd.contains(#name) || same(store.name(), expected.name())) << #name;
        TESSEL_URLSTORE_COLUMNS(TESSEL_SAME_COLUMN)
#undef TESSEL_SAME_COLUMN
        EXPECT_TRUE(same(store.blob(), expected.blob()));
        for (std::int64_t r = 0; r < store.count(); ++r) {
            const URLID id{static_cast<std::uint32_t>(r)};
            EXPECT_EQ(store.host(id), expected.host(id)) << "row " << r;
            EXPECT_EQ(store.contentType(id), expected.contentType(id)) << "row " << r;
            // A page naming itself as canonical is its own target from the start.
            if (expected.canonical()[id.rawValue] == id) {
                EXPECT_EQ(store.canonical()[id.rawValue], id) << "row " << r;
            }
        }
    });
}

// While the session's lock is held, a worker hands over only a bounded amount of work, then
// waits for the lock: a slow applier never lets the list (and memory) grow without end. Every
// row still arrives once, in order.
TEST(CrawlSessionStreams, HandingOverStopsAtABoundWhileTheLockIsHeld) {
    constexpr int rows = 400;
    CrawlSession session(listOf({}), std::make_shared<FakeTransport>());
    std::mutex gate;
    std::condition_variable released;
    bool holding = false;
    bool release = false;
    // Takes the session's lock on a thread of its own and keeps it, by sleeping inside the
    // callback until the test says release. Nothing handed over can be applied during that time.
    std::jthread holder([&] {
        session.withStore([&](const store::URLStore&) {
            std::unique_lock lock(gate);
            holding = true;
            released.notify_all();
            released.wait(lock, [&] { return release; });
            return 0;
        });
    });
    {
        std::unique_lock lock(gate);
        // Without this wait the workers could hand over and apply rows before the lock is taken,
        // and the count below would say nothing about the bound.
        released.wait(lock, [&] { return holding; });
    }
    // Of two workers, the first to hand over applies and waits for the lock; the other hands
    // over up to the bound, then waits too.
    std::atomic<int> returned{0};
    std::vector<std::jthread> workers;
    for (int t = 0; t < 2; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rows; ++i) {
                session.ingest(rowFor("http://a.test/" + std::to_string(t) + "/" + std::to_string(i)),
                               FetchOutcome::empty(1));
                ++returned;
            }
        });
    }
    // Ample time for a worker without a bound to come back from all of its rows.
    for (int waited = 0; waited < 100 && returned.load() < rows; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The worker that waits for the lock is stuck inside one call, so the returned calls come
    // mainly from the other one. More than 1 shows that handing over goes on without the lock;
    // fewer than 400 shows that it stopped before that worker was through.
    EXPECT_GT(returned.load(), 1);
    EXPECT_LT(returned.load(), rows);
    {
        // The flag changes under the mutex the holder waits with. Otherwise the change and the
        // notification could fall between its check of the flag and its going to sleep, and it
        // would never wake.
        std::lock_guard lock(gate);
        release = true;
    }
    released.notify_all();
    holder.join();
    // The workers can end only after the holder has given the lock back, so the release above has
    // to come before these joins.
    for (std::jthread& worker : workers) worker.join();

    session.run();
    const std::vector<std::string> stored = storePaths(session);
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(2 * rows));
    std::vector<int> nextRow(2, 0);
    for (const std::string& path : stored) {
        const int t = std::stoi(path.substr(1));
        ASSERT_TRUE(t == 0 || t == 1) << path;
        // The bound may delay a row but must not drop, repeat or reorder it, so each worker's
        // numbers still have to run from 0 without a gap.
        EXPECT_EQ(std::stoi(path.substr(path.find('/', 1) + 1)), nextRow[static_cast<std::size_t>(t)]++) << path;
    }
}

// MARK: - Ingest and bookkeeping

TEST(CrawlSessionIngest, BookkeepingResolvesTargetsAndCountsAtTheEnd) {
    auto clock = std::make_shared<net::ManualClock>();
    CrawlConfiguration configuration = listOf({});
    configuration.linkGraphMode = store::LinkGraph::Mode::full;
    CrawlSession session(std::move(configuration), std::make_shared<FakeTransport>(), nullptr, nullptr, {clock, clock});

    // Row 0 redirects to /b (crawled later) and names itself canonical.
    FetchOutcome redirecting = FetchOutcome::empty(0);
    redirecting.redirectTargetKey = keyOf("http://a.test/b");
    redirecting.canonicalTargetKey = keyOf("http://a.test/a");
    redirecting.inlinkTargets = {keyOf("http://a.test/b")};
    redirecting.outlinks = 1;
    session.ingest(rowFor("http://a.test/a"), std::move(redirecting));

    // Rows 1 to 3 each link to /b once; row 1 also to a page never crawled, and was rendered.
    for (const char* source : {"http://a.test/c", "http://a.test/d", "http://a.test/e"}) {
        FetchOutcome outcome = FetchOutcome::empty(100);
        outcome.inlinkTargets = {keyOf("http://a.test/b")};
        outcome.outlinks = 7;
        outcome.linkGraphEdges.push_back({keyOf("http://a.test/b"), "b", store::LinkGraph::Kind::anchor, {}});
        if (std::string(source) == "http://a.test/c") {
            outcome.linkGraphEdges.push_back({keyOf("http://a.test/nie"), "", store::LinkGraph::Kind::anchor, {}});
            outcome.rendered = true;
            outcome.newLinksFromRendering = 70'000;
            outcome.canonicalTargetKey = keyOf("http://a.test/a");  // crawled before: set at ingest
            // The row itself has status 200. The error count of 1 checked at the end therefore
            // comes from this flag and not from the status.
            outcome.isFailure = true;
        }
        session.ingest(rowFor(source), std::move(outcome));
    }
    session.ingest(rowFor("http://a.test/b"), FetchOutcome::empty(5));

    // The clock stands still, so just the first ingest has published and the batch holds row 0
    // alone. It shows what is known at ingest: the row's own id is, that of a page crawled later
    // is not.
    auto firstBatch = session.rows().tryNext();
    ASSERT_TRUE(firstBatch);
    ASSERT_EQ(firstBatch->size(), 1u);
    EXPECT_EQ(firstBatch->front().canonical, URLID{0});       // names itself
    EXPECT_EQ(firstBatch->front().redirectsTo, URLID::none);  // target not yet crawled

    session.run();
    session.withStore([](const URLStore& store) {
        ASSERT_EQ(store.count(), 5);
        // The batch taken above still says none for this target. The end sequence fills it in the
        // store once /b has become row 4, so a reader of the stream has to go to the store for the
        // final value.
        EXPECT_EQ(store.redirectsTo()[0], URLID{4});
        EXPECT_EQ(store.canonical()[0], URLID{0});
        EXPECT_EQ(store.canonical()[1], URLID{0});
        // Row 0 names /b among its targets, and so do rows 1 to 3 once each: 1 + 3 = 4.
        EXPECT_EQ(store.inlinks()[4], 4u);
        EXPECT_EQ(store.outlinks()[1], 7u);
        EXPECT_EQ(store.outlinks()[0], 1u);
        // 70,000 does not fit the column and must stop at its highest value. Cut to 16 bits it
        // would come out as a plausible but wrong 4,464.
        EXPECT_EQ(store.newLinksFromRendering()[1], 65'535);
        EXPECT_TRUE(store.flags()[1].contains(store::URLFlags::rendered));
        EXPECT_FALSE(store.flags()[2].contains(store::URLFlags::rendered));
    });
    EXPECT_EQ(session.renderingOutcome(URLID{1}), (CrawlSession::RenderingOutcome{true, 65'535}));
    // Row 5 is one past the last row, so the lookup must also hold at the end of a filled store.
    EXPECT_EQ(session.renderingOutcome(URLID{5}), (CrawlSession::RenderingOutcome{false, 0}));
    // The edge to the page never crawled is dropped.
    session.withLinkGraph([](const store::LinkGraph& g) {
        ASSERT_EQ(g.edgeCount(), 3);
        EXPECT_EQ(g.source(store::EdgeID{0}), URLID{1});
        EXPECT_EQ(g.target(store::EdgeID{0}), URLID{4});
        EXPECT_EQ(g.anchorText(store::EdgeID{0}), "b");
        // The dropped edge was the second one of row 1, so those behind it move up: edge 1 belongs
        // to row 2 and edge 2 to row 3. Edge ids are without gaps and do not count the links that
        // were dropped.
        EXPECT_EQ(g.source(store::EdgeID{2}), URLID{3});
    });
    const CrawlProgress last = session.currentProgress();
    EXPECT_EQ(last.fetched, 5);
    EXPECT_EQ(last.errors, 1);
    // 0 bytes for row 0, 100 for each of rows 1 to 3 and 5 for row 4.
    EXPECT_EQ(last.bytesReceived, 305);
}

// The owner takes the stores of an ended crawl in one move: rows, findings and resolved edges
// arrive as the end sequence left them, and the session keeps empty stores of the same graph
// mode. Before the driver has ended (here: before the start) there is nothing to take.
TEST(CrawlSessionIngest, TakeResultMovesTheEndedCrawlsStoresOut) {
    auto clock = std::make_shared<net::ManualClock>();
    CrawlConfiguration configuration = listOf({});
    configuration.linkGraphMode = store::LinkGraph::Mode::full;
    CrawlSession session(std::move(configuration), std::make_shared<FakeTransport>(), nullptr, nullptr, {clock, clock});
    FetchOutcome linking = FetchOutcome::empty(10);
    linking.inlinkTargets = {keyOf("http://a.test/b")};
    linking.linkGraphEdges.push_back({keyOf("http://a.test/b"), "b", store::LinkGraph::Kind::anchor, {}});
    // Gives row 0 a finding with content, so that the check after the move tells findings that
    // came along from a store that merely has the right number of rows.
    linking.misspellings = {{"Wrot", 2}};
    session.ingest(rowFor("http://a.test/a"), std::move(linking));
    session.ingest(rowFor("http://a.test/b"), FetchOutcome::empty(5));
    EXPECT_FALSE(session.takeResult());  // not started: the stores may still grow

    session.run();
    std::optional<CrawlSession::Result> result = session.takeResult();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->store.count(), 2);
    EXPECT_EQ(result->store.inlinks()[1], 1u);  // counted by the end sequence before the move
    EXPECT_EQ(result->pageFindings.rowCount(), 2);
    ASSERT_EQ(result->pageFindings.misspelledWords(URLID{0}).size(), 1u);
    ASSERT_EQ(result->linkGraph.edgeCount(), 1);
    EXPECT_EQ(result->linkGraph.target(store::EdgeID{0}), URLID{1});

    EXPECT_EQ(session.withStore([](const URLStore& store) { return store.count(); }), 0);
    EXPECT_EQ(session.withPageFindings([](const store::PageFindings& findings) { return findings.rowCount(); }), 0);
    session.withLinkGraph([](const store::LinkGraph& graph) {
        EXPECT_EQ(graph.edgeCount(), 0);
        EXPECT_EQ(graph.mode(), store::LinkGraph::Mode::full);
    });
}

// Each edge keeps its source row whatever the number of edges of the rows around it: none before,
// between and after, runs that rise and fall by more than a byte's step.
TEST(CrawlSessionIngest, EdgesKeepTheirSourceRowAcrossRowsWithAnyNumberOfEdges) {
    // 206 edges over ten rows. The count jumps from 0 in row 3 to 130 in row 4 and back to 1, and
    // the first and the last row have none, so empty rows occur at both ends as well as between.
    const std::vector<int> edgesPerRow = {0, 3, 0, 0, 130, 1, 0, 2, 70, 0};
    const int rows = static_cast<int>(edgesPerRow.size());
    const auto page = [](int i) { return "http://a.test/p" + std::to_string(i); };
    auto clock = std::make_shared<net::ManualClock>();
    CrawlConfiguration configuration = listOf({});
    configuration.linkGraphMode = store::LinkGraph::Mode::full;
    CrawlSession session(std::move(configuration), std::make_shared<FakeTransport>(), nullptr, nullptr, {clock, clock});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;  // source and target row of each edge
    for (int i = 0; i < rows; ++i) {
        FetchOutcome outcome = FetchOutcome::empty(10);
        for (int k = 0; k < edgesPerRow[static_cast<std::size_t>(i)]; ++k) {
            // Walks round the rows, starting with the one after i. Row 4 begins with 5, 6 and 7,
            // comes to itself at its tenth edge and meets each row 13 times in 130 edges. Each
            // target is a row in the end, so no edge is dropped and edge numbers equal positions
            // in the expected list.
            const int target = (i + 1 + k) % rows;
            outcome.linkGraphEdges.push_back({keyOf(page(target)), "", store::LinkGraph::Kind::anchor, {}});
            expected.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(target));
        }
        session.ingest(rowFor(page(i)), std::move(outcome));
    }
    session.run();
    session.withLinkGraph([&](const store::LinkGraph& g) {
        ASSERT_EQ(g.edgeCount(), static_cast<std::int64_t>(expected.size()));
        for (std::size_t e = 0; e < expected.size(); ++e) {
            const store::EdgeID edge{static_cast<std::uint32_t>(e)};
            ASSERT_EQ(g.source(edge), URLID{expected[e].first}) << e;
            ASSERT_EQ(g.target(edge), URLID{expected[e].second}) << e;
        }
        for (std::size_t i = 0; i < edgesPerRow.size(); ++i) {
            EXPECT_EQ(g.outlinkCount(URLID{static_cast<std::uint32_t>(i)}), static_cast<std::uint32_t>(edgesPerRow[i])) << i;
            EXPECT_EQ(g.outlinks(URLID{static_cast<std::uint32_t>(i)}).size(), static_cast<std::size_t>(edgesPerRow[i])) << i;
        }
    });
}

// A counted graph hands the counting only the edges' targets, and none when they are exactly
// the row's targets: every way edges and targets can differ counts as a full graph does.
TEST(CrawlSessionIngest, CountedGraphCountsAsAFullOneWhateverTheEdgesNameBesideTheTargets) {
    const auto page = [](int i) { return "http://a.test/p" + std::to_string(i); };
    // The two lists of a row go separate ways: the targets feed the store's inbound counts, the
    // edges the counts of the graph. The shapes vary how far the two agree, since a counted graph
    // may leave the edges out when they match.
    struct Shape {
        const char* what;
        std::vector<int> targets;  // inlink targets of the row, each once
        std::vector<int> edges;    // edge targets in link order; -1: a page never crawled
    };
    const std::vector<Shape> shapes = {
        {"edges are the targets", {1, 2, 3}, {1, 2, 3}},
        {"same targets in another order", {1, 2, 3}, {3, 1, 2}},
        {"a target named twice", {2, 4}, {2, 4, 2}},
        {"an edge to a page only an edge names", {0, 5}, {0, -1, 5}},
        {"targets without edges", {3, 4}, {}},
        {"edges without targets", {}, {6, 6}},
        {"fewer edges than targets", {1, 5, 6}, {1, 5}},
        {"nothing", {}, {}},
    };
    struct Counts {
        std::vector<std::uint32_t> inlinks, outCount, inCount;
        bool operator==(const Counts&) const = default;
    };
    // Runs the same eight rows through a fresh session, so that the graph mode is the one thing
    // that differs between two results.
    const auto countsOf = [&](store::LinkGraph::Mode mode) {
        auto clock = std::make_shared<net::ManualClock>();
        CrawlConfiguration configuration = listOf({});
        configuration.linkGraphMode = mode;
        CrawlSession session(std::move(configuration), std::make_shared<FakeTransport>(), nullptr, nullptr,
                             {clock, clock});
        const auto keyOfPage = [&](int i) { return i < 0 ? keyOf("http://a.test/nie") : keyOf(page(i)); };
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            FetchOutcome outcome = FetchOutcome::empty(10);
            for (const int target : shapes[i].targets) outcome.inlinkTargets.push_back(keyOfPage(target));
            for (const int target : shapes[i].edges)
                outcome.linkGraphEdges.push_back({keyOfPage(target), "", store::LinkGraph::Kind::anchor, {}});
            outcome.outlinks = static_cast<std::uint32_t>(shapes[i].edges.size());
            session.ingest(rowFor(page(static_cast<int>(i))), std::move(outcome));
        }
        session.run();
        Counts counts;
        session.withStore([&](const URLStore& store) {
            counts.inlinks.assign(store.inlinks().begin(), store.inlinks().end());
        });
        session.withLinkGraph([&](const store::LinkGraph& g) {
            for (std::size_t i = 0; i < shapes.size(); ++i) {
                counts.outCount.push_back(g.outlinkCount(URLID{static_cast<std::uint32_t>(i)}));
                counts.inCount.push_back(g.inlinkCount(URLID{static_cast<std::uint32_t>(i)}));
            }
        });
        return counts;
    };
    const Counts full = countsOf(store::LinkGraph::Mode::full);
    const Counts counted = countsOf(store::LinkGraph::Mode::counted);
    ASSERT_EQ(full.inlinks.size(), shapes.size());
    ASSERT_EQ(counted.inlinks.size(), shapes.size());
    // Inbound links: once per row naming the page among its targets.
    EXPECT_EQ(full.inlinks, (std::vector<std::uint32_t>{1, 3, 3, 3, 2, 2, 1, 0}));
    // Edges count as often as they are named, provided their page was crawled. Row 2 names page 2
    // twice and has 3, row 3 loses the one to the page never crawled and has 2, and row 4 has
    // targets but no edges and so 0.
    EXPECT_EQ(full.outCount, (std::vector<std::uint32_t>{3, 3, 3, 2, 0, 2, 2, 0}));
    // The full graph's figures are pinned above except for the inbound edges. Here the counted
    // graph is held against the full one in all three, shape by shape.
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(shapes[i].what);
        EXPECT_EQ(counted.inlinks[i], full.inlinks[i]);
        EXPECT_EQ(counted.outCount[i], full.outCount[i]);
        EXPECT_EQ(counted.inCount[i], full.inCount[i]);
    }
}

TEST(CrawlSessionIngest, CountedGraphOfManyRowsWhoseEdgesAreTheirTargetsMatchesAFullOne) {
    // Thousands of pages with links spread over the whole site, to pages crawled before and after
    // and to pages never crawled: target ordinals far apart and pending edges across many
    // steps. A row's edges are exactly its targets here, as a counted crawl mostly hands them over.
    constexpr int pages = 3'000;
    constexpr int linksPerPage = 40;
    const auto page = [](int i) { return "http://a.test/p" + std::to_string(i); };
    struct Graph {
        std::vector<std::uint32_t> inlinks, outCount, inCount;
        std::vector<std::vector<std::uint32_t>> targets;  // per row, its edges' target rows in order
        bool operator==(const Graph&) const = default;
    };
    const auto graphOf = [&](store::LinkGraph::Mode mode) {
        auto clock = std::make_shared<net::ManualClock>();
        CrawlConfiguration configuration = listOf({});
        configuration.linkGraphMode = mode;
        CrawlSession session(std::move(configuration), std::make_shared<FakeTransport>(), nullptr, nullptr,
                             {clock, clock});
        // This start value and the step in the loop are repeated further down to work out the
        // expected edges. Both loops have to draw numbers in the same order, so a change to one
        // must be made in the other too, including that a repeated target still uses up its
        // number.
        std::uint64_t x = 12345;
        for (int i = 0; i < pages; ++i) {
            FetchOutcome outcome = FetchOutcome::empty(10);
            for (int k = 0; k < linksPerPage; ++k) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                // One target in eight is a page never crawled.
                const int target = static_cast<int>((x >> 33) % (pages + pages / 8));
                const std::uint64_t key = keyOf(page(target));
                // A target drawn twice for a row is left out of both lists, which keeps targets
                // and edges equal entry by entry. That equality is the case in which the counted
                // graph is handed no edges at all, so a repeat let through here would take the
                // test off that path.
                if (std::find(outcome.inlinkTargets.begin(), outcome.inlinkTargets.end(), key) !=
                    outcome.inlinkTargets.end())
                    continue;
                outcome.inlinkTargets.push_back(key);
                outcome.linkGraphEdges.push_back({key, "", store::LinkGraph::Kind::anchor, {}});
            }
            outcome.outlinks = static_cast<std::uint32_t>(outcome.linkGraphEdges.size());
            session.ingest(rowFor(page(i)), std::move(outcome));
            // Publications now and then, so rows and links are counted in runs of every length.
            if (i % 97 == 0) clock->advance(std::chrono::milliseconds(100));
        }
        session.run();
        Graph graph;
        session.withStore([&](const URLStore& store) {
            graph.inlinks.assign(store.inlinks().begin(), store.inlinks().end());
        });
        session.withLinkGraph([&](const store::LinkGraph& g) {
            for (int i = 0; i < pages; ++i) {
                const URLID row{static_cast<std::uint32_t>(i)};
                graph.outCount.push_back(g.outlinkCount(row));
                graph.inCount.push_back(g.inlinkCount(row));
                // A counted graph has no single edges to list. Its targets therefore stay empty,
                // and the two results are compared by their three counts and not as a whole.
                if (mode != store::LinkGraph::Mode::full) continue;
                std::vector<std::uint32_t>& targets = graph.targets.emplace_back();
                for (const store::EdgeID edge : g.outlinks(row)) targets.push_back(g.target(edge).rawValue);
            }
        });
        return graph;
    };
    const Graph full = graphOf(store::LinkGraph::Mode::full);
    const Graph counted = graphOf(store::LinkGraph::Mode::counted);
    // Two empty results would also be equal, so the size is fixed before the comparisons.
    ASSERT_EQ(full.inlinks.size(), static_cast<std::size_t>(pages));
    EXPECT_EQ(counted.inlinks, full.inlinks);
    EXPECT_EQ(counted.outCount, full.outCount);
    EXPECT_EQ(counted.inCount, full.inCount);
    // The full graph's edges are the crawled targets of each row, in link order.
    std::uint64_t x = 12345;
    std::size_t wrongRows = 0;
    for (int i = 0; i < pages; ++i) {
        std::vector<int> seen;
        std::vector<std::uint32_t> expected;
        for (int k = 0; k < linksPerPage; ++k) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const int target = static_cast<int>((x >> 33) % (pages + pages / 8));
            if (std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
            seen.push_back(target);
            // Page numbers from 3,000 up to 3,374 are never crawled. Their edges are dropped at
            // the end, so they are left out here too, while the order of the others stays.
            if (target < pages) expected.push_back(static_cast<std::uint32_t>(target));
        }
        // Wrong rows are counted, not reported one by one: a fault in resolving edges could touch
        // thousands of rows, and a single number says as much.
        wrongRows += full.targets[static_cast<std::size_t>(i)] != expected;
    }
    EXPECT_EQ(wrongRows, 0u);
}

// Edges are kept by target until the end; targets named again, crawled before or after their
// source, named by the source itself or never crawled must all come out as they went in.
TEST(CrawlSessionIngest, EdgesToRepeatedEarlierAndLaterTargetsResolveInLinkOrder) {
    struct Link {
        const char* target;
        const char* anchor;
    };
    // Every anchor text but those of the links to the page never crawled turns up again in the
    // expected list, and each is used once. Two edges between the same pages, such as b1 and b2,
    // can thus be told apart if their order is lost.
    const std::vector<std::pair<const char*, std::vector<Link>>> pages = {
        {"http://a.test/a", {{"http://a.test/b", "b1"}, {"http://a.test/nie", "x"}, {"http://a.test/a", "self"},
                             {"http://a.test/c", "c1"}, {"http://a.test/b", "b2"}}},
        {"http://a.test/b", {{"http://a.test/a", "a1"}, {"http://a.test/a", "a2"}, {"http://a.test/c", "c2"}}},
        {"http://a.test/c", {{"http://a.test/nie", "y"}, {"http://a.test/b", "b3"}}},
    };
    // Source row, target row and anchor of every edge to a crawled page, in link order.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> expected = {
        {0, 1, "b1"}, {0, 0, "self"}, {0, 2, "c1"}, {0, 1, "b2"}, {1, 0, "a1"}, {1, 0, "a2"}, {1, 2, "c2"}, {2, 1, "b3"},
    };
    for (const auto mode : {store::LinkGraph::Mode::full, store::LinkGraph::Mode::counted}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto clock = std::make_shared<net::ManualClock>();
        CrawlConfiguration configuration = listOf({});
        configuration.linkGraphMode = mode;
        CrawlSession session(std::move(configuration), std::make_shared<FakeTransport>(), nullptr, nullptr,
                             {clock, clock});
        for (const auto& [source, links] : pages) {
            FetchOutcome outcome = FetchOutcome::empty(10);
            for (const Link& link : links) {
                const std::uint64_t key = keyOf(link.target);
                // A target goes into the list once per row, an edge as often as it is linked. The
                // first page links to /b twice, which gives one target and two edges.
                if (std::find(outcome.inlinkTargets.begin(), outcome.inlinkTargets.end(), key) ==
                    outcome.inlinkTargets.end())
                    outcome.inlinkTargets.push_back(key);
                outcome.linkGraphEdges.push_back({key, link.anchor, store::LinkGraph::Kind::anchor, {}});
            }
            outcome.outlinks = static_cast<std::uint32_t>(links.size());
            session.ingest(rowFor(source), std::move(outcome));
        }
        session.run();
        session.withStore([](const URLStore& store) {
            ASSERT_EQ(store.count(), 3);
            EXPECT_EQ(store.inlinks()[0], 2u);  // from itself and /b, once per row
            EXPECT_EQ(store.inlinks()[1], 2u);
            EXPECT_EQ(store.inlinks()[2], 2u);
        });
        session.withLinkGraph([&](const store::LinkGraph& g) {
            // Both modes count the edges per row; only a full graph keeps them one by one.
            const std::vector<std::uint32_t> out = {4, 3, 1}, in = {3, 3, 2};
            // Unlike the store's inlinks, these figures count edges and not linking rows. /a has 3
            // incoming edges, one from itself and two from /b, but 2 inlinks. The links to the
            // page never crawled are in neither figure, so the first page has 4 outgoing edges
            // from 5 links.
            for (std::size_t row = 0; row < 3; ++row) {
                EXPECT_EQ(g.outCount()[row], out[row]) << row;
                EXPECT_EQ(g.inCount()[row], in[row]) << row;
            }
            if (mode == store::LinkGraph::Mode::counted) return;
            ASSERT_EQ(g.edgeCount(), static_cast<std::int64_t>(expected.size()));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const auto& [source, target, anchor] = expected[i];
                const store::EdgeID edge{static_cast<std::uint32_t>(i)};
                EXPECT_EQ(g.source(edge), URLID{source}) << i;
                EXPECT_EQ(g.target(edge), URLID{target}) << i;
                EXPECT_EQ(g.anchorText(edge), anchor) << i;
            }
        });
    }
}

TEST(CrawlSessionIngest, LogEntryCarriesTheRowAsStored) {
    auto clock = std::make_shared<net::ManualClock>();
    CrawlSession session(listOf({}), std::make_shared<FakeTransport>(), nullptr, nullptr, {clock, clock});
    URLStore::Incoming failed = rowFor("http://a.test/x?q=1");
    // The query belongs to the stored path, and the log entry is expected to show it as it stands.
    failed.path = "/x?q=1";
    failed.statusCode = 0;
    failed.failureKind = store::FetchFailure::timeout;
    failed.responseTimeMS = 30'000;
    session.ingest(std::move(failed), FetchOutcome::failed());
    URLStore::Incoming ok = rowFor("http://a.test/y");
    ok.contentLength = 1234;
    FetchOutcome canonicalised = FetchOutcome::empty(1234);
    // The key is built from the full address with its query, the same one rowFor() hashed for the
    // first row. It therefore finds row 0 even though the path of that row was set by hand.
    canonicalised.canonicalTargetKey = keyOf("http://a.test/x?q=1");
    session.ingest(std::move(ok), std::move(canonicalised));
    // Log entries travel with the progress publications: the first ingest published at once,
    // the second waits for the next one.
    ASSERT_TRUE(session.log().tryNext());
    EXPECT_FALSE(session.log().tryNext());
    clock->advance(std::chrono::milliseconds(100));
    session.ingest(rowFor("http://a.test/z"), FetchOutcome::empty(0));
    session.run();
    // The first entry was taken above, so two are left: the one of /y, which had to wait for the
    // next publication, and the one of /z.
    const auto entries = session.log().drain();
    ASSERT_EQ(entries.size(), 2u);
    // The fourth value is the response time and the fifth the content length of the row. A page
    // that was answered carries no failure kind, and an ordinary row has an empty note.
    EXPECT_EQ(entries[0], (CrawlLogEntry{"a.test", "/y", 200, 0, 1234, 1'700'000'000, std::nullopt, ""}));
    session.withStore([](const URLStore& store) { EXPECT_EQ(store.canonical()[1], URLID{0}); });
    EXPECT_EQ(entries[1].path, "/z");
}

TEST(CrawlSessionIngest, FailedFetchLogEntryCarriesItsFailureKind) {
    CrawlSession session(listOf({}), std::make_shared<FakeTransport>());
    URLStore::Incoming failed = rowFor("http://a.test/x?q=1");
    failed.path = "/x?q=1";
    failed.statusCode = 0;
    failed.failureKind = store::FetchFailure::timeout;
    failed.responseTimeMS = 30'000;
    session.ingest(std::move(failed), FetchOutcome::failed());
    // The first ingest of a session publishes at once, so the entry can be read without running
    // the crawl.
    const auto entry = session.log().tryNext();
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, (CrawlLogEntry{"a.test", "/x?q=1", 0, 30'000, 0, 1'700'000'000, store::FetchFailure::timeout, ""}));
    EXPECT_EQ(session.currentProgress().errors, 1);
}

// Lowers the findings blob's limit for one test, so a full findings store needs no 4 GiB.
class FindingsBlobLimit {
public:
    // The exchange sets the new limit and returns the old one, which the destructor puts back,
    // also when an ASSERT leaves the test early. The limit is not tied to one store, so it has to
    // be lowered before the session takes rows and restored before another test fills a findings
    // store.
    explicit FindingsBlobLimit(std::uint64_t bytes) : previous_(store::detail::exchangeFindingsBlobLimit(bytes)) {}
    ~FindingsBlobLimit() { store::detail::exchangeFindingsBlobLimit(previous_); }

private:
    std::uint64_t previous_;
};

FetchOutcome withImageSources(std::size_t count, std::size_t bytes) {
    FetchOutcome outcome = FetchOutcome::empty(1000);
    for (std::size_t i = 0; i < count; ++i) {
        store::ImageFindingInput image;
        // The prefix is 8 bytes long, so each source has exactly the asked number of bytes; fewer
        // than 8 would make the unsigned subtraction wrap round. The changing letter keeps the
        // first 26 sources of a page different from each other.
        image.src = "/bilder/" + std::string(bytes - 8, static_cast<char>('a' + i % 26));
        outcome.images.push_back(image);
    }
    return outcome;
}

TEST(CrawlSessionIngest, PageTheFindingsStoreRefusesIsLoggedAndBothStoresStayInStep) {
    const FindingsBlobLimit limit(1000);
    auto clock = std::make_shared<net::ManualClock>();
    CrawlSession session(listOf({}), std::make_shared<FakeTransport>(), nullptr, nullptr, {clock, clock});
    session.ingest(rowFor("http://a.test/eins"), withImageSources(3, 200));  // 600 of 1,000 bytes
    session.ingest(rowFor("http://a.test/zwei"), withImageSources(3, 200));  // would reach 1,200: refused
    session.ingest(rowFor("http://a.test/drei"), withImageSources(1, 300));  // 900: fits
    session.ingest(rowFor("http://a.test/vier"), FetchOutcome::empty(0));
    session.run();

    // The refused page must not leave a row in the URL store either. /drei therefore takes row 1,
    // and a row number means the same page in both stores.
    EXPECT_EQ(storePaths(session), (std::vector<std::string>{"/eins", "/drei", "/vier"}));
    session.withStoreAndFindings([](const URLStore& store, const store::PageFindings& findings) {
        ASSERT_EQ(findings.rowCount(), store.count());
        EXPECT_EQ(findings.images(URLID{0}).size(), 3u);
        ASSERT_EQ(findings.images(URLID{1}).size(), 1u);
        EXPECT_EQ(findings.images(URLID{1})[0].src->size(), 300u);  // row 1 holds /drei's findings
        EXPECT_TRUE(findings.images(URLID{2}).empty());
    });
    const auto entries = session.log().drain();
    // Four entries for three rows: the refused page is still logged, in its place in the order,
    // with a failure kind and a note that tells why there is no row.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].path, "/zwei");
    EXPECT_EQ(entries[1].failureKind, store::FetchFailure::other);
    EXPECT_EQ(entries[1].note, "Seite nicht gespeichert: der Speicher der Befunde ist voll");
    for (const std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(entries[i].note, "") << entries[i].path;
    // The refused page does not count as fetched, so the figure stays equal to the number of rows.
    EXPECT_EQ(session.currentProgress().fetched, 3);
}

TEST(CrawlSessionIngest, CrawlGoesOnPastPagesTheFindingsStoreCannotHold) {
    // Every page lists many long image addresses; after a few pages the findings store is full,
    // and each further page is logged as refused while the crawl reaches every page.
    const FindingsBlobLimit limit(20'000);
    auto transport = std::make_shared<FakeTransport>();
    std::string images;
    // Each source is 8 + 500 + 4 = 512 bytes long, which makes 5,120 bytes per page. By the
    // sources alone, three pages take 15,360 of the 20,000 bytes and a fourth would need 20,480.
    for (int i = 0; i < 10; ++i) images += "<img src=\"/bilder/" + std::string(500, static_cast<char>('a' + i)) + ".png\">";
    std::vector<std::string> hrefs;
    for (int i = 1; i <= 12; ++i) hrefs.push_back("/p" + std::to_string(i));
    transport->on("http://a.test/", html(page(hrefs)));
    transport->on("http://a.test/robots.txt", response(404, "text/plain", ""));
    transport->setFallback([images](const net::HTTPRequest&) {
        return html("<html><head><title>Bilder</title></head><body>" + images + "</body></html>");
    });
    CrawlConfiguration configuration =
        CrawlConfiguration::site("http://a.test/", false, 1000, 5, CrawlConfiguration::Duration(0), 4);
    CrawlSession session(std::move(configuration), transport);
    std::vector<CrawlLogEntry> log;
    std::jthread logReader([&] { log = session.log().drain(); });
    session.run();
    logReader.join();

    EXPECT_EQ(session.currentState(), CrawlState::finished);
    ASSERT_EQ(log.size(), 13u);  // every page was fetched and logged
    const auto refused = std::count_if(log.begin(), log.end(), [](const CrawlLogEntry& e) { return !e.note.empty(); });
    // A lower bound is enough here, because the exact check follows below: stored and refused
    // pages together must make 13, the start page and the 12 it links to.
    EXPECT_GE(refused, 1);
    const auto rows = session.withStoreAndFindings([](const URLStore& store, const store::PageFindings& findings) {
        EXPECT_EQ(findings.rowCount(), store.count());
        return store.count();
    });
    EXPECT_EQ(rows + refused, 13);
}

// MARK: - Checkpoints

TEST(CrawlSessionCheckpoint, FirstAfterTheIntervalFailureTextRetryAndRecovery) {
    TempFolder folder;
    const fs::path journalPath = folder.path() / "journal";
    CrawlConfiguration configuration = listOf({});
    configuration.journalDirectory = journalPath.string();
    configuration.journalInterval = 100;
    CrawlSession session(std::move(configuration), std::make_shared<FakeTransport>());
    const CrawlJournal journal(journalPath.string());

    int n = 0;
    // Goes on until `count` rows have been ingested in all, not `count` more. The arguments below
    // can therefore be read as the row numbers at which checkpoints are due.
    auto ingestUpTo = [&](int count) {
        while (n < count) {
            session.ingest(rowFor("http://a.test/" + std::to_string(n)), FetchOutcome::empty(1));
            ++n;
        }
    };
    ingestUpTo(99);
    EXPECT_EQ(session.journalGeneration(), 0);
    EXPECT_FALSE(journal.latest());
    ingestUpTo(100);
    EXPECT_EQ(session.journalGeneration(), 1);
    auto latest = journal.latest();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->manifest.generation, 1);
    EXPECT_EQ(latest->manifest.storeRows, 100);
    EXPECT_EQ(latest->manifest.fetched, 100);

    // Block the folder with a regular file: the next checkpoint fails, and is tried again one
    // interval later, not with every page.
    const fs::path saved = folder.path() / "saved";
    fs::rename(journalPath, saved);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next ingest. A file where the folder should be makes the checkpoint fail whatever rights the
    // test runs with.
    std::ofstream(journalPath) << "kein Ordner";
    ingestUpTo(200);
    auto failure = session.journalFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("Prüfpunkt bei 200 Zeilen fehlgeschlagen: ", 0), 0u) << *failure;
    ingestUpTo(299);
    failure = session.journalFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("Prüfpunkt bei 200 Zeilen fehlgeschlagen: ", 0), 0u) << *failure;
    ingestUpTo(300);
    failure = session.journalFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("Prüfpunkt bei 300 Zeilen fehlgeschlagen: ", 0), 0u) << *failure;
    // The generation counts checkpoints that were written. Of three attempts so far the one at 100
    // succeeded and those at 200 and 300 failed, so it is still 1.
    EXPECT_EQ(session.journalGeneration(), 1);

    // The last good generation is still there; once the folder is back, the next interval
    // writes generation 2 into the other slot.
    fs::remove(journalPath);
    fs::rename(saved, journalPath);
    ASSERT_TRUE(journal.latest());
    EXPECT_EQ(journal.latest()->manifest.generation, 1);
    ingestUpTo(399);
    // Putting the folder back does not clear the failure; that takes a checkpoint that succeeds.
    // Until row 400 the session goes on reporting that its latest attempt failed.
    EXPECT_TRUE(session.journalFailure());
    ingestUpTo(400);
    EXPECT_FALSE(session.journalFailure());
    EXPECT_EQ(session.journalGeneration(), 2);
    latest = journal.latest();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->manifest.generation, 2);
    EXPECT_EQ(latest->manifest.storeRows, 400);
    EXPECT_EQ(store::Snapshot::Mapped(latest->storePath).materialize().count(), 400);

    // A finished crawl removes its journal.
    session.run();
    EXPECT_FALSE(fs::exists(journalPath));
    // The user read of the failing streak once, with the folder and what it means.
    std::vector<std::string> journalNotes;
    for (const CrawlLogEntry& entry : session.log().drain()) {
        if (entry.note.find("Absturzschutz") != std::string::npos) journalNotes.push_back(entry.note);
    }
    // Checkpoints failed at 200 and at 300 rows, but one note was logged, and it is the one of the
    // first failure. journalFailure() behaves differently: it changed to the text of the newer
    // failure.
    ASSERT_EQ(journalNotes.size(), 1u);
    EXPECT_EQ(journalNotes[0].rfind("Prüfpunkt bei 200 Zeilen fehlgeschlagen: ", 0), 0u) << journalNotes[0];
    EXPECT_NE(journalNotes[0].find(journalPath.string()), std::string::npos) << journalNotes[0];
}

TEST(CrawlSessionCheckpoint, PendingListAndStoreMatch) {
    // Every page links to two new pages; with a checkpoint after each ingest every link of a
    // stored page must be a stored row or a pending URL of the same checkpoint.
    auto transport = std::make_shared<FakeTransport>();
    transport->on("http://a.test/robots.txt", response(404, "text/plain", ""));
    transport->setFallback([](const net::HTTPRequest& request) {
        // The start page is number 0, and page n links to 2n + 1 and 2n + 2. Page 29 is the last
        // one with links and names 59 and 60, so the numbers run from 0 to 60.
        const std::string& path = request.url.path;
        const int n = path == "/" ? 0 : std::stoi(path.substr(1));
        if (n >= 30) return html(page({}));  // a tree of 61 pages
        return html(page({"/" + std::to_string(2 * n + 1), "/" + std::to_string(2 * n + 2)}));
    });
    TempFolder folder;
    CrawlConfiguration configuration =
        CrawlConfiguration::site("http://a.test/", false, 1000, 20, CrawlConfiguration::Duration(0), 6);
    configuration.journalDirectory = (folder.path() / "journal").string();
    configuration.journalInterval = 1;
    CrawlSession session(std::move(configuration), transport);

    std::atomic<bool> done{false};
    int checked = 0;
    std::jthread checker = watchCheckpoints(
        session, (folder.path() / "journal").string(), done,
        [&](const URLStore& stored, const CrawlJournal::Manifest& manifest) {
            const std::int64_t lastGeneration = manifest.generation;
            ASSERT_EQ(stored.count(), manifest.storeRows);
            // Rows and pending URLs are thrown together because a page may rightly be in either
            // or, while it is being ingested, in both. A link found in neither would be lost to a
            // crawl recovered from this checkpoint.
            std::set<std::string> known;
            for (std::int64_t r = 0; r < stored.count(); ++r) known.insert(stored.path(URLID{static_cast<std::uint32_t>(r)}));
            for (const auto& p : manifest.pending) known.insert(p.path);
            for (std::int64_t r = 0; r < stored.count(); ++r) {
                const std::string path = stored.path(URLID{static_cast<std::uint32_t>(r)});
                const int n = path == "/" ? 0 : std::stoi(path.substr(1));
                if (n >= 30) continue;
                for (int child : {2 * n + 1, 2 * n + 2}) {
                    EXPECT_TRUE(known.count("/" + std::to_string(child))) << "generation " << lastGeneration << " page " << path << " link " << child;
                }
            }
            ++checked;
        });
    session.run();
    done = true;
    checker.join();
    EXPECT_GT(checked, 0);
    EXPECT_EQ(session.withStore([](const URLStore& s) { return s.count(); }), 61);
}

// MARK: - Start sequence

TEST(CrawlSessionStart, FailedLoginFetchesNothingElseAndFinishes) {
    auto transport = std::make_shared<FakeTransport>();
    transport->on("http://a.test/login", response(403, "text/html", "nein"));
    CrawlConfiguration configuration =
        CrawlConfiguration::site("http://a.test/", false, 100, 5, CrawlConfiguration::Duration(0), 2);
    configuration.formLogin = FormLogin{std::nullopt, parseURL("http://a.test/login"), {{"user", "u"}}, false};
    CrawlSession session(std::move(configuration), transport);
    session.run();
    EXPECT_EQ(session.currentState(), CrawlState::finished);
    EXPECT_EQ(session.loginFailure(), "Anmeldung abgelehnt (Status 403)");
    // Each request went to the login address, so not even robots.txt was asked for after the
    // refusal.
    for (const auto& request : transport->requests()) EXPECT_EQ(request.url.path, "/login");
    EXPECT_EQ(session.withStore([](const URLStore& s) { return s.count(); }), 0);
    // drain() returns because the streams are closed although no page was crawled. A reader
    // waiting for rows would otherwise wait for ever after a failed login.
    EXPECT_EQ(session.rows().drain().size(), 0u);
    const auto progress = session.progress().drain();
    // One final value is still published, so whoever follows the progress learns that the session
    // has ended.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress.back().state, CrawlState::finished);
}

TEST(CrawlSessionStart, LoginCookieGoesOnlyToTheCrawlsOwnHostsAlsoForSitemaps) {
    auto transport = std::make_shared<FakeTransport>();
    transport->on("http://a.test/login", response(200, "text/html", "willkommen", {{"set-cookie", "sid=42; Path=/"}}));
    // Both sitemaps name the same page, so the one on the other host adds no page of its own. The
    // only thing that differs between them is the host they are requested from.
    const std::string urlset =
        "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
        "<url><loc>http://a.test/aus-sitemap</loc></url></urlset>";
    transport->on("http://a.test/own.xml", response(200, "application/xml", urlset));
    transport->on("http://b.test/other.xml", response(200, "application/xml", urlset));
    transport->setFallback([](const net::HTTPRequest&) { return html(page({"http://b.test/fremd"})); });
    CrawlConfiguration configuration =
        CrawlConfiguration::site("http://a.test/", false, 100, 5, CrawlConfiguration::Duration(0), 2);
    configuration.robotsPolicy.enabled = false;
    configuration.formLogin = FormLogin{std::nullopt, parseURL("http://a.test/login"), {{"user", "u"}}, false};
    configuration.explicitSitemapURLs = {parseURL("http://a.test/own.xml"), parseURL("http://b.test/other.xml")};
    configuration.fetchesAssets = false;
    CrawlSession session(std::move(configuration), transport);
    session.run();
    EXPECT_FALSE(session.loginFailure());
    EXPECT_TRUE(session.hasLoginCookie());
    std::size_t withCookie = 0;
    for (const auto& request : transport->requests()) {
        // The login request is the one that obtains the cookie, so it is left out of the check.
        if (request.url.path == "/login") continue;
        const auto cookie = request.headers.find("Cookie");
        if (request.url.host == "a.test") {
            ASSERT_NE(cookie, request.headers.end()) << request.url.absoluteString();
            EXPECT_EQ(cookie->second, "sid=42");
            ++withCookie;
        } else {
            EXPECT_EQ(cookie, request.headers.end()) << request.url.absoluteString();
        }
    }
    // Shows that a request to the other host really was made. Without it, the check that such
    // requests carry no cookie could pass because there were none.
    EXPECT_EQ(transport->requestCount("http://b.test/other.xml"), 1u);
    EXPECT_GE(withCookie, 3u);  // the own sitemap, the home page and the sitemap's page
}

TEST(CrawlSessionStart, ArchiveSummaryOrFailureText) {
    TempFolder folder;
    // A regular file where the second path needs a folder makes that archive impossible to create.
    // In the first case the folder is merely missing, and the session has to create it.
    std::ofstream(folder.path() / "datei") << "kein Ordner";
    struct Case {
        std::string path;
        bool opens;
    };
    for (const Case& c : {Case{(folder.path() / "warc" / "crawl.warc").string(), true},
                          Case{(folder.path() / "datei" / "crawl.warc").string(), false}}) {
        auto transport = std::make_shared<FakeTransport>();
        transport->setFallback([](const net::HTTPRequest&) { return html(page({})); });
        CrawlConfiguration configuration = listOf({"http://a.test/1", "http://a.test/2"});
        configuration.warcPath = c.path;
        CrawlSession session(std::move(configuration), transport);
        session.run();
        // Checked in both cases: an archive that cannot be opened is reported but does not stop
        // the crawl or cost it a row.
        EXPECT_EQ(session.withStore([](const URLStore& s) { return s.count(); }), 2) << c.path;
        if (c.opens) {
            EXPECT_FALSE(session.warcFailure());
            const auto summary = session.warcSummary();
            ASSERT_TRUE(summary);
            EXPECT_EQ(summary->path, c.path);
            EXPECT_EQ(summary->records, 3);  // warcinfo and two responses
            // The reported size has to match the file on disk, so everything must have been
            // written out by the time run() returns.
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(c.path)), summary->bytes);
        } else {
            EXPECT_EQ(session.warcFailure(), "WARC-Datei nicht anlegbar: " + c.path);
            EXPECT_FALSE(session.warcSummary());
        }
    }
}

TEST(CrawlSessionStart, AllSeedsRefusedGiveNoRowsOnlyForcedProgress) {
    auto clock = std::make_shared<net::ManualClock>();
    auto transport = std::make_shared<FakeTransport>();
    CrawlConfiguration configuration = listOf({"http://a.test/1", "http://a.test/2"});
    // The rule turns each seed's address into one that starts with a word and a space, which is no
    // longer a valid URL. Both seeds fail in the rewriting, before a request is made.
    configuration.urlRewriteRules = {{"^http://", "kaputt "}};
    CrawlSession session(std::move(configuration), transport, nullptr, nullptr, {clock, clock});
    session.run();
    EXPECT_EQ(session.currentState(), CrawlState::finished);
    EXPECT_EQ(transport->requestCount(), 0u);
    EXPECT_EQ(session.rewriteFailures().size(), 2u);
    EXPECT_EQ(session.currentProgress().frontier.rejectedRewriteBroken, 2);
    EXPECT_TRUE(session.rows().drain().empty());
    for (const auto& entry : session.listResults()) EXPECT_FALSE(entry.id);
}

TEST(CrawlSessionStart, ListResultsFollowRewritesAndShareDuplicateRows) {
    auto transport = std::make_shared<FakeTransport>();
    transport->setFallback([](const net::HTTPRequest&) { return html(page({})); });
    CrawlConfiguration configuration =
        listOf({"http://a.test/1", "http://a.test/alt/2", "http://a.test/1", "http://a.test/3"}, 3);
    configuration.urlRewriteRules = {{"/alt/", "/neu/"}};
    CrawlSession session(std::move(configuration), transport);
    session.run();
    const auto results = session.listResults();
    ASSERT_EQ(results.size(), 4u);
    const auto paths = storePaths(session);
    // With three workers the row numbers are not fixed, so an entry is followed from its id to the
    // path of its row. A dash stands for an entry without a row, which keeps a failed comparison
    // readable.
    auto pathOf = [&](const CrawlSession::ListEntry& e) { return e.id ? paths.at(e.id->rawValue) : std::string("-"); };
    EXPECT_EQ(pathOf(results[0]), "/1");
    EXPECT_EQ(pathOf(results[1]), "/neu/2");
    // The entry keeps the address as the list gave it; only its id leads to the rewritten page.
    // The user can thus find each line of the list again.
    EXPECT_EQ(results[1].url, parseURL("http://a.test/alt/2"));
    // The repeated address shares the row of its first mention and was fetched once, but it keeps
    // an entry of its own with its own position, counted from 0.
    EXPECT_EQ(results[2].id, results[0].id);
    EXPECT_EQ(results[2].position, 2);
    EXPECT_EQ(pathOf(results[3]), "/3");
    EXPECT_EQ(transport->requestCount("http://a.test/1"), 1u);
}

TEST(CrawlSessionStart, ListModeReportsRobotsOffUnlessRespected) {
    for (bool respects : {false, true}) {
        auto transport = std::make_shared<FakeTransport>();
        transport->setFallback([](const net::HTTPRequest&) { return html(page({})); });
        std::vector<core::NormalizedURL> seeds{parseURL("http://a.test/1")};
        CrawlConfiguration configuration =
            CrawlConfiguration::list(seeds, std::nullopt, 1, CrawlConfiguration::Duration(0), respects);
        // The policy is enabled in both rounds, so a difference in the results can come only from
        // the list mode's own switch. The progress has to report what is in effect and not what
        // the policy says.
        ASSERT_TRUE(configuration.robotsPolicy.enabled);
        CrawlSession session(std::move(configuration), transport);
        session.run();
        EXPECT_EQ(session.currentProgress().robotsEnabled, respects);
        EXPECT_EQ(transport->requestCount("http://a.test/robots.txt"), respects ? 1u : 0u);
    }
}

TEST(CrawlSessionStart, SitemapSeedingStopsAtTheURLLimit) {
    auto transport = std::make_shared<FakeTransport>();
    // The end is exclusive, so the two sitemaps hold the pages 0 to 4 and 5 to 9 without an
    // overlap.
    auto urlset = [](int from, int to) {
        std::string xml = "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
        for (int i = from; i < to; ++i) xml += "<url><loc>http://a.test/s" + std::to_string(i) + "</loc></url>";
        return xml + "</urlset>";
    };
    transport->on("http://a.test/one.xml", response(200, "application/xml", urlset(0, 5)));
    transport->on("http://a.test/two.xml", response(200, "application/xml", urlset(5, 10)));
    transport->setFallback([](const net::HTTPRequest&) { return html(page({})); });
    CrawlConfiguration configuration =
        CrawlConfiguration::site("http://a.test/", false, 3, 5, CrawlConfiguration::Duration(0), 1);
    configuration.robotsPolicy.enabled = false;
    configuration.explicitSitemapURLs = {parseURL("http://a.test/one.xml"), parseURL("http://a.test/two.xml")};
    CrawlSession session(std::move(configuration), transport);
    session.run();
    EXPECT_EQ(transport->requestCount("http://a.test/one.xml"), 1u);
    EXPECT_EQ(transport->requestCount("http://a.test/two.xml"), 0u);
    // All five addresses of the first sitemap are listed, although the limit lets just some of
    // them into the crawl.
    EXPECT_EQ(session.sitemapURLs().size(), 5u);
    EXPECT_EQ(session.withStore([](const URLStore& s) { return s.count(); }), 3);
    // The start page and the five addresses of the first sitemap make six for a limit of 3, so
    // three become rows and three are turned away. The second sitemap adds none, as it is not even
    // requested.
    EXPECT_EQ(session.currentProgress().frontier.rejectedLimit, 3);
}

TEST(CrawlSessionStart, PagesAreCrawledWhileSitemapsAreStillFetchedAndForeignSitemapsAreLeftOut) {
    auto transport = std::make_shared<FakeTransport>();
    transport->on("http://a.test/robots.txt",
                  response(200, "text/plain",
                           "User-agent: *\nAllow: /\nSitemap: http://10.0.0.1/sitemap.xml\n"
                           "Sitemap: http://a.test:8081/other-port.xml\nSitemap: http://a.test/slow.xml\n"));
    transport->on("http://a.test/zwei", html(page({})));
    // The sitemap answers only once the start page has been fetched: were the workers held
    // back until seeding ends, this would wait in vain.
    std::mutex mutex;
    std::condition_variable changed;
    bool homeFetched = false;
    transport->on("http://a.test/", [&](const net::HTTPRequest&) {
        {
            std::lock_guard lock(mutex);
            homeFetched = true;
        }
        // The flag was set under the mutex that the sitemap handler waits with, so the change
        // cannot slip in between its check and its sleep. The inner scope has given the mutex back
        // by now, and the woken thread can take it at once.
        changed.notify_all();
        return html(page({"/zwei"}));
    });
    bool homeBeforeSitemap = false;
    transport->on("http://a.test/slow.xml", [&](const net::HTTPRequest&) {
        std::unique_lock lock(mutex);
        // wait_for returns the value of the flag, so a timeout gives false and fails the test. The
        // 20 seconds merely keep a failing run from hanging; the order is decided by the flag.
        homeBeforeSitemap = changed.wait_for(lock, std::chrono::seconds(20), [&] { return homeFetched; });
        return response(200, "application/xml",
                        "<urlset><url><loc>http://a.test/aus-sitemap</loc></url>"
                        "<url><loc>http://a.test/noch-eine</loc></url></urlset>");
    });
    CrawlConfiguration configuration =
        CrawlConfiguration::site("http://a.test/", false, 100, 5, CrawlConfiguration::Duration(0), 2);
    configuration.seedsFromSitemaps = true;
    CrawlSession session(std::move(configuration), transport);
    session.run();

    EXPECT_TRUE(homeBeforeSitemap);
    EXPECT_EQ(transport->requestCount("http://10.0.0.1/sitemap.xml"), 0u);
    // The same host on another port counts as foreign too and is not requested.
    EXPECT_EQ(transport->requestCount("http://a.test:8081/other-port.xml"), 0u);
    EXPECT_EQ(transport->requestCount("http://a.test/slow.xml"), 1u);
    // The sitemap's pages arrive after the start page's own links and are still crawled.
    auto paths = storePaths(session);
    // Two workers and the late sitemap leave the row order open, so the paths are sorted before
    // they are compared.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/aus-sitemap", "/noch-eine", "/zwei"}));
    const auto failures = session.sitemapResolutionFailures();
    EXPECT_EQ(failures, (std::vector<InputSource::InvalidEntry>{
                            {0, "http://10.0.0.1/sitemap.xml", "nicht abgerufen: Sitemap auf einem fremden Host"},
                            {0, "http://a.test:8081/other-port.xml", "nicht abgerufen: Sitemap auf einem fremden Host"},
                        }));
}

TEST(CrawlSessionStart, SitemapTheUserNamesIsFetchedOnAnyHost) {
    auto transport = std::make_shared<FakeTransport>();
    transport->on("http://a.test/robots.txt", response(404, "text/plain", ""));
    transport->on("http://a.test/", html(page({})));
    transport->on("http://cdn.test/maps/index.xml",
                  response(200, "application/xml",
                           "<sitemapindex><sitemap><loc>http://cdn.test/maps/part.xml</loc></sitemap>"
                           "<sitemap><loc>http://10.0.0.1/x.xml</loc></sitemap></sitemapindex>"));
    transport->on("http://cdn.test/maps/part.xml",
                  response(200, "application/xml", "<urlset><url><loc>http://a.test/aus-sitemap</loc></url></urlset>"));
    CrawlConfiguration configuration =
        CrawlConfiguration::site("http://a.test/", false, 100, 5, CrawlConfiguration::Duration(0), 1);
    // This sitemap lies on another host than the crawl. One that robots.txt names there is
    // refused, as the test before this one shows; one set in the configuration is fetched.
    configuration.explicitSitemapURLs = {parseURL("http://cdn.test/maps/index.xml")};
    CrawlSession session(std::move(configuration), transport);
    session.run();
    // The named index and its part on the same host are fetched; the private address is not.
    EXPECT_EQ(transport->requestCount("http://cdn.test/maps/index.xml"), 1u);
    EXPECT_EQ(transport->requestCount("http://cdn.test/maps/part.xml"), 1u);
    EXPECT_EQ(transport->requestCount("http://10.0.0.1/x.xml"), 0u);
    // The one page address from the part is counted. The two sitemap addresses in the index are
    // not pages and do not appear.
    EXPECT_EQ(session.sitemapURLs().size(), 1u);
}

TEST(CrawlSessionStreams, RowsOfFinishedPagesGoOutOnTheTimerDuringAStall) {
    // The second page is published although the third page stalls until the test has seen it.
    auto transport = std::make_shared<FakeTransport>();
    Door stall;
    transport->on("http://a.test/eins", html(page({})));
    transport->on("http://a.test/zwei", html(page({})));
    emptyPageBehind(stall, *transport, "http://a.test/drei");
    CrawlSession session(listOf({"http://a.test/eins", "http://a.test/zwei", "http://a.test/drei"}), transport);
    session.start();
    std::vector<std::string> seen;
    // Both rows may come in one batch or in two, depending on when the timer fires, so rows are
    // counted here and not batches.
    while (seen.size() < 2) {
        auto batch = session.rows().next(std::chrono::seconds(20));
        // No batch within 20 seconds ends the loop. The comparison below then fails with the rows
        // seen so far, where waiting on would hang, since the third page cannot finish before the
        // door opens.
        if (!batch) break;
        for (const auto& row : *batch) seen.push_back(row.path);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"/eins", "/zwei"}));
    EXPECT_EQ(session.currentProgress().fetched, 2);
    // Everything checked before this line happened while the third page was held, so the rows
    // cannot have come from the end sequence. The door has to open before the wait, which would
    // otherwise never return.
    stall.open();
    session.waitUntilFinished();
}

}  // namespace
}  // namespace tessel::engine::test
