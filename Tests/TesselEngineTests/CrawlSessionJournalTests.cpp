// Checkpoints of whole crawls: a failing journal folder, and recovery after the crawling
// process was killed outright.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <TesselEngine/CrawlJournal.h>
#include <TesselStore/PageFindingsSnapshot.h>
#include <TesselStore/Snapshot.h>

#include "../TesselNetTests/Support.h"
#include "GeneratedSite.h"
#include "SessionTestSupport.h"

extern char** environ;

namespace tessel::engine::test {
namespace {

using namespace std::chrono_literals;
using net::test::TempDir;

TEST(CrawlSessionJournal, FailedCheckpointIsRetriedAnIntervalLaterUnderTheSameGenerationAndTheLastGoodOneSurvives) {
    GeneratedSiteServer server;
    TempDir dir;
    const std::string folder = dir.file("journal");
    auto configuration = siteConfiguration(server.address("/"), 4);
    configuration.journalDirectory = folder;
    configuration.journalInterval = 100;
    CrawlSession session(configuration, loopbackTransport());
    StreamReaders streams(session);

    server.holdAfter(121);  // robots.txt and 120 pages
    session.start();
    ASSERT_TRUE(eventually([&] { return session.currentProgress().fetched == 120; }));

    // The first checkpoint came after the 100th ingest.
    EXPECT_EQ(session.journalGeneration(), 1);
    const auto first = CrawlJournal(folder).latest();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->manifest.generation, 1);
    EXPECT_EQ(first->manifest.fetched, 100);
    EXPECT_EQ(first->manifest.storeRows, 100);
    EXPECT_FALSE(session.journalFailure());

    // A regular file takes the folder's place; the good checkpoint is kept aside.
    std::filesystem::rename(folder, dir.file("kept"));
    net::test::writeFile(folder, "in the way");
    server.holdAfter(221);  // 100 more pages
    ASSERT_TRUE(eventually([&] { return session.currentProgress().fetched == 220; }));
    // The 200th ingest failed; the 20 after it did not try again (the next try comes one
    // interval later), and none counted as written.
    const auto failure = session.journalFailure();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("Prüfpunkt bei 200 Zeilen fehlgeschlagen: ")) << *failure;
    EXPECT_EQ(session.journalGeneration(), 1);

    // The last good generation is still there to recover.
    std::filesystem::remove(folder);
    std::filesystem::rename(dir.file("kept"), folder);
    const auto recovered = CrawlJournal(folder).latest();
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->manifest.generation, 1);
    EXPECT_EQ(store::Snapshot::Mapped(recovered->storePath).materialize().count(), 100);

    // With the folder usable again, the next interval (the 300th ingest) writes generation 2.
    server.release();
    session.waitUntilFinished();
    streams.join();
    EXPECT_EQ(session.currentState(), CrawlState::finished);
    EXPECT_EQ(session.journalGeneration(), 2);
    EXPECT_FALSE(session.journalFailure());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(streams.progress.back().fetched, 304);
}

std::set<std::string> pathsOf(const store::URLStore& store) {
    std::set<std::string> paths;
    for (std::int64_t r = 0; r < store.count(); ++r) paths.insert(store.path(store::URLID{static_cast<std::uint32_t>(r)}));
    return paths;
}

TEST(CrawlSessionJournal, CheckpointOfAKilledCrawlIsConsistent) {
    GeneratedSiteServer server;
    server.holdAfter(131);  // robots rules are off: 131 pages, then the crawl stalls
    TempDir dir;
    const std::string folder = dir.file("journal");
    const std::string address = server.address("/");

    pid_t pid = 0;
    const char* helper = PELMORA_CRAWL_RECOVERY_HELPER;
    char* const arguments[] = {const_cast<char*>(helper), const_cast<char*>(address.c_str()),
                               const_cast<char*>(folder.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid, helper, nullptr, nullptr, arguments, environ), 0);
    const CrawlJournal journal(folder);
    const bool secondCheckpoint = eventually([&] {
        const auto latest = journal.latest();
        return latest && latest->manifest.generation >= 2;
    }, 120s);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(secondCheckpoint);
    EXPECT_TRUE(WIFSIGNALED(status));

    const auto recovered = journal.latest();
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->manifest.generation, 2);
    EXPECT_EQ(recovered->manifest.fetched, 100);
    const store::URLStore stored = store::Snapshot::Mapped(recovered->storePath).materialize();
    EXPECT_EQ(stored.count(), recovered->manifest.storeRows);
    EXPECT_EQ(store::PageFindingsSnapshot::Mapped(recovered->findingsPath).rowCount(), recovered->manifest.storeRows);

    // Nothing is lost: every page that a stored page names (link, canonical or redirect) is a
    // stored row or still to do.
    const std::set<std::string> rows = pathsOf(stored);
    std::set<std::string> pending;
    for (const auto& url : recovered->manifest.pending) pending.insert(url.path);
    EXPECT_FALSE(pending.empty());
    for (const auto& path : rows) {
        const GeneratedSite::Page page = server.site().page(path);
        std::vector<std::string> named = page.links;
        if (page.canonical) named.push_back(*page.canonical);
        if (page.location) named.push_back(*page.location);
        for (const auto& target : named) {
            if (target.starts_with("http://")) continue;  // the other host, outside the crawl
            EXPECT_TRUE(rows.contains(target) || pending.contains(target)) << path << " names " << target;
        }
    }
}

}  // namespace
}  // namespace tessel::engine::test
