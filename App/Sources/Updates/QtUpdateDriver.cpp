/*
 * Turns the updater's callbacks into modal message boxes and hands the user's choice back through
 * the reply or acknowledgement that came with the call. Each box goes through the UpdateDialogs
 * given at construction. Since ask returns only once the box is closed, a reply runs before the
 * show method that received it returns, so the caller must be ready for its next step to start
 * inside that call. Methods with empty bodies drop the cancel or retry actions they receive.
 */
#include <Updates/QtUpdateDriver.h>

#include <QPushButton>

#include <vector>

namespace pelmora {

namespace {

// Maps the clicked button back to its position by pointer, so callers deal only in indexes into
// the titles they passed.
class SystemDialogs final : public UpdateDialogs {
public:
    int ask(QMessageBox::Icon icon, const QString& text, const QString& informativeText,
            const QStringList& buttons) override {
        QMessageBox box(icon, QStringLiteral("Pelmora-Update"), text);
        box.setTextFormat(Qt::PlainText);
        // Feed texts come from outside: shown as they are, never as markup.
        box.setInformativeText(informativeText.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        std::vector<QPushButton*> made;
        // All buttons get the same role, so the box has no roles to sort them by and keeps the
        // order of the titles.
        for (const QString& title : buttons) made.push_back(box.addButton(title, QMessageBox::ActionRole));
        if (!made.empty()) box.setDefaultButton(made.front());
        box.exec();
        // The buttons belong to the box, which lives until the function returns, so the pointers
        // are still valid here. A null clickedButton matches none of them and leads to -1.
        for (std::size_t i = 0; i < made.size(); ++i) {
            if (box.clickedButton() == made[i]) return static_cast<int>(i);
        }
        return -1;
    }
};

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

UpdateDialogs& UpdateDialogs::system() {
    // Built on first use and kept until the program ends, so a driver may hold the reference for
    // its whole life.
    static SystemDialogs dialogs;
    return dialogs;
}

void QtUpdateDriver::requestAutomaticChecksPermission(std::function<void(bool allowed)> reply) {
    const int chosen = dialogs_.ask(QMessageBox::Question, QStringLiteral("Automatisch nach Updates suchen?"),
                                    QStringLiteral("Pelmora kann einmal am Tag nachsehen, ob es eine neue Fassung "
                                                   "gibt. Sie können jederzeit selbst über „Hilfe“ suchen."),
                                    {QStringLiteral("Automatisch suchen"), QStringLiteral("Nicht automatisch")});
    // Closing the box gives -1 and counts as a refusal, the same as the second button.
    reply(chosen == 0);
}

void QtUpdateDriver::showUserInitiatedUpdateCheck(Action) {}

void QtUpdateDriver::showUpdateFound(const UpdateOffer& offer, std::function<void(UpdateChoice)> reply) {
    QString details = QStringLiteral("Installiert ist ") + fromStd(offer.installedVersion) + QStringLiteral(".");
    if (!offer.item.description.empty()) details += QStringLiteral("\n\n") + fromStd(offer.item.description);
    const int chosen = dialogs_.ask(
        QMessageBox::Information,
        QStringLiteral("Pelmora ") + fromStd(offer.item.shortVersion) + QStringLiteral(" ist verfügbar."), details,
        {QStringLiteral("Installieren"), QStringLiteral("Diese Version überspringen"), QStringLiteral("Später")});
    // The indexes follow the button order above: 0 installs, 1 skips, and both 2 and -1 dismiss.
    reply(chosen == 0 ? UpdateChoice::install : chosen == 1 ? UpdateChoice::skip : UpdateChoice::dismiss);
}

// The notes travel in the feed and were shown with the offer.
void QtUpdateDriver::showUpdateReleaseNotes(const QString&) {}
void QtUpdateDriver::showUpdateReleaseNotesFailedToDownload(const UpdateError&) {}

void QtUpdateDriver::showUpdateNotFound(const UpdateError& error, Action acknowledgement) {
    // The returned index is ignored: with a single button, closing the box acknowledges just as
    // well.
    dialogs_.ask(QMessageBox::Information, QStringLiteral("Kein Update verfügbar."), error.description,
                 {QStringLiteral("OK")});
    acknowledgement();
}

void QtUpdateDriver::showUpdaterError(const UpdateError& error, Action acknowledgement) {
    dialogs_.ask(QMessageBox::Warning, QStringLiteral("Update nicht möglich."), error.description,
                 {QStringLiteral("OK")});
    acknowledgement();
}

void QtUpdateDriver::showDownloadInitiated(Action) {}
void QtUpdateDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t) {}
void QtUpdateDriver::showDownloadDidReceiveData(std::uint64_t) {}
void QtUpdateDriver::showDownloadDidStartExtractingUpdate() {}
void QtUpdateDriver::showExtractionReceivedProgress(double) {}

void QtUpdateDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) {
    const int chosen = dialogs_.ask(QMessageBox::Question, QStringLiteral("Das Update ist bereit."),
                                    QStringLiteral("Pelmora wird dafür neu gestartet. Läuft gerade ein Crawl, "
                                                   "geschieht das erst nach seinem Ende."),
                                    {QStringLiteral("Installieren und neu starten"), QStringLiteral("Später")});
    // There is no skip here: the later button (1) and a closed box (-1) both dismiss.
    reply(chosen == 0 ? UpdateChoice::install : UpdateChoice::dismiss);
}

void QtUpdateDriver::showInstallingUpdate(bool, Action) {}

void QtUpdateDriver::showUpdateInstalledAndRelaunched(bool, Action acknowledgement) { acknowledgement(); }

void QtUpdateDriver::dismissUpdateInstallation() {}

}  // namespace pelmora
