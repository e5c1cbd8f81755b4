/*
 * Works in two phases: the document is loaded in full into a local value, and only then are its
 * parts moved into the model. A load that throws a std::exception ends in a status message before
 * the second phase. That phase drops the old selection, swaps in the data, and sets the view and
 * row index last.
 */
#include "MainWindow/BestandOeffnen.h"

#include <QFileInfo>
#include <QLocale>

#include <exception>
#include <memory>
#include <optional>
#include <span>

#include <TesselEngine/SitemapSnapshot.h>
#include <TesselStore/CrawlSnapshot.h>
#include <TesselStore/RowIndex.h>

#include "MainWindow/MainWindowModel.h"
#include "MainWindow/SidebarItem.h"
#include "MainWindow/SitemapController.h"

namespace pelmora {

void oeffneBestand(MainWindowModel& model, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // The optional lets the result outlive the try block without needing a default-constructed
    // Contents.
    std::optional<tessel::store::CrawlSnapshot::Contents> loaded;
    try {
        loaded.emplace(tessel::store::CrawlSnapshot::load(path.toStdString()));
    } catch (const std::exception& error) {
        model.setLastOperation(QStringLiteral("Konnte ") + name + QStringLiteral(" nicht lesen: ") +
                               QString::fromUtf8(error.what()));
        return;
    }
    tessel::store::CrawlSnapshot::Contents& contents = *loaded;

    std::vector<tessel::core::NormalizedURL> sitemapURLs;
    std::vector<tessel::engine::InputSource::InvalidEntry> sitemapFailures;
    if (contents.sitemapData) {
        // Sitemap data that does not decode is no error: the sitemap view just shows none.
        if (auto decoded = tessel::engine::SitemapSnapshot::decode(std::span<const std::uint8_t>(*contents.sitemapData))) {
            sitemapURLs = std::move(decoded->urls);
            sitemapFailures = std::move(decoded->failures);
        }
    }

    auto store = std::make_shared<tessel::store::URLStore>(std::move(contents.store));
    // Counted on the new store, because contents.store has been moved from; the index and the
    // status text both use this number.
    const std::int64_t rows = store->count();
    model.setSelectedID(std::nullopt);
    model.setStore(store);
    model.setPageFindings(std::make_shared<tessel::store::PageFindings>(std::move(contents.findings)));
    model.setLinkGraph(std::make_shared<tessel::store::LinkGraph>(std::move(contents.linkGraph)));
    // Raised after store, findings and link graph are set, so whatever reacts to it finds all
    // three from the same document.
    model.raiseStoreGeneration();
    // Runs without sitemap data too, then with two empty lists.
    model.sitemapController().adopt(std::move(sitemapURLs), std::move(sitemapFailures));
    model.setSelection(SidebarItem::allURLs());
    model.setIndex(tessel::store::RowIndex::identityUpTo(rows));
    model.setLastOperation(QStringLiteral("Geöffnet: ") + name + QStringLiteral(" (") + QLocale().toString(rows) +
                           QStringLiteral(" Zeilen)."));
}

}  // namespace pelmora
