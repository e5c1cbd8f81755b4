/*
 * Turns one category of a finished comparison into rows that a Qt view can ask for. setSource
 * swaps in the result and both stores under a model reset; from then on index, parent and rowCount
 * describe the shape, and data picks a helper by category and section, which reads one entry and
 * builds its text. The shape rests on the internal id alone, so no node objects are allocated.
 * Paths come from pathOf, and the helpers must pass it the store that the id was taken from.
 */
#include <Comparison/DiffListModel.h>

#include <QStringList>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

namespace pelmora {

namespace {

using tessel::diff::MetaRegression;
using tessel::diff::RedirectFinding;
using tessel::store::URLID;

// Entry ids start at 1, so 0 is free to mark a row without a parent.
constexpr quintptr topLevel = 0;

QVariant tone(Tone t) { return static_cast<int>(t); }

template <class List>
int sizeOf(const List& list) {
    // Qt counts rows in int; a longer list is cut at INT_MAX instead of wrapping to a negative
    // count.
    return static_cast<int>(std::min<std::size_t>(list.size(), static_cast<std::size_t>(INT_MAX)));
}

}  // namespace

QString DiffListModel::beschreibe(MetaRegression::Fields fields) {
    // The table order sets the order of the texts, whatever the bit values are.
    static const std::array<std::pair<std::uint8_t, const char*>, 6> texts{{
        {MetaRegression::Fields::titleLost, "Titel weg"},
        {MetaRegression::Fields::titleChanged, "Titel geändert"},
        {MetaRegression::Fields::h1Lost, "H1 weg"},
        {MetaRegression::Fields::h1Changed, "H1 geändert"},
        {MetaRegression::Fields::canonicalLost, "Canonical weg"},
        {MetaRegression::Fields::becameNoindex, "jetzt noindex"},
    }};
    QStringList present;
    for (const auto& [bit, text] : texts) {
        if (fields.contains(bit)) present.push_back(QString::fromUtf8(text));
    }
    return present.isEmpty() ? QStringLiteral("unverändert") : present.join(QStringLiteral(", "));
}

QString DiffListModel::beschreibe(const RedirectFinding::Kind& kind) {
    using Case = RedirectFinding::Kind::Case;
    switch (kind.kase) {
    case Case::chain: return QStringLiteral("Kette über ") + QString::number(kind.hops) + QStringLiteral(" Hops");
    case Case::toError: return QStringLiteral("endet auf ") + QString::number(kind.status);
    case Case::loop: return QStringLiteral("Schleife");
    case Case::dangling: return QStringLiteral("3xx ohne verfolgbares Ziel");
    case Case::toSoftNotFound: return QStringLiteral("endet auf 200 mit dem Inhalt der Startseite (Soft-404)");
    }
    // Reached only when kase holds none of the listed values; the missing default label lets a
    // compiler warn about a new one.
    return {};
}

QString DiffListModel::pathOf(const URLStore* store, URLID id) {
    // The null test must come first, since count() is called on the store. Ids are zero-based, so
    // an id equal to count() is already outside.
    if (store == nullptr || id == URLID::none || id.rawValue >= store->count()) return QStringLiteral("\u2013");
    const std::string path = store->path(id);
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

DiffListModel::DiffListModel(DiffCategory category, QObject* parent) : QAbstractItemModel(parent), category_(category) {}

void DiffListModel::setSource(std::shared_ptr<const DiffResult> result, std::shared_ptr<const URLStore> previous,
                              std::shared_ptr<const URLStore> current) {
    // Compares pointers, not contents. Skipping the reset matters because a view loses its
    // selection and expanded sections with it.
    if (result == result_ && previous == previous_ && current == current_) return;
    // All three pointers change inside one reset, so a view never pairs ids of the new result with
    // an old store.
    beginResetModel();
    result_ = std::move(result);
    previous_ = std::move(previous);
    current_ = std::move(current);
    endResetModel();
}

int DiffListModel::entries(int section) const {
    if (!result_) return 0;
    switch (category_) {
    case DiffCategory::missing: return sizeOf(result_->missing);
    case DiffCategory::added: return sizeOf(result_->added);
    // Only this category looks at the section; the flat ones are asked with 0.
    case DiffCategory::changed: return section == 0 ? sizeOf(result_->statusChanges) : sizeOf(result_->metaRegressions);
    case DiffCategory::redirects: return sizeOf(result_->redirectFindings);
    }
    return 0;
}

QModelIndex DiffListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || row >= rowCount(parent)) return {};
    if (!parent.isValid()) return createIndex(row, column, topLevel);
    // The id stores the section, not the entry: the fifth entry under section 1 becomes row 4 with
    // id 2.
    return createIndex(row, column, static_cast<quintptr>(parent.row() + 1));
}

QModelIndex DiffListModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == topLevel) return {};
    // Reverses index(): id 2 gives the section at row 1.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, topLevel);
}

int DiffListModel::rowCount(const QModelIndex& parent) const {
    if (!result_) return 0;
    if (!parent.isValid()) return sectioned() ? 2 : entries(0);
    // The id test keeps entries childless. Without it, an entry at row 0 would report the children
    // of section 0, and the tree would never end.
    if (sectioned() && parent.internalId() == topLevel && parent.column() == 0) return entries(parent.row());
    return 0;
}

int DiffListModel::columnCount(const QModelIndex& parent) const {
    (void)parent;
    return 1;
}

Qt::ItemFlags DiffListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Section titles stay enabled so they can be expanded, but cannot be selected.
    if (sectioned() && index.internalId() == topLevel) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant DiffListModel::data(const QModelIndex& index, int role) const {
    // The helpers dereference result_ and use the row unchecked, so the index must come from
    // index() since the last reset.
    if (!index.isValid() || !result_ || index.column() != 0) return {};
    const int row = index.row();
    if (sectioned()) {
        if (index.internalId() == topLevel) return sectionData(row, role);
        // Answered here because the helpers would return an invalid value for this role, not
        // false.
        if (role == IsSectionRole) return false;
        return index.internalId() == 1 ? statusChangeData(row, role) : metaRegressionData(row, role);
    }
    if (role == IsSectionRole) return false;
    switch (category_) {
    case DiffCategory::missing: return missingData(row, role);
    case DiffCategory::added: return addedData(row, role);
    case DiffCategory::redirects: return redirectData(row, role);
    case DiffCategory::changed: break;
    }
    return {};
}

QVariant DiffListModel::sectionData(int section, int role) const {
    switch (role) {
    case Qt::DisplayRole: return section == 0 ? statusChangesTitle : metaRegressionsTitle;
    case IsSectionRole: return true;
    default: return {};
    }
}

QVariant DiffListModel::missingData(int row, int role) const {
    const tessel::diff::MissingURL& entry = result_->missing[static_cast<std::size_t>(row)];
    switch (role) {
    // A missing page has its id in the earlier crawl, hence the previous store.
    case Qt::DisplayRole: return pathOf(previous_.get(), entry.a);
    case TrailingRole: return QString::number(entry.status);
    case TrailingToneRole: return tone(Tone::secondary);
    case InlinksRole: return QString::number(entry.inlinks) + QStringLiteral(" Inlinks");
    default: return {};
    }
}

QVariant DiffListModel::addedData(int row, int role) const {
    if (role != Qt::DisplayRole) return {};
    return pathOf(current_.get(), result_->added[static_cast<std::size_t>(row)]);
}

QVariant DiffListModel::statusChangeData(int row, int role) const {
    const tessel::diff::StatusChange& entry = result_->statusChanges[static_cast<std::size_t>(row)];
    switch (role) {
    case Qt::DisplayRole: return pathOf(current_.get(), entry.b);
    case TrailingRole: return QString::number(entry.from) + QStringLiteral(" \u2192 ") + QString::number(entry.to);
    // Judges the new status alone: 200 to 404 is red, 404 to 200 and 200 to 301 are not.
    case TrailingToneRole: return tone(entry.to >= 400 ? Tone::red : Tone::secondary);
    default: return {};
    }
}

QVariant DiffListModel::metaRegressionData(int row, int role) const {
    const MetaRegression& entry = result_->metaRegressions[static_cast<std::size_t>(row)];
    switch (role) {
    case Qt::DisplayRole: return pathOf(current_.get(), entry.b);
    case DetailRole: return beschreibe(entry.fields);
    case DetailToneRole:
        // One bit of the mask is enough for red, even beside harmless changes.
        return tone((entry.fields.rawValue & MetaRegression::Fields::regressions) != 0 ? Tone::red : Tone::secondary);
    case NoteRole:
        // Without an earlier id the line is left out; an id outside the store still reads as a
        // dash.
        if (entry.a == URLID::none) return {};
        return QStringLiteral("vorher: ") + pathOf(previous_.get(), entry.a);
    default: return {};
    }
}

QVariant DiffListModel::redirectData(int row, int role) const {
    const RedirectFinding& entry = result_->redirectFindings[static_cast<std::size_t>(row)];
    switch (role) {
    case Qt::DisplayRole: return pathOf(current_.get(), entry.b);
    case DetailRole: return beschreibe(entry.kind);
    case DetailToneRole: return tone(Tone::red);
    case NoteRole: {
        // A single hop has nothing to connect, so the note needs at least two.
        if (entry.hops.size() < 2) return {};
        QStringList paths;
        paths.reserve(static_cast<qsizetype>(entry.hops.size()));
        // A hop that cannot be resolved stays in the chain as a dash, so the positions remain
        // right.
        for (const URLID hop : entry.hops) paths.push_back(pathOf(current_.get(), hop));
        return paths.join(QStringLiteral(" \u2192 "));
    }
    default: return {};
    }
}

}  // namespace pelmora
