// PathTreeRowDelegate: the line of one path-tree node in the structure list, drawn rather than
// built from widgets (a full-depth tree has up to a million lines): "/segment" in the monospaced
// body font, then at the trailing end the status-mix bar (110 × 8), the average depth ("Ø 2.5",
// caption, secondary) in 44 points and the URL count in 76 points, spaced 10 points apart.
//
// The bar shows the 2xx, 3xx, 4xx and 5xx shares in green, orange, red and purple; rows of any
// other status count in the total but get no bar, so their share stays empty at the end.
#pragma once

#include <QStyledItemDelegate>

#include <array>
#include <cstdint>

namespace pelmora {

class PathTreeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int barWidth = 110;
    static constexpr int barHeight = 8;
    static constexpr int depthWidth = 44;
    static constexpr int countWidth = 76;
    static constexpr int spacing = 10;

    // The widths of the four bars in `width`: width × count ÷ total each, total counting the
    // fifth (other) entry as well; all 0 when the total is not positive.
    static std::array<double, 4> statusBarWidths(const std::array<std::int64_t, 5>& counts, double width);

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace pelmora
