// DiffCoordinator: the window's crawl comparison (a saved state against the current store) and
// the saving of the window's project document. Without a comparison state at creation; its
// outcome is one German status text. The comparison subsystem adds the runs and the saving.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

class DiffCoordinator : public QObject {
    Q_OBJECT

public:
    explicit DiffCoordinator(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<QString>& status() const noexcept { return status_; }

    // Compares the loaded comparison state (before) with `store` (after); the result and the
    // status line are the coordinator's. Nothing happens until the comparison arrives.
    void run(std::shared_ptr<const tessel::store::URLStore> store) { (void)store; }

    // Asks for a file (proposing `suggestedName`) and writes the project document of the three
    // stores and the sitemap data there; reports in the status line. Nothing happens until the
    // saving arrives.
    void saveCrawl(std::shared_ptr<const tessel::store::URLStore> store,
                   std::shared_ptr<const tessel::store::PageFindings> findings,
                   std::shared_ptr<const tessel::store::LinkGraph> linkGraph,
                   std::optional<std::vector<std::uint8_t>> sitemapData, const QString& suggestedName) {
        (void)store, (void)findings, (void)linkGraph, (void)sitemapData, (void)suggestedName;
    }

signals:
    void statusChanged();

private:
    std::optional<QString> status_;
};

}  // namespace pelmora
