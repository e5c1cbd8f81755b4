// PathTreeModel: the path tree as an item model for a tree view, one row per node below the root
// (the root itself has no row), children in the tree's order. Nothing is copied out of the tree:
// a node's id is its index's internal id, and rows, parents and texts are read from the tree's
// flat arrays when the view asks, so a tree of a million nodes costs the view only the rows it
// shows.
//
// GUI thread only. The model shares the tree it shows; setTree resets the model.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

#include <TesselStore/PathTree.h>

namespace pelmora {

class PathTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        NodeIDRole = Qt::UserRole + 1,  // int
        URLCountRole,                   // qint64
        URLCountTextRole,               // the count grouped the German way
        AverageDepthTextRole,           // "Ø 2.5"
        StatusMixRole,                  // QList<qint64>: 2xx, 3xx, 4xx, 5xx, other
    };

    explicit PathTreeModel(QObject* parent = nullptr);

    const std::shared_ptr<const tessel::store::PathTree>& tree() const noexcept { return tree_; }
    void setTree(std::shared_ptr<const tessel::store::PathTree> tree);

    // The line's help text: "<path>: 3 × 2xx, … · Ø Antwortzeit 85 ms · 50 % indexierbar".
    static QString helpText(const tessel::store::PathTree& tree, tessel::store::PathTree::NodeID id);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // The node of an index of this model; the root for the invalid index.
    std::int32_t nodeOf(const QModelIndex& index) const;
    // The position of `node` among its parent's children.
    int rowInParent(std::int32_t node) const;

    std::shared_ptr<const tessel::store::PathTree> tree_;
};

}  // namespace pelmora
