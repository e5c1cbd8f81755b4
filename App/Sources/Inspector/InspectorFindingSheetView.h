// InspectorFindingSheetView: the sheet with every line of one finding group: a title bar (the
// group's title and its total of occurrences), the table (InspectorFindingSheetModel; rows
// selectable, only "Vorkommen" sorts on a header click), and a bottom bar with a note,
// "Kopieren" (the selected lines, or all without a selection) and "Fertig" (the default
// button, closes the sheet). A row's context menu copies the rows it was opened on. Copies
// go to the desktop seam as plain text. Window-modal over the main window.
//
// GUI thread only.
#pragma once

#include <QDialog>

#include <optional>
#include <set>
#include <string>

#include <Inspector/InspectorFindingSheet.h>

class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace pelmora {

class Desktop;
class InspectorFindingSheetModel;

class InspectorFindingSheetView : public QDialog {
    Q_OBJECT

public:
    InspectorFindingSheetView(InspectorFindingSheet sheet, Desktop& desktop, QWidget* parent = nullptr);

    // Copies the lines whose texts are among `identities` (all lines without), in table order.
    void copy(const std::optional<std::set<std::string>>& identities);
    // The identities (texts) of the selected rows.
    std::set<std::string> selection() const;
    // The context menu of a table row: the selection when the row is part of it, else the row.
    QMenu* rowMenu(int row);

    QTableView* table() const noexcept { return table_; }
    InspectorFindingSheetModel* model() const noexcept { return model_; }
    QLabel* totalLabel() const noexcept { return total_; }
    QLabel* noteLabel() const noexcept { return note_; }
    QPushButton* copyButton() const noexcept { return copy_; }
    QPushButton* doneButton() const noexcept { return done_; }

private:
    Desktop& desktop_;
    InspectorFindingSheetModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* done_ = nullptr;
};

}  // namespace pelmora
