// GridView: the pane that shows the URL grid: a filter bar (what slice of the crawl is shown,
// the search box, the sort reset), the table, and a status bar (row count and last operation,
// or the running operation; the sort).
//
// It owns no data: the window model pushes what the pane shows as a GridPaneState (setState
// after each change) and hears the user's requests through GridPaneActions. Titles of sidebar
// selections come from the subsystems that own them (GridPaneSources). The table is made
// through URLTable; each new table is attached to the presenter and shows the current sort
// at once.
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

#include "DataGrid/ColumnLayoutStore.h"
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
class TesselTableView;
class URLTableController;

// The sidebar selection as far as the pane tells it apart.
struct GridSelection {
    enum class Kind : std::uint8_t { other, slice, problem };
    Kind kind = Kind::other;
    tessel::store::URLStore::Filter slice = tessel::store::URLStore::Filter::all();  // for a slice
    std::string ruleID;                                                               // for a problem
};

// The window model's fields the pane reads.
struct GridPaneState {
    std::optional<GridSelection> selection;
    QString searchText;
    std::optional<tessel::store::URLStore::SortColumn> sortColumn;
    bool sortAscending = true;
    std::int64_t rowCount = 0;     // of the model's row index
    std::optional<QString> busy;   // the running operation
    QString lastOperation;
};

// Texts owned by other subsystems.
struct GridPaneSources {
    // The German label of a slice.
    std::function<QString(const tessel::store::URLStore::Filter&)> sliceLabel;
    // The display title of a problem rule at its effective threshold; nothing for an unknown id.
    std::function<std::optional<QString>(std::string_view ruleID)> problemTitle;
};

// The window model's operations the pane calls.
struct GridPaneActions {
    std::function<void()> showAllURLs;                       // select "all URLs"
    std::function<void(const QString&)> searchTextChanged;  // debounced search
    std::function<void()> runSearchNow;
    std::function<void()> clearSort;
};

class GridView : public QWidget {
    Q_OBJECT

public:
    GridView(URLTableController& controller, GridPresenter& presenter, GridPaneSources sources,
             GridPaneActions actions, ColumnLayoutStore layout = {}, QWidget* parent = nullptr);

    const GridPaneState& state() const noexcept { return state_; }
    void setState(GridPaneState state);

    TesselTableView* table() const noexcept { return table_; }
    // Throws the table away and makes a new one (as when the pane is built again).
    void recreateTable();

    // "Alle URLs", a slice's label or a problem rule's title.
    static QString selectionTitle(const std::optional<GridSelection>& selection, const GridPaneSources& sources);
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
    GridPaneSources sources_;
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
