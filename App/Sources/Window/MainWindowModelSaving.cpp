// The comparison run, the save of the window's project document and the preview of the
// selected row: the model gathers the inputs; the comparison coordinator and the Quick Look
// controller do the work and report in their own status lines.

#include <QMetaObject>
#include <QPointer>

#include <TesselCore/NormalizationPolicy.h>
#include <TesselCore/URLNormalizer.h>
#include <TesselEngine/SitemapSnapshot.h>

#include <Comparison/DiffCoordinator.h>
#include <Window/MainWindowModel.h>
#include <System/QuickLookController.h>
#include <Reports/SitemapController.h>

namespace pelmora {

void MainWindowModel::runDiff() {
    QPointer<MainWindowModel> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (!weak) return;
            weak->setBusy(QStringLiteral("Vergleiche Crawls\u2026"));
            // One turn of the event loop, so the window shows the busy text before the work. The
            // comparison runs on the coordinator's worker unless a crawl still appends to the store.
            QMetaObject::invokeMethod(
                weak.data(),
                [weak] {
                    if (!weak) return;
                    const auto where = weak->isStoreGrowing() ? DiffCoordinator::RunOn::here
                                                              : DiffCoordinator::RunOn::worker;
                    weak->diffCoordinator_->run(weak->store_, where, [weak] {
                        if (weak) weak->setBusy(std::nullopt);
                    });
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

QString MainWindowModel::suggestedDocumentName(const QString& startURL) {
    const auto url = tessel::core::URLNormalizer::tryNormalizeUserInput(startURL.toStdString(),
                                                                        tessel::core::NormalizationPolicy::crawl());
    if (!url) return QStringLiteral("crawl.tessel");
    // Two sites on one host differ by their port: "127.0.0.1-18403.tessel".
    QString name = QString::fromStdString(url->host);
    if (url->port) name += QLatin1Char('-') + QString::number(*url->port);
    return name + QStringLiteral(".tessel");
}

bool MainWindowModel::saveCrawlSnapshot() {
    const std::optional<bool> written = diffCoordinator_->saveCrawl(
        store_, pageFindings_, linkGraph_,
        tessel::engine::SitemapSnapshot::encode(sitemapController_->sitemapURLs(), sitemapController_->failures()),
        suggestedDocumentName(startURL_));
    if (!written) return false;
    // The coordinator's status shows only in the comparison pane: the status line says it where
    // the user looks, and replaces whatever older message stood there.
    setLastOperation(diffCoordinator_->status().value_or(QString()));
    // Rows a running crawl appends later are not in the document.
    if (*written && !isStoreGrowing()) crawlUnsaved_ = false;
    return *written;
}

bool MainWindowModel::holdsCrawl() const {
    return (store_ && store_->count() > 0) || crawlProgress_.has_value();
}

bool MainWindowModel::hasUnsavedCrawl() const {
    if (!crawlUnsaved_ || !holdsCrawl()) return false;
    // A crawl whose start address never answered holds nothing worth a question.
    return isStoreGrowing() || !crawlFailureReason().has_value();
}

bool MainWindowModel::holdsUnsavedUserCrawl() const { return !crawlUnattended_ && hasUnsavedCrawl(); }

void MainWindowModel::quickLookSelected() {
    if (!selectedID_) return;
    const tessel::store::URLID id = *selectedID_;
    QPointer<MainWindowModel> weak(this);
    // The store of the moment the preview starts, not of the key press.
    QMetaObject::invokeMethod(
        this,
        [weak, id] {
            if (weak) weak->quickLook_->preview(id, weak->store_);
        },
        Qt::QueuedConnection);
}

}  // namespace pelmora
