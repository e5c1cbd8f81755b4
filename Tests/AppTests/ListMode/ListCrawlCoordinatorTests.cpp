// The list-mode coordinator against a loopback server: a whole run with its phases and
// verdicts, a list without valid lines, a restart while a slow run still fetches (nothing of
// it may land, and its session must end cancelled), and a hand-over that cannot be written.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TesselNetTests/Support.h"
#include "AppTestSupport.h"
#include <ListMode/ListCrawlCoordinator.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using tessel::engine::CrawlConfiguration;
using tessel::engine::CrawlSession;
using tessel::engine::CrawlState;
using Phase = ListCrawlCoordinator::Phase;
using pelmora::testing::waitUntil;

// Sets TMPDIR for one test and puts the old value back.
class ScopedTemporaryFolder {
public:
    // The change applies to the whole process, so everything that looks up TMPDIR sees the new
    // path until this object goes. Scopes may nest if they end in reverse order, as each restores
    // what it found.
    explicit ScopedTemporaryFolder(const std::string& path) {
        // The old value is copied into a string before the overwrite, because the pointer from
        // getenv may no longer be valid after setenv.
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScopedTemporaryFolder() {
        // A variable that was unset before is removed again rather than set to an empty string.
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    // Empty means TMPDIR was not set, which is different from being set to an empty string.
    std::optional<std::string> previous_;
};

// Looks only at direct children of the folder, not at subfolders. The folder must exist, since
// directory_iterator throws otherwise.
std::vector<std::string> handOverFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(folder)) {
        // rfind with start position 0 can match only at the beginning of the name, so this is a
        // prefix test.
        if (item.path().filename().string().rfind(ListCrawlCoordinator::handOverPrefix, 0) == 0) {
            found.push_back(item.path().string());
        }
    }
    return found;
}

// Every phase the coordinator publishes, in order.
struct PhaseLog {
    // Only phases published after construction are recorded, so where a test creates the log
    // relative to start() decides whether "Starte" is in it. The slot keeps a pointer to this
    // object, so the log must not be moved or copied while the coordinator can still signal.
    explicit PhaseLog(ListCrawlCoordinator& coordinator) {
        QObject::connect(&coordinator, &ListCrawlCoordinator::phaseChanged, &coordinator,
                         [this, &coordinator] { phases.push_back(coordinator.phase()); });
    }
    std::vector<Phase> phases;
};

// Each test gets its own temporary folder, with TMPDIR pointing to it, and its own loopback
// server. The factory from makeCoordinator() records each session and configuration, so a test can
// still inspect a run after the coordinator has let go of it.
class ListCrawlCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs with TMPDIR
        // pointing to a folder that does not exist.
        ASSERT_TRUE(folder_.isValid());
        temporary_.emplace(folder_.path().toStdString());
        auto& http = server_.server();
        // The redirect routes differ in length: /alt-a reaches /neu-a in one hop, while /alt-c
        // goes through /mitte to /ende and takes two. The first run test relies on that difference
        // for its verdicts.
        http.Get("/alt-a", [](const httplib::Request&, httplib::Response& res) {
            res.status = 301;
            res.set_header("Location", "/neu-a");
        });
        http.Get("/alt-c", [](const httplib::Request&, httplib::Response& res) {
            res.status = 301;
            res.set_header("Location", "/mitte");
        });
        http.Get("/mitte", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/ende");
        });
        for (const char* page : {"/neu-a", "/ende", "/schnell-1", "/schnell-2"}) {
            http.Get(page, [](const httplib::Request&, httplib::Response& res) {
                res.set_content("<html><body>ok</body></html>", "text/html");
            });
        }
        http.Get("/weg", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("weg", "text/plain");
        });
        // Answers only once the test lets it (a run that is still fetching).
        http.Get("/langsam", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the wait, so a test that sees 1 knows a fetch is in flight and held
            // here.
            ++slowRequests_;
            std::unique_lock lock(mutex_);
            // The predicate covers both orders: a request arriving after the release passes
            // straight through, and a spurious wake-up goes back to waiting.
            released_.wait(lock, [this] { return release_; });
            res.set_content("<html><body>spät</body></html>", "text/html");
        });
        server_.start();
    }
    // Runs even when an assertion ended the test early, so no handler stays blocked in the wait
    // while the server is being torn down.
    void TearDown() override { releaseSlow(); }

    void releaseSlow() {
        {
            // The flag changes under the mutex the handler waits with. Otherwise the notification
            // could fall between the handler's check of the predicate and its going to sleep, and
            // be lost.
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }
    std::string url(const std::string& path) const { return server_.url(path).absoluteString(); }

    // A coordinator whose sessions the test can reach.
    std::unique_ptr<ListCrawlCoordinator> makeCoordinator() {
        return std::make_unique<ListCrawlCoordinator>(
            [this](CrawlConfiguration configuration, std::shared_ptr<tessel::net::URLSessionTransport> transport) {
                std::lock_guard lock(madeMutex_);
                // Must come before the next line, which moves the configuration into the session.
                configurations_.push_back(configuration);
                auto session = std::make_shared<CrawlSession>(std::move(configuration), std::move(transport));
                // Sharing ownership keeps the session alive after a restart or cancel, so the test
                // can still wait for it and read its final state.
                sessions_.push_back(session);
                return session;
            });
    }

    QTemporaryDir folder_;
    // Declared after folder_ and therefore destroyed before it: TMPDIR is back to its old value by
    // the time the folder is deleted.
    std::optional<ScopedTemporaryFolder> temporary_;
    tessel::net::test::LoopbackServer server_;
    // Atomic because the server's handler increments it while the test thread polls it.
    std::atomic<int> slowRequests_{0};
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    // Written by the factory on the tasks' threads.
    std::vector<CrawlConfiguration> configurations() {
        // Returns a copy made under the lock, so the caller can go through it while the factory
        // may still be appending.
        std::lock_guard lock(madeMutex_);
        return configurations_;
    }
    std::vector<std::shared_ptr<CrawlSession>> sessions() {
        std::lock_guard lock(madeMutex_);
        return sessions_;
    }

private:
    std::mutex madeMutex_;
    std::vector<CrawlConfiguration> configurations_;
    std::vector<std::shared_ptr<CrawlSession>> sessions_;
};

TEST_F(ListCrawlCoordinatorTest, RunVerifiesRedirectsAndHandsOverWithoutLeavingFiles) {
    auto coordinator = makeCoordinator();
    // Connected before start(), because the first phase is already set when start() returns and
    // would otherwise be missed.
    PhaseLog log(*coordinator);
    coordinator->start(url("/alt-a") + " -> " + url("/neu-a") + "\n" + url("/weg") + "\n" + url("/alt-c") + "\t" +
                       url("/ende") + "\n");
    EXPECT_EQ(coordinator->phase(), Phase::running("Starte", 0, 3));
    EXPECT_TRUE(coordinator->hasTask());
    // The /weg line names no target, and that one line is enough to set the flag although the
    // other two have one.
    EXPECT_TRUE(coordinator->hasImplicitTargets());
    EXPECT_EQ(coordinator->entries().size(), 3u);

    ASSERT_TRUE(waitUntil([&] { return !coordinator->isRunning(); }));
    ASSERT_EQ(coordinator->phase(), Phase::done()) << coordinator->phase().text;
    ASSERT_TRUE(coordinator->summary().has_value());
    const auto& summary = *coordinator->summary();
    EXPECT_EQ(summary.total(), 3);
    // The three lines split into one verdict each: /alt-a reaches its target in one hop, /weg
    // answers 404, and /alt-c reaches its target but only over two hops, so it counts as a chain.
    EXPECT_EQ(summary.korrekt(), 1);
    EXPECT_EQ(summary.notFound(), 1);
    EXPECT_EQ(summary.ketten(), 1);
    EXPECT_EQ(summary.results[2].hops, 2);
    // The rows are /alt-a, /weg and /alt-c plus /neu-a, /mitte and /ende.
    EXPECT_GE(coordinator->store().count(), 6);  // three seeds and three redirect targets
    EXPECT_FALSE(coordinator->hasTask());

    // Phases: "Starte" first, then the engine's texts, "Werte aus" last before done; an equal
    // value is never published twice in a row.
    ASSERT_GE(log.phases.size(), 3u);
    EXPECT_EQ(log.phases.front(), Phase::running("Starte", 0, 3));
    EXPECT_EQ(log.phases[log.phases.size() - 2], Phase::running("Werte aus", 3, 3));
    EXPECT_EQ(log.phases.back(), Phase::done());
    for (std::size_t i = 1; i < log.phases.size(); ++i) EXPECT_NE(log.phases[i], log.phases[i - 1]);

    // The fixed list configuration.
    const std::vector<CrawlConfiguration> made = configurations();
    ASSERT_EQ(made.size(), 1u);
    const CrawlConfiguration& configuration = made.front();
    EXPECT_EQ(configuration.mode, tessel::engine::CrawlMode::list);
    EXPECT_FALSE(configuration.respectsRobotsInListMode);
    EXPECT_EQ(configuration.politenessDelay, std::chrono::milliseconds(100));
    EXPECT_EQ(handOverFiles(folder_.path().toStdString()), std::vector<std::string>{});
}

TEST_F(ListCrawlCoordinatorTest, ListWithoutValidLinesFailsWithoutTask) {
    auto coordinator = makeCoordinator();
    coordinator->start("# nur Kommentar\n\n");
    EXPECT_EQ(coordinator->phase(), Phase::failed("Keine gültige URL in der Liste gefunden."));
    EXPECT_FALSE(coordinator->summary().has_value());
    EXPECT_FALSE(coordinator->hasTask());
    // Comment lines and blank lines are skipped, not reported as invalid. The next list has two
    // lines that are: one with another scheme and one with no scheme at all.
    EXPECT_TRUE(coordinator->invalidLines().empty());

    coordinator->start("ftp://x/y\nexample.org/x\n");
    EXPECT_EQ(coordinator->phase(), Phase::failed("Keine gültige URL in der Liste gefunden."));
    EXPECT_EQ(coordinator->invalidLines().size(), 2u);
    EXPECT_FALSE(coordinator->hasTask());
    EXPECT_TRUE(sessions().empty());
}

TEST_F(ListCrawlCoordinatorTest, SessionRowsAndLogAreReadAsTheCrawlGoesSoRowsAreHeldOnce) {
    auto coordinator = makeCoordinator();
    coordinator->start(url("/schnell-1") + "\n" + url("/schnell-2") + "\n" + url("/alt-a") + "\n" + url("/weg") +
                       "\n");
    ASSERT_TRUE(waitUntil([&] { return !coordinator->isRunning(); }));
    ASSERT_EQ(coordinator->phase(), Phase::done()) << coordinator->phase().text;
    // Four seeds plus /neu-a, the target of the one redirect.
    EXPECT_GE(coordinator->store().count(), 5);

    // Every row and log entry the session published has been taken off its streams: nothing of
    // the crawl waits there beside the store the coordinator adopted.
    const auto made = sessions();
    ASSERT_EQ(made.size(), 1u);
    CrawlSession& session = *made.front();
    EXPECT_TRUE(session.rows().isFinished());
    EXPECT_TRUE(session.log().isFinished());
    EXPECT_EQ(session.rows().buffered(), 0u);
    EXPECT_EQ(session.log().buffered(), 0u);
}

TEST_F(ListCrawlCoordinatorTest, RestartDropsEverythingOfTheEarlierRunAndCancelsItsSession) {
    auto coordinator = makeCoordinator();
    coordinator->start(url("/langsam") + "\n");
    // Restarting only once the slow request has arrived ensures that the first session exists and
    // is in the middle of a fetch.
    ASSERT_TRUE(waitUntil([&] { return slowRequests_.load() >= 1; }));

    // All-explicit targets: the implicit flag goes back to false with the restart.
    coordinator->start(url("/schnell-1") + " -> " + url("/schnell-1") + "\n" + url("/schnell-2") + "," +
                       url("/schnell-2") + "\n");
    EXPECT_EQ(coordinator->phase(), Phase::running("Starte", 0, 2));
    EXPECT_FALSE(coordinator->hasImplicitTargets());
    EXPECT_EQ(coordinator->store().count(), 0);
    // Attached after the restart, so the log holds nothing from the first start and not the second
    // run's "Starte" either.
    PhaseLog log(*coordinator);
    ASSERT_TRUE(waitUntil([&] { return !coordinator->isRunning(); }));
    ASSERT_EQ(coordinator->phase(), Phase::done()) << coordinator->phase().text;
    EXPECT_EQ(coordinator->summary()->total(), 2);
    EXPECT_EQ(coordinator->summary()->korrekt(), 2);
    for (const Phase& phase : log.phases) {
        if (phase.kind == Phase::Kind::running) {
            // The first list had one line and this one has two, so a progress phase leaking from
            // the first run would show a total of 1.
            EXPECT_EQ(phase.total, 2) << phase.text;
        }
    }

    // The first run ends cancelled once its last fetch returns; its tail never lands.
    const tessel::store::URLStore* store = &coordinator->store();
    const auto summary = coordinator->summary();
    const std::size_t phasesSeen = log.phases.size();
    // Released only after the second run's state has been noted, so whatever the first run still
    // delivers would show up as a difference below.
    releaseSlow();
    const auto made = sessions();
    ASSERT_EQ(made.size(), 2u);
    made.front()->waitUntilFinished();
    EXPECT_EQ(made.front()->currentState(), CrawlState::cancelled);
    // Gives anything still queued for this thread the chance to be delivered before the
    // comparisons.
    pelmora::testing::pumpEvents(300);
    EXPECT_EQ(log.phases.size(), phasesSeen);
    EXPECT_EQ(&coordinator->store(), store);
    EXPECT_EQ(coordinator->summary(), summary);
}

TEST_F(ListCrawlCoordinatorTest, CancelStopsTheSessionAndReturnsToIdle) {
    auto coordinator = makeCoordinator();
    coordinator->start(url("/langsam") + "\n");
    ASSERT_TRUE(waitUntil([&] { return slowRequests_.load() >= 1; }));
    coordinator->cancel();
    EXPECT_EQ(coordinator->phase(), Phase::idle());
    EXPECT_FALSE(coordinator->hasTask());
    // Has to come before waitUntilFinished(), since the session's fetch is still held by the
    // handler.
    releaseSlow();
    const auto made = sessions();
    ASSERT_EQ(made.size(), 1u);
    made.front()->waitUntilFinished();
    EXPECT_EQ(made.front()->currentState(), CrawlState::cancelled);
    pelmora::testing::pumpEvents(200);
    EXPECT_EQ(coordinator->phase(), Phase::idle());
    EXPECT_FALSE(coordinator->summary().has_value());
}

TEST_F(ListCrawlCoordinatorTest, UnwritableHandOverFailsAndLeavesNoFile) {
    // A temporary folder below a regular file: creating the file fails whoever runs the test.
    const std::string base = folder_.path().toStdString();
    // The temporary stream is closed at the end of the statement, so the regular file exists
    // before TMPDIR is pointed below it.
    std::ofstream(base + "/datei") << "kein Ordner";
    ScopedTemporaryFolder below(base + "/datei/unter");
    auto coordinator = makeCoordinator();
    coordinator->start(url("/neu-a") + "\n");
    ASSERT_TRUE(waitUntil([&] { return !coordinator->isRunning(); }));
    // The page itself can be fetched normally; the run fails at the evaluation, as the text's
    // prefix shows.
    EXPECT_EQ(coordinator->phase().kind, Phase::Kind::failed);
    EXPECT_EQ(coordinator->phase().text.rfind("Auswertung fehlgeschlagen: ", 0), 0u) << coordinator->phase().text;
    // Longer than the bare prefix means that a reason follows it.
    EXPECT_GT(coordinator->phase().text.size(), std::string("Auswertung fehlgeschlagen: ").size());
    EXPECT_FALSE(coordinator->summary().has_value());
    EXPECT_EQ(handOverFiles(base), std::vector<std::string>{});
}

TEST_F(ListCrawlCoordinatorTest, DuplicateLinesShareOneRowAndReturnToInputKeepsTheReport) {
    auto coordinator = makeCoordinator();
    coordinator->start(url("/weg") + "\n" + url("/weg") + "\n");
    ASSERT_TRUE(waitUntil([&] { return !coordinator->isRunning(); }));
    ASSERT_EQ(coordinator->phase(), Phase::done());
    // Verdicts count per list line and rows per URL: two equal lines give two 404 verdicts but a
    // single stored row.
    EXPECT_EQ(coordinator->summary()->notFound(), 2);
    EXPECT_EQ(coordinator->store().count(), 1);
    coordinator->returnToInput();
    EXPECT_EQ(coordinator->phase(), Phase::idle());
    EXPECT_TRUE(coordinator->summary().has_value());
}

}  // namespace
}  // namespace pelmora
