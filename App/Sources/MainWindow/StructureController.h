// StructureController: the window's path tree and near-duplicate clusters, built on demand over
// the window's stores. This is the part the window model needs today (creation and reset); the
// overview subsystem adds the builds.
//
// GUI thread only.
#pragma once

#include <QObject>

namespace pelmora {

class StructureController : public QObject {
    Q_OBJECT

public:
    explicit StructureController(QObject* parent = nullptr) : QObject(parent) {}

    bool isLoadingTree() const noexcept { return isLoadingTree_; }

    // Drops the tree and the clusters and their loaded state, so the next request rebuilds.
    void reset() { setLoadingTree(false); }

signals:
    void isLoadingTreeChanged(bool loading);

private:
    void setLoadingTree(bool loading) {
        if (loading == isLoadingTree_) return;
        isLoadingTree_ = loading;
        emit isLoadingTreeChanged(loading);
    }

    bool isLoadingTree_ = false;
};

}  // namespace pelmora
