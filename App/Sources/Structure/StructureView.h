// StructureView: the centre pane of "Struktur": the URL path tree of every crawled row, as an
// indented list of path lines or as a drill-down treemap, chosen with a two-part picker whose
// choice is a preference ("struktur.darstellung", list by default). Above the list a header line
// gives the node count, the loaded depth and the build time, with "Tiefer laden" and
// "Volle Tiefe" (a busy indicator instead while a build runs).
//
// The pane owns nothing but its widgets: the tree and its state come from the window's
// StructureController, the loads and the row count through StructurePaneActions. Showing the
// pane requests the tree; hiding it stops that request (StructurePane).
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <stop_token>

#include <Common/Binding.h>
#include <Structure/StructurePane.h>
#include <Structure/TreemapView.h>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace pelmora {

class PathTreeModel;
class StructureController;

// What the pane asks of the window.
struct StructurePaneActions {
    std::function<std::int64_t()> rowCount;             // rows of the window's store
    std::function<void(std::stop_token)> loadIfNeeded;  // the tree to depth 2 when none is there
    std::function<void()> loadDeeper;                   // two levels more
    std::function<void()> loadFullDepth;                // the whole tree
    std::function<void(const std::string& path)> showPage;  // a page tile's row in the grid
};

class StructureView : public StructurePane {
    Q_OBJECT

public:
    StructureView(StructureController& controller, StructurePaneActions actions, Binding<bool> alsTreemap,
                  QWidget* parent = nullptr);

    // Reads the row count and the controller again.
    void refresh() override;

    // The parts a user sees, for tests.
    QAbstractButton* listChoice() const noexcept { return listChoice_; }
    QAbstractButton* treemapChoice() const noexcept { return treemapChoice_; }
    QLabel* headerText() const noexcept { return header_; }
    QPushButton* deeperButton() const noexcept { return deeper_; }
    QPushButton* fullDepthButton() const noexcept { return fullDepth_; }
    QProgressBar* busyIndicator() const noexcept { return busy_; }
    QTreeView* list() const noexcept { return list_; }
    PathTreeModel* listModel() const noexcept { return model_; }
    // The treemap while it is the chosen form, else null.
    TreemapView* treemap() const noexcept { return treemap_; }

    // "12.345 Knoten, bis Ebene 2 · 85 ms" or "…, volle Tiefe · …".
    static QString headerLine(std::int64_t nodes, std::int64_t loadedDepth, bool mayGoDeeper, double buildMS);

private:
    QWidget* buildContent();
    void showForm(bool alsTreemap);

    StructureController& controller_;
    StructurePaneActions actions_;
    Binding<bool> alsTreemap_;

    QAbstractButton* listChoice_ = nullptr;
    QAbstractButton* treemapChoice_ = nullptr;
    QStackedWidget* forms_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLabel* header_ = nullptr;
    QPushButton* deeper_ = nullptr;
    QPushButton* fullDepth_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QTreeView* list_ = nullptr;
    PathTreeModel* model_ = nullptr;
    QWidget* treemapHost_ = nullptr;
    QPointer<TreemapView> treemap_;
};

}  // namespace pelmora
