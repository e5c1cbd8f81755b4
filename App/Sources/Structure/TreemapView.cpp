/*
 * Shows one level of a tree as a treemap under a breadcrumb bar. pfad_ holds the node ids from the
 * root down to the node in focus; it is the state that taps, crumbs and setTree() change. After
 * such a change pfadleiste() rebuilds the crumbs, layoutTiles() recomputes the tiles for the
 * children of the focus, and pfadChanged is emitted. The inner map widget keeps no tiles of its
 * own: it paints, hit-tests and shows tool tips from tiles_, whose rectangles are in its
 * coordinates.
 */
#include <Structure/TreemapView.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

#include <Common/SymbolIcon.h>
#include <Common/ToneColor.h>
#include <Common/UnavailableContent.h>
#include <Structure/TreemapLayout.h>
#include <Common/ChromeText.h>

namespace pelmora {

using tessel::store::PathTree;

// The map area: draws the view's tiles, and reports clicks and help requests back to it.
class TreemapView::Karte : public QWidget {
public:
    explicit Karte(TreemapView& view) : QWidget(&view), view_(view) {
        setObjectName(QStringLiteral("treemapKarte"));
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override { view_.paintTiles(*this); }
    // Tile rectangles are computed for the map's size, so a resize needs a new layout.
    void resizeEvent(QResizeEvent*) override { view_.layoutTiles(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the map and released outside does not count as a tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            view_.tap(event->position());
        }
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            for (const Tile& tile : view_.tiles_) {
                if (tile.rect.contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), chrome::plainToolTip(tile.help), this);
                    return true;
                }
            }
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QWidget::event(event);
    }

private:
    TreemapView& view_;
};

TreemapView::TreemapView(Tree tree, OnSelect onSelect, QWidget* parent)
    : QWidget(parent),
      tree_(std::move(tree)),
      onSelect_(std::move(onSelect)),
      pfad_{PathTree::root} {
    setObjectName(QStringLiteral("TreemapView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The breadcrumb bar: crumbs, then the URL count of the node in focus.
    crumbBar_ = new QWidget(this);
    crumbBar_->setObjectName(QStringLiteral("pfadleiste"));
    crumbRow_ = new QHBoxLayout(crumbBar_);
    crumbRow_->setContentsMargins(8, 8, 8, 8);
    crumbRow_->setSpacing(4);
    urlCount_ = chrome::plainLabel(QString(), Tone::secondary, crumbBar_, "urlCount");
    urlCount_->setFont(chrome::captionFont(font()));
    layout->addWidget(crumbBar_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // The map, or the note that the level is empty.
    auto* area = new QWidget(this);
    mapStack_ = new QStackedLayout(area);
    karte_ = new Karte(*this);
    karte_->setParent(area);
    noChildren_ = new UnavailableContent(area);
    noChildren_->setObjectName(QStringLiteral("keineUnterebene"));
    noChildren_->present("square.grid.2x2", QStringLiteral("Keine Unterebene"),
                         QStringLiteral("Dieser Zweig hat keine weiteren Segmente."));
    mapStack_->addWidget(karte_);
    mapStack_->addWidget(noChildren_);
    layout->addWidget(area, 1);

    // Both run once the bar, the stack and the map exist, as they dereference them. The map has no
    // final size yet; its resize event repeats the layout.
    pfadleiste();
    layoutTiles();
}

void TreemapView::setTree(Tree tree) {
    // StructureView::refresh() may pass the tree already shown; returning here keeps the level the
    // user has drilled down to.
    if (tree == tree_) return;
    tree_ = std::move(tree);
    // The path's ids named nodes of the previous tree; here they may name others or none.
    pfad_.assign(1, PathTree::root);
    pfadleiste();
    layoutTiles();
    emit pfadChanged();
}

bool TreemapView::holds(NodeID id) const { return tree_ && id.rawValue >= 0 && id.rawValue < tree_->nodeCount(); }

// Falls back to the root when the last id is not in the tree. The root is also returned without a
// tree, so callers check tree_ before using it.
TreemapView::NodeID TreemapView::focus() const {
    if (!pfad_.empty() && holds(pfad_.back())) return pfad_.back();
    return PathTree::root;
}

void TreemapView::goToCrumb(int position) {
    // The last crumb is the current level and does nothing. With four ids in pfad_, position 1
    // keeps the first two, while position 3 returns here.
    if (position < 0 || static_cast<std::size_t>(position) + 1 >= pfad_.size()) return;
    pfad_.resize(static_cast<std::size_t>(position) + 1);
    pfadleiste();
    layoutTiles();
    emit pfadChanged();
}

QWidget* TreemapView::map() const { return karte_; }

// Walks the bar's layout in order, so the root comes first. Chevrons and the count are labels and
// the stretch has no widget, so the cast drops them.
QList<QAbstractButton*> TreemapView::crumbs() const {
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < crumbRow_->count(); ++i) {
        if (auto* button = qobject_cast<QAbstractButton*>(crumbRow_->itemAt(i)->widget())) buttons.push_back(button);
    }
    return buttons;
}

Tone TreemapView::tileTone(double indexableRatio) { return indexableShareTone(indexableRatio); }

QString TreemapView::tileHelp(const std::string& path, std::int64_t urlCount, double indexableRatio) {
    // Truncated towards zero; a share that is no number reads 0 rather than an undefined cast.
    const double percent = std::trunc(indexableRatio * 100);
    const long long shown = std::isfinite(percent) ? static_cast<long long>(percent) : 0;
    return chrome::fromUTF8(path) + QStringLiteral(" — ") + displayURLCount(urlCount) + QStringLiteral(", ") +
           QString::number(shown) + QStringLiteral(" % indexierbar");
}

void TreemapView::pfadleiste() {
    while (QLayoutItem* item = crumbRow_->takeAt(0)) {
        // deleteLater() because this can run inside the clicked signal of the very crumb being
        // removed. urlCount_ is kept and added again below.
        if (QWidget* widget = item->widget(); widget != nullptr && widget != urlCount_) widget->deleteLater();
        delete item;
    }
    // Ids the tree does not hold are not shown (setTree keeps none; this is the last guard).
    std::vector<NodeID> shown;
    for (const NodeID id : pfad_) {
        if (holds(id)) shown.push_back(id);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i >= 1) {
            auto* chevron = new QLabel(crumbBar_);
            chevron->setPixmap(symbolIcon("chevron.right", style()).pixmap(10, 10));
            chevron->setEnabled(false);
            crumbRow_->addWidget(chevron);
        }
        auto* crumb = new QPushButton(crumbBar_);
        crumb->setFlat(true);
        crumb->setObjectName(QStringLiteral("crumb"));
        // A crawled segment is text, never a mnemonic.
        crumb->setText(chrome::fromUTF8(tree_->segment(shown[i])).replace(QLatin1Char('&'), QStringLiteral("&&")));
        QFont font = crumb->font();
        font.setBold(i + 1 == shown.size());
        crumb->setFont(font);
        // Counts shown crumbs but is used as an index into pfad_; the two agree as long as the
        // tree holds every id of the path.
        const int position = static_cast<int>(i);
        connect(crumb, &QPushButton::clicked, this, [this, position] { goToCrumb(position); });
        crumbRow_->addWidget(crumb);
    }
    crumbRow_->addStretch(1);
    crumbRow_->addWidget(urlCount_);
    const std::int64_t count = tree_ ? tree_->urlCount(focus()) : 0;
    urlCount_->setText(displayURLCount(count));
}

void TreemapView::layoutTiles() {
    tiles_.clear();
    std::vector<NodeID> kept;
    if (tree_) {
        for (const NodeID child : tree_->children(focus())) {
            // Children without URLs would get no area. Leaving them out here also makes a level of
            // nothing but such children show the empty note.
            if (tree_->urlCount(child) > 0) kept.push_back(child);
        }
    }
    mapStack_->setCurrentWidget(kept.empty() ? static_cast<QWidget*>(noChildren_) : karte_);
    if (!kept.empty()) {
        std::vector<TreemapLayout::Item> items;
        items.reserve(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // The item id is the index into kept; the layout sorts by size, so this index is what
            // leads back to the node.
            items.push_back({static_cast<int>(i), static_cast<double>(tree_->urlCount(kept[i]))});
        }
        const QSize size = karte_->size();
        for (const TreemapLayout::Placed& placed : TreemapLayout::layout(
                 items, {0, 0, static_cast<double>(size.width()), static_cast<double>(size.height())})) {
            const NodeID id = kept[static_cast<std::size_t>(placed.id)];
            const double ratio = tree_->aggregate(id).indexableRatio;
            Tile tile;
            tile.id = id;
            tile.rect = QRectF(placed.rect.x, placed.rect.y, std::max(0.0, placed.rect.width),
                               std::max(0.0, placed.rect.height));
            tile.labelled = placed.rect.width > labelMinWidth && placed.rect.height > labelMinHeight;
            tile.tone = tileTone(ratio);
            tile.help = tileHelp(tree_->path(id), tree_->urlCount(id), ratio);
            tiles_.push_back(std::move(tile));
        }
    }
    karte_->update();
}

void TreemapView::tap(QPointF at) {
    for (const Tile& tile : tiles_) {
        // QRectF::contains() includes the edges, so a point on a shared border lies in more than
        // one tile; the first in layout order wins.
        if (!tile.rect.contains(at) || !holds(tile.id)) continue;
        // Copied, since `tile` refers into tiles_, which layoutTiles() clears below.
        const NodeID id = tile.id;
        // The callback also gets a node that is then drilled into; a leaf is reported but leaves
        // the path unchanged.
        if (onSelect_) onSelect_(tree_->node(id));
        if (!tree_->children(id).empty()) {
            pfad_.push_back(id);
            pfadleiste();
            layoutTiles();
            emit pfadChanged();
        }
        return;
    }
}

void TreemapView::paintTiles(QWidget& on) const {
    QPainter painter(&on);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Tile& tile : tiles_) kachel(painter, tile);
}

// Reads tree_ without a check: tiles exist only if layoutTiles() had a tree, and setTree() lays
// them out again when the tree changes.
void TreemapView::kachel(QPainter& painter, const Tile& tile) const {
    const QPalette& palette = this->palette();
    QPainterPath shape;
    shape.addRoundedRect(tile.rect, 3, 3);
    QColor fill = toneColor(tile.tone, palette);
    fill.setAlphaF(0.75f);
    painter.fillPath(shape, fill);
    // Inside the border, in the window's colour: it separates neighbouring tiles.
    QPainterPath inner;
    // A pen one unit wide is centred on its path, so the inset of 0.5 keeps the whole stroke
    // inside the tile; the radius shrinks by the same 0.5.
    inner.addRoundedRect(tile.rect.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    painter.strokePath(inner, QPen(palette.color(QPalette::Window), 1));
    if (!tile.labelled) return;

    const QRectF text = tile.rect.adjusted(4, 4, -4, -4);
    QFont segmentFont = chrome::captionFont(font());
    segmentFont.setBold(true);
    // Measured with the bold font that is drawn, so the text is elided at the right width.
    const QFontMetricsF segmentMetrics(segmentFont);
    painter.setFont(segmentFont);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(
        QRectF(text.left(), text.top(), text.width(), segmentMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
        segmentMetrics.elidedText(chrome::fromUTF8(tree_->segment(tile.id)), Qt::ElideRight, text.width()));
    QFont countFont = chrome::captionFont(chrome::captionFont(font()));
    painter.setFont(countFont);
    painter.setPen(toneColor(Tone::secondary, palette));
    // The count starts one unit below the segment line, whose height comes from its font, so a
    // larger font moves it down.
    painter.drawText(
        QRectF(text.left(), text.top() + segmentMetrics.height() + 1, text.width(), QFontMetricsF(countFont).height()),
        Qt::AlignLeft | Qt::AlignTop, chrome::groupedCount(tree_->urlCount(tile.id)));
}

}  // namespace pelmora
