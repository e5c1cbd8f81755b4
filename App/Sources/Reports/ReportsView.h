// ReportsView: the centre pane of the named reports: a picker of the catalogue, the button that
// runs the picked report over every crawled row, and the table of its published rows with a
// footer that names how many were cut. A report never runs by itself: each one covers the whole
// data set.
//
// The pane reads and drives the window's ReportsController; what it needs of the window (row
// and edge counts, starting a run) comes through ReportsPaneSource, and the window calls
// `refresh()` when its data set changes. It keeps no state of its own.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace pelmora {

class UnavailableContent;
class ReportsController;
class ReportTableModel;

// What the pane reads of the window and asks it to do.
struct ReportsPaneSource {
    std::function<std::int64_t()> storeRows;
    std::function<std::int64_t()> linkEdges;
    // Runs the selected report over every row (the window's runSelectedReport).
    std::function<void()> run;
};

class ReportsView : public QWidget {
    Q_OBJECT

public:
    // Which content the pane shows, in the order the cases are decided.
    enum class Content : std::uint8_t { noCrawl, notRun, table, noRows };

    static constexpr int pickerMaximumWidth = 320;

    ReportsView(ReportsController& controller, ReportsPaneSource source, QWidget* parent = nullptr);

    // "2.000 von 2.500 Zeilen — der Rest steht im Export", or "40 Zeilen" when all are shown.
    static QString footerText(std::int64_t shown, std::int64_t total);

    // The window's data set changed (rows, edges).
    void refresh();

    Content content() const noexcept { return content_; }
    QComboBox* picker() const noexcept { return picker_; }
    QPushButton* runButton() const noexcept { return runButton_; }
    QTableView* table() const noexcept { return table_; }
    ReportTableModel* tableModel() const noexcept { return tableModel_; }
    QLabel* footer() const noexcept { return footer_; }
    QLabel* buildTime() const noexcept { return buildTime_; }
    QLabel* progressCaption() const noexcept { return progressCaption_; }
    QLabel* description() const noexcept { return description_; }
    UnavailableContent* emptyState() const noexcept { return emptyState_; }

private:
    QWidget* buildChooser();
    QWidget* buildTablePage();
    void fillPicker();
    void loadTable();
    void refreshChooser();
    void refreshContent();

    ReportsController& controller_;
    ReportsPaneSource source_;
    Content content_ = Content::noCrawl;

    QComboBox* picker_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* progressCaption_ = nullptr;
    QLabel* buildTime_ = nullptr;
    QLabel* description_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    UnavailableContent* emptyState_ = nullptr;
    QWidget* tablePage_ = nullptr;
    QTableView* table_ = nullptr;
    ReportTableModel* tableModel_ = nullptr;
    QLabel* footer_ = nullptr;
};

}  // namespace pelmora
