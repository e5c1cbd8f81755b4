/*
 * Builds the sidebar tree and keeps its selection in step with the value held in shown_.
 * setSelection() stores that value and selects the matching row, if there is one. A change that
 * starts in the tree runs through onUserSelectionChanged(), which compares the selected row with
 * shown_ and emits a request only when they differ. applying_ marks changes that come from code or
 * from row removal, so they are not reported as choices. Because shown_ outlives a removed row,
 * the row can be selected again once it is inserted anew.
 */
#include <Sidebar/SidebarView.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QToolButton>

#include <Common/SymbolIcon.h>
#include <Common/ChromeText.h>
#include <Sidebar/SidebarDelegate.h>

namespace pelmora {

// The order of steps matters: setModel() creates the selection model that the last connection
// needs, and header widgets can only be attached to section rows of a model the view already has.
SidebarView::SidebarView(const ProblemRuleStore& rules, QWidget* parent, const std::vector<ProblemRule>& catalogue)
    : QTreeView(parent) {
    setObjectName(QStringLiteral("sidebar"));
    model_ = new SidebarModel(rules, catalogue, this);
    // A removed rule row takes its selection along; that is no choice of the user's. Connected
    // before setModel(), so the guard is up before the selection model reacts to the removal.
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { applying_ = true; });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { applying_ = false; });
    setModel(model_);
    setItemDelegate(new SidebarDelegate(this));

    // ---- Look: a flat, always expanded list in sections ----
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // This stops the user from collapsing a section; expandAll() still works from code.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMinimumWidth(columnMinimumWidth);
    setMaximumWidth(columnMaximumWidth);
    expandAll();
    installHeaders();

    // ---- Model changes: new rule rows are expanded in place; the header total follows ----
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        // The call in the constructor covers only the rows present at that time, so it is repeated
        // for new ones.
        expandAll();
        // The removal guard left shown_ untouched, so a rule row that was removed and is now back
        // gets its selection again.
        setSelection(shown_);
    });
    connect(model_, &SidebarModel::headerCountChanged, this, &SidebarView::refreshHeaderCount);

    // ---- The user's choice goes to the window ----
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SidebarView::onUserSelectionChanged);
}

// The title also decides about the button: only the exact text "Probleme" gets one, so the string
// passed by installHeaders() must match the one tested here. A null countLabel means no count;
// otherwise *countLabel receives a label that belongs to the returned widget.
QWidget* SidebarView::header(const QString& title, QLabel** countLabel) {
    auto* widget = new QWidget(viewport());
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(4, 6, 6, 2);
    row->setSpacing(6);
    QLabel* titleLabel = chrome::plainLabel(title, Tone::secondary, widget, "sectionTitle");
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(chrome::captionFont(bold));
    row->addWidget(titleLabel, 0, Qt::AlignVCenter);
    if (title == QStringLiteral("Probleme")) {
        ruleSettingsButton_ = new QToolButton(widget);
        ruleSettingsButton_->setObjectName(QStringLiteral("ruleSettingsButton"));
        ruleSettingsButton_->setIcon(symbolIcon("slider.horizontal.3"));
        ruleSettingsButton_->setToolTip(ruleSettingsHelp);
        ruleSettingsButton_->setAccessibleName(ruleSettingsHelp);
        ruleSettingsButton_->setAutoRaise(true);
        ruleSettingsButton_->setFocusPolicy(Qt::NoFocus);
        connect(ruleSettingsButton_, &QToolButton::clicked, this, &SidebarView::ruleSettingsRequested);
        row->addWidget(ruleSettingsButton_, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    if (countLabel != nullptr) {
        *countLabel = chrome::plainLabel(QString(), Tone::secondary, widget, "sectionCount");
        row->addWidget(*countLabel, 0, Qt::AlignVCenter);
    }
    return widget;
}

// Runs once, from the constructor. The view deletes index widgets when their row is removed or the
// model is reset, and problemsTotal_ points into one of them, so the three section rows have to
// stay in place.
void SidebarView::installHeaders() {
    setIndexWidget(model_->sectionIndex(SidebarModel::areas), header(QStringLiteral("Bereiche"), nullptr));
    setIndexWidget(model_->sectionIndex(SidebarModel::problems), header(QStringLiteral("Probleme"), &problemsTotal_));
    setIndexWidget(model_->sectionIndex(SidebarModel::diff), header(QStringLiteral("Diff"), nullptr));
    refreshHeaderCount();
}

QWidget* SidebarView::headerWidget(SidebarModel::Section section) const {
    return indexWidget(model_->sectionIndex(section));
}

void SidebarView::refreshHeaderCount() {
    if (problemsTotal_ == nullptr) return;
    problemsTotal_->setText(chrome::groupedCount(model_->headerCount(SidebarModel::problems).value_or(0)));
}

// shown_ takes the value even when no row matches it; the tree then shows no selection, while
// later choices are still compared with the window's real value.
void SidebarView::setSelection(const std::optional<SidebarItem>& selection) {
    shown_ = selection;
    const QModelIndex target = selection ? model_->indexOf(*selection) : QModelIndex();
    // The selection model signals synchronously, so the flag only has to be up during the calls
    // below.
    applying_ = true;
    if (target.isValid()) {
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        scrollTo(target);
    } else {
        selectionModel()->clearSelection();
    }
    applying_ = false;
}

std::optional<SidebarItem> SidebarView::shownSelection() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    if (rows.isEmpty()) return std::nullopt;
    return model_->item(rows.first());
}

void SidebarView::onUserSelectionChanged() {
    if (applying_) return;
    const std::optional<SidebarItem> chosen = shownSelection();
    // Reselecting what the window already shows is not a new request.
    if (chosen == shown_) return;
    // Stored before the signal, so that a receiver calling setSelection() in response has the last
    // word on shown_.
    shown_ = chosen;
    emit selectionRequested(chosen);
}

QSize SidebarView::sizeHint() const { return {columnIdealWidth, QTreeView::sizeHint().height()}; }

}  // namespace pelmora
