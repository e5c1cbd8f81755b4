// Abandoned journals under a temporary XDG_DATA_HOME: listing order, what counts as a journal,
// the open-address list, and the lock a running crawl holds (in this process and in another).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/CrawlJournal.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

#include <CrawlSources/JournalFolderLock.h>
#include "AppTestSupport.h"
#include <CrawlSources/JournalStore.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDataHome;
using tessel::engine::CrawlJournal;

// Writes journal folders to disk and checks what JournalStore lists, joins or sweeps away, and how
// JournalFolderLock changes the result. Tests that touch the disk create a TemporaryDataHome
// before anything else, so that JournalStore::root() lies in a folder of their own. Locks are held
// either by an object in this process or by a forked child that calls flock. With a child, two
// pipes fix the order: it reports its lock through one, the parent does its checks, and a byte
// through the other lets the child exit.
CrawlJournal::PendingURL pending(const char* address) {
    return CrawlJournal::PendingURL(
        tessel::core::URLNormalizer::normalize(address, tessel::core::NormalizationPolicy::crawl()), 1, false);
}

// A journal with one complete generation in root/name.
std::string writeJournal(const std::string& name, std::vector<CrawlJournal::PendingURL> open = {}) {
    const std::string folder = JournalStore::root() + "/" + name;
    CrawlJournal::Manifest manifest;
    manifest.pending = std::move(open);
    tessel::store::URLStore store;
    tessel::store::PageFindings findings;
    // Store and findings are empty here: a generation counts as complete by its files, not by
    // holding rows.
    CrawlJournal(folder).write(store, findings, manifest);
    return folder;
}

std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (const auto& journal : JournalStore::abandoned()) names.push_back(journal.name);
    return names;
}

TEST(JournalStoreFolders, MissingRootGivesNoJournalsAndCreatesNothing) {
    TemporaryDataHome home;
    EXPECT_TRUE(JournalStore::abandoned().empty());
    // Checked after the listing, because the point is that merely looking for journals leaves no
    // root folder behind.
    EXPECT_FALSE(fs::exists(JournalStore::root()));
}

TEST(JournalStoreFolders, OnlyFoldersWithACompleteGenerationAreListed) {
    TemporaryDataHome home;
    const std::string complete = writeJournal("a.test-20270101-100000");
    // A manifest whose snapshot files are gone, and a stray file.
    const std::string torn = writeJournal("b.test-20270101-100000");
    // Takes away the snapshot of generation 0 but leaves the manifest, so a listing that trusted
    // the manifest alone would offer this folder.
    fs::remove(CrawlJournal(torn).storePath(0));
    std::FILE* stray = std::fopen((JournalStore::root() + "/notiz.txt").c_str(), "w");
    ASSERT_NE(stray, nullptr);
    std::fclose(stray);

    const auto journals = JournalStore::abandoned();
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(journals[0].directory, complete);
    EXPECT_EQ(journals[0].name, "a.test-20270101-100000");
    EXPECT_EQ(journals[0].recovered.manifest.generation, 0);
}

TEST(JournalStoreFolders, NamesComeInDescendingByteOrder) {
    TemporaryDataHome home;
    writeJournal("b.test-20270101-100000");
    writeJournal("a.test-20270102-090000");
    writeJournal("b.test-20270103-080000");
    // The whole name is compared, not the date: "a.test" of 2 January comes last although it is
    // newer than the "b.test" of 1 January.
    const std::vector<std::string> expected = {"b.test-20270103-080000", "b.test-20270101-100000",
                                               "a.test-20270102-090000"};
    EXPECT_EQ(listedNames(), expected);
}

TEST(JournalStoreFolders, FolderNameReplacesSlashesInTheHost) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from zero, so month 2 is March and the expected name
    // carries 20270304.
    local.tm_year = 2027 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    // Lets mktime work out daylight saving. The name is formed in local time too, so the expected
    // digits hold in whatever zone the test runs.
    local.tm_isdst = -1;
    const auto now = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(JournalStore::folderName("example.org/x", now), "example.org_x-20270304-050607");
    EXPECT_EQ(JournalStore::folderName("a/b/c", now), "a_b_c-20270304-050607");
}

TEST(JournalStoreFolders, PendingListJoinsWithSingleLineFeeds) {
    TemporaryDataHome home;
    writeJournal("x.test-20270101-100000", {pending("https://x.test/a"), pending("https://x.test:8443/b?q=1")});
    writeJournal("y.test-20270101-100000");
    const auto journals = JournalStore::abandoned();
    ASSERT_EQ(journals.size(), 2u);
    // Names sort in descending order, so "y.test" is journals[0] and "x.test" is journals[1]. The
    // two addresses keep their order, with no line feed after the last one.
    EXPECT_EQ(JournalStore::pendingURLList(journals[1]), "https://x.test/a\nhttps://x.test:8443/b?q=1");
    EXPECT_EQ(JournalStore::pendingURLList(journals[0]), "");
}

TEST(JournalStoreLock, FolderLockedInThisProcessIsNotListedUntilReleased) {
    TemporaryDataHome home;
    const std::string running = writeJournal("r.test-20270101-100000");
    writeJournal("q.test-20270101-100000");
    {
        // Held for this block only; leaving it releases the lock, and the folder must then be
        // listed again.
        auto lock = JournalFolderLock::acquire(running);
        ASSERT_TRUE(lock.isHeld());
        // A second crawl (another window) cannot take it either.
        EXPECT_FALSE(JournalFolderLock::acquire(running).isHeld());
        EXPECT_EQ(listedNames(), std::vector<std::string>{"q.test-20270101-100000"});
    }
    const std::vector<std::string> both = {"r.test-20270101-100000", "q.test-20270101-100000"};
    EXPECT_EQ(listedNames(), both);
}

TEST(JournalStoreLock, FolderLockedByAnotherProcessIsNotListedUntilReleased) {
    TemporaryDataHome home;
    const std::string running = writeJournal("r.test-20270101-100000");
    // The first pipe carries the child's result to the parent, the second carries the permission
    // to exit back to the child.
    int locked[2];
    int release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls here: the parent has threads.
        const int fd = ::open(running.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // LOCK_NB makes a refused lock return at once, so the child reports '0' instead of
        // blocking and leaving the parent stuck in its read.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        (void)!::write(locked[1], &ok, 1);
        // Blocks until the parent has finished its checks. The child never unlocks explicitly; its
        // lock goes when the process exits and its descriptor closes.
        char byte;
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char ok = 0;
    // Blocks until the child has reported, so the listing below runs with the foreign lock surely
    // in place.
    ASSERT_EQ(::read(locked[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    EXPECT_TRUE(listedNames().empty());
    EXPECT_FALSE(JournalFolderLock::acquire(running).isHeld());

    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    // Waiting for the exit comes before the next listing, since until the child is gone its lock
    // may still be held.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(listedNames(), std::vector<std::string>{"r.test-20270101-100000"});
    EXPECT_TRUE(JournalFolderLock::acquire(running).isHeld());
    for (int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);
}

// Makes `path` look last changed two hours ago.
void age(const std::string& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

TEST(JournalStoreSweep, FoldersWithoutACheckpointGoUnlessAnotherCrawlHoldsThemOrTheyAreNew) {
    TemporaryDataHome home;
    const std::string root = JournalStore::root();
    const std::string empty = root + "/leer.test-20270101-100000";     // killed before its first checkpoint
    const std::string torn = root + "/halb.test-20270101-100000";      // killed while writing it
    const std::string fresh = root + "/neu.test-20270101-100000";      // made a moment ago
    const std::string mine = root + "/hier.test-20270101-100000";      // locked by a crawl in this process
    const std::string theirs = root + "/dort.test-20270101-100000";    // locked by another process
    // The folder `mine` is left out because acquire() below creates the folder it locks.
    for (const std::string& folder : {empty, torn, fresh, theirs}) fs::create_directories(folder);
    std::FILE* part = std::fopen((torn + "/g1-store.tessel").c_str(), "w");
    ASSERT_NE(part, nullptr);
    std::fputs("halb", part);
    std::fclose(part);
    const std::string complete = writeJournal("voll.test-20270101-100000");
    std::FILE* stray = std::fopen((root + "/notiz.txt").c_str(), "w");
    ASSERT_NE(stray, nullptr);
    std::fclose(stray);
    auto lock = JournalFolderLock::acquire(mine);
    ASSERT_TRUE(lock.isHeld());
    // Done after all files are written, since adding an entry to a folder renews its change time.
    // `fresh` is left out, so its recent time is the one thing that protects it.
    for (const std::string& path : {empty, torn, mine, theirs, complete, root + "/notiz.txt"}) age(path);

    int locked[2];
    int release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls here: the parent has threads.
        const int fd = ::open(theirs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        (void)!::write(locked[1], &ok, 1);
        char byte;
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(locked[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    std::vector<std::string> removed = JournalStore::removeFoldersWithoutCheckpoint();
    // The order of the result is not part of the check; sorted, "halb" comes before "leer", hence
    // torn before empty.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{torn, empty}));
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(torn));
    // Each of these survives for a different reason: its age, a lock here, a lock elsewhere, a
    // complete generation, and not being a folder at all.
    for (const std::string& kept : {fresh, mine, theirs, complete, root + "/notiz.txt"}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    // The recoverable journal is still offered.
    EXPECT_EQ(listedNames(), std::vector<std::string>{"voll.test-20270101-100000"});

    // Once the other process ends, its empty folder goes at the next sweep too.
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);
    // With the child gone `theirs` is old, unlocked and without a checkpoint. `mine` is equally
    // old, but `lock` is still alive and keeps it.
    EXPECT_EQ(JournalStore::removeFoldersWithoutCheckpoint(), std::vector<std::string>{theirs});
    EXPECT_TRUE(fs::exists(mine));
}

TEST(JournalStoreSweep, MissingRootRemovesNothingAndCreatesNothing) {
    TemporaryDataHome home;
    EXPECT_TRUE(JournalStore::removeFoldersWithoutCheckpoint().empty());
    EXPECT_FALSE(fs::exists(JournalStore::root()));
}

TEST(JournalStoreLock, MissingFolderBelongsToNoRunningCrawl) {
    TemporaryDataHome home;
    // Asking about a folder that does not exist must give a plain false, so callers need no
    // existence check first.
    EXPECT_FALSE(JournalFolderLock::belongsToRunningCrawl(JournalStore::root() + "/gibt-es-nicht"));
}

}  // namespace
}  // namespace pelmora
