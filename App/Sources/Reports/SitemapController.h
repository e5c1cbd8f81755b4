// SitemapController: the sitemap addresses and the unreadable sitemap entries of the window's
// data set (read by the save of a project document), and later the reconciliation of sitemap
// against crawl that the sitemap view shows.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <vector>

#include <TesselCore/NormalizedURL.h>
#include <TesselEngine/InputSource.h>

namespace pelmora {

class SitemapController : public QObject {
    Q_OBJECT

public:
    explicit SitemapController(QObject* parent = nullptr) : QObject(parent) {}

    const std::vector<tessel::core::NormalizedURL>& sitemapURLs() const noexcept { return sitemapURLs_; }
    const std::vector<tessel::engine::InputSource::InvalidEntry>& failures() const noexcept { return failures_; }

    // Takes the lists of a new data set and drops what was reconciled over the old one.
    void adopt(std::vector<tessel::core::NormalizedURL> sitemapURLs,
               std::vector<tessel::engine::InputSource::InvalidEntry> failures) {
        sitemapURLs_ = std::move(sitemapURLs);
        failures_ = std::move(failures);
        emit listsChanged();
    }

    // Clears both lists and the reconciliation.
    void reset() { adopt({}, {}); }

signals:
    void listsChanged();

private:
    std::vector<tessel::core::NormalizedURL> sitemapURLs_;
    std::vector<tessel::engine::InputSource::InvalidEntry> failures_;
};

}  // namespace pelmora
