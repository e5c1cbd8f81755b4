// PruefTreiber: the update check's user driver. It answers the updater's questions without any
// dialog (no automatic checks; install what is found; dismiss what is ready), keeps the cancel
// block of the running check or download, records what it was told in `stand`, and ends once:
// at "nothing found", at an error, when the extraction starts (the evidence: the updater only
// gets there after the archive's signature verified) or when it is dismissed.
//
// Ending (`beende`) cancels the updater's running check or download and hands `stand` to whoever
// waits in `ergebnis`; the first reason given wins, later ends change nothing. The deadline of
// `ergebnis` sleeps through the injected TaskTimer and finds the driver through a QPointer, so
// a driver that is gone is never touched.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <Updates/UpdateCheck.h>
#include <Updates/UpdateDriver.h>

namespace pelmora {

class TaskTimer;

class PruefTreiber final : public QObject, public UpdateUserDriver {
public:
    using Fortsetzung = std::function<void(const UpdateCheck::Ergebnis&)>;

    PruefTreiber(UpdateCheck::BeiBeleg beiBeleg, std::function<bool()> geladen, QObject* parent = nullptr);

    // Calls `fortsetzung` with `stand` once the driver has ended: at once when it already has,
    // else from `beende`; after `frist` the driver ends with "Frist von <s> s abgelaufen".
    void ergebnis(std::chrono::duration<double> frist, TaskTimer& timer, Fortsetzung fortsetzung);
    void beende(std::optional<std::string> fehler = std::nullopt);

    const UpdateCheck::Ergebnis& stand() const noexcept { return stand_; }
    bool fertig() const noexcept { return fertig_; }

    static std::string fristText(std::chrono::duration<double> frist);

    // ---- UpdateUserDriver ----
    void requestAutomaticChecksPermission(std::function<void(bool allowed)> reply) override;
    void showUserInitiatedUpdateCheck(Action cancel) override;
    void showUpdateFound(const UpdateOffer& offer, std::function<void(UpdateChoice)> reply) override;
    void showUpdateReleaseNotes(const QString& notes) override;
    void showUpdateReleaseNotesFailedToDownload(const UpdateError& error) override;
    void showUpdateNotFound(const UpdateError& error, Action acknowledgement) override;
    void showUpdaterError(const UpdateError& error, Action acknowledgement) override;
    void showDownloadInitiated(Action cancel) override;
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t bytes) override;
    void showDownloadDidReceiveData(std::uint64_t bytes) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double share) override;
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override;
    void showInstallingUpdate(bool applicationTerminated, Action retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, Action acknowledgement) override;
    void dismissUpdateInstallation() override;

private:
    UpdateCheck::BeiBeleg beiBeleg_;
    std::function<bool()> geladen_;
    UpdateCheck::Ergebnis stand_;
    Action abbruch_;
    Fortsetzung warteschlange_;
    bool fertig_ = false;
};

}  // namespace pelmora
