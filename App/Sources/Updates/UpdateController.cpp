/*
 * Ties the application to its updater: the updater is built from the installation's metadata and
 * started, and an exception on the way becomes a kept error text instead of leaving the
 * constructor. While it runs, the updater comes back to this object as its delegate. Both delegate
 * answers depend on whether CrawlWache finds a crawling window at that moment: a check is then
 * refused, a relaunch delayed.
 */
#include <Updates/UpdateController.h>

#include <QMessageBox>

#include <cstdio>
#include <utility>

#include <Updates/CrawlWache.h>
#include <Updates/QtUpdateDriver.h>

#ifndef PELMORA_PRODUCT_URL
// A build that sets this must give a quoted string, because QStringLiteral takes only a literal.
#define PELMORA_PRODUCT_URL "https://pelmora.example"
#endif

namespace pelmora {

QString UpdateController::produktAdresse() { return QStringLiteral(PELMORA_PRODUCT_URL); }

UpdateController::Start UpdateController::Start::system() {
    Start start;
    // An empty result is no error yet; the constructor turns it into the start error.
    start.metadataFile = UpdateMetadata::locate();
    start.driver = std::make_unique<QtUpdateDriver>(UpdateDialogs::system());
    start.environment = SignedFeedUpdater::Environment::system();
    return start;
}

UpdateController::UpdateController(QObject* parent) : UpdateController(Start::system(), parent) {}

UpdateController::UpdateController(Start start, QObject* parent) : QObject(parent), driver_(std::move(start.driver)) {
    try {
        if (!start.metadataFile) throw UpdaterStartError("Die Update-Angaben (Info.plist) fehlen.");
        auto updater = std::make_unique<SignedFeedUpdater>(UpdateMetadata::read(*start.metadataFile), *driver_, this,
                                                           std::move(start.environment));
        updater->start();
        // Stored only after start() has returned. If anything above throws, the local pointer
        // destroys the updater, and updater_ stays null beside a set startfehler_.
        updater_ = std::move(updater);
    } catch (const std::exception& error) {
        startfehler_ = QString::fromUtf8(error.what());
        const QByteArray line = QStringLiteral("Pelmora-Updater nicht gestartet: %1\n").arg(*startfehler_).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
    }
}

// driver_ stays null here, so the given updater cannot rely on a driver from this object.
UpdateController::UpdateController(std::unique_ptr<Updater> updater, std::optional<QString> startfehler,
                                   QObject* parent)
    : QObject(parent),
      updater_(std::move(updater)),
      startfehler_(std::move(startfehler)) {}

UpdateController::~UpdateController() = default;

QString UpdateController::startfehlerHinweis() const {
    return startfehler_.value_or(QString()) + QStringLiteral("\n\nBitte laden Sie die neueste Fassung von ") +
           produktAdresse() + QStringLiteral(".");
}

void UpdateController::zeigeStartfehler() {
    const QString text = startfehlerHinweis();
    if (showAlert) {
        showAlert(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Updates sind nicht verfügbar."), QString(), QMessageBox::Ok);
    box.setText(QStringLiteral("Updates sind nicht verfügbar."));
    box.setInformativeText(text);
    box.setTextFormat(Qt::PlainText);
    // exec() runs a nested event loop: other GUI events are still handled while the box is open.
    box.exec();
}

std::optional<UpdateError> UpdateController::mayPerformUpdateCheck() {
    if (CrawlWache::erstesCrawlendesFenster() == nullptr) return std::nullopt;
    return UpdateError{UpdateError::refusedDuringCrawl,
                       QStringLiteral("Während eines laufenden Crawls wird nicht aktualisiert. Bitte nach dem Crawl "
                                      "erneut suchen.")};
}

bool UpdateController::shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> proceed) {
    (void)item;
    // `proceed` is dropped uncalled here, since false tells the updater to go on by itself.
    if (CrawlWache::erstesCrawlendesFenster() == nullptr) return false;
    CrawlWache::wennKeinCrawlMehrLaeuft(std::move(proceed));
    return true;
}

}  // namespace pelmora
