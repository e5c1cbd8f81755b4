/*
 * Maps a vector of clusters to a two-level tree without allocating any nodes. An index's internal
 * id alone tells its level and, for a member, its cluster, and index(), parent(), rowCount() and
 * member() all rely on that coding. Member rows hold only an id; data() looks up path and status
 * code in the shared store.
 */
#include <Structure/DuplicateClusterModel.h>

#include <TesselCore/PrintfFormat.h>

#include <Common/ChromeText.h>

namespace pelmora {

using tessel::store::URLID;

DuplicateClusterModel::DuplicateClusterModel(QObject* parent) : QAbstractItemModel(parent) {}

// Clusters and store change within one reset, so views do not read ids of one crawl against the
// store of another. Indexes obtained earlier are invalid afterwards.
void DuplicateClusterModel::setClusters(std::vector<Cluster> clusters,
                                        std::shared_ptr<const tessel::store::URLStore> store) {
    beginResetModel();
    clusters_ = std::move(clusters);
    store_ = std::move(store);
    endResetModel();
}

QString DuplicateClusterModel::fingerprintText(std::uint64_t simhash) {
    return QString::fromStdString(tessel::core::printfFormat("Fingerprint %016llx", {simhash}));
}

// Id 3 with row 1 means clusters_[2].members[1]. Neither position is range-checked, so the index
// must come from this model and its current clusters.
std::optional<URLID> DuplicateClusterModel::member(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == 0) return std::nullopt;
    const Cluster& cluster = clusters_[static_cast<std::size_t>(index.internalId() - 1)];
    return cluster.members[static_cast<std::size_t>(index.row())];
}

QModelIndex DuplicateClusterModel::index(int row, int column, const QModelIndex& parent) const {
    // rowCount() is 0 below a member, so this test also keeps the tree from growing a third level.
    if (column != 0 || row < 0 || row >= rowCount(parent)) return {};
    if (!parent.isValid()) return createIndex(row, 0, quintptr{0});
    // The offset of 1 keeps 0 free for cluster rows: members of the cluster in row 2 carry id 3,
    // and parent() subtracts the 1 again.
    return createIndex(row, 0, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex DuplicateClusterModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

int DuplicateClusterModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(clusters_.size());
    if (parent.column() > 0 || parent.internalId() != 0) return 0;  // members have no rows below them
    return static_cast<int>(clusters_[static_cast<std::size_t>(parent.row())].members.size());
}

int DuplicateClusterModel::columnCount(const QModelIndex&) const { return 1; }

QVariant DuplicateClusterModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.internalId() == 0) {
        const Cluster& cluster = clusters_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole: return fingerprintText(cluster.simhash);
            case TrailingTextRole:
                return displayURLCount(cluster.count());
            default: return {};
        }
    }
    // Dereferencing is fine here, since the index is valid and its id is not 0, the two cases in
    // which member() returns nothing.
    const URLID id = *member(index);
    // Ids count from 0, so with 100 stored rows id 99 is found and id 100 is not.
    const bool stored = store_ && static_cast<std::int64_t>(id.rawValue) < store_->count();
    switch (role) {
        case Qt::DisplayRole: return stored ? chrome::fromUTF8(store_->path(id)) : QString();
        case Qt::ToolTipRole: return stored ? chrome::plainToolTip(chrome::fromUTF8(store_->path(id))) : QVariant();
        case TrailingTextRole: return QString::number(stored ? store_->statusCode()[id.rawValue] : 0);
        case MemberRowRole: return id.rawValue;
        default: return {};
    }
}

}  // namespace pelmora
