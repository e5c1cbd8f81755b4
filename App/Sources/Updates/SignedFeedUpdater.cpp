/*
 * Runs one update check at a time as a chain of steps on the GUI thread: feed, offer, download
 * with signature check, unpacking, installation, relaunch. Fetching and unpacking run on workers
 * through runOnWorker, which queues the result back to the GUI thread; the user's answers arrive
 * through callbacks handed to the driver. Both are compared with the session's generation, so an
 * answer to an ended session has no effect. start must succeed before a check, because it sets
 * feedURL_ and publicKey_. finish ends a session and removes the staging folder recorded in it.
 */
#include <Updates/SignedFeedUpdater.h>

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <variant>

#include <TesselCore/URLNormalizer.h>
#include <TesselNet/URLSessionTransport.h>

#include <Common/Preferences.h>
#include <Updates/UpdateArchive.h>
#include <Updates/UpdateVersion.h>
#include <PelmoraApp.h>
#include <Common/TaskTimer.h>

namespace pelmora {

namespace {

namespace fs = std::filesystem;
using tessel::core::NormalizationPolicy;
using tessel::core::NormalizedURL;
using tessel::core::URLNormalizer;
using tessel::net::HTTPResponse;
using tessel::net::HTTPTransportError;

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// A step's failure on a worker, carried back to the GUI thread.
struct StepFailure {
    UpdateError error;
};

// Leaves a worker step from any depth. The work functions in begin and download catch StepFailure
// and return its error as a value, because an exception that escaped the thread function would end
// the program.
[[noreturn]] void stepFails(int code, const QString& description) { throw StepFailure{UpdateError{code, description}}; }

// An action that acts on its first call only.
std::function<void()> once(std::function<void()> action) {
    // Copies of the returned function share this one slot, so a call through one copy also uses up
    // the others.
    auto pending = std::make_shared<std::function<void()>>(std::move(action));
    return [pending] {
        if (!*pending) return;
        // The slot is emptied before the action runs, so a call made from inside the action
        // already finds nothing to do.
        std::function<void()> run = std::exchange(*pending, nullptr);
        run();
    };
}

// The same for an action that takes an answer: the first answer counts, and a later, different one
// is dropped.
template <class Argument>
std::function<void(Argument)> once(std::function<void(Argument)> action) {
    auto pending = std::make_shared<std::function<void(Argument)>>(std::move(action));
    return [pending](Argument argument) {
        if (!*pending) return;
        std::function<void(Argument)> run = std::exchange(*pending, nullptr);
        run(argument);
    };
}

// A version from the archive as the user reads it: long texts are cut.
QString shownVersion(const std::string& version) {
    // A text of 40 characters is shown whole; one of 41 loses its last character and gets the
    // ellipsis.
    constexpr std::size_t shown = 40;
    return version.size() <= shown ? fromStd(version) : fromStd(version.substr(0, shown)) + QStringLiteral("…");
}

// Why the staged update must not replace the installation, judged by its own metadata: the
// signature vouches for the archive's bytes only, the feed's version is unsigned. The archive
// must carry exactly the version the feed offered, and that must be newer than the installed one
// (an older, correctly signed archive offered under a higher number would roll back).
std::optional<QString> versionRefusal(const fs::path& stagedRoot, const std::string& offered,
                                      const std::string& installed) {
    std::string carried;
    try {
        carried = UpdateMetadata::readEntries(UpdateMetadata::besideExecutables(stagedRoot)).bundleVersion;
    } catch (const UpdateMetadataError&) {
        // No readable metadata: the archive names no version.
    }
    const QString refused = QStringLiteral(" — es wird nicht installiert.");
    // A version compared with itself can only be equal, so a missing result means that the text is
    // not a valid version.
    if (!compareVersions(carried, carried)) {
        return QStringLiteral("Das Update-Archiv nennt keine gültige Version") + refused;
    }
    // A missing result also differs from equal, so an offered version that cannot be compared is
    // refused too. With 1.8 installed and 2.0 offered, an archive carrying 1.9 is refused although
    // it is newer.
    if (compareVersions(carried, offered) != std::strong_ordering::equal) {
        return QStringLiteral("Das Update-Archiv enthält Version ") + shownVersion(carried) +
               QStringLiteral(", angeboten wurde ") + shownVersion(offered) + refused;
    }
    // The same version as the installed one is refused as well, not just an older one.
    if (compareVersions(carried, installed) != std::strong_ordering::greater) {
        return QStringLiteral("Das Update-Archiv enthält Version ") + shownVersion(carried) +
               QStringLiteral(", die nicht neuer ist als die installierte ") + shownVersion(installed) + refused;
    }
    return std::nullopt;
}

// Replaces the running process with the given executable and returns only if that failed, with the
// system's error text.
std::optional<QString> execRelaunch(const fs::path& executable, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // argv holds bare pointers into program and rest, so both must stay alive and unchanged until
    // execv. That is why rest is complete before the first pointer into it is taken.
    std::string program = executable.string();
    argv.push_back(program.data());
    // The old first argument gives way to the executable's path: arguments of "pelmora" and "--x"
    // become the path, "--x" and the closing null. With one argument or none, rest is empty.
    std::vector<std::string> rest(arguments.size() > 1 ? arguments.begin() + 1 : arguments.end(), arguments.end());
    for (std::string& argument : rest) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // execv discards the process without running destructors or flushing stdio buffers, so
    // settings and output must be written out first.
    Preferences().sync();
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed; errno is read at once, before another call can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

// State of the running check; a null session_ means that none is running. Once offered is set,
// errors of a background check are shown too. While staged is set, finish removes its folder.
struct SignedFeedUpdater::Session {
    std::uint64_t generation = 0;
    bool userInitiated = false;
    std::optional<Found> offered;
    std::optional<Staged> staged;
};

std::shared_ptr<tessel::net::URLSessionTransport> SignedFeedUpdater::Environment::transportEndingOnStall(
    std::chrono::seconds stall) {
    auto transport = std::make_shared<tessel::net::URLSessionTransport>(
        tessel::net::URLSessionTransport::defaultUserAgent, 2, static_cast<double>(stall.count()), true,
        tessel::net::HTTPAuthentication{});
    // An archive of hundreds of MiB over a slow line takes long: only a stall ends a transfer.
    transport->setEndsOnlyOnStall(true);
    return transport;
}

SignedFeedUpdater::Environment SignedFeedUpdater::Environment::system() {
    Environment environment;
    environment.transport = transportEndingOnStall(stallLimit);
    std::error_code error;
    // Read now, while the link still names the place the program was started from; after an
    // installation has moved or deleted the running file it may not. With the error code, a failed
    // read gives an empty path instead of an exception.
    environment.installation.executable = fs::read_symlink("/proc/self/exe", error);
    environment.packageKnows = &UpdateInstallation::dpkgKnows;
    environment.relaunch = &execRelaunch;
    environment.arguments = PelmoraApp::arguments();
    environment.timer = SystemTaskTimer::shared();
    environment.now = [] { return std::chrono::system_clock::now(); };
    return environment;
}

bool SignedFeedUpdater::isLoopbackHost(const std::string& host) {
    // The IPv6 loopback is recognised only in this bracketed short form; other spellings fail the
    // IPv4 parse below and count as not local.
    if (host == "localhost" || host == "[::1]") return true;
    in_addr address{};
    // inet_pton accepts nothing but a complete dotted IPv4 address, so a host name that merely
    // starts with 127 does not pass.
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool SignedFeedUpdater::isAllowedAddress(const NormalizedURL& url) {
    // Plain HTTP is accepted only for the own machine. The rule is applied to the feed address in
    // start, to the archive address before it is offered, and to each hop in fetchFollowing.
    return url.scheme == "https" || (url.scheme == "http" && isLoopbackHost(url.host));
}

SignedFeedUpdater::SignedFeedUpdater(UpdateMetadata metadata, UpdateUserDriver& driver, UpdaterDelegate* delegate,
                                     Environment environment, QObject* parent)
    : QObject(parent),
      metadata_(std::move(metadata)),
      driver_(driver),
      delegate_(delegate),
      environment_(std::move(environment)) {
    // The timer and the clock fall back to the system's; a missing transport has no fallback here
    // and makes start throw.
    if (!environment_.timer) environment_.timer = SystemTaskTimer::shared();
    if (!environment_.now) environment_.now = [] { return std::chrono::system_clock::now(); };
}

SignedFeedUpdater::~SignedFeedUpdater() {
    // Without a session, nothing that still arrives finds a check to continue.
    session_.reset();
    // The work functions use members through this, so the threads must end before the members go.
    // They receive no stop request, so the join waits until a running transfer or unpacking
    // returns.
    workers_.clear();  // joins
}

void SignedFeedUpdater::start() {
    std::string address = metadata_.feedURL;
    if (delegate_ != nullptr) {
        // An address from the delegate takes the place of the one in the metadata and goes through
        // the same checks below.
        if (auto given = delegate_->feedURLString()) address = std::move(*given);
    }
    if (address.empty()) throw UpdaterStartError("In dieser Version ist kein Update-Feed eingerichtet.");
    const auto url = URLNormalizer::tryNormalize(address, NormalizationPolicy{});
    if (!url) throw UpdaterStartError("Die Feed-Adresse ist ungültig: " + address);
    if (!isAllowedAddress(*url)) throw UpdaterStartError("Die Feed-Adresse ist nicht HTTPS: " + address);
    if (metadata_.publicEDKey.empty())
        throw UpdaterStartError("Es ist kein öffentlicher Update-Schlüssel eingerichtet.");
    const auto key = update_signature::publicKey(metadata_.publicEDKey);
    if (!key) throw UpdaterStartError("Der öffentliche Update-Schlüssel ist kein 32-Byte-Ed25519-Schlüssel.");
    if (!environment_.transport) throw UpdaterStartError("Für Updates steht kein HTTP-Zugang bereit.");
    // Both members are set only after all checks have passed, so a start that throws leaves them
    // as they were.
    feedURL_ = *url;
    publicKey_ = *key;
    // The zero delay postpones the first check, and the question it may ask, until the event loop
    // runs and start has returned. With this as context, the call is dropped if the updater is
    // destroyed before then.
    if (metadata_.automaticChecks) QTimer::singleShot(0, this, &SignedFeedUpdater::scheduleAutomaticChecks);
}

// A check the user asked for reports errors and a missing update, and also offers a version that
// was skipped earlier. A background check does neither.
void SignedFeedUpdater::checkForUpdates() { begin(true); }

void SignedFeedUpdater::checkInBackground() { begin(false); }

// ---- the steps, on the GUI thread ----

void SignedFeedUpdater::begin(bool userInitiated) {
    if (session_) return;  // one check at a time
    if (delegate_ != nullptr) {
        if (auto refusal = delegate_->mayPerformUpdateCheck()) {
            // A refused background check ends silently; either way no session has been created
            // yet.
            if (userInitiated) driver_.showUpdaterError(*refusal, [] {});
            return;
        }
    }
    session_ = std::make_shared<Session>();
    // Each session gets a new number, so a callback made for session 3 no longer matches once
    // session 4 runs.
    session_->generation = ++generation_;
    session_->userInitiated = userInitiated;
    if (userInitiated) {
        driver_.showUserInitiatedUpdateCheck(once([self = QPointer(this), generation = generation_] {
            if (self) self->cancel(generation);
        }));
    }

    const bool background = !userInitiated;
    // Settings are read here on the GUI thread, and the worker gets its own copy of the text. An
    // empty text means that nothing is to be left out.
    std::optional<QString> skipped = background ? Preferences().string(skippedVersionKey) : std::nullopt;
    // There are three outcomes: an error, an empty optional when nothing is to be offered, or the
    // item with its resolved archive address.
    runOnWorker<std::variant<UpdateError, std::optional<Found>>>(
        [this,
         skipped = skipped.value_or(QString()).toStdString()]() -> std::variant<UpdateError, std::optional<Found>> {
            try {
                // The installation first: what cannot be installed is not even looked for.
                switch (environment_.installation.ownership(environment_.packageKnows)) {
                    case UpdateInstallation::Ownership::packageManaged:
                        stepFails(UpdateError::installation,
                                  QStringLiteral("Diese Installation wird von der Paketverwaltung betreut — Updates "
                                                 "kommen über sie."));
                    case UpdateInstallation::Ownership::foreign:
                        stepFails(UpdateError::installation,
                                  QStringLiteral("Diese Installation gehört einem anderen Benutzer — nur er kann sie "
                                                 "aktualisieren."));
                    case UpdateInstallation::Ownership::own: break;
                }
                // fetchFollowing moves this address along with each redirect; afterwards it is the
                // place the feed really came from.
                NormalizedURL finalURL = feedURL_;
                const HTTPResponse response = fetchFollowing(finalURL, maxFeedBytes, QStringLiteral("Der Update-Feed"));
                std::vector<UpdateItem> items;
                try {
                    items = UpdateFeed::parse(
                        std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()));
                } catch (const UpdateFeedError& error) {
                    stepFails(UpdateError::feed, fromStd(error.what()));
                }
                // Picks the highest version above the installed one, whatever the order of the
                // feed. With 1.2 installed and 1.1, 1.4 and 1.3 listed, 1.4 is chosen.
                const UpdateItem* best = nullptr;
                for (const UpdateItem& item : items) {
                    const auto newer = compareVersions(item.version, metadata_.bundleVersion);
                    // Entries whose version cannot be compared are passed over, so one bad entry
                    // does not spoil the rest.
                    if (!newer || *newer != std::strong_ordering::greater) continue;
                    // Only a strictly higher version replaces the choice, so of two equal ones the
                    // first in the feed stays.
                    if (best == nullptr ||
                        compareVersions(item.version, best->version) == std::strong_ordering::greater) {
                        best = &item;
                    }
                }
                // Only the best version is held against the skipped one. If 1.4 was skipped, a
                // listed 1.3 is not offered in its place, but a later 1.5 is.
                if (best == nullptr || (!skipped.empty() && best->version == skipped)) return std::optional<Found>();
                if (best->enclosureURL.empty()) {
                    stepFails(UpdateError::feed, QStringLiteral("Das Update ") + fromStd(best->shortVersion) +
                                                     QStringLiteral(" nennt kein Archiv."));
                }
                // A relative archive address is resolved against the feed's final address, after
                // redirects, not against the configured one.
                const auto enclosure = URLNormalizer::tryResolve(best->enclosureURL, finalURL, NormalizationPolicy{});
                if (!enclosure) {
                    stepFails(UpdateError::feed,
                              QStringLiteral("Die Archiv-Adresse ist ungültig: ") + fromStd(best->enclosureURL));
                }
                if (!isAllowedAddress(*enclosure)) {
                    stepFails(UpdateError::download, QStringLiteral("Das Update-Archiv liegt nicht unter HTTPS: ") +
                                                         fromStd(enclosure->absoluteString()));
                }
                return std::optional<Found>(Found{*best, *enclosure});
            } catch (const StepFailure& failure) {
                return failure.error;
            }
        },
        [this](std::variant<UpdateError, std::optional<Found>> result) {
            // The error is tested first; of the remaining two cases, an empty optional means that
            // there is nothing to offer.
            if (const auto* error = std::get_if<UpdateError>(&result)) {
                fail(*error);
            } else if (const auto& offer = std::get<std::optional<Found>>(result)) {
                found(*offer);
            } else {
                notFound();
            }
        });
}

void SignedFeedUpdater::cancel(std::uint64_t generation) {
    // A cancel kept from an earlier session must not end the one running now. The worker itself is
    // not interrupted; runOnWorker drops its result later.
    if (!session_ || session_->generation != generation) return;
    finish();
}

void SignedFeedUpdater::finish() {
    // Ends the session and may also be called when there is none. Failure to delete the folder is
    // ignored, because the session has to end anyway.
    if (session_ && session_->staged) {
        std::error_code ignored;
        fs::remove_all(session_->staged->staging, ignored);
    }
    session_.reset();
}

void SignedFeedUpdater::fail(const UpdateError& error) {
    // A background check bothers the user only once it has offered them something.
    const bool tell = session_ && (session_->userInitiated || session_->offered);
    // The session ends before the driver is called, so a new check can begin while the message is
    // open. That is why tell is worked out first.
    finish();
    if (tell) driver_.showUpdaterError(error, [] {});
}

void SignedFeedUpdater::notFound() {
    // Read before finish clears the session.
    const bool tell = session_->userInitiated;
    finish();
    if (!tell) return;
    driver_.showUpdateNotFound(
        UpdateError{UpdateError::noUpdate, QStringLiteral("Pelmora ") + fromStd(metadata_.shortVersion) +
                                               QStringLiteral(" ist die neueste Fassung.")},
        [] {});
}

void SignedFeedUpdater::found(const Found& offer) {
    // From here on, fail shows errors even if the check began in the background.
    session_->offered = offer;
    const std::uint64_t generation = session_->generation;
    // Shared with the callback, which may run after this method has returned. A driver that
    // answers inside showUpdateFound, as a modal one does, has set it by the time the call
    // returns, so the notes are not sent again.
    auto answered = std::make_shared<bool>(false);
    driver_.showUpdateFound(
        UpdateOffer{offer.item, metadata_.shortVersion, session_->userInitiated},
        once<UpdateChoice>([this, self = QPointer(this), generation, offer, answered](UpdateChoice choice) {
            *answered = true;
            // self is tested first: if the updater is gone, session_ may not be read at all.
            if (!self || !session_ || session_->generation != generation) return;
            switch (choice) {
                // Returns instead of breaking, because the session goes on with the download and
                // must not reach finish below.
                case UpdateChoice::install: download(offer); return;
                // Stores version, not shortVersion, because begin compares the stored text with
                // version.
                case UpdateChoice::skip: Preferences().setString(skippedVersionKey, fromStd(offer.item.version)); break;
                case UpdateChoice::dismiss: break;
            }
            finish();
            driver_.dismissUpdateInstallation();
        }));
    // The notes travel in the feed: a driver that answers later gets them while it waits.
    if (!*answered && session_ && session_->generation == generation && !offer.item.description.empty()) {
        driver_.showUpdateReleaseNotes(fromStd(offer.item.description));
    }
}

void SignedFeedUpdater::download(const Found& offer) {
    driver_.showDownloadInitiated(once([self = QPointer(this), generation = session_->generation] {
        if (self) self->cancel(generation);
    }));
    // The bytes sit behind a shared pointer because the result is copied on its way through the
    // queued call; copying it then does not copy the archive.
    struct Download {
        std::uint64_t expected = 0;
        std::shared_ptr<std::vector<std::uint8_t>> bytes;
    };
    runOnWorker<std::variant<UpdateError, Download>>(
        [this, offer]() -> std::variant<UpdateError, Download> {
            try {
                NormalizedURL address = offer.enclosure;
                HTTPResponse response = fetchFollowing(address, maxArchiveBytes, QStringLiteral("Das Update-Archiv"));
                Download result;
                // This size is only reported to the driver and is not compared with what arrived.
                // Without a length in the feed, the size received stands in for it.
                result.expected =
                    offer.item.length ? static_cast<std::uint64_t>(*offer.item.length) : response.body.size();
                result.bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(response.body));
                // The signature is checked over exactly these bytes before anything is written.
                if (offer.item.edSignature.empty()) {
                    stepFails(UpdateError::signature,
                              QStringLiteral("Das Update-Archiv ist nicht signiert — es wird nicht installiert."));
                }
                // The buffer checked here is the same one that downloaded hands on to be unpacked,
                // so nothing is fetched or read again between check and use.
                if (!update_signature::verify(publicKey_, *result.bytes, offer.item.edSignature)) {
                    stepFails(UpdateError::signature, QStringLiteral("Die Signatur des Update-Archivs stimmt nicht — "
                                                                     "es wird nicht installiert."));
                }
                return result;
            } catch (const StepFailure& failure) {
                return failure.error;
            }
        },
        [this, offer](std::variant<UpdateError, Download> result) {
            if (const auto* error = std::get_if<UpdateError>(&result)) {
                fail(*error);
                return;
            }
            const Download& archive = std::get<Download>(result);
            downloaded(offer, archive.expected, archive.bytes);
        });
}

void SignedFeedUpdater::downloaded(const Found& offer, std::uint64_t expected,
                                   std::shared_ptr<std::vector<std::uint8_t>> archive) {
    // A driver call may cancel the session before it returns, so the number is kept and compared
    // again before the next step.
    const std::uint64_t generation = session_->generation;
    // Both figures arrive together after the whole archive has been received, so they do not show
    // a transfer in progress.
    driver_.showDownloadDidReceiveExpectedContentLength(expected);
    driver_.showDownloadDidReceiveData(archive->size());
    if (!session_ || session_->generation != generation) return;
    driver_.showDownloadDidStartExtractingUpdate();
    if (!session_ || session_->generation != generation) return;
    runOnWorker<std::variant<UpdateError, Staged>>(
        [this, generation, archive, offered = offer.item.version]() -> std::variant<UpdateError, Staged> {
            // Declared outside the try so that the handler can delete the folder; it is still
            // empty if makeStaging itself failed.
            fs::path staging;
            try {
                staging = environment_.installation.makeStaging();
                // The progress function runs on the worker, while the driver belongs to the GUI
                // thread, so each share is queued over there. The comparison then drops shares of
                // a session that has ended.
                UpdateArchive::extract(*archive, staging, [this, generation](double share) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, generation, share] {
                            if (session_ && session_->generation == generation)
                                driver_.showExtractionReceivedProgress(share);
                        },
                        Qt::QueuedConnection);
                });
                const fs::path root = environment_.installation.stagedRoot(staging);
                // Checked before anything is moved: a refused update leaves the installation as it is.
                if (const auto refusal = versionRefusal(root, offered, metadata_.bundleVersion)) {
                    // The session does not know this folder until staged has run, so finish could
                    // not remove it and the worker has to.
                    std::error_code ignored;
                    fs::remove_all(staging, ignored);
                    return UpdateError{UpdateError::signature, *refusal};
                }
                return Staged{staging, root};
            } catch (const std::exception& error) {
                std::error_code ignored;
                if (!staging.empty()) fs::remove_all(staging, ignored);
                // Errors of the archive itself are reported as extraction; others, such as a
                // staging folder that could not be made, count as installation errors.
                const int code = dynamic_cast<const UpdateArchiveError*>(&error) != nullptr ? UpdateError::extraction
                                                                                            : UpdateError::installation;
                return UpdateError{code, fromStd(error.what())};
            }
        },
        [this](std::variant<UpdateError, Staged> result) {
            if (const auto* error = std::get_if<UpdateError>(&result)) {
                fail(*error);
                return;
            }
            staged(std::get<Staged>(result));
        });
}

void SignedFeedUpdater::staged(const Staged& staged) {
    // From now on the session holds the staging folder, and finish deletes it whichever way the
    // check ends.
    session_->staged = staged;
    const std::uint64_t generation = session_->generation;
    driver_.showReadyToInstallAndRelaunch(
        once<UpdateChoice>([this, self = QPointer(this), generation](UpdateChoice choice) {
            if (!self || !session_ || session_->generation != generation) return;
            // Any choice other than install ends the check here and discards the unpacked files,
            // so a later check has to download them again.
            if (choice == UpdateChoice::install) {
                installAndRelaunch();
                return;
            }
            finish();
            driver_.dismissUpdateInstallation();
        }));
}

void SignedFeedUpdater::installAndRelaunch() {
    const std::uint64_t generation = session_->generation;
    // Held by the crawl guard until its tick: it must not outlive the updater unguarded.
    auto proceed = once([this, self = QPointer(this), generation] {
        // The delegate may call this much later, when the session may have been cancelled and its
        // staging folder removed.
        if (!self || !session_ || session_->generation != generation || !session_->staged) return;
        driver_.showInstallingUpdate(false, [] {});
        const fs::path root = session_->staged->root;
        try {
            environment_.installation.install(root);
        } catch (const UpdateInstallError& error) {
            // Old entries that could not be put back are never removed with the staging folder.
            if (!error.keptOld().empty()) session_->staged.reset();
            // fail goes through finish, which deletes the staging folder only while staged is set.
            // If it was cleared above, the folder and the old entries in it stay on disk.
            fail(UpdateError{UpdateError::installation, fromStd(error.what())});
            return;
        }
        finish();  // removes the emptied staging folder
        // Comes after finish because a successful execRelaunch does not return, and no later line
        // could clean up.
        const auto problem = environment_.relaunch(environment_.installation.executable, environment_.arguments);
        if (problem) {
            // The new files are already in place at this point; only the restart failed. The
            // driver is called directly because the session has ended and fail would therefore
            // stay silent.
            driver_.showUpdaterError(UpdateError{UpdateError::relaunch,
                                                 QStringLiteral("Pelmora wurde aktualisiert, ließ sich aber nicht neu "
                                                                "starten: ") +
                                                     *problem},
                                     [] {});
            return;
        }
        // Reached only with a relaunch function that returns on success, which execRelaunch does
        // not.
        driver_.showUpdateInstalledAndRelaunched(true, [] {});
    });
    // Nothing is replaced while a window crawls: installing and relaunching wait together.
    if (delegate_ != nullptr && delegate_->shouldPostponeRelaunch(session_->offered->item, proceed)) return;
    // Runs at once when there is no delegate or it did not postpone. When it did, it keeps its
    // copy of proceed, which works only once.
    proceed();
}

// ---- workers ----

template <class Result>
void SignedFeedUpdater::runOnWorker(std::function<Result()> work, std::function<void(Result)> deliver) {
    // Drops the workers that have finished. Their flag is set as the last step of the thread, so
    // the join in the destructor of each takes hardly any time.
    std::erase_if(workers_, [](const Worker& worker) { return worker.done->load(); });
    // A session must exist when this is called; its number travels with the work.
    const std::uint64_t generation = session_->generation;
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(
        Worker{std::jthread([this, generation, work = std::move(work), deliver = std::move(deliver), done] {
                   Result result = work();
                   // Only the GUI thread touches session_, so the result is queued to it. With
                   // this as context, the call is discarded if the updater is destroyed first.
                   QMetaObject::invokeMethod(
                       this,
                       [this, generation, deliver, result = std::move(result)] {
                           // Because of this test, the deliver functions and the steps they call
                           // may use session_ without checking it themselves.
                           if (!session_ || session_->generation != generation) return;
                           deliver(result);
                       },
                       Qt::QueuedConnection);
                   done->store(true);
               }),
               done});
}

HTTPResponse SignedFeedUpdater::fetchFollowing(NormalizedURL& url, std::int64_t cap, const QString& what) const {
    // Fetches url and follows redirects, leaving the final address in url; failures leave as
    // StepFailure. hop counts the redirects already followed: with a limit of 3, four requests may
    // go out, and the fourth must not redirect again.
    for (int hop = 0;; ++hop) {
        // Tested before each request, so a redirect from HTTPS to plain HTTP on another machine is
        // refused before anything is sent there.
        if (!isAllowedAddress(url)) {
            stepFails(UpdateError::feed,
                      what + QStringLiteral(" liegt nicht unter HTTPS: ") + fromStd(url.absoluteString()));
        }
        tessel::net::HTTPRequest request;
        request.url = url;
        request.maxBodyBytes = cap;
        HTTPResponse response;
        try {
            response = environment_.transport->fetch(request);
        } catch (const HTTPTransportError& error) {
            if (error.kind() == HTTPTransportError::Kind::tooManyBytes) {
                // Shifting right by 20 turns bytes into MiB: 4194304 becomes 4.
                stepFails(UpdateError::download, what + QStringLiteral(" ist größer als ") +
                                                     QString::number(cap >> 20) + QStringLiteral(" MiB."));
            }
            stepFails(UpdateError::feed, what + QStringLiteral(" ist nicht erreichbar: ") + fromStd(error.what()));
        }
        // A redirect without a location falls through to the status test and fails there, as its
        // status is not 200.
        if (response.isRedirect() && response.location) {
            if (hop == maxRedirects) stepFails(UpdateError::feed, what + QStringLiteral(" leitet zu oft weiter."));
            // A relative location refers to the address that sent it, not to the first one.
            const auto next = URLNormalizer::tryResolve(*response.location, url, NormalizationPolicy{});
            if (!next) {
                stepFails(UpdateError::feed, what + QStringLiteral(" leitet an eine ungültige Adresse weiter: ") +
                                                 fromStd(*response.location));
            }
            url = *next;
            continue;
        }
        if (response.status != 200) {
            stepFails(UpdateError::feed, what + QStringLiteral(" antwortete mit HTTP ") +
                                             QString::number(response.status) + QStringLiteral("."));
        }
        return response;
    }
}

// ---- automatic checks ----

void SignedFeedUpdater::scheduleAutomaticChecks() {
    // Without a stored answer the user is asked. A stored "ja" starts the checks; any other stored
    // text means no, and the question does not come again.
    const std::optional<QString> allowed = Preferences().string(automaticChecksKey);
    if (allowed) {
        if (*allowed == QStringLiteral("ja")) automaticCheckIfDue();
        return;
    }
    driver_.requestAutomaticChecksPermission(once<bool>([this, self = QPointer(this)](bool yes) {
        if (!self) return;
        // A refusal is stored as well, which keeps the question from returning at the next start.
        Preferences().setString(automaticChecksKey, yes ? QStringLiteral("ja") : QStringLiteral("nein"));
        if (yes) automaticCheckIfDue();
    }));
}

void SignedFeedUpdater::automaticCheckIfDue() {
    // A waiting timer will call this again by itself; a second one would double the checks.
    if (automaticTimerRuns_) return;
    const auto now = environment_.now();
    Preferences preferences;
    std::optional<std::chrono::system_clock::time_point> last;
    // A missing or unreadable date leaves last empty, which makes a check due at once.
    if (const auto stored = preferences.string(lastCheckKey)) {
        const QDateTime when = QDateTime::fromString(*stored, Qt::ISODate);
        if (when.isValid()) {
            last = std::chrono::system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
        }
    }
    std::chrono::system_clock::duration wait = automaticInterval;
    // The last condition covers a clock that was set back: a stored time in the future would
    // otherwise hold off checks until it had passed.
    if (!last || now - *last >= automaticInterval || now < *last) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        // Written before the check and whatever its outcome, so a failed check is not repeated
        // until the next interval, even after a restart.
        preferences.setString(lastCheckKey, QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODate));
        checkInBackground();
    } else {
        // Waits only for the rest of the interval: if it is 24 hours and the last check was 5
        // hours ago, 19 hours remain.
        wait = automaticInterval - (now - *last);
    }
    automaticTimerRuns_ = true;
    environment_.timer->sleep(wait, {}, this, [this](bool completed) {
        // Cleared first, because automaticCheckIfDue returns at once while the flag is set. A
        // sleep that did not complete ends the chain.
        automaticTimerRuns_ = false;
        if (completed) automaticCheckIfDue();
    });
}

}  // namespace pelmora
