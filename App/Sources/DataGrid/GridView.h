// GridView: the pane that shows the URL grid: a filter bar (what slice of the crawl is shown,
// the search box, the sort reset), the table, and a status bar (row count and last operation,
// or the running operation; the sort).
//
// It owns no data: the window model pushes what the pane shows as a GridPaneState (setState
// after each change) and hears the user's requests through GridPaneActions; a problem rule's
// title takes its threshold from the window's rule store. The table is made through URLTable;
// each new table is attached to the presenter and shows the current sort at once.
//
// Crawled addresses can reach the operation texts, so every label here is plain text.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <DataGrid/ColumnLayoutStore.h>
#include <Sidebar/SidebarItem.h>
#include "TesselStore/URLStore.h"
#include "TesselStore/URLStoreSelection.h"

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace pelmora {

class GridPresenter;
class ProblemRuleStore;
class TesselTableView;
class URLTableController;

// The window model's fields the pane reads.
struct GridPaneState {
    std::optional<SidebarItem> selection;
    QString searchText;
    std::optional<tessel::store::URLStore::SortColumn> sortColumn;
    bool sortAscending = true;
    std::int64_t rowCount = 0;     // of the model's row index
    std::optional<QString> busy;   // the running operation
    QString lastOperation;
};

// The window model's operations the pane calls.
struct GridPaneActions {
    std::function<void(std::optional<SidebarItem>)> select;  // a new sidebar selection
    std::function<void(const QString&)> searchTextChanged;  // debounced search
    std::function<void()> runSearchNow;
    std::function<void()> clearSort;
};

class GridView : public QWidget {
    Q_OBJECT

public:
    // `rules` (the window's rule store, may be null: the catalogue's defaults) must outlive
    // the pane, as controller and presenter must.
    GridView(URLTableController& controller, GridPresenter& presenter, const ProblemRuleStore* rules,
             GridPaneActions actions, ColumnLayoutStore layout = {}, QWidget* parent = nullptr);

    const GridPaneState& state() const noexcept { return state_; }
    void setState(GridPaneState state);

    TesselTableView* table() const noexcept { return table_; }
    // Throws the table away and makes a new one (as when the pane is built again).
    void recreateTable();

    // "Alle URLs", a slice's label or a problem rule's title.
    static QString selectionTitle(const std::optional<SidebarItem>& selection, const ProblemRuleStore* rules);
    // The count grouped the German way ("1.000.000 Zeilen"), whatever the process locale.
    static QString rowCountText(std::int64_t rows);
    // "Sortiert nach Status absteigend".
    static QString sortText(tessel::store::URLStore::SortColumn column, bool ascending);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeFilterBar();
    QWidget* makeSearchBox();
    QWidget* makeStatusBar();
    void clearSearch();
    void applyFilterBar();
    void applyStatusBar();

    URLTableController& controller_;
    GridPresenter& presenter_;
    const ProblemRuleStore* rules_;
    GridPaneActions actions_;
    ColumnLayoutStore layout_;
    GridPaneState state_;

    QVBoxLayout* column_ = nullptr;
    QPointer<TesselTableView> table_;
    QLabel* selectionTitle_ = nullptr;
    QToolButton* sliceReset_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* searchClear_ = nullptr;
    QPushButton* clearSort_ = nullptr;
    QAction* findAction_ = nullptr;
    QProgressBar* busyIndicator_ = nullptr;
    QLabel* busyText_ = nullptr;
    QLabel* rowCount_ = nullptr;
    QLabel* operationDot_ = nullptr;
    QLabel* lastOperation_ = nullptr;
    QLabel* sortDescription_ = nullptr;
};

}  // namespace pelmora
