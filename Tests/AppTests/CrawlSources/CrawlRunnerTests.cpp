// A crawl source run through the GUI-side runner: callbacks reach the GUI thread in call order,
// nothing of a run arrives after its completion or its cancellation, and cancellation surfaces as
// the distinct error.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <CrawlSources/CrawlRunner.h>

namespace pelmora {
namespace {

using tessel::store::URLStore;

// Runs CrawlRunner with a scripted source and compares what a recorder saw, event by event.
// ScriptedSource::run emits from the worker thread, the runner carries the calls over, and
// Recorder turns each one into a string and notes the thread it came in on, so order, thread and
// lateness can all be checked afterwards. The tests wait with QTest::qWaitFor and qWait, which
// keep the event loop turning so that queued deliveries can arrive. The row helper builds the
// records that the source writes.
URLStore::Incoming row(std::string path) {
    URLStore::Incoming incoming;
    incoming.host = "example.org";
    incoming.path = std::move(path);
    incoming.statusCode = 200;
    return incoming;
}

// Emits a fixed script of callbacks; with `waitForStop` it then blocks until cancelled, emits a
// tail that must never arrive, and throws CrawlCancelled.
class ScriptedSource final : public CrawlSource {
public:
    explicit ScriptedSource(bool waitForStop, std::string failure = {})
        : waitForStop_(waitForStop), failure_(std::move(failure)) {}

    std::string displayName() const override { return "Skript"; }

    // After the script the run ends in one of three ways: it throws failure_, returns, or blocks
    // for a stop. The failure is tested first, so a source given both a failure and waitForStop
    // throws and never sets started.
    void run(const std::string& startURL, CrawlInto& into, const CrawlCallbacks& callbacks,
             std::stop_token stop) override {
        workerThread = QThread::currentThread();
        // startURL is captured by value, so the closure does not depend on the caller's reference
        // whenever the edit is applied.
        into.edit([startURL](URLStore& store) { store.append(row(startURL)); });
        for (int i = 1; i <= 50; ++i) {
            callbacks.progress({"Erfasse URLs", i, 50});
            callbacks.log({"example.org", "/" + std::to_string(i), 200, 1, 1, 0, std::nullopt, ""});
        }
        callbacks.rows({row("/a"), row("/b")});
        if (!failure_.empty()) {
            throw std::runtime_error(failure_);
        }
        if (!waitForStop_) {
            return;
        }
        // Set after the last scripted callback, so a test that sees it true knows that only the
        // tail is left to emit.
        started.store(true);
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so neither a notify nor a spurious wakeup ends the wait;
        // only a stop request does. The stop_token overload exists on condition_variable_any, not
        // on the plain condition_variable.
        wake.wait(lock, stop, [] { return false; });
        // This phase text and the path "/tail" occur nowhere earlier in the script, so a test can
        // find a leaked tail by searching for them.
        callbacks.progress({"Abgebrochen", -1, 50});
        into.edit([](URLStore& store) { store.append(row("/tail")); });
        throw CrawlCancelled();
    }

    std::atomic<QThread*> workerThread{nullptr};
    std::atomic<bool> started{false};

private:
    bool waitForStop_;
    std::string failure_;
};

// What the window saw, in arrival order.
struct Recorder {
    std::vector<std::string> events;
    std::vector<QThread*> threads;
    bool finished = false;
    std::exception_ptr error;

    // The handlers capture this, so the recorder must keep its address and outlive every call the
    // runner makes.
    CrawlRunner::Handlers handlers() {
        CrawlRunner::Handlers h;
        h.progress = [this](const CrawlProgress& p) {
            note("progress " + std::to_string(p.recordsWritten) + " " + p.phase);
        };
        h.log = [this](const tessel::engine::CrawlLogEntry& e) { note("log " + e.path); };
        h.rows = [this](CrawlRows& rows) { note("rows " + std::to_string(rows.size())); };
        h.finished = [this](std::exception_ptr e) {
            // Noted before the flag is set, so the first completion stays unmarked while a second
            // one would be recorded as "AFTER COMPLETION: finished".
            note("finished");
            finished = true;
            error = e;
        };
        return h;
    }
    void note(std::string event) {
        if (finished) {
            event = "AFTER COMPLETION: " + event;
        }
        events.push_back(std::move(event));
        threads.push_back(QThread::currentThread());
    }
};

// The pointer must not be null, because std::rethrow_exception requires an exception to throw.
bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CrawlCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(CrawlRunner, CallbacksArriveOnTheGUIThreadInOrderWithCompletionLast) {
    CrawlRunner runner;
    URLStore store;
    Recorder recorder;
    auto source = std::make_shared<ScriptedSource>(false);
    runner.start(source, "/start", &store, recorder.handlers());
    EXPECT_TRUE(runner.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.finished; }, 60'000));
    // Keeps the event loop turning a little longer, so that a callback delivered after the
    // completion would still be recorded and fail the count below.
    QTest::qWait(50);

    EXPECT_FALSE(runner.isRunning());
    EXPECT_FALSE(recorder.error);
    EXPECT_NE(source->workerThread.load(), QCoreApplication::instance()->thread());
    for (QThread* thread : recorder.threads) {
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    }
    // 50 progress and 50 log events, one row batch and the completion make 102; the edit has no
    // handler and leaves no event.
    ASSERT_EQ(recorder.events.size(), 102U);
    for (int i = 1; i <= 50; ++i) {
        // Each step emits a pair: i = 1 lands at indexes 0 and 1, i = 50 at 98 and 99, which
        // leaves index 100 for the rows.
        EXPECT_EQ(recorder.events[2 * (i - 1)], "progress " + std::to_string(i) + " Erfasse URLs");
        EXPECT_EQ(recorder.events[2 * (i - 1) + 1], "log /" + std::to_string(i));
    }
    EXPECT_EQ(recorder.events[100], "rows 2");
    EXPECT_EQ(recorder.events.back(), "finished");
    // Only the row appended through the edit is in the store; "/a" and "/b" went to the rows
    // handler, which merely counts them.
    ASSERT_EQ(store.count(), 1);
}

TEST(CrawlRunner, SourceErrorArrivesAsTheCompletion) {
    CrawlRunner runner;
    URLStore store;
    Recorder recorder;
    runner.start(std::make_shared<ScriptedSource>(false, "Verbindung fehlgeschlagen"), "/s", &store,
                 recorder.handlers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.finished; }, 60'000));
    ASSERT_TRUE(recorder.error);
    EXPECT_FALSE(isCancellation(recorder.error));
    EXPECT_EQ(recorder.events.back(), "finished");
}

TEST(CrawlRunner, CancelledRunEndsAtOnceAndItsTailNeverReachesANewerRun) {
    CrawlRunner runner;
    URLStore firstStore;
    Recorder first;
    auto blocking = std::make_shared<ScriptedSource>(true);
    runner.start(blocking, "/first", &firstStore, first.handlers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocking->started.load(); }, 60'000));

    runner.cancel();
    // No event loop turn lies between cancel() and these checks, so the completion has to be
    // delivered inside the call itself.
    EXPECT_TRUE(first.finished);
    EXPECT_TRUE(isCancellation(first.error));
    EXPECT_FALSE(runner.isRunning());
    const std::size_t seenAtCancel = first.events.size();

    // A newer run starts while the cancelled worker still winds down.
    URLStore secondStore;
    Recorder second;
    runner.start(std::make_shared<ScriptedSource>(false), "/second", &secondStore, second.handlers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.finished; }, 60'000));
    // Gives the cancelled worker time to emit its tail, so that a leak into either recorder would
    // show.
    QTest::qWait(100);

    EXPECT_EQ(first.events.size(), seenAtCancel);
    EXPECT_EQ(first.events.back(), "finished");
    for (const std::string& event : second.events) {
        EXPECT_EQ(event.find("Abgebrochen"), std::string::npos) << event;
        EXPECT_EQ(event.find("AFTER COMPLETION"), std::string::npos) << event;
    }
    EXPECT_EQ(second.events.back(), "finished");
    EXPECT_FALSE(second.error);
    EXPECT_EQ(secondStore.count(), 1);
    EXPECT_EQ(secondStore.path(tessel::store::URLID{0}), "/second");
    for (std::int64_t i = 0; i < firstStore.count(); ++i) {
        EXPECT_NE(firstStore.path(tessel::store::URLID{static_cast<std::uint32_t>(i)}), "/tail");
    }
}

TEST(CrawlRunner, DestroyingTheRunnerStopsAndJoinsItsWorker) {
    URLStore store;
    Recorder recorder;
    auto blocking = std::make_shared<ScriptedSource>(true);
    {
        // The source waits without a timeout, so a destructor that joined without requesting a
        // stop would hang at the end of this scope.
        CrawlRunner runner;
        runner.start(blocking, "/x", &store, recorder.handlers());
        ASSERT_TRUE(QTest::qWaitFor([&] { return blocking->started.load(); }, 60'000));
    }
    QTest::qWait(50);
    // Destruction is not a completion: the finished handler must stay uncalled even though the
    // source threw CrawlCancelled.
    EXPECT_FALSE(recorder.finished);
}

}  // namespace
}  // namespace pelmora
