// Sorting, the sidebar selection and the search: the operations through which the user
// changes the inputs of the row index. Each decides whether the index must be rebuilt and with
// which reason; a rebuild clears the selected row and shows the rows from the top.

#include <string>

#include <TesselStore/URLStoreSelection.h>

#include <DataGrid/GridPresenter.h>
#include <Window/MainWindowModel.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Sidebar/SliceText.h>

namespace pelmora {

void MainWindowModel::requestSort(URLStore::SortColumn column) {
    if (sortColumn_ == column) {
        setSortAscending(!sortAscending_);
    } else {
        setSortColumn(column);
        setSortAscending(true);
    }
    presenter_->showSortIndicator(sortColumn_, sortAscending_);
    const std::string_view label = tessel::store::label(column);
    rebuild(QStringLiteral("Sortiere nach ") + QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
}

void MainWindowModel::clearSort() {
    if (!sortColumn_) return;
    setSortColumn(std::nullopt);
    presenter_->showSortIndicator(std::nullopt, sortAscending_);
    rebuild(QStringLiteral("Sortierung aufgehoben"));
}

void MainWindowModel::select(std::optional<SidebarItem> item) {
    setSelection(std::move(item));
    // Panes that show the same rows share one identity: switching between them costs nothing.
    if (filterIdentity() == appliedFilterKey_) return;

    QString label = QStringLiteral("Alle URLs");
    if (selection_ && selection_->kind() == SidebarItem::Case::slice) {
        label = QString::fromStdString(SliceText::label(selection_->filter()));
    } else if (selection_ && selection_->kind() == SidebarItem::Case::problem) {
        if (const ProblemRule* rule = ProblemRule::rule(selection_->ruleID())) {
            label = QString::fromStdString(rule->displayTitle(problemRuleStore_->threshold(*rule)));
        }
    }
    rebuild(QStringLiteral("Filter: ") + label);
}

namespace {

QString searchReason(const QString& text, const QString& whenEmpty) {
    return text.isEmpty() ? whenEmpty : QStringLiteral("Suche \u201E") + text + QStringLiteral("\u201C");
}

}  // namespace

void MainWindowModel::changeSearchText(const QString& text) {
    setSearchText(text);
    if (searchTask_) searchTask_->cancel();
    WindowTaskHandle task = makeTask();
    searchTask_ = task;
    pause(task, searchDebounce, [text](MainWindowModel& model) {
        model.rebuild(searchReason(text, QStringLiteral("Suche gelöscht")));
    });
}

void MainWindowModel::showSearchInGrid(const QString& text) {
    setSelection(SidebarItem::allURLs());
    if (searchTask_) searchTask_->cancel();
    setSearchText(text);
    rebuild(searchReason(text, QStringLiteral("Alle URLs")));
}

void MainWindowModel::runSearchNow() {
    if (searchTask_) searchTask_->cancel();
    rebuild(searchReason(searchText_, QStringLiteral("Alle URLs")));
}

}  // namespace pelmora
