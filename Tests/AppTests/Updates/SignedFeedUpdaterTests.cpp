// The updater end to end: feed and archive from a loopback server, archives signed at test time,
// the installation a temporary folder of the test user's own, the relaunch recorded.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include <TesselNet/URLSessionTransport.h>

#include "AppTestSupport.h"
#include "TesselNetTests/Support.h"
#include "Updates/UpdateTestSupport.h"
#include <Common/Preferences.h>
#include <Updates/CrawlWache.h>
#include <Updates/UpdateController.h>
#include <Window/MainWindowModel.h>
#include <Updates/SignedFeedUpdater.h>
#include <Common/ManualTaskTimer.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::FeedEntry;
using testing::RecordingDriver;

// A file that is missing or cannot be opened gives an empty string rather than an exception, so a
// comparison with "alt" or "neu" fails as an ordinary expectation.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing parent folders and overwrites an existing file. The stream is a temporary that
// closes at the end of its statement, so the content is on disk before the permissions are set;
// these are set exactly and do not depend on the umask.
void writeFile(const fs::path& path, const std::string& content, fs::perms perms = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, perms);
}

// Entries beside the installation folder other than the folder itself (staging leftovers).
std::vector<std::string> besideInstallation(const fs::path& parent) {
    std::vector<std::string> names;
    // Looks at direct children only and throws if `parent` does not exist. The name "bin" must
    // match the last part of `folder` in SetUp, otherwise the installation itself would count as a
    // leftover.
    for (const auto& entry : fs::directory_iterator(parent)) {
        if (entry.path().filename() != "bin") names.push_back(entry.path().filename().string());
    }
    return names;
}

// Holds an old installation, a loopback server and the recorded effects of an update. Server
// handlers run on the server's threads and share `feed`, `archive` and `requested` with the test
// through `mutex`. The updater reports to `driver`, and its relaunch, clock and timer lead back to
// fixture members that a test can inspect or move.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The installation sits one level below the temporary root, so its parent holds nothing
        // but "bin" at first and anything else found there was put there during the test.
        parent = fs::path(root.path().toStdString()) / "app";
        folder = parent / "bin";
        // Three different fates are prepared here: a program file that the archive replaces, a
        // resource that vanishes because its whole folder is replaced, and a file the archive does
        // not name, which has to survive.
        writeFile(folder / "Pelmora", "alt", fs::perms(0755));
        writeFile(folder / "resources" / "alt.txt", "alt");
        writeFile(folder / "Fremd", "gehört einem anderen Programm");
        Preferences preferences;
        // Preferences outlive a single updater. A consent, last check time or skipped version left
        // by an earlier test would keep the next one from asking, checking or offering, so each
        // test begins without them.
        for (const QString& key : {SignedFeedUpdater::automaticChecksKey, SignedFeedUpdater::lastCheckKey,
                                   SignedFeedUpdater::skippedVersionKey}) {
            preferences.remove(key);
        }

        // Runs before a route is chosen, so paths without a route are recorded too. Returning
        // Unhandled passes the request on to the handlers below; another result would end it here.
        server.server().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            const std::lock_guard lock(mutex);
            requested.push_back(request.path);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The feed is read at the moment of the request, not when the route is registered, so a
        // test may call offer() at any time after SetUp and the next check sees the new feed.
        server.server().Get("/appcast.xml", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(mutex);
            response.set_content(feed, "application/xml");
        });
        server.server().Get("/Pelmora.zip", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(mutex);
            response.set_content(std::string(archive.begin(), archive.end()), "application/octet-stream");
        });
        // The redirect leads from an allowed loopback address to a plain-http host outside, so the
        // first request is fine and the rule has to be applied again to the target.
        server.server().Get("/umgeleitet.xml", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://updates.pelmora.example/appcast.xml");
        });
        // The archive in 30 pieces, 150 ms apart: slow, but never still for long.
        server.server().Get("/langsam.zip", [this](const httplib::Request&, httplib::Response& response) {
            // The content provider runs after this handler has returned. It therefore owns a
            // shared copy of the bytes, and neither holds the mutex while sending nor notices a
            // later offer().
            const auto bytes = std::make_shared<std::string>(archiveText());
            // Rounding up with + 1 keeps the piece above zero and the count at 30 or fewer: 900
            // bytes give pieces of 31, that is 29 full ones and a last one of a single byte. 30
            // pauses of 150 ms add up to 4.5 s.
            const std::size_t piece = bytes->size() / 30 + 1;
            response.set_content_provider(
                bytes->size(), "application/octet-stream",
                [bytes, piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                    // The last piece is usually shorter than the others; without the minimum the
                    // write would run past the end of the copy.
                    return sink.write(bytes->data() + offset, std::min(piece, bytes->size() - offset));
                });
        });
        // Half the archive, then nothing until the test releases it.
        server.server().Get("/stockt.zip", [this](const httplib::Request&, httplib::Response& response) {
            const auto bytes = std::make_shared<std::string>(archiveText());
            response.set_content_provider(
                bytes->size(), "application/octet-stream",
                [stall = stall, bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The full size was announced above, so after this first half the client still
                    // expects data. The next call comes with an offset above zero and goes into
                    // the wait below.
                    if (offset == 0) return sink.write(bytes->data(), bytes->size() / 2);
                    std::unique_lock lock(stall->mutex);
                    // Ends when TearDown sets `over`, or after 30 s at the latest, so the thread
                    // cannot hang for good. Returning false then breaks the transfer off instead
                    // of completing it.
                    stall->released.wait_for(lock, std::chrono::seconds(30), [&] { return stall->over; });
                    return false;
                });
        });
        // Comes last, so that no request can arrive before the routes are registered.
        server.start();
    }

    void TearDown() override {
        // A handler still holding a stalled download lets go, so the server stops.
        {
            // The flag changes under the same mutex the handler waits with. Otherwise the handler
            // could test the flag, miss the notification and then sleep on until its own time
            // limit.
            const std::lock_guard lock(stall->mutex);
            stall->over = true;
        }
        stall->released.notify_all();
    }

    // Returns a copy taken under the lock, so the slow handlers can go on sending it without
    // blocking offer() or requests(). The mutex is not recursive: do not call this while holding
    // it.
    std::string archiveText() {
        const std::lock_guard lock(mutex);
        return std::string(archive.begin(), archive.end());
    }

    std::string address(const std::string& path) const { return server.url(path).absoluteString(); }

    // Returns a copy, because server threads may append to the list while the test is still
    // comparing it.
    std::vector<std::string> requests() {
        const std::lock_guard lock(mutex);
        return requested;
    }

    // Serves `bytes` as the archive of version 2.0, signed with `signature`.
    void offer(std::vector<std::uint8_t> bytes, const std::string& signature, const std::string& version = "2.0",
               std::optional<std::string> url = std::nullopt) {
        // Feed and archive change under one lock. Signature and version are passed through
        // unchecked, which lets a test make the feed claim something the archive does not bear
        // out.
        const std::lock_guard lock(mutex);
        feed = testing::feedXML(
            {FeedEntry{version, version, url.value_or(address("/Pelmora.zip")), bytes.size(), signature}});
        // Moved only after the feed has been built, because the entry above still needs
        // bytes.size().
        archive = std::move(bytes);
    }

    // Describes an installed version 1.0 that trusts the public half of `key`, the same key most
    // tests sign with. Automatic checks are not switched on here; tests that need them, or another
    // feed or key, alter their copy.
    UpdateMetadata metadata() const {
        UpdateMetadata made;
        made.bundleVersion = "1.0";
        made.shortVersion = "1.0";
        made.feedURL = address("/appcast.xml");
        made.publicEDKey = key.publicBase64();
        return made;
    }

    SignedFeedUpdater::Environment environment() {
        SignedFeedUpdater::Environment made;
        // The stall limit is copied when the environment is made, so a test has to change
        // `stallLimit` before it calls started().
        made.transport = SignedFeedUpdater::Environment::transportEndingOnStall(stallLimit);
        made.installation.executable = folder / "Pelmora";
        // Reads the flag at each call, so a test can switch `packageManaged` even after the
        // updater has been made.
        made.packageKnows = [this](const fs::path&) { return packageManaged; };
        // Records the call instead of replacing the test process. The empty result stands for a
        // restart without an error, and the updater then reports "installed and relaunched".
        made.relaunch = [this](const fs::path& executable, const std::vector<std::string>& arguments) {
            relaunched.emplace_back(executable, arguments);
            return std::optional<QString>();
        };
        made.arguments = {"Pelmora", "--eins", "zwei"};
        // The updater receives this timer object itself. Giving the fixture a new timer later
        // affects only environments made afterwards, whereas `now` below is read afresh on every
        // call.
        made.timer = timer;
        made.now = [this] { return now; };
        return made;
    }

    // The updater works with the fixture's `driver` itself, so assigning a fresh RecordingDriver
    // to that member also takes effect for an updater that already exists. start() can throw
    // UpdaterStartError; tests that expect this construct the updater themselves.
    std::unique_ptr<SignedFeedUpdater> started(UpdateMetadata given) {
        auto updater = std::make_unique<SignedFeedUpdater>(std::move(given), driver, nullptr, environment());
        updater->start();
        return updater;
    }

    // Runs one user-initiated check to its end.
    void check(SignedFeedUpdater& updater) {
        updater.checkForUpdates();
        // A failed ASSERT leaves only this helper, not the calling test. Tests that check more
        // than once assign a fresh RecordingDriver first, so that `finished` and the recorded
        // calls belong to the new check.
        ASSERT_TRUE(testing::waitUntil([&] { return driver.finished; }));
        testing::pumpEvents(20);  // late progress reports would land here
        EXPECT_FALSE(updater.checkRuns());
    }

    // Declared first and therefore destroyed last: the folder on disk is removed after the other
    // members are gone.
    QTemporaryDir root;
    fs::path parent;
    fs::path folder;
    tessel::net::test::LoopbackServer server;
    // Guards `requested`, `feed` and `archive`, which server threads and the test both use. The
    // members the updater's callbacks touch are not covered by it.
    std::mutex mutex;
    std::vector<std::string> requested;
    std::string feed;
    std::vector<std::uint8_t> archive;
    // Shared with the stalling handler, which may outlive the fixture's other members.
    struct Stall {
        std::mutex mutex;
        std::condition_variable released;
        bool over = false;
    };
    std::shared_ptr<Stall> stall = std::make_shared<Stall>();
    std::chrono::seconds stallLimit{20};  // the updater transport's longest wait for more data
    testing::TestKey key;
    RecordingDriver driver;
    bool packageManaged = false;
    std::vector<std::pair<fs::path, std::vector<std::string>>> relaunched;
    std::shared_ptr<ManualTaskTimer> timer = std::make_shared<ManualTaskTimer>();
    // A fixed time, 20000 whole days after the clock's epoch, so that results do not depend on the
    // day of the run. It is independent of `timer`: to let a day pass, a test has to move both.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000));
};

// The metadata a release carries, naming its own version.
std::string infoPlist(const std::string& version) {
    // The version is inserted as it stands, without XML escaping. Tests also use the result as the
    // expected content of the installed file, byte for byte.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleVersion</key><string>" +
           version + "</string></dict></plist>\n";
}

// The contents differ from the old installation ("neu" against "alt"), so reading one file tells
// which version is in place. Neither "Fremd" nor "resources/alt.txt" is included; the tests rely
// on the first staying and the second disappearing.
std::vector<std::uint8_t> newRelease(const std::string& version = "2.0") {
    return testing::makeArchive({
        {"Pelmora", "neu", 0755},
        {"PelmoraRenderer", "neuer Renderer", 0755},
        {"resources/", "", 0755, ArchiveEntry::Kind::folder},
        {"resources/Info.plist", infoPlist(version), 0644},
    });
}

TEST_F(UpdaterTest, ACorrectlySignedArchiveIsUnpackedInstalledByRenamesAndRelaunched) {
    const auto release = newRelease();
    offer(release, key.signBase64(release));
    auto updater = started(metadata());
    check(*updater);

    // The whole list is compared, so a step that is missing, repeated or out of order fails the
    // test. Progress reports vary with how the data arrives and are therefore only counted, in the
    // next expectation.
    EXPECT_EQ(driver.calls,
              (std::vector<std::string>{"check started", "found 2.0", "download started",
                                        "expected " + std::to_string(release.size()),
                                        "received " + std::to_string(release.size()), "extraction started", "ready",
                                        "installing", "installed and relaunched"}));
    EXPECT_GT(driver.progressReports, 0);
    ASSERT_TRUE(driver.offer);
    EXPECT_EQ(driver.offer->installedVersion, "1.0");
    EXPECT_TRUE(driver.offer->userInitiated);

    EXPECT_EQ(readFile(folder / "Pelmora"), "neu");
    // The executable bit has to come through from the archive's mode 0755; without it the
    // installed program could not be started again.
    EXPECT_NE(fs::status(folder / "Pelmora").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(readFile(folder / "PelmoraRenderer"), "neuer Renderer");
    EXPECT_EQ(readFile(folder / "resources" / "Info.plist"), infoPlist("2.0"));
    EXPECT_FALSE(fs::exists(folder / "resources" / "alt.txt"));              // the folder was replaced whole
    EXPECT_EQ(readFile(folder / "Fremd"), "gehört einem anderen Programm");  // not the update's: stays
    EXPECT_TRUE(besideInstallation(parent).empty());                         // staging and the old version are gone

    ASSERT_EQ(relaunched.size(), 1u);
    // The restart uses the path of the installed file, while the arguments are handed on
    // unchanged, including the program name in first place.
    EXPECT_EQ(relaunched[0].first, folder / "Pelmora");
    EXPECT_EQ(relaunched[0].second, (std::vector<std::string>{"Pelmora", "--eins", "zwei"}));
    EXPECT_EQ(requests(), (std::vector<std::string>{"/appcast.xml", "/Pelmora.zip"}));
}

TEST_F(UpdaterTest, AnOfferAwaitingItsAnswerGetsTheNotesAndACancelledCheckFetchesNothingMore) {
    const auto release = newRelease();
    offer(release, key.signBase64(release));
    // The driver keeps the reply callback in `heldReply` instead of answering at once. That holds
    // the check open at the offer, long enough for the release notes to arrive.
    driver.holdFoundReply = true;
    auto updater = started(metadata());
    updater->checkForUpdates();
    ASSERT_TRUE(testing::waitUntil([&] { return bool(driver.heldReply); }));
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"check started", "found 2.0", "notes Neu: schneller."}));
    driver.cancelCheck();
    EXPECT_FALSE(updater->checkRuns());
    // The callback outlives the check it belongs to, and calling it now must have no effect: still
    // three recorded calls, and still no request for the archive.
    driver.heldReply(UpdateChoice::install);  // too late: the check is over
    testing::pumpEvents(50);
    EXPECT_EQ(driver.calls.size(), 3u);
    EXPECT_EQ(requests(), std::vector<std::string>{"/appcast.xml"});

    // A later answer to a check that still runs goes ahead.
    driver = RecordingDriver();
    // The fresh recorder also drops the old callback. Otherwise the wait for `heldReply` would
    // succeed at once with the reply of the cancelled check.
    driver.holdFoundReply = true;
    updater->checkForUpdates();
    ASSERT_TRUE(testing::waitUntil([&] { return bool(driver.heldReply); }));
    driver.heldReply(UpdateChoice::install);
    ASSERT_TRUE(testing::waitUntil([&] { return driver.finished; }));
    EXPECT_TRUE(driver.saw("installed and relaunched"));
    EXPECT_EQ(readFile(folder / "Pelmora"), "neu");
}

TEST_F(UpdaterTest, ARestartThatExecCannotStartIsReportedAfterTheInstallation) {
    // The real execv: the installed "Pelmora" is no program, so exec fails and returns.
    const auto release = newRelease();
    offer(release, key.signBase64(release));
    SignedFeedUpdater::Environment real = environment();
    // Only the relaunch is the real one; installation folder, transport, timer and clock remain
    // those of the fixture.
    real.relaunch = SignedFeedUpdater::Environment::system().relaunch;
    SignedFeedUpdater updater(metadata(), driver, nullptr, real);
    updater.start();
    check(updater);
    EXPECT_TRUE(driver.saw("installing"));
    EXPECT_FALSE(driver.saw("installed and relaunched"));
    ASSERT_EQ(driver.errors.size(), 1u);
    EXPECT_EQ(driver.errors[0].code, UpdateError::relaunch);
    // The system's own words for ENOEXEC follow (in the process's language).
    const QString prefix = QStringLiteral("Pelmora wurde aktualisiert, ließ sich aber nicht neu starten: ");
    EXPECT_TRUE(driver.errors[0].description.startsWith(prefix));
    EXPECT_GT(driver.errors[0].description.size(), prefix.size());
    // The restart comes after the files have been exchanged, so its failure does not undo the
    // update: the new version stays in place.
    EXPECT_EQ(readFile(folder / "Pelmora"), "neu");
}

TEST_F(UpdaterTest, AnArchiveWrappedInOneFolderIsInstalledFromInsideIt) {
    // The program and its metadata both lie below "Pelmora-2.0". That folder has to be looked
    // through when the version is read and left out when the files are installed.
    const auto release = testing::makeArchive(
        {{"Pelmora-2.0/Pelmora", "neu", 0755}, {"Pelmora-2.0/resources/Info.plist", infoPlist("2.0")}}, true);
    offer(release, key.signBase64(release));
    auto updater = started(metadata());
    check(*updater);
    EXPECT_TRUE(driver.saw("installed and relaunched"));
    EXPECT_EQ(readFile(folder / "Pelmora"), "neu");
    EXPECT_FALSE(fs::exists(folder / "Pelmora-2.0"));
}

TEST_F(UpdaterTest, AnArchiveThatFailsItsSignatureIsNeverUnpacked) {
    const auto release = newRelease();
    const testing::TestKey otherKey;
    struct Case {
        const char* name;
        std::string signature;
    };
    // The last case is still well-formed Base64: 40 characters decode to 30 bytes, short of the 64
    // an Ed25519 signature has. It therefore tests the length, while "kein-base64!" tests the
    // decoding.
    const std::vector<Case> cases = {
        {"signed over other bytes", key.signBase64(testing::bytesOf("andere Bytes"))},
        {"signed with another key", otherKey.signBase64(release)},
        {"no signature", ""},
        {"signature not Base64", "kein-base64!"},
        {"signature cut short", key.signBase64(release).substr(0, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver = RecordingDriver();
        offer(release, c.signature);
        auto updater = started(metadata());
        check(*updater);
        ASSERT_EQ(driver.errors.size(), 1u);
        EXPECT_EQ(driver.errors[0].code, UpdateError::signature);
        EXPECT_TRUE(driver.errors[0].description.contains(QStringLiteral("es wird nicht installiert")));
        // The signature is checked over the downloaded bytes before anything is unpacked. Because
        // a refused archive leaves the installation as it was, all cases can share one folder.
        EXPECT_FALSE(driver.saw("extraction started"));
        EXPECT_TRUE(besideInstallation(parent).empty());  // no staging folder was even made
        EXPECT_EQ(readFile(folder / "Pelmora"), "alt");
        EXPECT_TRUE(relaunched.empty());
    }
}

TEST_F(UpdaterTest, ASignedArchiveIsInstalledOnlyAsTheVersionItCarriesItself) {
    const QString refused = QStringLiteral(" — es wird nicht installiert.");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> archive;
        std::string offeredAs;
        QString error;
    };
    // The signature covers the archive but not the feed's version, so a genuine old release could
    // be announced under a higher number. The version inside the archive has to equal the offered
    // one; being newer than the installed 1.0 is not enough, as 2.0 offered as 3.0 shows.
    const std::vector<Case> cases = {
        {"an older release offered as 999", newRelease("0.9"), "999",
         QStringLiteral("Das Update-Archiv enthält Version 0.9, angeboten wurde 999") + refused},
        {"the installed release offered as 999", newRelease("1.0"), "999",
         QStringLiteral("Das Update-Archiv enthält Version 1.0, angeboten wurde 999") + refused},
        {"a newer release offered as a higher one", newRelease("2.0"), "3.0",
         QStringLiteral("Das Update-Archiv enthält Version 2.0, angeboten wurde 3.0") + refused},
        {"a version that is no version", newRelease("2.0-beta"), "2.0",
         QStringLiteral("Das Update-Archiv nennt keine gültige Version") + refused},
        {"no version in its metadata",
         testing::makeArchive({{"Pelmora", "neu", 0755}, {"resources/Info.plist", "<plist/>"}}), "2.0",
         QStringLiteral("Das Update-Archiv nennt keine gültige Version") + refused},
        {"no metadata", testing::makeArchive({{"Pelmora", "neu", 0755}}), "2.0",
         QStringLiteral("Das Update-Archiv nennt keine gültige Version") + refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver = RecordingDriver();
        // Each archive gets a valid signature, so the refusal can only come from the version
        // comparison.
        offer(c.archive, key.signBase64(c.archive), c.offeredAs);
        auto updater = started(metadata());
        check(*updater);
        ASSERT_EQ(driver.errors.size(), 1u);
        EXPECT_EQ(driver.errors[0].code, UpdateError::signature);
        EXPECT_EQ(driver.errors[0].description, c.error);
        // The version is read from the unpacked metadata, so extraction does begin here, unlike
        // with a bad signature. The refusal has to come before "ready" and has to clear the
        // staging folder away.
        EXPECT_TRUE(driver.saw("extraction started"));
        EXPECT_FALSE(driver.saw("ready"));
        // Nothing changed: the old version in place, no staging folder left beside it.
        EXPECT_EQ(readFile(folder / "Pelmora"), "alt");
        EXPECT_EQ(readFile(folder / "resources" / "alt.txt"), "alt");
        EXPECT_FALSE(fs::exists(folder / "PelmoraRenderer"));
        EXPECT_TRUE(besideInstallation(parent).empty());
        EXPECT_TRUE(relaunched.empty());
    }
    // The same number written another way is the same version.
    driver = RecordingDriver();
    const auto release = newRelease("2.0.0");
    // Missing parts count as zero, so "2" and "2.0.0" match. This case stands after the loop
    // because it really installs, and the cases above expect the old files.
    offer(release, key.signBase64(release), "2");
    auto updater = started(metadata());
    check(*updater);
    EXPECT_TRUE(driver.saw("installed and relaunched"));
    EXPECT_EQ(readFile(folder / "Pelmora"), "neu");
}

TEST_F(UpdaterTest, TheArchiveDownloadEndsWhenItStallsNotWhenItTakesLong) {
    // No data for 1 s ends a transfer; a total of three times that ended every transfer before.
    stallLimit = std::chrono::seconds(1);
    const auto release = newRelease();
    struct Case {
        const char* name;
        std::string path;
        bool installs;
    };
    // The stalled case goes first because it expects the old version in place; the slow one then
    // installs. The slow archive pauses 150 ms at a time, well below the 1 s limit, although its
    // pauses together can reach 4.5 s.
    for (const Case& c : {Case{"stops sending halfway", "/stockt.zip", false},
                          Case{"keeps sending slowly for longer than 3 s", "/langsam.zip", true}}) {
        SCOPED_TRACE(c.name);
        driver = RecordingDriver();
        offer(release, key.signBase64(release), "2.0", address(c.path));
        auto updater = started(metadata());
        updater->checkForUpdates();
        // Waits directly instead of through check(), so that a longer limit can be given for the
        // slow transfer.
        ASSERT_TRUE(testing::waitUntil([&] { return driver.finished; }, 60000));
        if (c.installs) {
            EXPECT_TRUE(driver.saw("installed and relaunched"));
            EXPECT_TRUE(driver.errors.empty());
            EXPECT_EQ(readFile(folder / "Pelmora"), "neu");
        } else {
            ASSERT_EQ(driver.errors.size(), 1u);
            EXPECT_EQ(driver.errors[0].description, QStringLiteral("Das Update-Archiv ist nicht erreichbar: timeout"));
            EXPECT_FALSE(driver.saw("extraction started"));
            EXPECT_EQ(readFile(folder / "Pelmora"), "alt");
        }
        EXPECT_TRUE(besideInstallation(parent).empty());
    }
}

TEST_F(UpdaterTest, AnEqualOrLowerVersionIsNoUpdate) {
    // Versions compare part by part as numbers: "1" and "1.0.0" equal the installed 1.0, and
    // "0.10" is lower because its first part is.
    for (const std::string version : {"1.0", "1", "1.0.0", "0.9", "0.10"}) {
        SCOPED_TRACE(version);
        driver = RecordingDriver();
        // The empty signature does no harm here: the version already rules the offer out, so the
        // archive is not fetched and no signature is looked at.
        offer(newRelease(), "", version);
        auto updater = started(metadata());
        check(*updater);
        EXPECT_EQ(driver.calls, (std::vector<std::string>{"check started", "not found"}));
        ASSERT_EQ(driver.errors.size(), 1u);
        EXPECT_EQ(driver.errors[0].description, QStringLiteral("Pelmora 1.0 ist die neueste Fassung."));
    }
    for (const std::string& path : requests()) EXPECT_EQ(path, "/appcast.xml");
}

TEST_F(UpdaterTest, PlainHTTPIsFollowedOnlyOnLoopbackHosts) {
    // An archive on a plain-http outside host: refused before any request to it.
    const auto release = newRelease();
    offer(release, key.signBase64(release), "2.0", "http://updates.pelmora.example/Pelmora.zip");
    auto updater = started(metadata());
    check(*updater);
    ASSERT_EQ(driver.errors.size(), 1u);
    EXPECT_EQ(driver.errors[0].description,
              QStringLiteral("Das Update-Archiv liegt nicht unter HTTPS: http://updates.pelmora.example/Pelmora.zip"));
    // The address is judged before the download is announced, so the driver sees no "download
    // started" and the server gets only the feed request.
    EXPECT_FALSE(driver.saw("download started"));
    EXPECT_EQ(requests(), std::vector<std::string>{"/appcast.xml"});

    // A feed that redirects to plain http outside: refused at the hop.
    driver = RecordingDriver();
    UpdateMetadata redirected = metadata();
    redirected.feedURL = address("/umgeleitet.xml");
    auto second = started(redirected);
    check(*second);
    ASSERT_EQ(driver.errors.size(), 1u);
    // The message names the address the redirect led to, not the loopback address the feed was
    // configured with.
    EXPECT_EQ(driver.errors[0].description,
              QStringLiteral("Der Update-Feed liegt nicht unter HTTPS: http://updates.pelmora.example/appcast.xml"));
}

TEST_F(UpdaterTest, StartChecksFeedAddressAndKeyWithoutAnyRequest) {
    struct Case {
        const char* name;
        std::string feedURL;
        std::string key;
        std::optional<std::string> error;  // none: starts
    };
    const std::string good = key.publicBase64();
    // Plain http is accepted by the real host, not by how the name begins: all of 127.x.x.x,
    // localhost and ::1 pass, while 127.0.0.1.pelmora.example does not. For the keys, 32 bytes
    // make 44 Base64 characters ending in one "=", so taking 43 removes just the padding.
    const std::vector<Case> cases = {
        {"no feed", "", good, "In dieser Version ist kein Update-Feed eingerichtet."},
        {"plain http outside", "http://updates.pelmora.example/appcast.xml", good,
         "Die Feed-Adresse ist nicht HTTPS: http://updates.pelmora.example/appcast.xml"},
        {"plain http on a 10/8 address", "http://10.0.0.1/appcast.xml", good,
         "Die Feed-Adresse ist nicht HTTPS: http://10.0.0.1/appcast.xml"},
        {"plain http to a host named like loopback", "http://127.0.0.1.pelmora.example/a.xml", good,
         "Die Feed-Adresse ist nicht HTTPS: http://127.0.0.1.pelmora.example/a.xml"},
        {"another scheme", "ftp://updates.pelmora.example/a.xml", good,
         "Die Feed-Adresse ist ungültig: ftp://updates.pelmora.example/a.xml"},
        {"https", "https://updates.pelmora.example/appcast.xml", good, std::nullopt},
        {"http on 127.0.0.1", "http://127.0.0.1:1/appcast.xml", good, std::nullopt},
        {"http on 127.8.9.10", "http://127.8.9.10/appcast.xml", good, std::nullopt},
        {"http on localhost", "http://localhost:1/appcast.xml", good, std::nullopt},
        {"http on ::1", "http://[::1]:1/appcast.xml", good, std::nullopt},
        {"no key", "https://u.example/a.xml", "", "Es ist kein öffentlicher Update-Schlüssel eingerichtet."},
        {"31-byte key", "https://u.example/a.xml", testing::base64(std::vector<std::uint8_t>(31, 7)),
         "Der öffentliche Update-Schlüssel ist kein 32-Byte-Ed25519-Schlüssel."},
        {"33-byte key", "https://u.example/a.xml", testing::base64(std::vector<std::uint8_t>(33, 7)),
         "Der öffentliche Update-Schlüssel ist kein 32-Byte-Ed25519-Schlüssel."},
        {"key without padding", "https://u.example/a.xml", good.substr(0, 43),
         "Der öffentliche Update-Schlüssel ist kein 32-Byte-Ed25519-Schlüssel."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMetadata given = metadata();
        given.feedURL = c.feedURL;
        given.publicEDKey = c.key;
        SignedFeedUpdater updater(given, driver, nullptr, environment());
        if (c.error) {
            // Written out because the message itself is compared. The failure line is reached only
            // if start() returns, and an exception of another type is not caught here and fails
            // the test.
            try {
                updater.start();
                ADD_FAILURE() << "started";
            } catch (const UpdaterStartError& error) {
                EXPECT_EQ(std::string(error.what()), *c.error);
            }
        } else {
            EXPECT_NO_THROW(updater.start());
        }
    }
    // Holds for the cases that start as well, since automatic checks are off. Start errors reach
    // the caller as exceptions and are not shown through the driver.
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(driver.calls.empty());
}

TEST_F(UpdaterTest, AnInstallationThatIsNotTheUsersOwnIsNeverTouchedNorLookedUpFor) {
    // Package-managed: the package manager's text, and no request at all.
    packageManaged = true;
    offer(newRelease(), "");
    auto updater = started(metadata());
    check(*updater);
    ASSERT_EQ(driver.errors.size(), 1u);
    EXPECT_EQ(driver.errors[0].code, UpdateError::installation);
    EXPECT_EQ(driver.errors[0].description,
              QStringLiteral("Diese Installation wird von der Paketverwaltung betreut — Updates kommen über sie."));
    EXPECT_TRUE(requests().empty());

    // Another user's folder.
    packageManaged = false;
    driver = RecordingDriver();
    // Root can write regardless of permission bits, so a read-only parent would prove nothing
    // there; root gives the folder to another user id instead. Both ways have to lead to the same
    // message.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    } else {
        // Without root the folder cannot be given away; a parent the user cannot write is as foreign.
        fs::permissions(parent, fs::perms(0555));
    }
    auto second = started(metadata());
    check(*second);
    // Restored before the assertions, which may leave the test early, so that the temporary folder
    // can still be deleted.
    fs::permissions(parent, fs::perms(0755));
    ASSERT_EQ(driver.errors.size(), 1u);
    EXPECT_EQ(driver.errors[0].description,
              QStringLiteral("Diese Installation gehört einem anderen Benutzer — nur er kann sie aktualisieren."));
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(readFile(folder / "Pelmora"), "alt");
}

TEST(UpdateInstallation, BelowUsrButOutsideUsrLocalIsPackageManagedWithoutAskingDpkg) {
    struct Case {
        const char* path;
        bool packageManaged;
    };
    for (const Case& c : {Case{"/usr/bin/Pelmora", true}, Case{"/usr/lib/pelmora/Pelmora", true},
                          Case{"/usr/local/bin/Pelmora", false}, Case{"/opt/pelmora/bin/Pelmora", false}}) {
        SCOPED_TRACE(c.path);
        bool asked = false;
        // The callback stands in for the package query and always answers no, so packageManaged
        // can only result from the path itself. It must not be called below /usr outside
        // /usr/local, and has to be called for the other paths.
        const auto ownership = UpdateInstallation{c.path}.ownership([&](const fs::path&) {
            asked = true;
            return false;
        });
        EXPECT_EQ(ownership == UpdateInstallation::Ownership::packageManaged, c.packageManaged);
        EXPECT_EQ(asked, !c.packageManaged);
    }
}

TEST_F(UpdaterTest, AutomaticChecksAskOnceAndRunAtMostOnceADay) {
    // Offers the version already installed, so the checks that follow end quietly and only their
    // number matters.
    offer(newRelease(), "", "1.0");
    UpdateMetadata automatic = metadata();
    automatic.automaticChecks = true;
    {
        auto updater = started(automatic);
        // Waits for both conditions: the request is recorded before the answer has been processed,
        // and the check still runs for a while after it.
        ASSERT_TRUE(testing::waitUntil([&] { return !requests().empty() && !updater->checkRuns(); }));
        EXPECT_EQ(driver.permissionRequests, 1);
        EXPECT_EQ(requests().size(), 1u);
        EXPECT_FALSE(driver.saw("not found"));  // a background check tells only of updates
    }
    // The next start within the day neither asks nor checks; a day later it checks again.
    timer = std::make_shared<ManualTaskTimer>();
    // 23 hours after the last check one hour remains. The timer first advances to one nanosecond
    // before that, which must not trigger anything, and then by the last nanosecond.
    now += std::chrono::hours(23);
    auto updater = started(automatic);
    testing::pumpEvents(50);
    EXPECT_EQ(driver.permissionRequests, 1);
    EXPECT_EQ(requests().size(), 1u);
    timer->advance(std::chrono::hours(1) - std::chrono::nanoseconds(1));
    testing::pumpEvents(20);
    EXPECT_EQ(requests().size(), 1u);
    // The clock moves before the timer, because advancing the timer runs the task, and the task
    // has to find a full 24 hours gone by.
    now += std::chrono::hours(1);
    timer->advance(std::chrono::nanoseconds(1));
    ASSERT_TRUE(testing::waitUntil([&] { return requests().size() == 2 && !updater->checkRuns(); }));

    // A background check offers a newer version; the user's skip keeps it from the next one.
    const auto release = newRelease();
    offer(release, key.signBase64(release), "3.0");
    driver.onFound = UpdateChoice::skip;
    now += std::chrono::hours(24);
    timer->advance(std::chrono::hours(24));
    ASSERT_TRUE(testing::waitUntil([&] { return driver.saw("found 3.0"); }));
    EXPECT_FALSE(driver.offer->userInitiated);
    ASSERT_TRUE(testing::waitUntil([&] { return !updater->checkRuns(); }));
    // Clears only the calls and keeps the driver, so a second "found 3.0" would be noticed. The
    // fourth request shows that the feed was fetched again and the skipped version was held back
    // afterwards. Four checks with four requests also mean that no archive was loaded.
    driver.calls.clear();
    now += std::chrono::hours(24);
    timer->advance(std::chrono::hours(24));
    ASSERT_TRUE(testing::waitUntil([&] { return requests().size() == 4 && !updater->checkRuns(); }));
    EXPECT_FALSE(driver.saw("found 3.0"));
}

TEST_F(UpdaterTest, AutomaticChecksTheUserDeclinedNeverRun) {
    offer(newRelease(), "", "1.0");
    UpdateMetadata automatic = metadata();
    automatic.automaticChecks = true;
    // Has to be set before started(), because the question is put to the driver once the updater
    // starts.
    driver.allowAutomaticChecks = false;
    auto updater = started(automatic);
    testing::pumpEvents(50);
    EXPECT_EQ(driver.permissionRequests, 1);
    timer->advance(std::chrono::hours(48));
    testing::pumpEvents(20);
    EXPECT_TRUE(requests().empty());
    // A second updater finds the refusal already stored and does not ask again, so the count stays
    // at one.
    auto again = started(automatic);
    testing::pumpEvents(50);
    EXPECT_EQ(driver.permissionRequests, 1);
}

// The controller as the updater's delegate: no check while a window crawls, and an update the
// user accepted during a crawl is installed and relaunched at the first guard tick after it.
TEST_F(UpdaterTest, DuringACrawlTheCheckIsRefusedAndTheInstallationWaitsForItsEnd) {
    // Separate from the updater's `timer`: advancing it drives only the guard that watches for the
    // end of a crawl.
    const auto guardTimer = std::make_shared<ManualTaskTimer>();
    CrawlWache::setTimer(guardTimer);
    MainWindowModel::Environment windowEnvironment;
    windowEnvironment.timer = std::make_shared<ManualTaskTimer>();
    MainWindowModel idle(windowEnvironment);
    MainWindowModel crawling(windowEnvironment);
    // The idle window is registered as well, and first, so the guard has to find the crawl in any
    // window and not just in the first one.
    CrawlWache::melde(&idle);
    CrawlWache::melde(&crawling);
    const CrawlProgress progress{"Crawle", 1, 10};
    crawling.setCrawlProgress(progress);

    const fs::path plistFile = parent / "Info.plist";
    writeFile(plistFile,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleVersion</key><string>1.0</string>"
              "<key>UpdateFeedURL</key><string>" +
                  address("/appcast.xml") +
                  "</string>"
                  "<key>UpdatePublicEDKey</key><string>" +
                  key.publicBase64() + "</string></dict></plist>\n");
    UpdateController::Start start;
    start.metadataFile = plistFile;
    auto owned = std::make_unique<RecordingDriver>();
    // The controller takes ownership of the driver, but the object stays where it is on the heap,
    // so this reference remains usable while the controller lives.
    RecordingDriver& recorder = *owned;
    start.driver = std::move(owned);
    start.environment = environment();
    UpdateController controller(std::move(start));
    ASSERT_EQ(controller.startfehler(), std::nullopt);
    // The metadata has been read by the time the constructor returns; everything after this works
    // without the file.
    fs::remove(plistFile);
    const auto release = newRelease();
    offer(release, key.signBase64(release));

    controller.updater()->checkForUpdates();
    // Compared without waiting for events: the refusal comes during the call itself, before "check
    // started" and before any request.
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"error"});
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, 1);
    EXPECT_TRUE(requests().empty());

    // The crawl ends, the user checks again and accepts; a new crawl starts before the restart.
    crawling.setCrawlProgress(std::nullopt);
    recorder = RecordingDriver();
    // Starts the new crawl at the last moment before the update is reported ready, so the updater
    // has to ask about crawls again here and cannot rely on the answer from the start of the
    // check.
    recorder.beforeReady = [&] { crawling.setCrawlProgress(progress); };
    controller.updater()->checkForUpdates();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.saw("ready"); }));
    testing::pumpEvents(20);
    EXPECT_FALSE(recorder.saw("installing"));
    EXPECT_EQ(readFile(folder / "Pelmora"), "alt");
    // Two ticks during the crawl must change nothing; the accepted update stays pending.
    guardTimer->advance(CrawlWache::abfrageTakt * 2);
    EXPECT_TRUE(relaunched.empty());

    crawling.setCrawlProgress(std::nullopt);
    // A single tick after the crawl has ended is enough, and installation and relaunch finish
    // within that advance, so no waiting is needed.
    guardTimer->advance(CrawlWache::abfrageTakt);
    EXPECT_TRUE(recorder.saw("installed and relaunched"));
    EXPECT_EQ(readFile(folder / "Pelmora"), "neu");
    ASSERT_EQ(relaunched.size(), 1u);
    // Further ticks must not run the postponed installation a second time.
    guardTimer->advance(CrawlWache::abfrageTakt * 2);
    EXPECT_EQ(relaunched.size(), 1u);

    // The guard is shared by the whole process and was given the addresses of local models. They
    // are signed off before they go out of scope, and the test's timer is taken back so that it
    // does not reach later tests.
    CrawlWache::abmelden(&idle);
    CrawlWache::abmelden(&crawling);
    CrawlWache::setTimer(nullptr);
}

}  // namespace
}  // namespace pelmora
