#include <DataGrid/TesselTableView.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

namespace pelmora {

namespace {

// Modifiers that make a space the table's own key. Qt reports no caps lock, help or function
// flag, so those count as none, as they would not change the key either.
constexpr Qt::KeyboardModifiers spaceModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                 Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier;

}  // namespace

TesselTableView::TesselTableView(QWidget* parent) : QTableView(parent) {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(250);
    connect(&saveTimer_, &QTimer::timeout, this, &TesselTableView::saveLayoutNow);
}

TesselTableView::~TesselTableView() {
    // The header is a child and still alive here; a drag that just ended is not lost.
    if (saveTimer_.isActive()) saveLayoutNow();
}

void TesselTableView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !(event->modifiers() & spaceModifiers)) {
        if (onSpace) onSpace();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // A cell that shows a shortened text (the address column its path) copies the whole text
        // its tooltip holds.
        const QString whole = currentIndex().data(Qt::ToolTipRole).toString();
        if (!whole.isEmpty()) {
            QGuiApplication::clipboard()->setText(whole);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void TesselTableView::configureHeader(QHeaderView& header) {
    header.setSectionsMovable(true);
    // Sorting is the window model's: no built-in click sorting, no pressed-section highlight.
    header.setSectionsClickable(false);
    header.setHighlightSections(false);
    header.setMinimumSectionSize(40);
    header.setStretchLastSection(false);
    header.setSectionResizeMode(QHeaderView::Interactive);
    header.setContextMenuPolicy(Qt::CustomContextMenu);
}

void TesselTableView::connectHeader(QHeaderView& header) {
    connect(&header, &QHeaderView::customContextMenuRequested, this, [this, h = &header](const QPoint& pos) {
        if (headerMenu_) headerMenu_->popup(h->viewport()->mapToGlobal(pos));
    });
    connect(&header, &QHeaderView::sectionMoved, this, &TesselTableView::saveLayoutSoon);
    connect(&header, &QHeaderView::sectionResized, this, &TesselTableView::saveLayoutSoon);
}

void TesselTableView::installHeader(QHeaderView* header) {
    QHeaderView* old = horizontalHeader();
    const QByteArray state = old ? old->saveState() : QByteArray();
    // Deletes the old header and gives the new one the model, so the state fits it. The new
    // header is connected only afterwards: taking over the same layout is no change to save.
    setHorizontalHeader(header);
    if (!state.isEmpty()) header->restoreState(state);
    configureHeader(*header);
    connectHeader(*header);
}

void TesselTableView::setHeaderMenu(QMenu* menu) {
    if (menu) menu->setParent(this, menu->windowFlags());
    headerMenu_ = menu;
}

void TesselTableView::restoreAndAutosaveLayout(ColumnLayoutStore store) {
    if (QHeaderView* header = horizontalHeader()) {
        store.restore(*header);
        configureHeader(*header);
        // The saved state carries the header's sort arrow too; the sort is the window's, not
        // part of the layout.
        header->setSortIndicatorShown(false);
        header->setSortIndicator(-1, Qt::AscendingOrder);
    }
    saveTimer_.stop();
    layoutStore_ = std::move(store);
}

void TesselTableView::saveLayoutSoon() {
    if (layoutStore_) saveTimer_.start();
}

void TesselTableView::saveLayoutNow() {
    saveTimer_.stop();
    if (layoutStore_ && horizontalHeader()) layoutStore_->save(*horizontalHeader());
}

void TesselTableView::setHighlightedColumn(int logicalColumn) {
    if (highlightedColumn_ == logicalColumn) return;
    highlightedColumn_ = logicalColumn;
    viewport()->update();
}

void TesselTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (highlightedColumn_ < 0 || isColumnHidden(highlightedColumn_)) return;
    const int x = columnViewportPosition(highlightedColumn_);
    const int width = columnWidth(highlightedColumn_);
    if (x + width < 0 || x > viewport()->width()) return;
    QPainter painter(viewport());
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlpha(24);
    painter.fillRect(QRect(x, 0, width, viewport()->height()), tint);
}

}  // namespace pelmora
