/*
 * Shows a path tree as an expandable list or a treemap, with a header line and two buttons that
 * ask for more depth. The controller's change signals, the base's show event and the constructor
 * lead to refresh(), which reads the row count and the tree and picks either a placeholder or the
 * content. The choice between the two forms runs separately: a picker button's toggled signal
 * calls showForm(), which stores the choice through the binding and swaps the page.
 */
#include <Structure/StructureView.h>

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <TesselCore/PrintfFormat.h>

#include <Common/SymbolIcon.h>
#include <Structure/PathTreeModel.h>
#include <Structure/PathTreeRowDelegate.h>
#include <Structure/StructureController.h>
#include <Structure/TreemapView.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

QToolButton* choice(const QString& title, std::string_view symbol, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(title);
    button->setIcon(symbolIcon(symbol, parent->style()));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setAutoRaise(false);
    return button;
}

QPushButton* linkButton(const QString& title, const char* name, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    return button;
}

}  // namespace

// The base is initialised before the members, so loadIfNeeded is copied out of `actions` before
// the rest is moved into actions_.
StructureView::StructureView(StructureController& controller, StructurePaneActions actions, Binding<bool> alsTreemap,
                             QWidget* parent)
    : StructurePane(actions.loadIfNeeded, parent),
      controller_(controller),
      actions_(std::move(actions)),
      alsTreemap_(std::move(alsTreemap)) {
    setObjectName(QStringLiteral("StructureView"));
    // Built before the signals are connected and before refresh(), which writes to the model,
    // header and buttons created there.
    setContent(buildContent());

    connect(&controller_, &StructureController::treeChanged, this, &StructureView::refresh);
    connect(&controller_, &StructureController::isLoadingTreeChanged, this, &StructureView::refresh);
    connect(&controller_, &StructureController::loadedDepthChanged, this, &StructureView::refresh);
    connect(&controller_, &StructureController::lastTreeBuildMSChanged, this, &StructureView::refresh);
    connect(&controller_, &StructureController::treeMayGoDeeperChanged, this, &StructureView::refresh);
    refresh();
}

QWidget* StructureView::buildContent() {
    auto* content = new QWidget(pageParent());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The picker: list or treemap, stored at once.
    auto* picker = new QWidget(content);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(8, 8, 8, 8);
    pickerRow->setSpacing(0);
    listChoice_ = choice(QStringLiteral("Liste"), "list.bullet.indent", "darstellungListe", picker);
    treemapChoice_ = choice(QStringLiteral("Treemap"), "square.grid.2x2", "darstellungTreemap", picker);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    group->addButton(listChoice_);
    group->addButton(treemapChoice_);
    pickerRow->addStretch(1);
    pickerRow->addWidget(listChoice_);
    pickerRow->addWidget(treemapChoice_);
    pickerRow->addStretch(1);
    column->addWidget(picker);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    forms_ = new QStackedWidget(content);
    column->addWidget(forms_, 1);

    // The list: its header line, then one line per node below the root.
    listPage_ = new QWidget(forms_);
    auto* listColumn = new QVBoxLayout(listPage_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* headerBar = new QWidget(listPage_);
    headerBar->setFont(chrome::captionFont(font()));
    auto* headerRow = new QHBoxLayout(headerBar);
    headerRow->setContentsMargins(12, 4, 12, 4);
    header_ = chrome::plainLabel(QString(), Tone::secondary, headerBar, "strukturKopf");
    headerRow->addWidget(header_);
    headerRow->addStretch(1);
    busy_ = new QProgressBar(headerBar);
    busy_->setObjectName(QStringLiteral("busyIndicator"));
    busy_->setRange(0, 0);  // indeterminate
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 8);
    headerRow->addWidget(busy_);
    deeper_ = linkButton(QStringLiteral("Tiefer laden"), "tieferLaden", headerBar);
    fullDepth_ = linkButton(QStringLiteral("Volle Tiefe"), "volleTiefe", headerBar);
    fullDepth_->setToolTip(QStringLiteral("Baut den ganzen Baum ohne Tiefenbegrenzung — bei 1 Mio. URLs rund 1,4 s."));
    headerRow->addWidget(deeper_);
    headerRow->addWidget(fullDepth_);
    listColumn->addWidget(headerBar);

    model_ = new PathTreeModel(listPage_);
    list_ = makeList("pfadliste", model_, new PathTreeRowDelegate(listPage_), listPage_);
    // A click only opens or closes a group.
    connect(list_, &QTreeView::clicked, list_, [this](const QModelIndex& index) {
        // Leaves are skipped; for a group the click flips the current state. Double-click
        // expansion is off in makeList(), so it does not interfere with this toggle.
        if (model_->hasChildren(index)) list_->setExpanded(index, !list_->isExpanded(index));
    });
    listColumn->addWidget(list_, 1);
    forms_->addWidget(listPage_);

    treemapHost_ = new QWidget(forms_);
    auto* treemapColumn = new QVBoxLayout(treemapHost_);
    treemapColumn->setContentsMargins(0, 0, 0, 0);
    forms_->addWidget(treemapHost_);

    connect(deeper_, &QPushButton::clicked, this, [this] {
        // An unset action makes the button do nothing; calling an empty std::function would throw
        // std::bad_function_call.
        if (actions_.loadDeeper) actions_.loadDeeper();
    });
    connect(fullDepth_, &QPushButton::clicked, this, [this] {
        if (actions_.loadFullDepth) actions_.loadFullDepth();
    });
    connect(listChoice_, &QAbstractButton::toggled, this, [this](bool on) {
        // In the exclusive group a change fires toggled for the button going off and for the one
        // going on; acting on the latter alone runs showForm() once per change.
        if (on) showForm(false);
    });
    connect(treemapChoice_, &QAbstractButton::toggled, this, [this](bool on) {
        if (on) showForm(true);
    });
    // Comes last because setChecked() fires toggled, and showForm() needs the connections, both
    // pages and forms_ in place. Without a getter the list is chosen.
    const bool treemap = alsTreemap_.get ? alsTreemap_.get() : false;
    (treemap ? treemapChoice_ : listChoice_)->setChecked(true);
    return content;
}

void StructureView::showForm(bool alsTreemap) {
    // Writes only a changed value: at start-up the choice just read from the getter compares equal
    // and is not written back. Without a getter there is nothing to compare, so each call writes.
    if (alsTreemap_.set && (!alsTreemap_.get || alsTreemap_.get() != alsTreemap)) alsTreemap_.set(alsTreemap);
    if (alsTreemap) {
        // A fresh treemap each time: it starts at the root.
        delete treemap_;
        // A tile with children drills down; a page tile leads to its row.
        treemap_ = new TreemapView(
            controller_.tree(),
            [this](const tessel::store::PathTree::Node& node) {
                // TreemapView reports every tapped node and drills into those with children
                // itself, so just the leaves are passed on to showPage.
                if (node.children.empty() && actions_.showPage) actions_.showPage(node.path);
            },
            treemapHost_);
        treemapHost_->layout()->addWidget(treemap_);
        forms_->setCurrentWidget(treemapHost_);
    } else {
        // treemap_ is a QPointer and reads null after the delete, which is what refresh() tests
        // and treemap() returns while the list is shown.
        delete treemap_;
        forms_->setCurrentWidget(listPage_);
    }
}

// The build time is rounded to whole milliseconds, so 84.6 reads "85 ms". When mayGoDeeper is
// false, loadedDepth is left out and the text says full depth instead.
QString StructureView::headerLine(std::int64_t nodes, std::int64_t loadedDepth, bool mayGoDeeper, double buildMS) {
    const QString depth =
        mayGoDeeper ? QStringLiteral("bis Ebene ") + QString::number(loadedDepth) : QStringLiteral("volle Tiefe");
    return chrome::groupedCount(nodes) + QStringLiteral(" Knoten, ") + depth + QStringLiteral(" · ") +
           QString::fromStdString(tessel::core::printfFormat("%.0f ms", {buildMS}));
}

void StructureView::refresh() {
    // An unset rowCount counts as no rows and leads to the placeholder, even if the controller
    // holds a tree.
    const std::int64_t rows = actions_.rowCount ? actions_.rowCount() : 0;
    const auto& tree = controller_.tree();
    if (rows == 0) {
        // Also while a load is pending: there is nothing to build from.
        showPlaceholder("list.bullet.indent", QStringLiteral("Keine Struktur"),
                        QStringLiteral("Noch kein Crawl geladen."));
        return;
    }
    if (!tree) {
        showPlaceholder("list.bullet.indent", QStringLiteral("Struktur wird geladen"), QString(),
                        controller_.isLoadingTree());
        return;
    }
    showContent();
    // Several signals end here without a new tree, such as a change of the loading state; the
    // model is then not handed the same tree again. TreemapView::setTree() makes that check
    // itself, which keeps the drill-down path.
    if (model_->tree() != tree) model_->setTree(tree);
    if (treemap_) treemap_->setTree(tree);
    header_->setText(headerLine(tree->nodeCount(), controller_.loadedDepth(), controller_.treeMayGoDeeper(),
                                controller_.lastTreeBuildMS()));
    const bool loading = controller_.isLoadingTree();
    busy_->setVisible(loading);
    // Hidden while a build runs, so no further request can be clicked meanwhile, and hidden when
    // the controller reports no deeper level.
    deeper_->setVisible(!loading && controller_.treeMayGoDeeper());
    fullDepth_->setVisible(!loading && controller_.treeMayGoDeeper());
}

}  // namespace pelmora
