/*
 * Builds a pane of three stacked parts, a filter bar, a table and a status bar, and keeps the two
 * bars in step with one state value. A state pushed in through setState is stored whole and
 * written to the widgets by applyFilterBar and applyStatusBar. User input goes the other way: the
 * buttons and the search field call the matching callback, if one is set, and leave the reply to
 * the next setState; only the search text is also recorded here at once. The bars must exist
 * before the apply methods or recreateTable run, which the constructor's order ensures.
 */
#include <DataGrid/GridView.h>

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <DataGrid/GridPresenter.h>
#include <DataGrid/TesselTableView.h>
#include <DataGrid/URLTable.h>
#include <DataGrid/URLTableController.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleStore.h>
#include <Sidebar/SliceText.h>

namespace pelmora {

namespace {

// The length is passed along because a string_view need not end in a null byte.
QString utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The format is fixed to plain text, so markup in a text is shown as typed rather than rendered.
// The tone goes into the label's own palette once, here; a later palette change does not recompute
// it.
QLabel* plainLabel(QWidget* parent, const char* objectName, Tone tone) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone, palette));
    label->setPalette(palette);
    return label;
}

QLabel* symbolLabel(QWidget* parent, std::string_view symbol) {
    auto* label = new QLabel(parent);
    const int size = parent->style()->pixelMetric(QStyle::PM_SmallIconSize);
    label->setPixmap(symbolIcon(symbol, parent->style()).pixmap(size, size));
    return label;
}

// The button shows only an icon, so the help text doubles as its accessible name. NoFocus keeps it
// out of the tab order, and a click leaves the keyboard focus where it was.
QToolButton* clearButton(QWidget* parent, const char* objectName, const QString& help) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setIcon(symbolIcon("xmark.circle.fill", parent->style()));
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QFrame* divider(QWidget* parent, QFrame::Shape shape) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    // Fixed, or the layout could stretch the line to the full height of the row.
    if (shape == QFrame::VLine) line->setFixedHeight(16);
    return line;
}

}  // namespace

GridView::GridView(URLTableController& controller, GridPresenter& presenter, const ProblemRuleStore* rules,
                   GridPaneActions actions, ColumnLayoutStore layout, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      presenter_(presenter),
      rules_(rules),
      actions_(std::move(actions)),
      layout_(std::move(layout)) {
    setMinimumWidth(520);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Leaves the layout as filter bar 0, divider 1, divider 2, status bar 3; recreateTable relies
    // on these positions when it inserts the table at index 2.
    column_->addWidget(makeFilterBar());
    column_->addWidget(divider(this, QFrame::HLine));
    column_->addWidget(divider(this, QFrame::HLine));
    column_->addWidget(makeStatusBar());
    recreateTable();

    // Ctrl+F reaches the search field from anywhere in the window; the action has no button.
    findAction_ = new QAction(QStringLiteral("Suchen"), this);
    findAction_->setObjectName(QStringLiteral("findAction"));
    findAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    findAction_->setShortcutContext(Qt::WindowShortcut);
    connect(findAction_, &QAction::triggered, this, [this] {
        searchField_->setFocus(Qt::ShortcutFocusReason);
        searchField_->selectAll();
    });
    addAction(findAction_);

    // No state has been pushed yet, so this shows the defaults: the title for no selection, an
    // empty search, "0 Zeilen", and no sort, operation or reset button.
    applyFilterBar();
    applyStatusBar();
}

// ---- building ----

QWidget* GridView::makeFilterBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(10);

    row->addWidget(symbolLabel(bar, "line.3.horizontal.decrease.circle"));
    selectionTitle_ = plainLabel(bar, "selectionTitle", Tone::primary);
    row->addWidget(selectionTitle_);

    sliceReset_ = clearButton(bar, "sliceReset", QStringLiteral("Ausschnitt aufheben und alle URLs zeigen"));
    connect(sliceReset_, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, so an unset action is skipped; the other handlers
        // test theirs the same way.
        if (actions_.select) actions_.select(SidebarItem::allURLs());
    });
    row->addWidget(sliceReset_);

    row->addWidget(divider(bar, QFrame::VLine));
    row->addWidget(makeSearchBox());

    clearSort_ = new QPushButton(QStringLiteral("Sortierung aufheben"), bar);
    clearSort_->setObjectName(QStringLiteral("clearSort"));
    clearSort_->setFlat(true);
    clearSort_->setCursor(Qt::PointingHandCursor);
    QPalette linkPalette = clearSort_->palette();
    // A button draws its text in the ButtonText role, so the link colour has to be copied there to
    // make this look like a link.
    linkPalette.setColor(QPalette::ButtonText, linkPalette.color(QPalette::Link));
    clearSort_->setPalette(linkPalette);
    connect(clearSort_, &QPushButton::clicked, this, [this] {
        if (actions_.clearSort) actions_.clearSort();
    });
    row->addWidget(clearSort_);
    row->addStretch(1);
    return bar;
}

QWidget* GridView::makeSearchBox() {
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setMinimumWidth(200);
    box->setMaximumWidth(420);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The selector names this one object, so the background and the radius stay off the label and
    // the line edit inside the box.
    box->setStyleSheet(QStringLiteral("#searchBox { background: rgba(128, 128, 128, 24); border-radius: 6px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(7, 4, 7, 4);
    row->setSpacing(5);

    row->addWidget(symbolLabel(box, "magnifyingglass"));
    searchField_ = new QLineEdit(box);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setFrame(false);
    searchField_->setPlaceholderText(QStringLiteral("Pfad oder Titel durchsuchen"));
    // Sends the field's events through eventFilter first, where Escape is handled before the line
    // edit sees it.
    searchField_->installEventFilter(this);
    // Only the user's edits are requests; texts the model pushes back are not.
    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Recorded before the callback, so state() already holds the typed text if the receiver
        // reads it during the call.
        state_.searchText = text;
        if (actions_.searchTextChanged) actions_.searchTextChanged(text);
    });
    // textChanged also fires for setText and clear, so the button follows pushed texts as well as
    // typed ones. searchClear_ is assigned further down; the field's text must not change before
    // that, as this slot uses the pointer unchecked.
    connect(searchField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { searchClear_->setVisible(!text.isEmpty()); });
    connect(searchField_, &QLineEdit::returnPressed, this, [this] {
        if (actions_.runSearchNow) actions_.runSearchNow();
    });
    row->addWidget(searchField_, 1);

    searchClear_ = clearButton(box, "searchClear", QStringLiteral("Suche zurücksetzen"));
    // A new, empty field emits no textChanged, so the starting visibility has to be set by hand.
    searchClear_->setVisible(false);
    connect(searchClear_, &QToolButton::clicked, this, &GridView::clearSearch);
    row->addWidget(searchClear_);
    return box;
}

QWidget* GridView::makeStatusBar() {
    auto* bar = new QWidget(this);
    QFont caption = bar->font();
    // 1.5 points below the inherited size but not under 7: 9 becomes 7.5, while 8 would be 6.5 and
    // becomes 7. A font sized in pixels reports -1 here and also ends at 7.
    caption.setPointSizeF(std::max(caption.pointSizeF() - 1.5, 7.0));
    bar->setFont(caption);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(8);

    busyIndicator_ = new QProgressBar(bar);
    busyIndicator_->setObjectName(QStringLiteral("busyIndicator"));
    busyIndicator_->setRange(0, 0);  // indeterminate
    busyIndicator_->setTextVisible(false);
    busyIndicator_->setFixedSize(48, 8);
    row->addWidget(busyIndicator_);
    busyText_ = plainLabel(bar, "busyText", Tone::secondary);
    row->addWidget(busyText_);

    rowCount_ = plainLabel(bar, "rowCount", Tone::primary);
    // Digits of one advance, so the count does not jitter while it grows.
    QFont digits = URLTableController::gridFont();
    digits.setPointSizeF(caption.pointSizeF());
    rowCount_->setFont(digits);
    row->addWidget(rowCount_);
    operationDot_ = plainLabel(bar, "operationDot", Tone::tertiary);
    operationDot_->setText(QStringLiteral("·"));
    row->addWidget(operationDot_);
    lastOperation_ = plainLabel(bar, "lastOperation", Tone::secondary);
    row->addWidget(lastOperation_);

    // The stretch takes the spare width, which puts the sort text at the right edge and keeps the
    // rest on the left.
    row->addStretch(1);
    sortDescription_ = plainLabel(bar, "sortDescription", Tone::secondary);
    row->addWidget(sortDescription_);
    return bar;
}

void GridView::recreateTable() {
    // Null on the constructor's call, and also if the old table was destroyed elsewhere, since a
    // QPointer clears itself.
    if (table_) {
        column_->removeWidget(table_);
        // Deleted at once, not through deleteLater, so the old table is gone before the new one is
        // made and attached. Hence this must not be called from a signal or event handler of that
        // table.
        delete table_.data();
    }
    // Reads state_ when it is called, not a copy taken here. The table is attached before the sort
    // indicator is set, since the indicator belongs on the new table.
    const auto ready = [this](QAbstractScrollArea* scrollView, TesselTableView* table) {
        presenter_.attach(scrollView, table);
        presenter_.showSortIndicator(state_.sortColumn, state_.sortAscending);
    };
    table_ = URLTable::make(controller_, ready, layout_, this);
    // Between the two dividers.
    column_->insertWidget(2, table_, 1);
}

// ---- state ----

void GridView::setState(GridPaneState state) {
    // Replaces all fields, so a caller must also fill in those that did not change. Only the bars
    // are refreshed: a changed sort does not reach the presenter's indicator from here.
    state_ = std::move(state);
    applyFilterBar();
    applyStatusBar();
}

void GridView::applyFilterBar() {
    selectionTitle_->setText(selectionTitle(state_.selection, rules_));
    // Shown for slices alone; a problem selection has its own title but no reset button.
    sliceReset_->setVisible(state_.selection && state_.selection->kind() == SidebarItem::Case::slice);
    // setText moves the cursor to the end and drops the undo history even for an equal text, so it
    // is skipped when nothing differs; otherwise a state pushed during typing would disturb the
    // edit.
    if (searchField_->text() != state_.searchText) searchField_->setText(state_.searchText);
    clearSort_->setVisible(state_.sortColumn.has_value());
}

void GridView::applyStatusBar() {
    // A running operation replaces count and last operation: with rowCount 1200 and lastOperation
    // "Export" the bar reads "1.200 Zeilen · Export", and once busy is set only the indicator and
    // its text remain on the left. An empty busy string still counts as running, because only
    // has_value is tested.
    const bool busy = state_.busy.has_value();
    busyIndicator_->setVisible(busy);
    busyText_->setVisible(busy);
    busyText_->setText(busy ? *state_.busy : QString());
    rowCount_->setVisible(!busy);
    rowCount_->setText(rowCountText(state_.rowCount));
    const bool showOperation = !busy && !state_.lastOperation.isEmpty();
    operationDot_->setVisible(showOperation);
    lastOperation_->setVisible(showOperation);
    lastOperation_->setText(state_.lastOperation);
    sortDescription_->setVisible(state_.sortColumn.has_value());
    sortDescription_->setText(state_.sortColumn ? sortText(*state_.sortColumn, state_.sortAscending) : QString());
}

void GridView::clearSearch() {
    if (searchField_->text().isEmpty() && state_.searchText.isEmpty()) return;
    // clear() emits textChanged, which hides the clear button, but not textEdited; state and
    // callback are therefore served by hand below, and the model hears of the change once.
    searchField_->clear();
    state_.searchText.clear();
    if (actions_.searchTextChanged) actions_.searchTextChanged(QString());
}

bool GridView::eventFilter(QObject* watched, QEvent* event) {
    // The type test must precede the cast, as the filter gets events of other kinds too. With an
    // empty field Escape is passed on, so the line edit and then its parents can still use it.
    if (watched == searchField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !searchField_->text().isEmpty()) {
        clearSearch();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- texts ----

QString GridView::selectionTitle(const std::optional<SidebarItem>& selection, const ProblemRuleStore* rules) {
    const QString all = QStringLiteral("Alle URLs");
    if (!selection) return all;
    switch (selection->kind()) {
        case SidebarItem::Case::slice: return QString::fromStdString(SliceText::label(selection->filter()));
        case SidebarItem::Case::problem: {
            const ProblemRule* rule = ProblemRule::rule(selection->ruleID());
            if (!rule) return all;
            // The store's threshold takes precedence over the rule's default; without a store, a
            // rule that has no default uses 0, so displayTitle gets a number in each case.
            const std::int64_t threshold = rules ? rules->threshold(*rule) : rule->defaultThreshold.value_or(0);
            return QString::fromStdString(rule->displayTitle(threshold));
        }
        default: return all;
    }
}

QString GridView::rowCountText(std::int64_t rows) {
    return QLocale(QLocale::German).toString(static_cast<qlonglong>(rows)) + QStringLiteral(" Zeilen");
}

QString GridView::sortText(tessel::store::URLStore::SortColumn column, bool ascending) {
    return QStringLiteral("Sortiert nach ") + utf8(tessel::store::label(column)) + QLatin1Char(' ') +
           (ascending ? QStringLiteral("aufsteigend") : QStringLiteral("absteigend"));
}

}  // namespace pelmora
