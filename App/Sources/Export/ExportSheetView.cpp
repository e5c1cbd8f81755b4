/*
 * Builds a fixed-size modal dialog of export choices and keeps it in step with a shared
 * coordinator. The constructor assembles the rows and the overlay, connects the coordinator's
 * signals and draws once. Data runs in a loop: a control calls a setter on the coordinator, the
 * coordinator's change signal calls refresh(), and refresh() sets the controls with their signals
 * blocked. Since refresh() uses the built widgets without null tests, it may run only after the
 * build methods have returned. The widgets have Qt parents, so the dialog owns them and the raw
 * pointers need no delete.
 */
#include <Export/ExportSheetView.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include <TesselExport/ReportCatalog.h>

#include <Common/ChromeText.h>
#include <Export/ExportCoordinator.h>

namespace pelmora {

namespace ex = tessel::exporting;

namespace {

QFont headlineFont(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    return font;
}

}  // namespace

// Keeps a reference to the coordinator and its own copy of the callback. The cluster count is only
// passed on to buildBody() and not stored, so a count that changes while the dialog exists does
// not reach the checkbox.
ExportSheetView::ExportSheetView(ExportCoordinator& coordinator, qsizetype duplicateClusterCount,
                                 std::function<void()> onExport, QWidget* parent)
    : QDialog(parent), coordinator_(coordinator), onExport_(std::move(onExport)) {
    setObjectName(QStringLiteral("ExportSheetView"));
    setWindowTitle(QStringLiteral("Exportieren"));
    // Window modality blocks the parent window and its ancestors, while unrelated windows of the
    // application stay usable.
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    // ---- 1. header, divider, scrolling body, divider, footer ----
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildHeader());
    // The outcome of an export stands at the top, where it is seen whatever the list's scroll.
    stack->addWidget(buildMessageRow(this));
    stack->addWidget(chrome::divider(this));
    // Only the body has a stretch factor, so it absorbs the height the other rows leave. When the
    // message row appears, the scroll area shrinks and the footer stays in place.
    stack->addWidget(buildBody(duplicateClusterCount), 1);
    stack->addWidget(chrome::divider(this));
    stack->addWidget(buildFooter());

    // ---- 2. the busy overlay above everything ----
    overlay_ = buildOverlay();

    // ---- 3. every change of the coordinator redraws ----
    for (auto signal : {&ExportCoordinator::formatChanged, &ExportCoordinator::selectedReportIDsChanged,
                        &ExportCoordinator::selectedColumnBundlesChanged, &ExportCoordinator::lastMessageChanged,
                        &ExportCoordinator::lastFolderChanged}) {
        // The braced list deduces a single pointer type, so a signal added to it must have the
        // same signature as the others; one with different parameters needs its own connect call.
        connect(&coordinator_, signal, this, &ExportSheetView::refresh);
    }
    connect(&coordinator_, &ExportCoordinator::includeFullTableChanged, this, &ExportSheetView::refresh);
    connect(&coordinator_, &ExportCoordinator::includeDuplicatesChanged, this, &ExportSheetView::refresh);
    connect(&coordinator_, &ExportCoordinator::isExportingChanged, this, &ExportSheetView::refresh);
    // The first draw comes after all controls exist. It also hides the message row and picks the
    // checked format, which the build methods leave unset.
    refresh();
}

ExportSheetView::~ExportSheetView() = default;

QWidget* ExportSheetView::buildHeader() {
    auto* header = new QWidget(this);
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(4);
    QLabel* title = chrome::plainLabel(QStringLiteral("Exportieren"), Tone::primary, header, "title");
    QFont titleFont = title->font();
    // The title scales with the font it inherits instead of using a fixed size: 12 pt becomes 15
    // pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    stack->addWidget(title);
    QLabel* caption = chrome::plainLabel(
        QStringLiteral("Benannte Reports, volle Tabelle mit wählbaren Spaltenbündeln, als CSV, TSV, JSON oder XLSX."),
        Tone::secondary, header, "caption");
    caption->setFont(chrome::captionFont(caption->font()));
    caption->setWordWrap(true);
    stack->addWidget(caption);
    return header;
}

// Returns the scroll area with the sections stacked inside it. The section builders take the
// content widget as parent, so their controls scroll together.
QWidget* ExportSheetView::buildBody(qsizetype duplicateClusterCount) {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which lets the word-wrapped descriptions break
    // instead of running out of sight; there is no horizontal scroll bar to reach them with. The
    // permanent vertical bar keeps that width constant.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(18);
    sections->addWidget(buildFormatPicker(content));
    sections->addWidget(buildReports(content));
    sections->addWidget(buildFullTable(content));

    // The near-duplicates: disabled without clusters, but an earlier choice stays on.
    duplicates_ = new QCheckBox(QStringLiteral("Duplikat-Cluster — ") + chrome::groupedCount(duplicateClusterCount),
                                content);
    duplicates_->setObjectName(QStringLiteral("duplikate"));
    duplicates_->setFont(headlineFont(duplicates_->font()));
    // Disabling blocks only the user's input. refresh() still sets the check mark, so with 0
    // clusters and an earlier choice the box appears ticked but greyed out.
    duplicates_->setEnabled(duplicateClusterCount > 0);
    connect(duplicates_, &QCheckBox::toggled, this, [this](bool on) { coordinator_.setIncludeDuplicates(on); });
    sections->addWidget(duplicates_);

    // Takes up spare height at the end, so that a short list stays packed at the top instead of
    // spreading its sections apart.
    sections->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// Makes one checkable button per table format and ties them into an exclusive group, so that
// checking one unchecks the previous one.
QWidget* ExportSheetView::buildFormatPicker(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(chrome::plainLabel(QStringLiteral("Format"), Tone::primary, row));
    layout->addSpacing(12);
    formatGroup_ = new QButtonGroup(this);
    formatGroup_->setExclusive(true);
    for (ex::TableFormat format : ex::allTableFormats) {
        // Only the pointer is passed on, without a length, so the extension text must be
        // null-terminated. It serves as the object name as it is and in upper case as the label.
        const QString ext = QString::fromLatin1(ex::fileExtension(format).data());
        auto* segment = new QPushButton(ext.toUpper(), row);
        segment->setObjectName(ext);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        // The enum value doubles as the button id: the click handler casts it back to a format,
        // and refresh() looks the segment up by it. A format must not have the value -1, because
        // the group then assigns an id of its own.
        formatGroup_->addButton(segment, static_cast<int>(format));
        layout->addWidget(segment);
    }
    layout->addStretch(1);
    // idClicked follows a click but not setChecked(), so the redraw in refresh() cannot set the
    // format again through this connection.
    connect(formatGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { coordinator_.setFormat(static_cast<ex::TableFormat>(id)); });
    return row;
}

// Adds a checkbox with an indented description for each report in the catalog and records the
// checkbox under the report's id, which refresh() and reportToggle() use to find it.
QWidget* ExportSheetView::buildReports(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    QLabel* heading = chrome::plainLabel(QStringLiteral("Benannte Reports"), Tone::primary, section);
    heading->setFont(headlineFont(heading->font()));
    stack->addWidget(heading);
    for (const ex::AnyNamedReport& report : ex::ReportCatalog::all()) {
        auto* entry = new QWidget(section);
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        auto* toggle = new QCheckBox(chrome::fromUTF8(report.title), entry);
        toggle->setObjectName(chrome::fromUTF8(report.id));
        lines->addWidget(toggle);
        // The left indent is the sum of two style metrics read from the checkbox above: an
        // indicator 13 wide with a label spacing of 6 gives 19. A fixed number would miss the
        // title's edge under another style.
        QLabel* description = chrome::plainLabel(chrome::fromUTF8(report.reportDescription), Tone::secondary, entry);
        description->setFont(chrome::captionFont(description->font()));
        description->setWordWrap(true);
        // Under the title, not under the box.
        description->setContentsMargins(toggle->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, toggle) +
                                            toggle->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, toggle),
                                        0, 0, 0);
        lines->addWidget(description);
        stack->addWidget(entry);
        // The lambda captures its own copy of the id, because it runs long after the loop's
        // reference to the report has ended.
        const std::string id = report.id;
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) { coordinator_.setReportSelected(id, on); });
        // emplace() keeps the first entry for a key. Report ids must therefore be unique, or a
        // later checkbox with the same id would be left out of refresh().
        reports_.emplace(report.id, toggle);
    }
    return section;
}

QWidget* ExportSheetView::buildFullTable(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    fullTable_ = new QCheckBox(QStringLiteral("Vollständige Tabelle — aktuelle Ansicht im Grid"), section);
    fullTable_->setObjectName(QStringLiteral("vollstaendigeTabelle"));
    fullTable_->setFont(headlineFont(fullTable_->font()));
    connect(fullTable_, &QCheckBox::toggled, this, [this](bool on) { coordinator_.setIncludeFullTable(on); });
    stack->addWidget(fullTable_);

    // Hidden, not reset, while the full table is off.
    bundleBox_ = new QWidget(section);
    auto* bundles = new QVBoxLayout(bundleBox_);
    bundles->setContentsMargins(16, 0, 0, 0);
    bundles->setSpacing(6);
    for (ExportColumnBundle bundle : allExportColumnBundles) {
        auto* toggle = new QCheckBox(bundleTitle(bundle), bundleBox_);
        toggle->setObjectName(QString::fromLatin1(rawValue(bundle).data()));
        connect(toggle, &QCheckBox::toggled, this,
                [this, bundle](bool on) { coordinator_.setBundleSelected(bundle, on); });
        bundles->addWidget(toggle);
        // The key is the enum value as an int; refresh() casts it back to ask the coordinator
        // about that bundle.
        bundles_.emplace(static_cast<int>(bundle), toggle);
    }
    stack->addWidget(bundleBox_);
    return section;
}

QWidget* ExportSheetView::buildMessageRow(QWidget* parent) {
    messageRow_ = new QWidget(parent);
    auto* row = new QHBoxLayout(messageRow_);
    row->setContentsMargins(16, 0, 16, 12);
    row->setSpacing(8);
    // Messages name files and folders: plain text.
    message_ = chrome::plainLabel({}, Tone::secondary, messageRow_, "meldung");
    message_->setFont(chrome::captionFont(message_->font()));
    message_->setWordWrap(true);
    row->addWidget(message_, 1, Qt::AlignVCenter);
    reveal_ = new QPushButton(QStringLiteral("Im Dateimanager zeigen"), messageRow_);
    reveal_->setFlat(true);
    reveal_->setAutoDefault(false);
    reveal_->setCursor(Qt::PointingHandCursor);
    connect(reveal_, &QPushButton::clicked, this, [this] { coordinator_.revealLastFolder(); });
    row->addWidget(reveal_, 0, Qt::AlignVCenter);
    return messageRow_;
}

QWidget* ExportSheetView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 16, 16, 16);
    row->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Schliessen"), footer);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // take the Enter key. Turning that off here and on the other buttons leaves Enter to the
    // export button.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close_);
    export_ = new QPushButton(QStringLiteral("Exportieren…"), footer);
    export_->setDefault(true);
    connect(export_, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, so a dialog built without a callback ignores
        // the click.
        if (onExport_) onExport_();
    });
    row->addWidget(export_);
    return footer;
}

// Builds the cover as a direct child of the dialog, outside its layout. Its geometry is therefore
// set by hand, here and in resizeEvent().
QWidget* ExportSheetView::buildOverlay() {
    auto* overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("exportOverlay"));
    overlay->setAttribute(Qt::WA_StyledBackground, true);
    // Black at 5 %: the sheet stays readable but visibly inactive; the overlay takes the clicks.
    overlay->setStyleSheet(QStringLiteral("#exportOverlay { background-color: rgba(0, 0, 0, 13); }"));
    auto* centre = new QVBoxLayout(overlay);
    centre->setAlignment(Qt::AlignCenter);
    auto* panel = new QFrame(overlay);
    panel->setObjectName(QStringLiteral("exportOverlayPanel"));
    panel->setAutoFillBackground(true);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(20, 20, 20, 20);
    auto* progress = new QProgressBar(panel);
    // A range of 0 to 0 makes the bar show endless activity, as no progress figure is available
    // here.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    stack->addWidget(progress);
    stack->addWidget(chrome::plainLabel(QStringLiteral("Exportiere …"), Tone::primary, panel, "exportiere"));
    centre->addWidget(panel);
    overlay->setGeometry(rect());
    overlay->hide();
    return overlay;
}

void ExportSheetView::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The pointer is null until the constructor has built the overlay, and a resize event before
    // that must not touch it.
    if (overlay_ != nullptr) overlay_->setGeometry(rect());
}

// Gives null for an id that is not in the catalog, so callers must test the result.
QCheckBox* ExportSheetView::reportToggle(const std::string& id) const {
    const auto found = reports_.find(id);
    return found == reports_.end() ? nullptr : found->second;
}

QCheckBox* ExportSheetView::bundleToggle(ExportColumnBundle bundle) const {
    // Unlike reportToggle(), at() throws std::out_of_range for a bundle that has no checkbox.
    return bundles_.at(static_cast<int>(bundle));
}

// Redraws everything on any change instead of tracking which value changed. It only reads from the
// coordinator, so running it several times in a row does no harm.
void ExportSheetView::refresh() {
    if (QAbstractButton* segment = formatGroup_->button(static_cast<int>(coordinator_.format()))) {
        const QSignalBlocker block(segment);
        segment->setChecked(true);
    }
    for (const auto& [id, toggle] : reports_) {
        // Without the blocker, setChecked() would emit toggled and write the value back to the
        // coordinator in the middle of handling its change signal.
        const QSignalBlocker block(toggle);
        toggle->setChecked(coordinator_.selectedReportIDs().contains(id));
    }
    {
        const QSignalBlocker block(fullTable_);
        fullTable_->setChecked(coordinator_.includeFullTable());
    }
    bundleBox_->setVisible(coordinator_.includeFullTable());
    for (const auto& [raw, toggle] : bundles_) {
        const QSignalBlocker block(toggle);
        toggle->setChecked(coordinator_.selectedColumnBundles().contains(static_cast<ExportColumnBundle>(raw)));
    }
    {
        const QSignalBlocker block(duplicates_);
        duplicates_->setChecked(coordinator_.includeDuplicates());
    }
    messageRow_->setVisible(coordinator_.lastMessage().has_value());
    message_->setText(coordinator_.lastMessage().value_or(QString()));
    // The button sits inside the message row, so a known folder without a message still shows
    // nothing.
    reveal_->setVisible(coordinator_.lastFolder().has_value());
    // Needs both a selection and an idle coordinator, so a second export cannot be started from
    // this button while one is running.
    export_->setEnabled(coordinator_.hasSelection() && !coordinator_.isExporting());
    overlay_->setVisible(coordinator_.isExporting());
    // Puts the overlay above its sibling widgets, since only the topmost one receives the clicks.
    if (coordinator_.isExporting()) overlay_->raise();
}

}  // namespace pelmora
