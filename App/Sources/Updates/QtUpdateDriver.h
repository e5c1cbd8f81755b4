// The standard update driver: modal message boxes for the moments that need the user (automatic
// checks allowed?, update found, nothing found, error, ready to install). Progress moments pass
// silently. The boxes go through UpdateDialogs, so tests answer them headless.
//
// GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <Updates/UpdateDriver.h>

namespace pelmora {

class UpdateDialogs {
public:
    virtual ~UpdateDialogs() = default;
    // A modal box with plain texts and the buttons in order (the first is the default); returns
    // the index of the button chosen, or -1 when the box was closed otherwise.
    virtual int ask(QMessageBox::Icon icon, const QString& text, const QString& informativeText,
                    const QStringList& buttons) = 0;

    // Real message boxes.
    static UpdateDialogs& system();
};

class QtUpdateDriver final : public UpdateUserDriver {
public:
    explicit QtUpdateDriver(UpdateDialogs& dialogs) : dialogs_(dialogs) {}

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
    UpdateDialogs& dialogs_;
};

}  // namespace pelmora
