/*
 * Presents the sidebar as a tree of two levels: sections at the top, and below them the fixed
 * areas, the enabled problem rules, and the comparison categories with a footer. An index stores
 * its section in its internal id, and data uses that to pick the function for the row. Changed
 * rule settings replace the problem rows, while setState swaps the figures and announces changed
 * data without touching the structure. item and indexOf translate between rows and selection
 * values.
 */
#include <Sidebar/SidebarModel.h>

#include <algorithm>
#include <array>

#include <Common/SymbolIcon.h>
#include <Common/ChromeText.h>
#include <ProblemRules/ProblemRuleStore.h>

namespace pelmora {

namespace {

using Severity = ProblemRule::Severity;

// internalId of a child: its section + 1; sections themselves carry 0.
constexpr quintptr sectionTag = 0;

// Names the figure of the state an area row shows. With none the row has no count cell at all,
// which differs from a figure that is still unknown.
enum class AreaCount { total, structure, duplicates, none };

// The item is held as a factory function, so the table can stay constant and both item and indexOf
// build the selection value from the same entry.
struct Area {
    SidebarItem (*make)();
    const char* title;
    const char* symbol;
    AreaCount count;
};

// The position in this table is the row number. Row count, data and selection lookup all read it,
// so reordering entries here needs no change elsewhere.
const std::array<Area, 7> areaRows{{
    {&SidebarItem::overview, "Übersicht", "chart.bar.doc.horizontal", AreaCount::total},
    {&SidebarItem::allURLs, "Alle URLs", "tablecells", AreaCount::total},
    {&SidebarItem::structure, "Struktur", "list.bullet.indent", AreaCount::structure},
    {&SidebarItem::duplicates, "Duplikate", "doc.on.doc", AreaCount::duplicates},
    {&SidebarItem::semantic, "Semantik", "point.3.connected.trianglepath.dotted", AreaCount::none},
    {&SidebarItem::sitemap, "Sitemap-Abgleich", "map", AreaCount::none},
    {&SidebarItem::reports, "Reports", "tablecells.badge.ellipsis", AreaCount::none},
}};

// The comparison section's rows, one per category, in the categories' order.
constexpr const auto& diffRows = allDiffCategories;

// Indexed by section number, so the order must match the Section values; the length is also the
// number of top-level rows.
const std::array<const char*, 3> sectionTitles{"Bereiche", "Probleme", "Diff"};

bool isUnavailable(const ProblemRule& rule) { return rule.kind.kind == ProblemRule::Kind::Case::unavailable; }

QVariant symbolData(const char* symbol, int role) {
    if (role == Qt::DecorationRole) return symbolIcon(symbol);
    if (role == SidebarModel::SymbolRole) return QString::fromLatin1(symbol);
    return {};
}

// A count cell: the number, or "–" with its tooltip while it is not known.
QVariant countData(std::optional<std::int64_t> count, int role) {
    // A known 0 is still a number here; the dash stands just for an absent value, and the tooltip
    // below accompanies it under the same condition.
    if (role == SidebarModel::CountTextRole) return count ? chrome::groupedCount(*count) : QStringLiteral("–");
    if (role == Qt::ToolTipRole && !count) return SidebarModel::pendingCountHelp;
    return {};
}

}  // namespace

// Filters and sorts by the effective severity, meaning after the user's settings, not by the one
// in the catalogue. The returned pointers refer into the catalogue passed in, which must outlive
// them and must not be resized meanwhile.
std::vector<const ProblemRule*> SidebarModel::enabledRulesBySeverity(const std::vector<ProblemRule>& catalogue,
                                                                     const ProblemRuleSettings& settings) {
    std::vector<std::pair<const ProblemRule*, Severity>> kept;
    for (const ProblemRule& rule : catalogue) {
        const EffectiveRule effective = effectiveRule(rule, settings);
        if (effective.enabled) {
            kept.emplace_back(&rule, effective.severity);
        }
    }
    // The stable sort keeps catalogue order among rules of equal severity: severities 2, 0, 2 come
    // out as the second, first and third rule.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<const ProblemRule*> rules;
    rules.reserve(kept.size());
    for (const auto& entry : kept) rules.push_back(entry.first);
    return rules;
}

QString SidebarModel::severityName(Severity severity) {
    switch (severity) {
    case Severity::critical: return QStringLiteral("Kritisch");
    case Severity::warning: return QStringLiteral("Warnung");
    case Severity::notice: return QStringLiteral("Hinweis");
    }
    return {};
}

SidebarModel::SidebarModel(const ProblemRuleStore& rules, const std::vector<ProblemRule>& catalogue, QObject* parent)
    : QAbstractItemModel(parent), rules_(rules), catalogue_(catalogue) {
    // Filled without insert signals, since no view can be attached during construction. Later
    // changes must go through rebuildProblemRows.
    problemRows_ = computeProblemRows();
    connect(&rules_, &ProblemRuleStore::settingsChanged, this, &SidebarModel::rebuildProblemRows);
}

// Stores the severity beside the rule as a snapshot, so the dot and the sort order agree until the
// next rebuild.
std::vector<SidebarModel::ProblemRow> SidebarModel::computeProblemRows() const {
    std::vector<ProblemRow> rows;
    for (const ProblemRule* rule : enabledRulesBySeverity(catalogue_, rules_.settings())) {
        rows.push_back({rule, effectiveRule(*rule, rules_.settings()).severity});
    }
    return rows;
}

// Persistent indexes to the old problem rows become invalid here, even for rules that stay
// enabled. A caller that wants to keep a selection in this section has to find it again with
// indexOf.
void SidebarModel::rebuildProblemRows() {
    const QModelIndex section = sectionIndex(problems);
    // Remove and insert rather than reset, so the section headers (and the
    // widgets a view keeps on them) survive a change of the rule settings.
    if (!problemRows_.empty()) {
        // The last row is inclusive, so three rows are announced as 0 to 2. An empty list would
        // give 0 to -1, which Qt does not accept, hence the check here and before the insertion.
        beginRemoveRows(section, 0, static_cast<int>(problemRows_.size()) - 1);
        problemRows_.clear();
        endRemoveRows();
    }
    // Computed before the insertion is announced, because beginInsertRows needs the final row
    // count while the model still reports the old one.
    std::vector<ProblemRow> next = computeProblemRows();
    if (!next.empty()) {
        beginInsertRows(section, 0, static_cast<int>(next.size()) - 1);
        problemRows_ = std::move(next);
        endInsertRows();
    }
}

void SidebarModel::setState(const SidebarState& state) {
    // An equal state emits nothing, so frequent updates with unchanged figures cause no
    // repainting.
    if (state == state_) return;
    // Compared before the assignment below overwrites the old total.
    const bool headerChanged = state.problemsTotal != state_.problemsTotal;
    state_ = state;
    // A dataChanged signal covers indexes under one parent, so each section's children get their
    // own and the headers follow separately. The loop needs the Section values from areas to diff
    // to be consecutive.
    for (int section = areas; section <= diff; ++section) {
        const QModelIndex parent = sectionIndex(static_cast<Section>(section));
        const int rows = rowCount(parent);
        if (rows > 0) emit dataChanged(index(0, 0, parent), index(rows - 1, 0, parent));
    }
    emit dataChanged(sectionIndex(areas), sectionIndex(diff));
    if (headerChanged) emit headerCountChanged();
}

// Gives nothing for section headers, unavailable rules and the footer, none of which can be
// selected. The row is used without a range check, so the index must be a current one of this
// model.
std::optional<SidebarItem> SidebarModel::item(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == sectionTag) return std::nullopt;
    const int row = index.row();
    switch (static_cast<Section>(index.internalId() - 1)) {
    case areas: return areaRows[static_cast<std::size_t>(row)].make();
    case problems:
        if (isUnavailable(*problemRows_[static_cast<std::size_t>(row)].rule)) return std::nullopt;
        return SidebarItem::problem(problemRows_[static_cast<std::size_t>(row)].rule->id);
    case diff:
        if (row < static_cast<int>(diffRows.size())) return SidebarItem::diff(diffRows[static_cast<std::size_t>(row)]);
        return std::nullopt;
    }
    return std::nullopt;
}

// The reverse of item. An invalid index means the item has no selectable row now: a slice, a rule
// that is disabled or unknown, or one that is unavailable.
QModelIndex SidebarModel::indexOf(const SidebarItem& wanted) const {
    using Case = SidebarItem::Case;
    switch (wanted.kind()) {
    case Case::problem:
        for (std::size_t row = 0; row < problemRows_.size(); ++row) {
            if (problemRows_[row].rule->id == wanted.ruleID() && !isUnavailable(*problemRows_[row].rule)) {
                return index(static_cast<int>(row), 0, sectionIndex(problems));
            }
        }
        return {};
    case Case::diff:
        for (std::size_t row = 0; row < diffRows.size(); ++row) {
            if (diffRows[row] == wanted.category()) return index(static_cast<int>(row), 0, sectionIndex(diff));
        }
        return {};
    case Case::slice: return {};
    default:
        // The remaining cases carry no payload, so comparing whole items amounts to comparing
        // cases.
        for (std::size_t row = 0; row < areaRows.size(); ++row) {
            if (areaRows[row].make() == wanted) return index(static_cast<int>(row), 0, sectionIndex(areas));
        }
        return {};
    }
}

QString SidebarModel::footerText() const {
    if (state_.previousName) return QStringLiteral("vorher: ") + chrome::fromUTF8(*state_.previousName);
    return noComparisonFooter;
}

std::optional<std::int64_t> SidebarModel::headerCount(Section section) const {
    if (section == problems) return state_.problemsTotal;
    return std::nullopt;
}

// A child stores its parent's row + 1, so children of section row 1 carry 2. The offset keeps 0
// free to mark the sections themselves.
QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || row >= rowCount(parent)) return {};
    if (!parent.isValid()) return createIndex(row, column, sectionTag);
    return createIndex(row, column, static_cast<quintptr>(parent.row() + 1));
}

// Undoes the offset from index: an internal id of 2 leads back to section row 1, and sections have
// no parent.
QModelIndex SidebarModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == sectionTag) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, sectionTag);
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(sectionTitles.size());
    // Children report no rows of their own, which ends the tree at the second level.
    if (parent.column() != 0 || parent.internalId() != sectionTag) return 0;
    switch (static_cast<Section>(parent.row())) {
    case areas: return static_cast<int>(areaRows.size());
    case problems: return static_cast<int>(problemRows_.size());
    // Four categories and the footer give 5 rows, with the footer at row 4.
    case diff: return static_cast<int>(diffRows.size()) + 1;  // the footer
    }
    return 0;
}

int SidebarModel::columnCount(const QModelIndex&) const { return 1; }

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    // Also rejects indexes of another model and rows out of range, so the functions called below
    // can index their tables without checking again.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    if (index.internalId() == sectionTag) return sectionData(index.row(), role);
    switch (static_cast<Section>(index.internalId() - 1)) {
    case areas: return areaData(index.row(), role);
    case problems: return problemData(index.row(), role);
    case diff: return diffData(index.row(), role);
    }
    return {};
}

// Asks data for the row kind instead of deciding again, so the flags and the drawing cannot
// disagree about an unavailable rule.
Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    switch (static_cast<RowKind>(data(index, RowKindRole).toInt())) {
    case RowKind::row: return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    case RowKind::unavailable: return Qt::ItemNeverHasChildren;  // greyed, not selectable
    case RowKind::footer: return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    case RowKind::section: return Qt::ItemIsEnabled;
    }
    return Qt::NoItemFlags;
}

QVariant SidebarModel::sectionData(int section, int role) const {
    switch (role) {
    case Qt::DisplayRole: return QString::fromUtf8(sectionTitles[static_cast<std::size_t>(section)]);
    case RowKindRole: return static_cast<int>(RowKind::section);
    case CountTextRole: {
        const auto count = headerCount(static_cast<Section>(section));
        // The empty QVariant tells a reader of this role that the section has no count, as opposed
        // to a count of 0.
        return count ? QVariant(chrome::groupedCount(*count)) : QVariant();
    }
    default: return {};
    }
}

QVariant SidebarModel::areaData(int row, int role) const {
    const Area& area = areaRows[static_cast<std::size_t>(row)];
    switch (role) {
    case Qt::DisplayRole: return QString::fromUtf8(area.title);
    case RowKindRole: return static_cast<int>(RowKind::row);
    case Qt::DecorationRole:
    case SymbolRole: return symbolData(area.symbol, role);
    // Count and tooltip share one choice of figure, so the explanation for a pending value belongs
    // to the same figure as the dash.
    case CountTextRole:
    case Qt::ToolTipRole:
        switch (area.count) {
        case AreaCount::total: return countData(state_.total, role);
        case AreaCount::structure: return countData(state_.structureNodes, role);
        case AreaCount::duplicates: return countData(state_.duplicateClusters, role);
        case AreaCount::none: return {};
        }
        return {};
    default: return {};
    }
}

QVariant SidebarModel::problemData(int row, int role) const {
    const ProblemRow& entry = problemRows_[static_cast<std::size_t>(row)];
    const ProblemRule& rule = *entry.rule;
    // These rows answer neither the severity nor the count role, so the delegate draws no dot and
    // no number; the tooltip gives the rule's reason instead.
    if (isUnavailable(rule)) {
        switch (role) {
        case Qt::DisplayRole: return chrome::fromUTF8(rule.displayTitle(rules_.threshold(rule)));
        case RowKindRole: return static_cast<int>(RowKind::unavailable);
        case Qt::DecorationRole:
        case SymbolRole: return symbolData("minus.circle", role);
        case Qt::ToolTipRole: return chrome::fromUTF8(rule.kind.reason);
        default: return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole: return chrome::fromUTF8(rule.displayTitle(rules_.threshold(rule)));
    case RowKindRole: return static_cast<int>(RowKind::row);
    case SeverityRole: return static_cast<int>(entry.severity);
    // Puts the severity into words for screen readers, since the dot conveys it by colour alone.
    case Qt::AccessibleDescriptionRole: return severityName(entry.severity);
    case CountTextRole: {
        const auto found = state_.problems.find(rule.id);
        return chrome::groupedCount(found == state_.problems.end() ? 0 : found->second);
    }
    default: return {};
    }
}

QVariant SidebarModel::diffData(int row, int role) const {
    // The row just past the categories is the footer. It must be handled before the lookup below,
    // which would read beyond the array.
    if (row == static_cast<int>(diffRows.size())) {
        switch (role) {
        case Qt::DisplayRole: return footerText();
        case Qt::ToolTipRole:
            // The earlier data set's name is the user's file name or a crawled host.
            return state_.previousName ? QVariant(chrome::plainToolTip(footerText())) : QVariant();
        case RowKindRole: return static_cast<int>(RowKind::footer);
        default: return {};
        }
    }
    const DiffCategory category = diffRows[static_cast<std::size_t>(row)];
    switch (role) {
    case Qt::DisplayRole: {
        const std::string_view text = title(category);
        // The length is passed along because a string_view does not promise a terminating zero.
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case RowKindRole: return static_cast<int>(RowKind::row);
    case Qt::DecorationRole:
    case SymbolRole: return symbolData("arrow.left.arrow.right", role);
    // Answered by the comparison rows alone; elsewhere the role yields an empty value, which the
    // delegate reads as false.
    case BadgeRole: return true;
    // Without a comparison the count is 0, not the dash the area rows use for an unknown figure.
    case CountTextRole: return chrome::groupedCount(diffCategoryCount(category, state_.comparison));
    default: return {};
    }
}

}  // namespace pelmora
