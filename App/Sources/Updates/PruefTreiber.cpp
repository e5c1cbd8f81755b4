#include <Updates/PruefTreiber.h>

#include <QPointer>

#include <cmath>
#include <utility>

#include <TesselCore/PrintfFormat.h>

#include <Common/TaskTimer.h>

namespace pelmora {

PruefTreiber::PruefTreiber(UpdateCheck::BeiBeleg beiBeleg, std::function<bool()> geladen, QObject* parent)
    : QObject(parent),
      beiBeleg_(std::move(beiBeleg)),
      geladen_(std::move(geladen)) {}

std::string PruefTreiber::fristText(std::chrono::duration<double> frist) {
    // Whole seconds, as the deadline is given; never in the session's number format.
    const auto seconds = static_cast<long long>(std::trunc(frist.count()));
    return tessel::core::printfFormat("Frist von %lld s abgelaufen", {seconds});
}

void PruefTreiber::ergebnis(std::chrono::duration<double> frist, TaskTimer& timer, Fortsetzung fortsetzung) {
    if (fertig_) {
        fortsetzung(stand_);
        return;
    }
    warteschlange_ = std::move(fortsetzung);
    // Woken also when stopped early: the driver ends either way, unless it is gone or has ended.
    timer.sleep(std::chrono::duration_cast<TaskTimer::Duration>(frist), {}, this,
                [treiber = QPointer<PruefTreiber>(this), text = fristText(frist)](bool) {
                    if (treiber) treiber->beende(text);
                });
}

void PruefTreiber::beende(std::optional<std::string> fehler) {
    if (fertig_) return;
    fertig_ = true;
    if (fehler && !stand_.fehler) stand_.fehler = std::move(fehler);
    // The updater's running check or download stops here, so nothing of it goes on unseen.
    if (Action abbruch = std::exchange(abbruch_, nullptr)) abbruch();
    if (Fortsetzung weiter = std::exchange(warteschlange_, nullptr)) weiter(stand_);
}

void PruefTreiber::requestAutomaticChecksPermission(std::function<void(bool)> reply) { reply(false); }

void PruefTreiber::showUserInitiatedUpdateCheck(Action cancel) { abbruch_ = std::move(cancel); }

// Once ended, the outcome stays as it was handed over: late news is answered but not recorded.

void PruefTreiber::showUpdateFound(const UpdateOffer& offer, std::function<void(UpdateChoice)> reply) {
    if (!fertig_) {
        stand_.version = offer.item.version;
        stand_.gefunden = true;
    }
    reply(UpdateChoice::install);
}

void PruefTreiber::showUpdateReleaseNotes(const QString&) {}

void PruefTreiber::showUpdateReleaseNotesFailedToDownload(const UpdateError&) {}

void PruefTreiber::showUpdateNotFound(const UpdateError& error, Action acknowledgement) {
    if (!fertig_) stand_.fehler = "kein Update gefunden: " + error.description.toStdString();
    acknowledgement();
    beende();
}

void PruefTreiber::showUpdaterError(const UpdateError& error, Action acknowledgement) {
    if (!fertig_) stand_.fehler = error.description.toStdString();
    acknowledgement();
    beende();
}

void PruefTreiber::showDownloadInitiated(Action cancel) { abbruch_ = std::move(cancel); }

void PruefTreiber::showDownloadDidReceiveExpectedContentLength(std::uint64_t) {}

void PruefTreiber::showDownloadDidReceiveData(std::uint64_t) {}

void PruefTreiber::showDownloadDidStartExtractingUpdate() {
    // The evidence: reached only after the signature of exactly the fetched bytes verified.
    if (beiBeleg_ && !fertig_) beiBeleg_(stand_.version, geladen_ && geladen_());
    beende();
}

void PruefTreiber::showExtractionReceivedProgress(double) {}

void PruefTreiber::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) {
    reply(UpdateChoice::dismiss);
    beende();
}

void PruefTreiber::showInstallingUpdate(bool, Action) {}

void PruefTreiber::showUpdateInstalledAndRelaunched(bool, Action acknowledgement) {
    acknowledgement();
    beende();
}

void PruefTreiber::dismissUpdateInstallation() { beende(); }

}  // namespace pelmora
