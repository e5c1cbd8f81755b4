/*
 * Draws the inspector column from the model's state. Signals of the model and its caches end in
 * one zero-interval timer whose timeout runs rebuild, which replaces the header, the picker and
 * the tab's column but carries the findings section, the SERP preview and the screenshot card
 * along. Apart from drawing, a change of selection or visibility starts or cancels the row's task,
 * under which the pagination and link score loads are requested; cache signals then bring another
 * redraw. The fixed parts have to be built before the first rebuild, which the constructor runs
 * last.
 */
#include <Inspector/InspectorView.h>

#include <QFrame>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <DataGrid/PaginationCache.h>
#include <Inspector/InspectorFindingSheetView.h>
#include <Inspector/InspectorFindings.h>
#include <Inspector/InspectorFindingsSection.h>
#include <Inspector/InspectorHeader.h>
#include <Inspector/InspectorScreenshot.h>
#include <Inspector/InspectorStatus.h>
#include <Inspector/InspectorTabContents.h>
#include <Inspector/InspectorTabPicker.h>
#include <Inspector/SerpPreviewSection.h>
#include <LinkMap/LinkScoreCache.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Sidebar/SidebarItem.h>
#include <System/QuickLookController.h>
#include <Common/ChromeText.h>
#include <Window/MainWindowModel.h>

namespace pelmora {

namespace store = tessel::store;

namespace {

// The status edge: painted over the content, letting every click through.
class StatusEdge final : public QWidget {
public:
    explicit StatusEdge(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("statusEdge"));
    }
    void setColor(QColor color) {
        color_ = color;
        update();
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

}  // namespace

InspectorView::InspectorView(MainWindowModel& model, Binding<QString> tabKey, QWidget* parent)
    : QWidget(parent), model_(model), tabKey_(std::move(tabKey)) {
    setObjectName(QStringLiteral("InspectorView"));
    setMinimumWidth(columnMinimumWidth);
    setMaximumWidth(columnMaximumWidth);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    buildEmptyState();
    buildRowPage();
    // Made after both pages, so it is stacked above them. resizeEvent uses it unchecked, so it
    // must exist before the view is first shown.
    statusEdge_ = new StatusEdge(this);

    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(0);
    connect(&rebuildTimer_, &QTimer::timeout, this, &InspectorView::rebuild);

    connect(&model_, &MainWindowModel::selectedIDChanged, this, &InspectorView::selectionChanged);
    // The braced list deduces a single element type, so only signals with the same parameter list
    // can share this loop.
    for (const auto signal : {&MainWindowModel::storeChanged, &MainWindowModel::pageFindingsChanged,
                              &MainWindowModel::linkGraphChanged}) {
        connect(&model_, signal, this, &InspectorView::scheduleRebuild);
    }
    connect(&model_, &MainWindowModel::storeGenerationChanged, this, &InspectorView::scheduleRebuild);
    // Rows arrive in the same store during a crawl: only a change of what is shown counts.
    connect(&model_, &MainWindowModel::indexChanged, this, [this] {
        // With id 40 selected and 40 rows in the store, no row is shown; when row 41 arrives,
        // shownRow returns 40, differs from the empty drawnRow_ and the page appears. Further rows
        // then leave both equal and cause no redraw.
        if (shownRow() != drawnRow_) scheduleRebuild();
    });
    connect(&model_.problemRuleStore(), &ProblemRuleStore::settingsChanged, this, &InspectorView::scheduleRebuild);
    connect(&model_.paginationCache(), &PaginationCache::findingsByRowChanged, this, &InspectorView::scheduleRebuild);
    connect(&model_.linkScoreCache(), &LinkScoreCache::scoresChanged, this, &InspectorView::scheduleRebuild);
    connect(&model_.linkScoreCache(), &PerWindowCache::isLoadingChanged, this, &InspectorView::scheduleRebuild);
    connect(&model_.quickLook(), &QuickLookController::isLoadingChanged, this, &InspectorView::scheduleRebuild);
    connect(&model_.quickLook(), &QuickLookController::statusChanged, this, &InspectorView::scheduleRebuild);
    connect(&model_, &MainWindowModel::screenshotDirectoryChanged, this, &InspectorView::scheduleRebuild);
    // A new row's request that found the previous row's load still in its pause was dropped
    // (a cache drops requests while it loads); once that load has ended, cancelled, the row
    // asks again. Queued: a reset of the caches during an adoption must not start a load
    // over the stores being replaced.
    for (PerWindowCache* cache : {static_cast<PerWindowCache*>(&model_.paginationCache()),
                                  static_cast<PerWindowCache*>(&model_.linkScoreCache())}) {
        // The lambda reads rowTask_ only when it finally runs, so the request carries the token of
        // the row selected by then, not that of the row whose load has ended.
        connect(cache, &PerWindowCache::isLoadingChanged, this, [this](bool loading) {
            if (!loading) resumeRowTask();
        }, Qt::QueuedConnection);
    }
    // Called directly, so the empty state or the row page is already chosen when the constructor
    // returns. Loads wait for showEvent.
    rebuild();
}

// The model outlives the view, so the task is cancelled here rather than left running for a view
// that is gone.
InspectorView::~InspectorView() { stopRowTask(); }

QSize InspectorView::sizeHint() const { return {columnIdealWidth, QWidget::sizeHint().height()}; }

InspectorTab InspectorView::tab() const {
    // Needs a named local: the string_view below points into this buffer while the tab is looked
    // up.
    const QByteArray stored = tabKey_.get().toUtf8();
    return inspectorTab(std::string_view(stored.constData(), static_cast<std::size_t>(stored.size())))
        .value_or(InspectorTab::uebersicht);
}

void InspectorView::setTab(InspectorTab tab) {
    const std::string_view raw = rawValue(tab);
    tabKey_.set(QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())));
    // Later: the findings line that asks for this is part of what the redraw replaces.
    scheduleRebuild();
}

std::optional<store::URLID> InspectorView::shownRow() const {
    const auto& selected = model_.selectedID();
    if (!selected || !model_.store()) return std::nullopt;
    // The id serves as an index into the store's columns, so it must be below the row count: with
    // 10 rows, 0 to 9 pass and 10 counts as no selection.
    if (static_cast<std::int64_t>(selected->rawValue) >= model_.store()->count()) return std::nullopt;
    return selected;
}

// Starting a running timer restarts it, so several signals handled in one turn still give a single
// timeout.
void InspectorView::scheduleRebuild() { rebuildTimer_.start(); }

void InspectorView::selectionChanged() {
    // The task changes at once although the drawing waits, so the old row's loads are cancelled
    // without delay.
    restartRowTask();
    scheduleRebuild();
}

void InspectorView::restartRowTask() {
    // The old task goes first in every case, so an emptied selection or a hidden inspector ends up
    // with none; showEvent makes one later for the row selected then.
    stopRowTask();
    if (!isVisible() || !shownRow()) return;
    rowTask_ = model_.makeTask();
    resumeRowTask();
}

void InspectorView::resumeRowTask() {
    // The queued end-of-loading signal can arrive after the task was dropped or cancelled, hence
    // both checks. The two loads run under the same task, so one cancel covers both.
    if (!rowTask_ || !rowTask_->isLive()) return;
    // Both return at once when their data is loaded or loading.
    model_.loadPaginationIfNeeded(rowTask_->token());
    model_.loadLinkScoresIfNeeded(rowTask_->token());
}

// Has no effect without a task, so it can be called in any state, the destructor included.
void InspectorView::stopRowTask() {
    if (rowTask_) rowTask_->cancel();
    rowTask_.reset();
}

void InspectorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt marks the widget visible before sending this event, so the isVisible check in
    // restartRowTask passes. A task kept through a minimised window is not started again.
    if (!rowTask_) restartRowTask();
}

void InspectorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, for example when the window is minimised; the
    // loads go on then. Only a hide made by the program ends them.
    if (!event->spontaneous()) stopRowTask();
}

void InspectorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The edge lies over the pages and outside root_, so no layout keeps its height in step with
    // the view.
    statusEdge_->setGeometry(0, 0, statusEdgeWidth, height());
}

void InspectorView::buildEmptyState() {
    emptyState_ = new QWidget(this);
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(emptyState_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    // This stretch and the equal one at the end keep the group vertically centred.
    column->addStretch(1);
    auto* icon = new QLabel(emptyState_);
    icon->setPixmap(symbolPixmap("sidebar.right", 32, toneColor(Tone::secondary, palette())));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    QLabel* title = chrome::plainLabel(QStringLiteral("Keine Zeile ausgewählt"), Tone::primary, emptyState_, "emptyTitle");
    title->setFont(chrome::styledFont(chrome::TextStyle::headline, font()));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel* description =
        chrome::plainLabel(QStringLiteral("Eine Zeile im Grid auswählen."), Tone::secondary, emptyState_, "emptyDescription");
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    column->addWidget(description);
    column->addStretch(1);
    root_->addWidget(emptyState_);
}

void InspectorView::buildRowPage() {
    rowPage_ = new QWidget(this);
    rowPage_->setObjectName(QStringLiteral("rowPage"));
    auto* column = new QVBoxLayout(rowPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header block stays put above the scrolling content, on the window's colour.
    headerBlock_ = new QWidget(rowPage_);
    headerBlock_->setObjectName(QStringLiteral("headerBlock"));
    headerBlock_->setAutoFillBackground(true);
    headerBlock_->setBackgroundRole(QPalette::Window);
    headerLayout_ = new QVBoxLayout(headerBlock_);
    headerLayout_->setContentsMargins(16, 12, 16, 8);
    headerLayout_->setSpacing(8);
    column->addWidget(headerBlock_);
    column->addWidget(chrome::divider(rowPage_));

    scroll_ = new QScrollArea(rowPage_);
    scroll_->setObjectName(QStringLiteral("tabContent"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Content wider than the column (a long unbroken address, a narrow column) scrolls rather
    // than being cut at the window's edge.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll_);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(16);
    // Both actions capture this, which holds because the section that keeps them is a descendant
    // of the view.
    InspectorFindingsSection::Actions actions;
    actions.showRule = [this](const std::string& ruleID) { model_.select(SidebarItem::problem(ruleID)); };
    actions.openSheet = [this](InspectorFindingSheet sheet) { openSheet(std::move(sheet)); };
    findings_ = new InspectorFindingsSection(model_.problemRuleStore(), model_.desktop(), std::move(actions), content);
    sections->addWidget(findings_);
    tabSections_ = sections;
    // Kept across rows: the preview keeps its device, the card its open state and its load.
    serp_ = new SerpPreviewSection(model_.serpEditStore(), content);
    serp_->hide();
    // Takes up spare height, so short content stays at the top.
    sections->addStretch(1);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);
    root_->addWidget(rowPage_);
}

void InspectorView::rebuild() {
    rebuildTimer_.stop();
    const std::optional<store::URLID> row = shownRow();
    drawnRow_ = row;
    emptyState_->setVisible(!row);
    rowPage_->setVisible(row.has_value());
    statusEdge_->setVisible(row.has_value());
    // Header and picker are deleted at once, not with deleteLater. Handlers of their clicks must
    // therefore schedule a redraw instead of calling rebuild, or the sender would be destroyed
    // while it is still emitting.
    delete header_;
    header_ = nullptr;
    delete picker_;
    picker_ = nullptr;
    // Without a row, the last tab column and the kept parts stay inside the hidden page until the
    // next row's buildTab replaces them.
    if (!row) return;

    // shownRow returns nothing without a store, so the pointer can be dereferenced from here on.
    const store::URLStore& urls = *model_.store();
    const InspectorFindings findings{model_, *row};
    // Determined once per redraw, so the header's counts, the picker's number and the lists below
    // agree.
    InspectorFindingsSection::Content content{findings.matchedRules(), findings.detailGroups()};
    const std::int64_t problems = InspectorFindings::problemCount(content.rules, content.groups);
    // The member is a plain QWidget because StatusEdge is local to this source; the cast holds as
    // the constructor assigns nothing else to it.
    static_cast<StatusEdge*>(statusEdge_)
        ->setColor(InspectorStatus::color(urls.statusCode()[row->rawValue], urls.failure(*row), palette()));
    statusEdge_->raise();

    header_ = new InspectorHeader({urls, *row, static_cast<std::int64_t>(content.rules.size()), problems},
                                  model_.desktop(), [this] { setTab(InspectorTab::befunde); }, headerBlock_);
    headerLayout_->insertWidget(0, header_);
    // The setter only stores the tab and does not go through setTab, since the picked signal below
    // schedules the redraw.
    picker_ = new InspectorTabPicker(
        Binding<InspectorTab>{[this] { return tab(); },
                              [this](InspectorTab chosen) {
                                  const std::string_view raw = rawValue(chosen);
                                  tabKey_.set(QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())));
                              }},
        problems, headerBlock_);
    picker_->setObjectName(QStringLiteral("tabPicker"));
    // The redraw comes later: the picker that was clicked is replaced by it.
    connect(picker_, &InspectorTabPicker::picked, this, [this] { scheduleRebuild(); });
    headerLayout_->insertWidget(1, picker_);

    const InspectorTab shown = tab();
    const bool showsFindings = shown == InspectorTab::befunde;
    findings_->setVisible(showsFindings);
    buildTab(shown, *row, content.groups);
    // Moved last, because the header's figures and buildTab above still read the content.
    if (showsFindings) findings_->setContent(std::move(content));
}

// Runs for the findings tab too, so the screenshot card follows the row even while it is not
// displayed.
void InspectorView::buildTab(InspectorTab shown, store::URLID row,
                             const std::vector<InspectorFindings::DetailGroup>& groups) {
    // The kept parts leave the old column before it goes.
    QWidget* keep = findings_->parentWidget();
    serp_->hide();
    // Deleting a widget deletes its children; left inside tabContent_, the preview would go with
    // it and serp_ would dangle at the next redraw. The same holds for the card.
    serp_->setParent(keep);
    if (screenshot_) {
        screenshot_->hide();
        screenshot_->setParent(keep);
    }
    delete tabContent_;
    tabContent_ = nullptr;

    const auto& directory = model_.screenshotDirectory();
    const std::uint64_t hash = model_.store()->urlHash()[row.rawValue];
    // Three cases: no folder means no card, a first or different folder means a new card, and the
    // same folder keeps the card and only gives it the row's hash. screenshotDirectory_ can still
    // hold an earlier path after the card is gone, so the null test comes first.
    if (!directory) {
        delete screenshot_;
        screenshot_ = nullptr;
    } else if (!screenshot_ || screenshotDirectory_ != *directory) {
        delete screenshot_;
        screenshot_ = new InspectorScreenshot(*directory, hash, model_.desktop(), InspectorScreenshot::fileReader(), keep);
        screenshotDirectory_ = *directory;
    } else {
        screenshot_->setUrlHash(hash);
    }

    auto showFindings = [this] { setTab(InspectorTab::befunde); };
    switch (shown) {
    case InspectorTab::uebersicht:
        serp_->showRow(model_.store(), row);
        // screenshot_ is null here when the window has no screenshot folder.
        tabContent_ = InspectorTabContents::overview(model_, row, serp_, screenshot_);
        break;
    case InspectorTab::inhalt: tabContent_ = InspectorTabContents::content(model_, row, groups, showFindings); break;
    case InspectorTab::technik: tabContent_ = InspectorTabContents::technical(model_, row, groups, showFindings); break;
    // The findings section is a lasting widget that rebuild shows and fills itself, so tabContent_
    // stays null.
    case InspectorTab::befunde: return;
    }
    tabContent_->setObjectName(QStringLiteral("tabSections"));
    // findings_ keeps its place in the layout even while hidden: it sits at 0, the column goes in
    // at 1 and the closing stretch moves to 2.
    tabSections_->insertWidget(tabSections_->indexOf(findings_) + 1, tabContent_);
}

InspectorFindingSheetView* InspectorView::findingSheet() const { return sheet_.data(); }

void InspectorView::openSheet(InspectorFindingSheet sheet) {
    // The QPointer turns null once a sheet is destroyed, so only one that still exists is closed
    // before the next opens.
    if (sheet_) sheet_->close();
    // A child of the window and not of the row page, so a redraw while it is open leaves it alone.
    sheet_ = new InspectorFindingSheetView(std::move(sheet), model_.desktop(), window());
    // Closing may request deletion here and again through finished; repeated deleteLater calls
    // still delete the object once.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // However it ends ("Fertig", Escape, the window's own close), the sheet goes.
    connect(sheet_.data(), &QDialog::finished, sheet_.data(), &QObject::deleteLater);
    sheet_->open();
}

}  // namespace pelmora
