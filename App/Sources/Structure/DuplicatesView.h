// DuplicatesView: the centre pane of "Duplikate": the clusters of crawled pages whose content
// fingerprints lie within a small Hamming distance of each other, as loaded by the window's
// StructureController. Each cluster opens to its member URLs; a click on a member shows that
// row in the URL grid (DuplicatesPaneActions::focus).
//
// States, in this order: no rows in the store ("Keine Duplikate", also while a load is pending),
// a cluster build running ("Duplikate werden gesucht"), the list ("N Cluster", with a footer when
// fingerprint groups were too large to compare), else "Keine Duplikate gefunden" (also in the
// moment before the first load starts). Showing the pane requests the clusters; hiding it stops
// that request (StructurePane).
//
// GUI thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <stop_token>

#include <TesselStore/URLStore.h>

#include <Structure/StructurePane.h>

class QLabel;
class QTreeView;

namespace pelmora {

class DuplicateClusterModel;
class StructureController;

// What the pane asks of the window.
struct DuplicatesPaneActions {
    std::function<std::shared_ptr<const tessel::store::URLStore>()> store;  // the window's current store
    std::function<void(std::stop_token)> loadIfNeeded;
    std::function<void(tessel::store::URLID)> focus;  // the row in the URL grid
};

class DuplicatesView : public StructurePane {
    Q_OBJECT

public:
    DuplicatesView(StructureController& controller, DuplicatesPaneActions actions, QWidget* parent = nullptr);

    // Reads the store and the controller again.
    void refresh() override;

    QLabel* headerText() const noexcept { return header_; }
    QLabel* footerText() const noexcept { return footer_; }
    QTreeView* list() const noexcept { return list_; }
    DuplicateClusterModel* listModel() const noexcept { return model_; }

    // "<n> sehr grosse Gruppen wurden nicht paarweise verglichen — …".
    static QString truncatedNote(std::int64_t buckets);

private:
    QWidget* buildList();
    void memberRow(const QModelIndex& index);

    StructureController& controller_;
    DuplicatesPaneActions actions_;

    QLabel* header_ = nullptr;
    QTreeView* list_ = nullptr;
    DuplicateClusterModel* model_ = nullptr;
    QLabel* footer_ = nullptr;
};

}  // namespace pelmora
