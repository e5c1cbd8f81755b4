/*
 * Answers a view's questions about one shared path tree straight from the tree's arrays. index()
 * puts a child's node id into the model index; parent(), rowCount() and data() read it back
 * through nodeOf(), so no object per row has to be kept. The invalid index stands for the root on
 * the way in and on the way out. Without a tree the model is empty, and setTree() is the one place
 * that exchanges it.
 */
#include <Structure/PathTreeModel.h>

#include <QList>

#include <Common/ChromeText.h>
#include <Common/NumberFormat.h>

namespace pelmora {

using tessel::store::PathTree;

PathTreeModel::PathTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// The reset makes views drop their indexes. An index from the old tree carries a node id that
// would select some other node, or none, in the new tree's arrays.
void PathTreeModel::setTree(std::shared_ptr<const PathTree> tree) {
    beginResetModel();
    tree_ = std::move(tree);
    endResetModel();
}

// Checks neither the tree nor the id's range, so callers test tree_ first and pass indexes of the
// current tree only.
std::int32_t PathTreeModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<std::int32_t>(index.internalId()) : PathTree::root.rawValue;
}

// Tries the position implied by consecutive ids before searching. With siblings 4, 5, 6, node 6
// gives 6 - 4 = 2 and the entry there confirms it. With siblings 4, 9, 5, node 5 gives 1, finds 9
// there, and the search returns 2. A node without a parent gets row 0.
int PathTreeModel::rowInParent(std::int32_t node) const {
    const auto parents = tree_->parentIndex();
    const std::int32_t parent = parents[static_cast<std::size_t>(node)];
    if (parent < 0) return 0;
    const auto start = static_cast<std::size_t>(tree_->childStart()[static_cast<std::size_t>(parent)]);
    const auto length = static_cast<std::size_t>(tree_->childLength()[static_cast<std::size_t>(parent)]);
    const auto siblings = tree_->childList().subspan(start, length);
    // Breadth-first numbering gives siblings consecutive ids; the search below is the fallback
    // should a tree ever number them otherwise.
    if (!siblings.empty()) {
        const std::int64_t guess = static_cast<std::int64_t>(node) - siblings.front();
        if (guess >= 0 && guess < static_cast<std::int64_t>(length) &&
            siblings[static_cast<std::size_t>(guess)] == node) {
            return static_cast<int>(guess);
        }
    }
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] == node) return static_cast<int>(i);
    }
    return 0;
}

QModelIndex PathTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!tree_ || column != 0 || row < 0) return {};
    const auto p = static_cast<std::size_t>(nodeOf(parent));
    if (row >= tree_->childLength()[p]) return {};
    const std::int32_t child =
        tree_->childList()[static_cast<std::size_t>(tree_->childStart()[p]) + static_cast<std::size_t>(row)];
    return createIndex(row, 0, static_cast<quintptr>(child));
}

QModelIndex PathTreeModel::parent(const QModelIndex& child) const {
    if (!tree_ || !child.isValid()) return {};
    const std::int32_t parent = tree_->parentIndex()[static_cast<std::size_t>(nodeOf(child))];
    // Covers top-level nodes, whose parent is the root, as well as a negative parent entry.
    if (parent <= PathTree::root.rawValue) return {};  // the root has no row
    // The row is the parent's own position among its siblings, so this index equals the one
    // index() makes for the same node.
    return createIndex(rowInParent(parent), 0, static_cast<quintptr>(parent));
}

int PathTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 carries children, as Qt's tree models expect.
    if (!tree_ || parent.column() > 0) return 0;
    return tree_->childLength()[static_cast<std::size_t>(nodeOf(parent))];
}

int PathTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool PathTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant PathTreeModel::data(const QModelIndex& index, int role) const {
    if (!tree_ || !index.isValid()) return {};
    const PathTree::NodeID id{nodeOf(index)};
    switch (role) {
        case Qt::DisplayRole: return QStringLiteral("/") + chrome::fromUTF8(tree_->segment(id));
        case Qt::ToolTipRole: return chrome::plainToolTip(helpText(*tree_, id));
        case NodeIDRole: return id.rawValue;
        case URLCountRole: return static_cast<qint64>(tree_->urlCount(id));
        case URLCountTextRole: return chrome::groupedCount(tree_->urlCount(id));
        case AverageDepthTextRole:
            return QStringLiteral("Ø ") + displayDecimal(tree_->aggregate(id).averageDepth, 1);
        // The delegate assigns colours by position and draws the bar only for exactly five
        // entries, so order and length must stay as they are.
        case StatusMixRole: {
            const PathTree::Aggregate a = tree_->aggregate(id);
            return QVariant::fromValue(
                QList<qint64>{a.status2xx, a.status3xx, a.status4xx, a.status5xx, a.statusOther});
        }
        default: return {};
    }
}

// The ratio is a fraction: 0.5 becomes "50 %". The statusOther count is left out of the text.
QString PathTreeModel::helpText(const PathTree& tree, PathTree::NodeID id) {
    const PathTree::Aggregate a = tree.aggregate(id);
    const std::string path = tree.path(id);
    const auto count = [](std::int64_t value) { return chrome::groupedCount(value); };
    return chrome::fromUTF8(path) + QStringLiteral(": ") + count(a.status2xx) + QStringLiteral(" × 2xx, ") +
           count(a.status3xx) + QStringLiteral(" × 3xx, ") + count(a.status4xx) + QStringLiteral(" × 4xx, ") +
           count(a.status5xx) + QStringLiteral(" × 5xx · Ø Antwortzeit ") + displayDecimal(a.averageResponseTimeMS, 0) +
           QStringLiteral(" ms · ") + displayDecimal(a.indexableRatio * 100, 0) + QStringLiteral(" % indexierbar");
}

}  // namespace pelmora
