/*
 * Lays out a window-modal dialog that shows one finding sheet as a table and copies lines from it.
 * The constructor hands the sheet to a model owned by the dialog and wires header, table and
 * buttons to it. Header clicks are passed on to the model, which does the sorting. The copy button
 * and the context menu both turn rows into line texts, and copy() has the model build the text
 * before giving it to the desktop. Rows are identified by text because their numbers change with
 * sorting.
 */
#include <Inspector/InspectorFindingSheetView.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <Common/Desktop.h>
#include <Inspector/InspectorFindingSheetModel.h>
#include <Common/ChromeText.h>

namespace pelmora {

// Only a reference to the desktop is kept, so it must outlive the dialog.
InspectorFindingSheetView::InspectorFindingSheetView(InspectorFindingSheet sheet, Desktop& desktop, QWidget* parent)
    : QDialog(parent), desktop_(desktop) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(chrome::fromUTF8(sheet.title));
    setMinimumSize(520, 320);
    resize(620, 420);
    const QString title = chrome::fromUTF8(sheet.title);
    // Title and total have to be read before the sheet is moved into the model on the next line.
    const std::int64_t total = sheet.totalOccurrences();
    model_ = new InspectorFindingSheetModel(std::move(sheet), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. title bar
    auto* titleBar = new QHBoxLayout();
    titleBar->setContentsMargins(16, 12, 16, 12);
    titleBar->setSpacing(8);
    QLabel* heading = chrome::plainLabel(title, Tone::primary, this, "sheetTitle");
    heading->setFont(chrome::styledFont(chrome::TextStyle::headline, font()));
    titleBar->addWidget(heading);
    total_ = chrome::plainLabel(chrome::groupedCount(total), Tone::secondary, this, "sheetTotal");
    total_->setFont(chrome::styledFont(chrome::TextStyle::subheadline, font()));
    titleBar->addWidget(total_);
    titleBar->addStretch(1);
    column->addLayout(titleBar);
    column->addWidget(chrome::divider(this));

    // 2. the table
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("sheetTable"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->setFrameShape(QFrame::NoFrame);
    QHeaderView* header = table_->horizontalHeader();
    const int occurrences = model_->occurrencesColumn();
    // The table's own sorting is not switched on; clicks reach the model through the connection
    // further down.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Set before that connection exists, so this only displays the model's order and does not sort
    // a second time.
    header->setSortIndicator(occurrences, model_->order());
    if (model_->hasSubjects()) {
        header->setSectionResizeMode(0, QHeaderView::Interactive);
        header->resizeSection(0, 180);
        header->setMinimumSectionSize(80);
    }
    // The column before the counts is "Befund" in both layouts: 2 - 1 = 1 with subjects, 1 - 1 = 0
    // without. It takes up the spare width.
    header->setSectionResizeMode(occurrences - 1, QHeaderView::Stretch);
    header->setSectionResizeMode(occurrences, QHeaderView::Fixed);
    header->resizeSection(occurrences, 80);
    // Only "Vorkommen" sorts: a click elsewhere puts the indicator back where the order is.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this, header](int section, Qt::SortOrder order) {
        const int occurrencesColumn = model_->occurrencesColumn();
        if (section == occurrencesColumn) {
            model_->sort(section, order);
            return;
        }
        // setSortIndicator emits sortIndicatorChanged too; unblocked, this handler would run again
        // and sort for nothing.
        const QSignalBlocker blocker(header);
        header->setSortIndicator(occurrencesColumn, model_->order());
    });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position arrives in viewport coordinates, which is why it is also mapped through the
        // viewport below.
        const QModelIndex index = table_->indexAt(at);
        if (!index.isValid()) return;
        QMenu* menu = rowMenu(index.row());
        menu->popup(table_->viewport()->mapToGlobal(at));
    });
    column->addWidget(table_, 1);
    column->addWidget(chrome::divider(this));

    // 3. bottom bar
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(16, 10, 16, 10);
    bottom->setSpacing(8);
    note_ = chrome::plainLabel(model_->hasSubjects()
                                   ? QStringLiteral("Gleichlautende Befunde sind zu einer Zeile mit Zähler zusammengefasst.")
                                   : QStringLiteral("Zusammengefasst nach Befundtext."),
                               Tone::secondary, this, "sheetNote");
    note_->setFont(chrome::styledFont(chrome::TextStyle::caption, font()));
    bottom->addWidget(note_);
    bottom->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("Kopieren"), this);
    // Buttons in a dialog are auto-default; with the focus here, Enter would otherwise copy
    // instead of closing the sheet.
    copy_->setAutoDefault(false);
    connect(copy_, &QPushButton::clicked, this, [this] {
        const std::set<std::string> chosen = selection();
        // An empty set would copy nothing, so no selection is passed on as "no identities", which
        // means all lines.
        copy(chosen.empty() ? std::nullopt : std::optional<std::set<std::string>>(chosen));
    });
    bottom->addWidget(copy_);
    done_ = new QPushButton(QStringLiteral("Fertig"), this);
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(done_);
    column->addLayout(bottom);
}

std::set<std::string> InspectorFindingSheetView::selection() const {
    std::set<std::string> chosen;
    // Gives one index per fully selected row, so a row is not visited once for each of its
    // columns.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        chosen.insert(model_->line(index.row()).line.text);
    }
    return chosen;
}

void InspectorFindingSheetView::copy(const std::optional<std::set<std::string>>& identities) {
    desktop_.copyText(model_->copyText(identities));
}

QMenu* InspectorFindingSheetView::rowMenu(int row) {
    std::set<std::string> rows = selection();
    const std::string& clicked = model_->line(row).line.text;
    // A click outside the selection copies the clicked row alone; the selection itself stays as it
    // is.
    if (!rows.contains(clicked)) rows = {clicked};
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The set is captured by value: the action runs after this method has returned, and the texts
    // still fit if the table has been sorted meanwhile.
    menu->addAction(QStringLiteral("Kopieren"), this, [this, rows] { copy(rows); });
    return menu;
}

}  // namespace pelmora
