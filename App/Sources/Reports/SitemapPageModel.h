// SitemapPageModel: the results page of the sitemap reconciliation as one list: for each
// section a title row carrying its count badge, then one row per entry, or one "Keine" row,
// and a spacer row before every section but the first. A section can hold a million rows, so
// the page is one model in one view (no widget per section: widgets stop at 16,777,215 px) and
// every text is made in data() for the rows in view.
//
// Sections, in order: "Sitemaps, die sich nicht lesen liessen" (only with read failures),
// "In der Sitemap, aber nicht erreicht", "Gelistet, aber kein 200", "Gelistet, trägt aber
// noindex" (alarming) and "Gecrawlt, aber in keiner Sitemap" (store rows, not alarming).
//
// GUI thread only.
#pragma once

#include <QAbstractListModel>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <TesselEngine/InputSource.h>
#include <TesselEngine/SitemapReconciliation.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

class SitemapPageModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class RowKind : std::uint8_t { spacer, title, address, storeRow, none };
    enum Role {
        KindRole = Qt::UserRole + 1,  // RowKind as int
        DetailRole,                    // an address row's status, a store row's status code
        CountRole,                     // a title row's entry count
        AlarmingRole,                  // a title row's section is alarming
        URLIDRole,                     // a store row's row number
    };

    explicit SitemapPageModel(QObject* parent = nullptr);

    // Replaces the page (one reset). Without a result the comparison sections are empty.
    void setContent(std::optional<tessel::engine::SitemapReconciliation::Result> result,
                    std::vector<tessel::engine::InputSource::InvalidEntry> failures,
                    std::shared_ptr<const tessel::store::URLStore> store);

    // The row of the title of the section named `title`, or -1.
    int titleRow(const QString& title) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    enum class Entries : std::uint8_t { failures, nichtErreicht, weiterleitung, noindex, fehltInSitemap };
    struct Section {
        Entries entries;
        QString title;
        bool alarming;
        std::int64_t count;
        int firstRow;  // its spacer, or its title for the first section
        bool spacer;
    };
    struct Place {
        const Section* section;
        RowKind kind;
        std::int64_t entry;  // for address and store rows
    };

    Place placeOf(int row) const;
    QVariant entryData(const Section& section, std::int64_t entry, int role) const;

    std::optional<tessel::engine::SitemapReconciliation::Result> result_;
    std::vector<tessel::engine::InputSource::InvalidEntry> failures_;
    std::shared_ptr<const tessel::store::URLStore> store_;
    std::vector<Section> sections_;
    int rowCount_ = 0;
};

}  // namespace pelmora
