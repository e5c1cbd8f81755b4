// What the updater tells the user and asks them, and what it asks the application.
//
// UpdateUserDriver has one callback per moment of an update (permission for automatic checks,
// check started, update found, release notes, nothing found, error, download, extraction, ready
// to install, installing, installed, dismissed). Replies come back through the given actions,
// on the GUI thread, at once or later; an action called twice acts once. The standard driver
// shows dialogs (QtUpdateDriver); tests give one that answers by itself.
//
// UpdaterDelegate answers for the application: the feed address (instead of the metadata's),
// whether a check may run now, and whether the relaunch after an update must wait.
//
// GUI thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <Updates/UpdateFeed.h>

namespace pelmora {

struct UpdateError {
    static constexpr const char* domain = "org.pelmora.updates";
    enum Code : int {
        refusedDuringCrawl = 1,  // the delegate's refusal while a window crawls
        noUpdate = 2,
        feed = 3,  // feed address, fetch or document
        download = 4,
        signature = 5,
        extraction = 6,
        installation = 7,  // package-managed or foreign installation, failed renames
        relaunch = 8,
    };

    int code = 0;
    QString description;

    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

enum class UpdateChoice : std::uint8_t { install, skip, dismiss };

struct UpdateOffer {
    UpdateItem item;
    std::string installedVersion;  // the running program's short version
    bool userInitiated = false;
};

class UpdateUserDriver {
public:
    using Action = std::function<void()>;

    virtual ~UpdateUserDriver() = default;

    virtual void requestAutomaticChecksPermission(std::function<void(bool allowed)> reply) = 0;
    virtual void showUserInitiatedUpdateCheck(Action cancel) = 0;
    virtual void showUpdateFound(const UpdateOffer& offer, std::function<void(UpdateChoice)> reply) = 0;
    virtual void showUpdateReleaseNotes(const QString& notes) = 0;
    virtual void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) = 0;
    virtual void showUpdateNotFound(const UpdateError& error, Action acknowledgement) = 0;
    virtual void showUpdaterError(const UpdateError& error, Action acknowledgement) = 0;
    virtual void showDownloadInitiated(Action cancel) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(std::uint64_t bytes) = 0;
    virtual void showDownloadDidReceiveData(std::uint64_t bytes) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double share) = 0;
    virtual void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated, Action retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, Action acknowledgement) = 0;
    virtual void dismissUpdateInstallation() = 0;
};

// The application's handle on its updater.
class Updater {
public:
    virtual ~Updater() = default;
    // A user-initiated check now, with the updater's own dialogs.
    virtual void checkForUpdates() = 0;
};

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // A feed address that replaces the metadata's; nothing keeps the metadata's.
    virtual std::optional<std::string> feedURLString() { return std::nullopt; }
    // Nothing: the check may run; an error: it is refused with that error.
    virtual std::optional<UpdateError> mayPerformUpdateCheck() { return std::nullopt; }
    // True: the installation and relaunch wait until `proceed` is called.
    virtual bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> proceed) {
        (void)item;
        (void)proceed;
        return false;
    }
};

}  // namespace pelmora
