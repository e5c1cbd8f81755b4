/*
 * Drives CrawlJournal in real temporary folders and compares what latest() recovers with what was
 * written. A checkpoint is a store file, a findings file and a JSON manifest in one of two slots,
 * chosen by generation modulo 2: generations 1 and 3 share g1, generation 2 goes to g0. The newest
 * generation with a readable manifest and its findings file present wins, so many tests damage one
 * slot and expect the other to answer. Failures are provoked from outside, by a blocked path, a
 * lowered file-size limit or a replaced sync call.
 */
#include <TesselEngine/CrawlJournal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include <cerrno>
#include <csignal>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../Sources/TesselEngine/src/Journal/JournalSync.h"

#include "TesselStore/PageFindings.h"
#include "TesselStore/PageFindingsSnapshot.h"
#include "TesselStore/Snapshot.h"
#include "TesselStore/URLStore.h"

namespace {

using tessel::core::NormalizedURL;
using tessel::engine::CrawlJournal;
using tessel::store::PageFindings;
using tessel::store::URLStore;

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "journal-test-XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs the string's own writable buffer, and
        // path is taken only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempDir() {
        // The error_code overload reports file system errors without throwing, since an exception
        // leaving the destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream is closed at the end of the statement, so a read right after it sees the
// whole text. Existing content is replaced.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A set, because directory iteration has no fixed order and the tests compare whole listings.
std::set<std::string> filesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

URLStore storeWithRows(int rows) {
    URLStore store;
    for (int i = 0; i < rows; ++i) {
        URLStore::Incoming r;
        r.urlHash = 1000 + static_cast<std::uint64_t>(i);
        r.host = "example.com";
        r.path = "/p/" + std::to_string(i);
        r.statusCode = 200;
        store.append(r);
    }
    return store;
}

// The fetched, error and byte counts scale with the generation, so comparing whole manifests tells
// checkpoints apart: generation 2 gives 20, 2 and 24690. The pending URLs cover both shapes, one
// without port and query and one with both, the latter at depth 255, the largest accepted.
CrawlJournal::Manifest manifest(std::int64_t generation) {
    CrawlJournal::Manifest m;
    m.generation = generation;
    m.fingerprint = "scope|spider|https://example.com/";
    m.fetched = 10 * generation;
    m.errors = generation;
    m.bytesReceived = 12345 * generation;
    m.pending = {CrawlJournal::PendingURL(NormalizedURL{"https", "example.com", std::nullopt, "/a", std::nullopt}, 2, false),
                 CrawlJournal::PendingURL(NormalizedURL{"http", "example.com", 8080, "/b", "x=1"}, 255, true)};
    m.storeRows = 3;
    return m;
}

void checkpoint(const CrawlJournal& journal, std::int64_t generation) {
    const URLStore store = storeWithRows(3);
    const PageFindings findings;
    journal.write(store, findings, manifest(generation));
}

TEST(CrawlJournal, EmptyOrMissingFolderHasNoCheckpoint) {
    TempDir dir;
    EXPECT_FALSE(CrawlJournal(dir.path.string()).latest());
    EXPECT_FALSE(CrawlJournal((dir.path / "missing").string()).latest());
}

TEST(CrawlJournal, FirstCheckpointFillsSlotOne) {
    TempDir dir;
    // Neither folder level exists yet, so write() has to create both.
    const CrawlJournal journal((dir.path / "crawl" / "one").string());
    checkpoint(journal, 1);
    EXPECT_EQ(filesIn(journal.directory()),
              (std::set<std::string>{"g1-store.tessel", "g1-findings.bin", "g1-manifest.json"}));
    const auto recovered = journal.latest();
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->manifest, manifest(1));
    EXPECT_EQ(recovered->storePath, journal.directory() + "/g1-store.tessel");
    EXPECT_EQ(recovered->findingsPath, journal.directory() + "/g1-findings.bin");
    // Both data files load back.
    EXPECT_EQ(tessel::store::Snapshot::Mapped(recovered->storePath).materialize().count(), 3u);
    EXPECT_EQ(tessel::store::PageFindingsSnapshot::Mapped(recovered->findingsPath).rowCount(), 0);
}

TEST(CrawlJournal, NewerGenerationWinsAndAnInterruptedOneIsPassedOver) {
    TempDir dir;
    const CrawlJournal journal(dir.path.string());
    checkpoint(journal, 1);
    checkpoint(journal, 2);
    ASSERT_TRUE(journal.latest());
    EXPECT_EQ(journal.latest()->manifest.generation, 2);
    // 2 modulo 2 is 0, so the second checkpoint lies beside the first and does not replace it.
    EXPECT_EQ(journal.latest()->storePath, dir.path.string() + "/g0-store.tessel");

    // Generation 3 stops after its store file: slot 1 still holds generation 1's manifest.
    tessel::store::Snapshot::write(storeWithRows(5), journal.storePath(3));
    // Slot 1 now pairs a five-row store with generation 1's manifest; latest() does not choose it,
    // because slot 0 names the higher generation.
    EXPECT_EQ(journal.latest()->manifest.generation, 2);

    checkpoint(journal, 3);
    EXPECT_EQ(journal.latest()->manifest.generation, 3);
    EXPECT_EQ(journal.latest()->findingsPath, dir.path.string() + "/g1-findings.bin");
}

TEST(CrawlJournal, EqualGenerationsPreferSlotZero) {
    TempDir dir;
    const CrawlJournal journal(dir.path.string());
    checkpoint(journal, 1);
    checkpoint(journal, 2);
    auto m = manifest(2);
    // 999 in place of the 20 from manifest(2) shows which slot was read.
    m.fetched = 999;
    writeText(journal.manifestPath(1), m.toJSON());  // slot 1 also names generation 2
    EXPECT_EQ(journal.latest()->manifest, manifest(2));
}

TEST(CrawlJournal, UnreadableManifestsArePassedOver) {
    TempDir dir;
    const CrawlJournal journal(dir.path.string());
    checkpoint(journal, 1);
    checkpoint(journal, 2);
    const std::string good = readText(journal.manifestPath(2));
    const nlohmann::json parsed = nlohmann::json::parse(good);

    std::vector<std::pair<std::string, std::string>> cases;
    // Each case drops one key from an otherwise valid manifest, so a refusal can only come from
    // that key. port and query are missing from the lists below because a manifest may omit them.
    for (const char* key : {"formatVersion", "generation", "fingerprint", "fetched", "errors", "bytesReceived",
                            "pending", "storeRows"}) {
        auto j = parsed;
        j.erase(key);
        cases.emplace_back(std::string("without ") + key, j.dump());
    }
    for (const char* key : {"scheme", "host", "path", "depth", "fromSitemap"}) {
        auto j = parsed;
        j["pending"][0].erase(key);
        cases.emplace_back(std::string("pending without ") + key, j.dump());
    }
    auto version2 = parsed;
    version2["formatVersion"] = 2;
    cases.emplace_back("format version 2", version2.dump());
    auto deep = parsed;
    // 256 here and -1 below lie one step outside the accepted depths of 0 to 255.
    deep["pending"][0]["depth"] = 256;
    cases.emplace_back("depth 256", deep.dump());
    auto negative = parsed;
    negative["pending"][0]["depth"] = -1;
    cases.emplace_back("depth -1", negative.dump());
    auto textCount = parsed;
    textCount["fetched"] = "20";
    cases.emplace_back("fetched as text", textCount.dump());
    cases.emplace_back("not JSON", good.substr(0, good.size() / 2));
    cases.emplace_back("empty", "");

    for (const auto& [what, text] : cases) {
        writeText(journal.manifestPath(2), text);
        // The damaged text sits in slot 0 in place of generation 2's manifest, so the reader has
        // to fall back to generation 1 in slot 1 and must not throw.
        const auto recovered = journal.latest();
        ASSERT_TRUE(recovered) << what;
        EXPECT_EQ(recovered->manifest.generation, 1) << what;
    }

    // A manifest whose findings file is gone counts as absent.
    writeText(journal.manifestPath(2), good);
    // Generation 1 goes first, while generation 2 is still whole and answers; removing the second
    // findings file as well leaves nothing to recover.
    std::filesystem::remove(journal.findingsPath(1));
    EXPECT_EQ(journal.latest()->manifest.generation, 2);
    std::filesystem::remove(journal.findingsPath(2));
    EXPECT_FALSE(journal.latest());
}

TEST(CrawlJournal, ManifestIsCompactJSONWithoutAbsentPortAndQuery) {
    TempDir dir;
    const CrawlJournal journal(dir.path.string());
    checkpoint(journal, 1);
    const std::string text = readText(journal.manifestPath(1));
    EXPECT_EQ(text,
              "{\"formatVersion\":1,\"generation\":1,\"fingerprint\":\"scope|spider|https://example.com/\","
              "\"fetched\":10,\"errors\":1,\"bytesReceived\":12345,\"pending\":["
              "{\"scheme\":\"https\",\"host\":\"example.com\",\"path\":\"/a\",\"depth\":2,\"fromSitemap\":false},"
              "{\"scheme\":\"http\",\"host\":\"example.com\",\"port\":8080,\"path\":\"/b\",\"query\":\"x=1\","
              "\"depth\":255,\"fromSitemap\":true}],\"storeRows\":3}");
    // Readers accept any JSON layout of the same shape.
    const auto pretty = nlohmann::json::parse(text).dump(4);
    // nlohmann::json sorts object keys by default, so the pretty text differs in key order as well
    // as in white space, and reading must depend on neither.
    EXPECT_EQ(CrawlJournal::Manifest::fromJSON(pretty), manifest(1));
}

TEST(CrawlJournal, PendingURLRebuildsTheStoredPartsAsTheyAre) {
    // Capitals in the host, an escaped space and lower-case hex digits are spellings that another
    // normalisation could change; they have to come back untouched.
    const NormalizedURL url{"https", "Example.COM", 8443, "/a%20b", "q=%7e"};
    const CrawlJournal::PendingURL pending(url, 7, true);
    EXPECT_EQ(pending.url(), url);
    EXPECT_EQ(pending.url().absoluteString(), "https://Example.COM:8443/a%20b?q=%7e");
}

TEST(CrawlJournal, FingerprintSortsTheSeeds) {
    const NormalizedURL a{"https", "a.example", std::nullopt, "/", std::nullopt};
    const NormalizedURL b{"https", "b.example", std::nullopt, "/x", std::nullopt};
    EXPECT_EQ(CrawlJournal::fingerprint({b, a}, "scope", "spider"), "scope|spider|https://a.example/|https://b.example/x");
    EXPECT_EQ(CrawlJournal::fingerprint({a, b}, "scope", "spider"), CrawlJournal::fingerprint({b, a}, "scope", "spider"));
    EXPECT_EQ(CrawlJournal::fingerprint({}, "", "list"), "|list");
}

TEST(CrawlJournal, RemoveDeletesTheFolderAndIgnoresAMissingOne) {
    TempDir dir;
    const CrawlJournal journal((dir.path / "j").string());
    journal.remove();  // nothing there yet
    checkpoint(journal, 1);
    writeText(journal.directory() + "/other.txt", "x");
    journal.remove();
    EXPECT_FALSE(std::filesystem::exists(journal.directory()));
    EXPECT_FALSE(journal.latest());
}

TEST(CrawlJournal, FolderBelowAFileFailsTheWrite) {
    TempDir dir;
    writeText((dir.path / "file").string(), "x");
    const CrawlJournal journal((dir.path / "file" / "j").string());
    // std::filesystem::filesystem_error derives from std::system_error, so this accepts an error
    // from creating the folder as well as one built from errno.
    EXPECT_THROW(checkpoint(journal, 1), std::system_error);
}

TEST(CrawlJournal, FailedSnapshotWriteLeavesThePreviousCheckpoint) {
    TempDir dir;
    const CrawlJournal journal(dir.path.string());
    checkpoint(journal, 1);
    checkpoint(journal, 2);
    // A folder where generation 3's findings file belongs makes that write fail.
    std::filesystem::remove(journal.findingsPath(3));
    // findingsPath(3) is also generation 1's file, which had to go before a folder could take its
    // name.
    std::filesystem::create_directory(journal.findingsPath(3));
    EXPECT_THROW(checkpoint(journal, 3), tessel::store::PageFindingsSnapshot::Failure);
    EXPECT_EQ(journal.latest()->manifest.generation, 2);
    // The store file it had written and the slot's old manifest went with the failure.
    EXPECT_FALSE(std::filesystem::exists(journal.storePath(3)));
    EXPECT_FALSE(std::filesystem::exists(journal.manifestPath(3)));
}

// Lowers the process's file-size limit: a write past it fails with EFBIG (the signal it would
// raise is ignored meanwhile), as a write to a full disk fails part-way.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ ends the process by default, so it is ignored before the limit drops.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        // Only the soft limit is lowered; with the hard limit unchanged, an unprivileged process
        // can raise the soft one again.
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Undoes the steps in reverse: with the limit restored first, the old signal handling does not
    // return while the low limit is still in force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool ok() const noexcept { return ok_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

TEST(CrawlJournal, AWriteThatFailsPartWayLeavesNoPartialFile) {
    TempDir dir;
    const CrawlJournal journal(dir.path.string());
    checkpoint(journal, 1);
    checkpoint(journal, 2);
    const URLStore bigger = storeWithRows(2'000);
    // Size of a three-row snapshot, measured here so that the limit follows the file format and is
    // not a fixed number of bytes.
    const auto storeBytes = std::filesystem::file_size(journal.storePath(2));
    {
        // More than any file of a three-row checkpoint, less than the bigger store's snapshot.
        const FileSizeLimit limit(storeBytes * 4);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(journal.write(bigger, PageFindings(), manifest(3)), tessel::store::Snapshot::Failure);
    }
    // Right after the failure, not only when the crawl ends: only generation 2's slot is left.
    EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"g0-store.tessel", "g0-findings.bin", "g0-manifest.json"}));
    ASSERT_TRUE(journal.latest());
    EXPECT_EQ(journal.latest()->manifest, manifest(2));
}

// A file system that syncs files but answers `fail` for every folder (EINVAL: some file
// systems cannot sync a folder at all).
template <int fail>
int syncFilesOnly(int fd) {
    struct stat info {};
    // Returning -1 with errno set is how fsync itself reports failure, so the journal handles this
    // like a real one.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = fail;
        return -1;
    }
    return ::fsync(fd);
}

// Swaps the journal's sync call for the life of the object. The exchange returns the call that was
// in place, and the destructor puts it back, also when an assertion returns early or an exception
// passes through.
class JournalSyncOverride {
public:
    explicit JournalSyncOverride(tessel::engine::detail::SyncCall call)
        : previous_(tessel::engine::detail::exchangeJournalSync(call)) {}
    ~JournalSyncOverride() { tessel::engine::detail::exchangeJournalSync(previous_); }

private:
    tessel::engine::detail::SyncCall previous_;
};

TEST(CrawlJournal, CheckpointSucceedsWhereTheFolderCannotBeSynced) {
    TempDir dir;
    const CrawlJournal journal(dir.path.string());
    const JournalSyncOverride folderSyncUnsupported(&syncFilesOnly<EINVAL>);
    checkpoint(journal, 1);
    checkpoint(journal, 2);
    ASSERT_TRUE(journal.latest());
    EXPECT_EQ(journal.latest()->manifest, manifest(2));
}

TEST(CrawlJournal, FolderSyncFailingOtherwiseStillFailsTheCheckpoint) {
    TempDir dir;
    const CrawlJournal journal(dir.path.string());
    checkpoint(journal, 1);
    // Installed only after generation 1 is written, so a complete checkpoint exists to fall back
    // on.
    const JournalSyncOverride folderSyncBroken(&syncFilesOnly<EIO>);
    // EXPECT_THROW would check only the type; catching the error by hand also shows that the errno
    // of the failed sync reaches the caller.
    try {
        checkpoint(journal, 2);
        ADD_FAILURE() << "a folder sync failing with EIO must fail the checkpoint";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EIO);
    }
    // The failed generation must not be offered for recovery, although the step that failed was
    // the folder sync and not the writing of a file.
    EXPECT_EQ(journal.latest()->manifest.generation, 1);
}

}  // namespace
