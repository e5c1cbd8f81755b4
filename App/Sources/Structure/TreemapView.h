// TreemapView: one level of the path tree as a squarified treemap. Each child of the node in
// focus with at least one URL is a tile whose area follows its URL count and whose colour its
// indexable share (green from 0.9, orange from 0.5, red below and for NaN). A click on a tile
// reports the node (onSelect) and, when the node has children, drills into it; the breadcrumb
// bar above the map ("pfadleiste") shows the path from the root and leads back up, with the URL
// count of the node in focus at its end.
//
// The drill-down path (`pfad`) holds node ids of the tree it was made on. A new tree instance
// brings the view back to the root, and every lookup goes through a check against the current
// tree, so an id the tree lacks is never looked up.
//
// GUI thread only. The tiles are laid out anew for every new size or focus; nothing is cached.
#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include <TesselStore/PathTree.h>

#include <Common/Tone.h>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QStackedLayout;

namespace pelmora {

class UnavailableContent;

class TreemapView : public QWidget {
    Q_OBJECT

public:
    using Tree = std::shared_ptr<const tessel::store::PathTree>;
    using NodeID = tessel::store::PathTree::NodeID;
    using OnSelect = std::function<void(const tessel::store::PathTree::Node&)>;

    // Tiles narrower or lower than this carry no label (they keep their help text).
    static constexpr double labelMinWidth = 54;
    static constexpr double labelMinHeight = 26;

    // One tile as laid out for the map's current size.
    struct Tile {
        NodeID id;
        QRectF rect;
        bool labelled = false;
        Tone tone = Tone::red;
        QString help;
    };

    explicit TreemapView(Tree tree, OnSelect onSelect = {}, QWidget* parent = nullptr);

    const Tree& tree() const noexcept { return tree_; }
    // Another tree instance starts again at the root; the same one keeps the path.
    void setTree(Tree tree);

    const std::vector<NodeID>& pfad() const noexcept { return pfad_; }
    // The crumb at `position`: the path is cut after it (the last one changes nothing).
    void goToCrumb(int position);

    // The colour of a tile by its indexable share.
    static Tone tileTone(double indexableRatio);
    // "<path> — <count> URLs, <percent> % indexierbar", the percent truncated towards zero.
    static QString tileHelp(const std::string& path, std::int64_t urlCount, double indexableRatio);

    // What the map shows now (for tests and the look check).
    const std::vector<Tile>& tiles() const noexcept { return tiles_; }
    QWidget* map() const;
    UnavailableContent* noChildren() const noexcept { return noChildren_; }
    QList<QAbstractButton*> crumbs() const;
    QLabel* urlCountLabel() const noexcept { return urlCount_; }

signals:
    void pfadChanged();

private:
    class Karte;
    friend class Karte;

    // The node in focus: the path's last id when the current tree holds it, else the root.
    NodeID focus() const;
    bool holds(NodeID id) const;
    void pfadleiste();
    void layoutTiles();
    void tap(QPointF at);
    void paintTiles(QWidget& on) const;
    void kachel(QPainter& painter, const Tile& tile) const;

    Tree tree_;
    OnSelect onSelect_;
    std::vector<NodeID> pfad_;
    std::vector<Tile> tiles_;

    QWidget* crumbBar_ = nullptr;
    QHBoxLayout* crumbRow_ = nullptr;
    QLabel* urlCount_ = nullptr;
    QStackedLayout* mapStack_ = nullptr;
    Karte* karte_ = nullptr;
    UnavailableContent* noChildren_ = nullptr;
};

}  // namespace pelmora
