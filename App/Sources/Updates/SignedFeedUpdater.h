// SignedFeedUpdater: the program's updater. It reads the signed update feed, offers a newer
// version through the user driver, downloads the archive into memory, verifies its Ed25519
// signature over exactly the downloaded bytes, unpacks it into a fresh staging folder beside the
// installation, replaces the installation's entries by renames and starts the new executable in
// place of the running one (execv, with the original arguments).
//
// Safety: an archive whose signature does not verify against the metadata's public key is
// never written, unpacked, installed or run; an unpacked archive whose own Info.plist does not
// carry the offered version, newer than the installed one, is removed again before anything of
// the installation moves (the feed's version is not signed); a feed or archive over plain http
// is followed only from a loopback host; an installation that is package-managed or not the
// user's own is never written (the check ends with the driver's error before any request).
//
// Threads: owned and called on the GUI thread. Fetches, verification, dpkg and unpacking run on
// worker threads (joined by the destructor); their results come back queued and are dropped
// when the check they belong to was cancelled. One check at a time.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselNet/HTTP.h>

#include <Updates/UpdateDriver.h>
#include <Updates/UpdateInstallation.h>
#include <Updates/UpdateMetadata.h>
#include <Updates/UpdateSignature.h>

namespace tessel::net {
class URLSessionTransport;
}

namespace pelmora {

class TaskTimer;

class UpdaterStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SignedFeedUpdater final : public QObject, public Updater {
    Q_OBJECT

public:
    static constexpr std::int64_t maxFeedBytes = 8ll << 20;
    static constexpr std::int64_t maxArchiveBytes = 512ll << 20;
    static constexpr int maxRedirects = 5;
    static constexpr std::chrono::hours automaticInterval{24};

    static inline const QString automaticChecksKey = QStringLiteral("org.pelmora.updates.automaticChecks");
    static inline const QString lastCheckKey = QStringLiteral("org.pelmora.updates.lastCheck");
    static inline const QString skippedVersionKey = QStringLiteral("org.pelmora.updates.skippedVersion");

    // Returns an error text when the new program could not be started (execv returns only then).
    using Relaunch = std::function<std::optional<QString>(const std::filesystem::path& executable,
                                                          const std::vector<std::string>& arguments)>;

    struct Environment {
        std::shared_ptr<tessel::net::HTTPTransport> transport;
        UpdateInstallation installation;
        UpdateInstallation::PackageQuery packageKnows;
        Relaunch relaunch;
        std::vector<std::string> arguments;
        std::shared_ptr<TaskTimer> timer;
        std::function<std::chrono::system_clock::time_point()> now;

        // How long a feed or archive transfer may go without data before it fails.
        static constexpr std::chrono::seconds stallLimit{60};

        // The updater's curl transport: a transfer ends when no data arrives for `stall`, never
        // on its total time.
        static std::shared_ptr<tessel::net::URLSessionTransport> transportEndingOnStall(std::chrono::seconds stall);

        // The running program: the transport above with stallLimit, /proc/self/exe, dpkg, execv,
        // the process's arguments, the system timer and clock.
        static Environment system();
    };

    // Plain http is followed only to 127.0.0.0/8, [::1] and "localhost".
    static bool isLoopbackHost(const std::string& host);
    static bool isAllowedAddress(const tessel::core::NormalizedURL& url);

    SignedFeedUpdater(UpdateMetadata metadata, UpdateUserDriver& driver, UpdaterDelegate* delegate,
                      Environment environment, QObject* parent = nullptr);
    ~SignedFeedUpdater() override;

    // Checks the feed address (the delegate's, else the metadata's) and the public key and, when
    // the metadata allows automatic checks, starts them. Throws UpdaterStartError (German text).
    void start();

    // A user-initiated check, with the driver's dialogs.
    void checkForUpdates() override;
    // A check that tells the driver only of a found update.
    void checkInBackground();

    bool checkRuns() const noexcept { return session_ != nullptr; }
    const tessel::core::NormalizedURL& feedURL() const noexcept { return feedURL_; }

private:
    struct Session;
    struct Found {
        UpdateItem item;
        tessel::core::NormalizedURL enclosure;
    };
    struct Staged {
        std::filesystem::path staging;
        std::filesystem::path root;
    };

    void begin(bool userInitiated);
    void cancel(std::uint64_t generation);
    void fail(const UpdateError& error);
    void finish();
    void found(const Found& found);
    void notFound();
    void download(const Found& found);
    void downloaded(const Found& found, std::uint64_t expected, std::shared_ptr<std::vector<std::uint8_t>> archive);
    void staged(const Staged& staged);
    void installAndRelaunch();

    // Runs `work` on a worker thread and `deliver` with its result on the GUI thread, unless the
    // session was cancelled or ended meanwhile.
    template <class Result>
    void runOnWorker(std::function<Result()> work, std::function<void(Result)> deliver);

    // Blocking, on workers.
    // GET with redirects followed (each hop under the address rule); `url` ends as the address
    // that answered. Throws the step's failure.
    tessel::net::HTTPResponse fetchFollowing(tessel::core::NormalizedURL& url, std::int64_t cap,
                                             const QString& what) const;

    void scheduleAutomaticChecks();
    void automaticCheckIfDue();

    UpdateMetadata metadata_;
    UpdateUserDriver& driver_;
    UpdaterDelegate* delegate_;
    Environment environment_;
    tessel::core::NormalizedURL feedURL_;
    update_signature::PublicKey publicKey_{};
    std::uint64_t generation_ = 0;
    std::shared_ptr<Session> session_;
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
    bool automaticTimerRuns_ = false;
};

}  // namespace pelmora
