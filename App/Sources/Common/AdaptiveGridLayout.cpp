/*
 * Does all grid arithmetic in arrange(), which either measures or places, so the height reported
 * to the parent and the geometry applied later cannot drift apart. heightForWidth() calls it in
 * measuring mode, and sizeHint() goes through that; setGeometry() calls it in placing mode. The
 * layout owns its items, and adding or taking one invalidates it so that the parent asks for sizes
 * again.
 */
#include <Common/AdaptiveGridLayout.h>

#include <QWidget>

#include <algorithm>

namespace pelmora {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget* parent)
    : QLayout(parent), minimumColumnWidth_(minimumColumnWidth) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

// takeAt(0) shortens the list on each turn and returns null once it is empty, which ends the loop.
// Virtual dispatch to it has to happen here, because the base destructor can no longer reach the
// item list.
AdaptiveGridLayout::~AdaptiveGridLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

int AdaptiveGridLayout::columnCount(int width) const {
    const int gap = spacing();
    // n columns need n minimum widths and n - 1 gaps; adding one gap to the width makes that a
    // plain division. With minimum 200 and gap 10, width 620 gives 630 / 210 = 3 columns, while
    // 619 gives 2. Minimum plus gap must not be zero.
    return std::max(1, (width + gap) / (minimumColumnWidth_ + gap));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int AdaptiveGridLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return arrange(QRect(0, 0, width, 0).marginsRemoved(margins), false) + margins.top() + margins.bottom();
}

// One column wide and as high as the tallest single item's minimum. The height of the stacked rows
// is not included; it depends on the width and comes from heightForWidth().
QSize AdaptiveGridLayout::minimumSize() const {
    const QMargins margins = contentsMargins();
    int height = 0;
    for (QLayoutItem* item : items_) height = std::max(height, item->minimumSize().height());
    return {minimumColumnWidth_ + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize AdaptiveGridLayout::sizeHint() const {
    // Wide enough for every item in one row; the height follows the width.
    const int gap = spacing();
    const int columns = std::max<qsizetype>(1, items_.size());
    const int width = columns * minimumColumnWidth_ + (columns - 1) * gap;
    return {width, heightForWidth(width)};
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

// Lays the items out in `rect` (or only measures) and returns the height used.
int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
    const int gap = spacing();
    const int columns = columnCount(rect.width());
    // Integer division leaves a remainder unused at the right edge: width 640 with three columns
    // and gap 10 gives (640 - 20) / 3 = 206, so 2 pixels stay free. The lower bound of 1 keeps the
    // width positive in a very narrow rectangle.
    const int columnWidth = std::max(1, (rect.width() - (columns - 1) * gap) / columns);
    int y = rect.y();
    for (int first = 0; first < items_.size(); first += columns) {
        const int last = std::min<int>(first + columns, static_cast<int>(items_.size()));
        int rowHeight = 0;
        for (int i = first; i < last; ++i) {
            QLayoutItem* item = items_.at(i);
            const int height = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, height);
        }
        // Placing needs a second pass because the row height is known only after every item of the
        // row was measured; all of them get that height.
        if (apply) {
            for (int i = first; i < last; ++i) {
                const int x = rect.x() + (i - first) * (columnWidth + gap);
                items_.at(i)->setGeometry(QRect(x, y, columnWidth, rowHeight));
            }
        }
        // The gap is added only between rows. Rows of 40 and 30 with gap 10 use 80, and an empty
        // layout uses 0.
        y += rowHeight + (last < items_.size() ? gap : 0);
    }
    return y - rect.y();
}

}  // namespace pelmora
