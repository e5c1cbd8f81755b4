// SitemapRowDelegate: draws the rows of SitemapPageModel: a section title in semibold with its
// count badge (orange on a tinted capsule when the section is alarming and not empty, else
// secondary), an entry as its text in the monospaced caption font, cut in the middle when too
// long, with its detail on the right, and "Keine" in the tertiary colour. Every row has the same
// height, so the view never measures a row (a section may hold a million).
//
// GUI thread only.
#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace pelmora {

class SitemapRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit SitemapRowDelegate(const QFont& base, QObject* parent = nullptr);

    static constexpr double badgeOpacity = 0.18;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The one height of every row.
    int rowHeight() const noexcept { return rowHeight_; }
    // The badge's rectangle within a title row drawn in `row`.
    QRect badgeRect(const QRect& row, const QModelIndex& index) const;

private:
    void paintTitle(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintEntry(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QString badgeText(const QModelIndex& index) const;

    QFont titleFont_;
    QFont badgeFont_;
    QFont monoFont_;
    QFont captionFont_;
    int rowHeight_ = 0;
};

}  // namespace pelmora
