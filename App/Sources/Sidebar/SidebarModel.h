// SidebarModel: the item model behind the main window's sidebar. Three top-level sections,
// each with its rows as children:
//   "Bereiche"  the seven fixed areas (overview, all URLs, structure, duplicates, semantic,
//               sitemap, reports), the first four with counts;
//   "Probleme"  one row per enabled problem rule, critical before warning before notice,
//               catalogue order within a severity (enabledRulesBySeverity); the header
//               counts the rows flagged by any rule;
//   "Diff"      the four comparison categories with badges, then a footer row.
//
// Inputs: the window's ProblemRuleStore (observed: enabling, disabling or
// re-grading a rule re-sorts the section at once) and a SidebarState the window
// hands over whenever one of its counts changes. The model owns no crawl data.
//
// Rows of rules that cannot be evaluated stay in their place but are disabled
// (greyed, not selectable) and carry their reason as tooltip. A count that has
// not been computed shows "–" with a tooltip saying when it will be; a missing
// problem count is 0.
//
// GUI thread only.
#pragma once

#include <QAbstractItemModel>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleSetting.h>
#include <Sidebar/DiffCounts.h>
#include <Sidebar/SidebarItem.h>

namespace pelmora {

class ProblemRuleStore;

// What the sidebar shows of the window's data.
struct SidebarState {
    // The window's counts: rows, rows per problem rule (rules without matches may
    // be missing), rows flagged by at least one counted rule.
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> problems;
    std::int64_t problemsTotal = 0;
    // Node count of the path tree; nothing until the tree is built.
    std::optional<std::int64_t> structureNodes;
    // Number of duplicate clusters; nothing until they are loaded.
    std::optional<std::int64_t> duplicateClusters;

    // Sizes of a comparison result's lists.
    using Comparison = DiffCounts;
    std::optional<Comparison> comparison;  // nothing without a result
    // Present when an earlier data set is loaded for comparison: its name (may be
    // empty).
    std::optional<std::string> previousName;

    friend bool operator==(const SidebarState&, const SidebarState&) = default;
};

class SidebarModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Section : int { areas = 0, problems = 1, diff = 2 };
    enum class RowKind : int { section, row, unavailable, footer };
    enum Role : int {
        RowKindRole = Qt::UserRole + 1,  // RowKind as int
        CountTextRole,                   // "1.234", "–", or invalid when the row has no count
        SeverityRole,                    // ProblemRule::Severity as int, or invalid
        BadgeRole,                       // true for the comparison badges
        SymbolRole,                      // the symbol name (QString), or invalid
    };

    static inline const QString pendingCountHelp = QStringLiteral("Wird berechnet, sobald die Ansicht geöffnet wird.");
    static inline const QString noComparisonFooter =
        QStringLiteral("Braucht einen zweiten Crawl — in der Diff-Ansicht laden.");

    // The rules listed under "Probleme": the catalogue without disabled rules,
    // sorted stably by effective severity (the setting's, else the rule's
    // default).
    static std::vector<const ProblemRule*> enabledRulesBySeverity(const std::vector<ProblemRule>& catalogue,
                                                                  const ProblemRuleSettings& settings);
    // "Kritisch", "Warnung", "Hinweis".
    static QString severityName(ProblemRule::Severity severity);

    // `catalogue` must outlive the model (the real one is ProblemRule::all()).
    explicit SidebarModel(const ProblemRuleStore& rules, const std::vector<ProblemRule>& catalogue = ProblemRule::all(),
                          QObject* parent = nullptr);

    const SidebarState& state() const noexcept { return state_; }
    void setState(const SidebarState& state);

    // The selection value of a row; nothing for headers, the footer and
    // unavailable rules.
    std::optional<SidebarItem> item(const QModelIndex& index) const;
    // The row of a selection value; invalid when the sidebar has none (slices,
    // disabled rules).
    QModelIndex indexOf(const SidebarItem& item) const;
    QModelIndex sectionIndex(Section section) const { return index(section, 0); }
    // The footer of the comparison section.
    QString footerText() const;
    // The header count of a section: problemsTotal for "Probleme", nothing for
    // the others.
    std::optional<std::int64_t> headerCount(Section section) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The problem-total changed (the header shows it outside the model's rows).
    void headerCountChanged();

private:
    struct ProblemRow {
        const ProblemRule* rule;
        ProblemRule::Severity severity;
    };

    std::vector<ProblemRow> computeProblemRows() const;
    void rebuildProblemRows();
    QVariant areaData(int row, int role) const;
    QVariant problemData(int row, int role) const;
    QVariant diffData(int row, int role) const;
    QVariant sectionData(int section, int role) const;

    const ProblemRuleStore& rules_;
    const std::vector<ProblemRule>& catalogue_;
    SidebarState state_;
    std::vector<ProblemRow> problemRows_;
};

}  // namespace pelmora
