/*
 * Lays the reconciliation result, the read failures and the store's rows out as one flat list.
 * setContent computes where each section starts; placeOf turns a row number back into a section
 * and an entry, and data and flags both go through it. Entry texts are built only when a view asks
 * for them, in entryData. The section counts come from the same vectors that entryData indexes, so
 * these may change only together, inside setContent.
 */
#include <Reports/SitemapPageModel.h>

#include <algorithm>
#include <limits>
#include <utility>

#include <Common/ChromeText.h>

namespace pelmora {

namespace {

// Rows a list model can address; a section beyond that is shown up to it.
constexpr std::int64_t rowLimit = std::numeric_limits<int>::max() - 64;

}  // namespace

SitemapPageModel::SitemapPageModel(QObject* parent) : QAbstractListModel(parent) {}

void SitemapPageModel::setContent(std::optional<tessel::engine::SitemapReconciliation::Result> result,
                                  std::vector<tessel::engine::InputSource::InvalidEntry> failures,
                                  std::shared_ptr<const tessel::store::URLStore> store) {
    // Everything is replaced between begin and end of the reset, so a view discards its old
    // indexes before it asks for rows of the new layout.
    beginResetModel();
    result_ = std::move(result);
    failures_ = std::move(failures);
    store_ = std::move(store);
    sections_.clear();

    // Takes a pointer to member, so one lambda counts vectors of different element types. Without
    // a result it gives 0.
    const auto count = [this](auto member) -> std::int64_t {
        return result_ ? static_cast<std::int64_t>(((*result_).*member).size()) : 0;
    };
    using R = tessel::engine::SitemapReconciliation::Result;
    // The order of the pushes is the order on the page. The last two fields of each section are
    // filled in by the loop below.
    std::vector<Section> wanted;
    if (!failures_.empty()) {
        wanted.push_back({Entries::failures, QStringLiteral("Sitemaps, die sich nicht lesen liessen"), true,
                          static_cast<std::int64_t>(failures_.size()), 0, false});
    }
    wanted.push_back({Entries::nichtErreicht, QStringLiteral("In der Sitemap, aber nicht erreicht"), true,
                      count(&R::nichtErreicht), 0, false});
    wanted.push_back({Entries::weiterleitung, QStringLiteral("Gelistet, aber kein 200"), true,
                      count(&R::weiterleitungOderFehler), 0, false});
    wanted.push_back({Entries::noindex, QStringLiteral("Gelistet, trägt aber noindex"), true, count(&R::noindex), 0,
                      false});
    wanted.push_back({Entries::fehltInSitemap, QStringLiteral("Gecrawlt, aber in keiner Sitemap"), false,
                      count(&R::fehltInSitemap), 0, false});

    // Example: 3 entries in the first section and 0 in the second. The first has its title in row
    // 0 and entries in rows 1 to 3; the second has its spacer in row 4, title in row 5 and "Keine"
    // in row 6, so the third starts at row 7. The sum is kept in 64 bits and capped at rowLimit,
    // which keeps both casts to int in range.
    std::int64_t next = 0;
    for (Section& section : wanted) {
        section.spacer = !sections_.empty();
        section.firstRow = static_cast<int>(next);
        const std::int64_t entryRows = std::max<std::int64_t>(section.count, 1);  // or "Keine"
        next = std::min(rowLimit, next + (section.spacer ? 1 : 0) + 1 + entryRows);
        sections_.push_back(std::move(section));
    }
    rowCount_ = static_cast<int>(next);
    endResetModel();
}

// firstRow points at the spacer where there is one, so the title is one row further down.
int SitemapPageModel::titleRow(const QString& title) const {
    for (const Section& section : sections_) {
        if (section.title == title) return section.firstRow + (section.spacer ? 1 : 0);
    }
    return -1;
}

// A list has no children, so a valid parent gets 0 rows.
int SitemapPageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rowCount_; }

// Needs a row below rowCount_. Before the first setContent there are no sections, but rowCount_ is
// 0 too, so the index checks in data and flags keep callers out. The returned section pointer
// lasts until the next setContent.
SitemapPageModel::Place SitemapPageModel::placeOf(int row) const {
    // At most five sections: the last one that starts at or before the row holds it.
    const Section* section = &sections_.front();
    for (const Section& candidate : sections_) {
        if (candidate.firstRow <= row) section = &candidate;
    }
    std::int64_t offset = row - section->firstRow;
    if (section->spacer) {
        if (offset == 0) return {section, RowKind::spacer, 0};
        --offset;
    }
    if (offset == 0) return {section, RowKind::title, 0};
    // An empty section still has one row after its title, and that row is "Keine".
    if (section->count == 0) return {section, RowKind::none, 0};
    const RowKind kind = section->entries == Entries::fehltInSitemap ? RowKind::storeRow : RowKind::address;
    // The title takes offset 0, so row 2 of a first section is entry 1.
    return {section, kind, offset - 1};
}

QVariant SitemapPageModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Place place = placeOf(index.row());
    // Answered for spacers too, because the delegate picks its drawing by this role.
    if (role == KindRole) return static_cast<int>(place.kind);
    switch (place.kind) {
    case RowKind::spacer: return {};
    case RowKind::title:
        if (role == Qt::DisplayRole) return place.section->title;
        if (role == CountRole) return QVariant::fromValue<qint64>(place.section->count);
        if (role == AlarmingRole) return place.section->alarming;
        return {};
    case RowKind::none: return role == Qt::DisplayRole ? QVariant(QStringLiteral("Keine")) : QVariant();
    case RowKind::address:
    case RowKind::storeRow: return entryData(*place.section, place.entry, role);
    }
    return {};
}

QVariant SitemapPageModel::entryData(const Section& section, std::int64_t entry, int role) const {
    // Views also ask for fonts, colours and the like; leaving here spares the text conversion for
    // those roles.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != DetailRole && role != URLIDRole) return {};
    const auto at = static_cast<std::size_t>(entry);
    QString text;
    QString detail;
    switch (section.entries) {
    case Entries::failures:
        text = chrome::fromUTF8(failures_[at].raw);
        detail = chrome::fromUTF8(failures_[at].reason);
        break;
    case Entries::nichtErreicht: text = chrome::fromUTF8(result_->nichtErreicht[at].absoluteString()); break;
    case Entries::weiterleitung: {
        const auto& listed = result_->weiterleitungOderFehler[at];
        text = chrome::fromUTF8(listed.url.absoluteString());
        // Status 0 stands for an address that was not fetched; any other value, such as 301, is
        // shown as its number.
        detail = listed.status == 0 ? QStringLiteral("nicht abgerufen") : QString::number(listed.status);
        break;
    }
    case Entries::noindex: text = chrome::fromUTF8(result_->noindex[at].absoluteString()); break;
    case Entries::fehltInSitemap: {
        const tessel::store::URLID id = result_->fehltInSitemap[at];
        // Answered before the store is consulted, so the row number is available even without a
        // store.
        if (role == URLIDRole) return QVariant::fromValue<quint32>(id.rawValue);
        // With no store, or an id past its last row, text and detail stay empty and nothing is
        // read from the store.
        if (store_ && static_cast<std::int64_t>(id.rawValue) < store_->count()) {
            text = chrome::fromUTF8(store_->path(id));
            detail = QString::number(store_->statusCode()[id.rawValue]);
        }
        break;
    }
    }
    if (role == DetailRole) return detail.isEmpty() ? QVariant() : QVariant(detail);
    if (role == Qt::ToolTipRole) return text.isEmpty() ? QVariant() : QVariant(chrome::plainToolTip(text));
    // Other sections have no store row. The invalid QVariant keeps that distinct from row number
    // 0.
    if (role == URLIDRole) return {};
    return text;
}

Qt::ItemFlags SitemapPageModel::flags(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return Qt::NoItemFlags;
    const RowKind kind = placeOf(index.row()).kind;
    // Entries can be selected for copying; titles, spacers and "Keine" are not entries.
    if (kind == RowKind::address || kind == RowKind::storeRow) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

}  // namespace pelmora
