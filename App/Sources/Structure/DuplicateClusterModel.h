// DuplicateClusterModel: the near-duplicate clusters as an item model: one top-level row per
// cluster ("Fingerprint 00000000deadbeef", trailing "3 URLs"), its members as child rows (the
// stored path, trailing the status code, 0 without a response), in the cluster's order.
//
// GUI thread only. The model keeps its own copy of the clusters and shares the store they were
// built from; setClusters resets it. A member row beyond that store shows an empty path and 0.
#pragma once

#include <QAbstractItemModel>

#include <memory>
#include <optional>
#include <vector>

#include <TesselStore/StructureReport.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

class DuplicateClusterModel : public QAbstractItemModel {
    Q_OBJECT

public:
    using Cluster = tessel::store::StructureReport::DuplicateCluster;

    enum Role {
        TrailingTextRole = Qt::UserRole + 1,  // "3 URLs", or the member's status code
        MemberRowRole,                        // the member's URLID as an unsigned int; none on a cluster row
    };

    explicit DuplicateClusterModel(QObject* parent = nullptr);

    void setClusters(std::vector<Cluster> clusters, std::shared_ptr<const tessel::store::URLStore> store);
    const std::vector<Cluster>& clusters() const noexcept { return clusters_; }
    const std::shared_ptr<const tessel::store::URLStore>& store() const noexcept { return store_; }

    // The member a row shows; none for a cluster row.
    std::optional<tessel::store::URLID> member(const QModelIndex& index) const;

    // "Fingerprint %016llx".
    static QString fingerprintText(std::uint64_t simhash);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // Internal ids: 0 for a cluster row, cluster position + 1 for its members.
    std::vector<Cluster> clusters_;
    std::shared_ptr<const tessel::store::URLStore> store_;
};

}  // namespace pelmora
