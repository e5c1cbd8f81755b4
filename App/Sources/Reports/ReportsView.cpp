/*
 * Builds the reports pane, a chooser strip above a stack that shows either an empty state or the
 * result table with its footer. User actions do not update the display themselves: picking a
 * report sets the controller's selection, the button calls the source's run callback, and the
 * controller's signals bring the result back. New output refills the table through loadTable,
 * while the other signals only recompute labels and the visible page through refresh. Both read
 * the current values from the controller and the source again, so no signal has to carry data.
 */
#include <Reports/ReportsView.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

#include <TesselCore/PrintfFormat.h>

#include <Common/UnavailableContent.h>
#include <Reports/ReportTableModel.h>
#include <Reports/ReportsController.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

// `over` with `tint` laid on at `opacity`.
QColor blend(const QColor& over, const QColor& tint, double opacity) {
    // Each channel is mixed separately, and the result is opaque whatever the alpha of the inputs.
    // Black at 0.06 over white gives 1 * 0.94 + 0 * 0.06 = 0.94 per channel.
    return QColor::fromRgbF(static_cast<float>(over.redF() * (1 - opacity) + tint.redF() * opacity),
                            static_cast<float>(over.greenF() * (1 - opacity) + tint.greenF() * opacity),
                            static_cast<float>(over.blueF() * (1 - opacity) + tint.blueF() * opacity));
}

// The selected cells as lines of tab-separated texts, in table order.
QString selectedText(const QTableView& table) {
    // The selection model lists indexes in no dependable order, so the nested maps sort them by
    // row and then by column. Unselected cells leave no gap: columns 0 and 2 of a row become two
    // neighbouring texts.
    std::map<int, std::map<int, QString>> cells;
    for (const QModelIndex& index : table.selectionModel()->selectedIndexes()) {
        cells[index.row()][index.column()] = index.data().toString();
    }
    QStringList lines;
    for (const auto& [row, columns] : cells) {
        QStringList texts;
        for (const auto& [column, text] : columns) texts.push_back(text);
        lines.push_back(texts.join(QLatin1Char('\t')));
    }
    // There is no trailing line break, and an empty selection gives an empty string, which the
    // copy action tests for.
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString ReportsView::footerText(std::int64_t shown, std::int64_t total) {
    // 12 of 12 rows shows a single count; 2000 of 5321 names both and points to the export for the
    // rest.
    if (shown == total) return chrome::groupedCount(shown) + QStringLiteral(" Zeilen");
    return chrome::groupedCount(shown) + QStringLiteral(" von ") + chrome::groupedCount(total) +
           QStringLiteral(" Zeilen \u2014 der Rest steht im Export");
}

// The controller is kept by reference, so it has to outlive the view's use of it. Both pages must
// be built before the first loadTable, because the refresh at its end writes to widgets of the
// chooser and of the content area.
ReportsView::ReportsView(ReportsController& controller, ReportsPaneSource source, QWidget* parent)
    : QWidget(parent), controller_(controller), source_(std::move(source)) {
    setObjectName(QStringLiteral("ReportsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildChooser());
    column->addWidget(chrome::divider(this));

    // ---- Content: an empty state or the table ----
    stack_ = new QStackedWidget(this);
    emptyState_ = new UnavailableContent(stack_);
    stack_->addWidget(emptyState_);
    stack_->addWidget(buildTablePage());
    column->addWidget(stack_, 1);

    // ---- Following the controller ----
    connect(&controller_, &ReportsController::selectedReportIDChanged, this, [this] {
        // The selection may have been changed by something other than the picker, so the picker is
        // brought into line first.
        fillPicker();
        refresh();
    });
    // Once per run: the table is rebuilt when columns and rows both hold the new output.
    connect(&controller_, &ReportsController::outputChanged, this, &ReportsView::loadTable);
    // While a run is published these signals arrive one by one, and a refresh in between can see
    // the new total beside the old rows. The loading flag is cleared last, so the refresh it
    // triggers sees the complete result.
    connect(&controller_, &ReportsController::totalRowCountChanged, this, &ReportsView::refresh);
    connect(&controller_, &ReportsController::isLoadingChanged, this, &ReportsView::refresh);
    connect(&controller_, &ReportsController::lastBuildMSChanged, this, &ReportsView::refresh);
    connect(&controller_, &ReportsController::loadedReportIDChanged, this, &ReportsView::refresh);

    fillPicker();
    // Output the controller already holds is shown at once; the refresh at the end also sets the
    // initial labels and page.
    loadTable();
}

QWidget* ReportsView::buildChooser() {
    auto* chooser = new QWidget(this);
    auto* stack = new QVBoxLayout(chooser);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);

    // ---- Picker, button, progress, build time ----
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    picker_ = new QComboBox(chooser);
    picker_->setObjectName(QStringLiteral("reportPicker"));
    picker_->setAccessibleName(QStringLiteral("Report"));
    picker_->setMaximumWidth(pickerMaximumWidth);
    // The width follows the minimum length set below instead of the longest report title.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(24);
    // The entries are read once, here. Each carries its report id as item data, which is how the
    // picker and the controller's selection are matched.
    for (const auto& report : controller_.catalogue()) {
        picker_->addItem(chrome::fromUTF8(report.title), chrome::fromUTF8(report.id));
    }
    // activated fires only for a choice by the user, not for setCurrentIndex, so fillPicker does
    // not feed back into the controller.
    connect(picker_, &QComboBox::activated, this, [this](int position) {
        controller_.setSelectedReportID(picker_->itemData(position).toString().toStdString());
    });
    row->addWidget(picker_);

    runButton_ = new QPushButton(QStringLiteral("Auswerten"), chooser);
    runButton_->setObjectName(QStringLiteral("auswerten"));
    connect(runButton_, &QPushButton::clicked, this, [this] {
        if (source_.run) source_.run();
    });
    row->addWidget(runButton_);

    spinner_ = new QProgressBar(chooser);
    // An empty range makes the bar run as a busy indicator, as a run reports no progress.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 10);
    row->addWidget(spinner_);
    progressCaption_ = chrome::captionLabel(QString(), Tone::secondary, chooser, "progressCaption");
    progressCaption_->setText(QStringLiteral("Wird ausgewertet \u2026"));
    row->addWidget(progressCaption_);
    row->addStretch(1);

    buildTime_ = chrome::captionLabel(QString(), Tone::tertiary, chooser, "buildTime");
    // Fixed-width digits at the caption's own size.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(buildTime_->font().pointSizeF());
    buildTime_->setFont(digits);
    row->addWidget(buildTime_);
    stack->addLayout(row);

    // ---- What the picked report lists ----
    description_ = chrome::captionLabel(QString(), Tone::secondary, chooser, "reportDescription");
    description_->setWordWrap(true);
    stack->addWidget(description_);
    return chooser;
}

QWidget* ReportsView::buildTablePage() {
    tablePage_ = new QWidget(this);
    auto* column = new QVBoxLayout(tablePage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tableModel_ = new ReportTableModel(this);
    QFont headerFont = chrome::captionFont(font());
    headerFont.setWeight(QFont::DemiBold);
    // Set before the model is attached, since setHeaderFont announces no change to views. The same
    // font determines the header height below.
    tableModel_->setHeaderFont(headerFont);

    table_ = new QTableView(tablePage_);
    table_->setObjectName(QStringLiteral("reportTable"));
    table_->setModel(tableModel_);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Permanent scroll bars keep the visible area the same size when a report with more or fewer
    // rows is loaded.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->hide();
    // One line per row, 3 px above and below: no row needs measuring.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->horizontalHeader()->setFixedHeight(QFontMetrics(headerFont).height() + 10);
    // Every second row shaded with the secondary colour at 6 %.
    table_->setAlternatingRowColors(true);
    QPalette palette = table_->palette();
    palette.setColor(QPalette::AlternateBase,
                     blend(palette.color(QPalette::Base), toneColor(Tone::secondary, palette), 0.06));
    table_->setPalette(palette);

    auto* copy = new QAction(QStringLiteral("Kopieren"), table_);
    copy->setShortcut(QKeySequence::Copy);
    // Limits the shortcut to when the table or one of its children has the focus, so copying in
    // other widgets is unaffected.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, [this] {
        const QString text = selectedText(*table_);
        // With nothing to copy, the clipboard keeps its present content.
        if (!text.isEmpty()) QApplication::clipboard()->setText(text);
    });
    // The shortcut works only once the action belongs to a widget.
    table_->addAction(copy);
    column->addWidget(table_, 1);

    column->addWidget(chrome::divider(tablePage_));
    footer_ = chrome::captionLabel(QString(), Tone::secondary, tablePage_, "reportFooter");
    footer_->setContentsMargins(12, 6, 12, 6);
    column->addWidget(footer_);
    return tablePage_;
}

void ReportsView::fillPicker() {
    // An id the picker does not list gives -1, which leaves the picker without a current entry.
    const int position = picker_->findData(chrome::fromUTF8(controller_.selectedReportID()));
    if (position != picker_->currentIndex()) picker_->setCurrentIndex(position);
}

void ReportsView::loadTable() {
    // The model has to be filled first, because the widths can only be set on columns that exist.
    tableModel_->setContent(controller_.columns(), controller_.rows());
    const std::vector<int> widths = ReportTableModel::columnWidths(controller_.columns(), controller_.rows());
    // Runs over the display columns, which can outnumber the titles: with 3 titles and a widest
    // row of 5 texts, columns 3 and 4 get the fixed extra width.
    for (int column = 0; column < tableModel_->columnCount(); ++column) {
        table_->setColumnWidth(column, ReportTableModel::widthAt(widths, column));
    }
    refresh();
}

void ReportsView::refresh() {
    refreshChooser();
    refreshContent();
}

void ReportsView::refreshChooser() {
    const bool loading = controller_.isLoading();
    // Without a row callback the store counts as empty, which keeps the button disabled.
    const std::int64_t rows = source_.storeRows ? source_.storeRows() : 0;
    runButton_->setEnabled(!loading && rows > 0);
    spinner_->setVisible(loading);
    progressCaption_->setVisible(loading);

    // The loaded id is optional, and an absent one equals no selection, not even an empty string.
    const bool loaded = controller_.loadedReportID() == controller_.selectedReportID();
    // The time belongs to the loaded report, so it disappears when another one is picked. A reset
    // sets it to 0, which hides it too.
    const bool timed = loaded && controller_.lastBuildMS() > 0;
    buildTime_->setText(timed ? QString::fromStdString(tessel::core::printfFormat("%.0f ms", {controller_.lastBuildMS()}))
                              : QString());
    buildTime_->setVisible(timed);

    const auto* report = controller_.report(controller_.selectedReportID());
    description_->setText(report != nullptr ? chrome::fromUTF8(report->reportDescription) : QString());
    description_->setVisible(report != nullptr);
}

void ReportsView::refreshContent() {
    const std::int64_t rows = source_.storeRows ? source_.storeRows() : 0;
    // The order of the cases matters: an empty store wins over everything, then a selection that
    // differs from the loaded report, and only then do the rows count. The loading flag plays no
    // part, so running the loaded report again leaves its old table visible until the new result
    // lands.
    if (rows == 0) {
        content_ = Content::noCrawl;
        emptyState_->present("tablecells", QStringLiteral("Kein Crawl geladen"),
                                QStringLiteral("Erst crawlen oder einen Bestand öffnen."));
    } else if (controller_.loadedReportID() != controller_.selectedReportID()) {
        // The controller still holds the rows of the report loaded before, so picking that one
        // again brings its table back without a run.
        content_ = Content::notRun;
        emptyState_->present(
            "function", QStringLiteral("Noch nicht ausgewertet"),
            QStringLiteral("Jeder Report rechnet über den ganzen Bestand und läuft deshalb erst auf Knopfdruck."));
    } else if (!controller_.rows().empty()) {
        content_ = Content::table;
    } else {
        content_ = Content::noRows;
        // Without stored link edges an empty result may only mean that the report had no edges to
        // work on, so the longer text names the setting. A missing callback counts as no edges.
        const bool edges = source_.linkEdges && source_.linkEdges() > 0;
        emptyState_->present(
            "checkmark.circle", QStringLiteral("Keine Zeilen"),
            edges ? QStringLiteral("Nichts gefunden.")
                  : QStringLiteral("Nichts gefunden. Kantenbasierte Reports (Anchor Texts) brauchen \u201EEinzelne "
                                   "Links speichern\u201C in den Crawl-Einstellungen."));
    }
    stack_->setCurrentWidget(content_ == Content::table ? tablePage_ : static_cast<QWidget*>(emptyState_));

    // The footer lies on the table page, so its text can stay stale while the empty state is
    // shown.
    if (content_ == Content::table) {
        const auto shown = static_cast<std::int64_t>(controller_.rows().size());
        const std::int64_t total = controller_.totalRowCount();
        footer_->setText(footerText(shown, total));
        // Orange marks a table cut off at the controller's row limit, such as 2000 of 5321.
        chrome::setTextTone(footer_, shown < total ? Tone::orange : Tone::secondary);
    }
}

}  // namespace pelmora
