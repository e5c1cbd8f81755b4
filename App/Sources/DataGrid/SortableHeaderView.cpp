#include <DataGrid/SortableHeaderView.h>

#include <QMouseEvent>

#include <cstdlib>

namespace pelmora {

SortableHeaderView::SortableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void SortableHeaderView::mousePressEvent(QMouseEvent* event) {
    pressedSection_ = -1;
    const int x = event->position().toPoint().x();
    const int logical = event->button() == Qt::LeftButton ? logicalIndexAt(x) : -1;
    if (logical >= 0) {
        // The section covers the pixels [left, left + size); its last four never sort.
        const int edge = sectionViewportPosition(logical) + sectionSize(logical) - sortEdge;
        if (x < edge) {
            pressedSection_ = logical;
            pressX_ = x;
        }
    }
    QHeaderView::mousePressEvent(event);
}

void SortableHeaderView::mouseReleaseEvent(QMouseEvent* event) {
    QHeaderView::mouseReleaseEvent(event);
    const int logical = pressedSection_;
    pressedSection_ = -1;
    if (logical < 0 || event->button() != Qt::LeftButton) return;
    if (std::abs(event->position().toPoint().x() - pressX_) >= sortEdge) return;
    // The visual index after the base class has finished any move.
    const int visual = visualIndex(logical);
    if (visual >= 0 && onClick) onClick(visual);
}

}  // namespace pelmora
