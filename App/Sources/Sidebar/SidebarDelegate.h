// Paints one sidebar row: severity dot (7 × 7, red / orange / secondary), icon
// and title, then the count at the trailing edge ("–" faint), as a rounded
// badge for the comparison rows. Footer rows are a small faint caption,
// wrapped; unavailable rules are drawn faint. Section headers are left to the
// widgets the view puts on them.
//
// GUI thread only.
#pragma once

#include <QStyledItemDelegate>

namespace pelmora {

class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int dotSize = 7;
    static constexpr int spacing = 6;
    static constexpr int countGap = 8;  // least room between title and count

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace pelmora
