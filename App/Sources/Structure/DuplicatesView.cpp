/*
 * Shows the clusters of near-duplicate pages as a list between a count line and a note about
 * groups that were not compared. Each of the three connected controller signals leads to
 * refresh(), which picks either a placeholder or the list and hands new clusters to the model.
 * Clicks go to memberRow(), which opens or closes a cluster or passes a member's id to the focus
 * action. The delegate draws both kinds of line itself and leaves only the background to the
 * style.
 */
#include <Structure/DuplicatesView.h>

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <Structure/DuplicateClusterModel.h>
#include <Structure/StructureController.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

// A cluster line (fingerprint in the monospaced body font) or a member line (path in the
// monospaced caption font), each with its secondary text at the trailing end, spaced 10 points.
class ClusterLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With the text cleared, the style draws just the background and selection; the two texts
        // follow below in their own fonts.
        background.text.clear();
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const bool member = index.parent().isValid();
        QFont leading = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const QFont base = member ? chrome::captionFont(option.font) : option.font;
        // A font sized in pixels reports a point size of -1, which setPointSizeF() does not
        // accept; the fixed font then keeps its own size.
        if (base.pointSizeF() > 0) leading.setPointSizeF(base.pointSizeF());
        const QRect r = option.rect.adjusted(4, 0, -4, 0);
        const bool selected = option.state & QStyle::State_Selected;
        const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

        painter->save();
        const QString trailing = index.data(DuplicateClusterModel::TrailingTextRole).toString();
        // Measured with the same font the trailing text is drawn in; otherwise the space kept free
        // for it would not fit.
        const int trailingWidth = QFontMetrics(option.font).horizontalAdvance(trailing);
        painter->setFont(option.font);
        painter->setPen(selected ? text : toneColor(Tone::secondary, option.palette));
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignRight, trailing);
        // The leading text gets what remains: in a 300 wide row r is 292, and a trailing text of
        // 40 leaves 292 - 40 - 10 = 242. The lower bound of 0 covers columns narrower than the
        // trailing text.
        const QRect left(r.left(), r.top(), std::max(0, r.width() - trailingWidth - 10), r.height());
        painter->setFont(leading);
        painter->setPen(text);
        painter->drawText(left, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(leading).elidedText(index.data().toString(), Qt::ElideRight, left.width()));
        painter->restore();
    }

    // Cluster and member lines get the same height, taken from the view's font: a font height of
    // 16 gives 22.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {300, QFontMetrics(option.font).height() + 6};
    }
};

}  // namespace

// The base class is initialised before the members, so actions.loadIfNeeded is read before actions
// is moved from.
DuplicatesView::DuplicatesView(StructureController& controller, DuplicatesPaneActions actions, QWidget* parent)
    : StructurePane(actions.loadIfNeeded, parent),
      controller_(controller),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("DuplicatesView"));
    // Has to come before the first refresh(), which writes to the labels and the model created in
    // buildList().
    setContent(buildList());

    connect(&controller_, &StructureController::duplicateClustersChanged, this, &DuplicatesView::refresh);
    connect(&controller_, &StructureController::duplicatesTruncatedBucketsChanged, this, &DuplicatesView::refresh);
    connect(&controller_, &StructureController::isLoadingDuplicatesChanged, this, &DuplicatesView::refresh);
    // Shows the state the controller already has, as no signal will announce it.
    refresh();
}

// Model, delegate and labels are children of the page and are deleted with it; the members set
// here are plain pointers to them.
QWidget* DuplicatesView::buildList() {
    auto* page = new QWidget(pageParent());
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = chrome::plainLabel(QString(), Tone::secondary, page, "clusterKopf");
    header_->setContentsMargins(12, 6, 12, 4);
    header_->setFont(chrome::captionFont(font()));
    column->addWidget(header_);

    model_ = new DuplicateClusterModel(page);
    list_ = makeList("clusterliste", model_, new ClusterLineDelegate(page), page);
    connect(list_, &QTreeView::clicked, this, &DuplicatesView::memberRow);
    column->addWidget(list_, 1);

    footer_ = chrome::plainLabel(QString(), Tone::secondary, page, "clusterFuss");
    footer_->setWordWrap(true);
    footer_->setContentsMargins(12, 4, 12, 6);
    column->addWidget(footer_);
    return page;
}

void DuplicatesView::memberRow(const QModelIndex& index) {
    if (const std::optional<tessel::store::URLID> row = model_->member(index)) {
        // On the next turn of the event loop: focusing switches the window to the URL grid,
        // which replaces this pane, and the list is still inside its click handler here.
        QMetaObject::invokeMethod(
            this,
            [this, id = *row] {
                // The id is captured by value because the index may no longer be valid when this
                // runs. With this as context object, Qt drops the queued call if the view is
                // destroyed first.
                if (actions_.focus) actions_.focus(id);
            },
            Qt::QueuedConnection);
        return;
    }
    // A cluster line opens or closes its members.
    if (index.isValid()) list_->setExpanded(index, !list_->isExpanded(index));
}

QString DuplicatesView::truncatedNote(std::int64_t buckets) {
    return chrome::groupedCount(buckets) + QStringLiteral(" sehr ") +
           QStringLiteral("grosse Gruppen wurden nicht paarweise verglichen — dort können ") +
           QStringLiteral("einzelne Fast-Duplikate fehlen.");
}

// The order of the tests sets their priority: a missing or empty store comes before the loading
// state, and that before the result, so clusters from an earlier run stay hidden while a new
// search is under way. The early returns leave the model as it was.
void DuplicatesView::refresh() {
    // An unset store action counts as no store.
    const std::shared_ptr<const tessel::store::URLStore> store = actions_.store ? actions_.store() : nullptr;
    if (!store || store->count() == 0) {
        showPlaceholder("doc.on.doc", QStringLiteral("Keine Duplikate"), QStringLiteral("Noch kein Crawl geladen."));
        return;
    }
    if (controller_.isLoadingDuplicates()) {
        showPlaceholder("doc.on.doc", QStringLiteral("Duplikate werden gesucht"), QString(), true);
        return;
    }
    const auto& clusters = controller_.duplicateClusters();
    if (clusters.empty()) {
        showPlaceholder("checkmark.circle", QStringLiteral("Keine Duplikate gefunden"),
                        QStringLiteral("Kein Fingerprint kommt mehrfach vor."));
        return;
    }
    // A reset closes opened clusters and drops the selection, so it happens only on a real change.
    // The store is compared by pointer: equal clusters from another store still need a reset,
    // because the paths are read from that store.
    if (model_->store() != store || model_->clusters() != clusters) model_->setClusters(clusters, store);
    header_->setText(chrome::groupedCount(static_cast<std::int64_t>(clusters.size())) + QStringLiteral(" Cluster"));
    const std::int64_t truncated = controller_.duplicatesTruncatedBuckets();
    footer_->setText(truncated >= 1 ? truncatedNote(truncated) : QString());
    // Hidden at 0, so that the empty label's margins take no space below the list.
    footer_->setVisible(truncated >= 1);
    showContent();
}

}  // namespace pelmora
