/*
 * Paints each row kind of the sitemap page itself, without the base class's drawing. The
 * constructor fixes the fonts and derives one row height from them, which sizeHint then returns
 * for every index. paint asks the model for the row's kind and hands titles to paintTitle and
 * entries to paintEntry. All texts and counts come through the model's roles, so the delegate
 * keeps nothing about individual rows.
 */
#include <Reports/SitemapRowDelegate.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include <Reports/SitemapPageModel.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

using RowKind = SitemapPageModel::RowKind;

// An index that returns no kind converts to 0, which is RowKind::spacer, so nothing is drawn for
// it.
RowKind kindOf(const QModelIndex& index) { return static_cast<RowKind>(index.data(SitemapPageModel::KindRole).toInt()); }

constexpr int leftPadding = 16;
constexpr int rightPadding = 16;
// paintEntry uses the larger of these two as the gap between address and detail, here 10 pixels.
constexpr int partSpacing = 10;
constexpr int minimumGap = 6;

}  // namespace

SitemapRowDelegate::SitemapRowDelegate(const QFont& base, QObject* parent) : QStyledItemDelegate(parent) {
    titleFont_ = base;
    // pointSizeF is -1 for a font sized in pixels, and scaling that would give an invalid size,
    // hence the fallback of 10. A 10 point base gives 9.5.
    titleFont_.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.95 : 10);
    titleFont_.setWeight(QFont::DemiBold);
    captionFont_ = chrome::captionFont(base);
    badgeFont_ = captionFont_;
    badgeFont_.setBold(true);
    monoFont_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monoFont_.setPointSizeF(captionFont_.pointSizeF());
    // The tallest font decides; the badge counts 2 pixels more because badgeRect makes its capsule
    // that much higher than the text. With heights of 16, 15 and 14 + 2 the row becomes 20 pixels
    // high.
    const int text = std::max({QFontMetrics(titleFont_).height(), QFontMetrics(monoFont_).height(),
                               QFontMetrics(badgeFont_).height() + 2});
    rowHeight_ = text + 4;
}

QSize SitemapRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // 200 is used when the option carries no width yet.
    return {option.rect.width() > 0 ? option.rect.width() : 200, rowHeight_};
}

// Used for both measuring and drawing, so the capsule always fits the text inside it.
QString SitemapRowDelegate::badgeText(const QModelIndex& index) const {
    return chrome::groupedCount(index.data(SitemapPageModel::CountRole).toLongLong());
}

// Example: in a row from x = 0, a title 200 pixels wide and a count 20 wide put the badge at 16 +
// 200 + 6 = 222 with a width of 30. The title must be measured in the font paintTitle draws it
// with, or the badge would overlap it or drift away.
QRect SitemapRowDelegate::badgeRect(const QRect& row, const QModelIndex& index) const {
    const int titleWidth = QFontMetrics(titleFont_).horizontalAdvance(index.data().toString());
    const QFontMetrics badge(badgeFont_);
    const int width = badge.horizontalAdvance(badgeText(index)) + 10;
    const int height = badge.height() + 2;
    return {row.left() + leftPadding + titleWidth + 6, row.center().y() - height / 2, width, height};
}

void SitemapRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The view shares this painter between rows, so font, pen and render hint must be restored
    // afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (kindOf(index)) {
    case RowKind::spacer: break;
    case RowKind::title: paintTitle(*painter, option, index); break;
    case RowKind::none:
        painter->setFont(captionFont_);
        painter->setPen(toneColor(Tone::tertiary, option.palette));
        painter->drawText(option.rect.adjusted(leftPadding, 0, -rightPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data().toString());
        break;
    case RowKind::address:
    case RowKind::storeRow: paintEntry(*painter, option, index); break;
    }
    painter->restore();
}

void SitemapRowDelegate::paintTitle(QPainter& painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    painter.setFont(titleFont_);
    painter.setPen(toneColor(Tone::primary, option.palette));
    painter.drawText(option.rect.adjusted(leftPadding, 0, -rightPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     index.data().toString());

    const bool alarming = index.data(SitemapPageModel::AlarmingRole).toBool();
    const qint64 count = index.data(SitemapPageModel::CountRole).toLongLong();
    // An alarming section with 0 entries stays secondary; from 1 entry on it turns orange.
    const QColor colour = toneColor(alarming && count > 0 ? Tone::orange : Tone::secondary, option.palette);
    const QRect badge = badgeRect(option.rect, index);
    // A copy, so that only the capsule becomes translucent and the number keeps the full colour. A
    // corner radius of half the height gives round ends.
    QColor fill = colour;
    fill.setAlphaF(static_cast<float>(badgeOpacity));
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(badge), badge.height() / 2.0, badge.height() / 2.0);
    painter.fillPath(capsule, fill);
    painter.setFont(badgeFont_);
    painter.setPen(colour);
    painter.drawText(badge, Qt::AlignCenter, badgeText(index));
}

// The detail is drawn first because its width decides how much room is left for the address.
void SitemapRowDelegate::paintEntry(QPainter& painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Fills the whole row, padding included. Both texts then switch to HighlightedText to stay
    // readable on it.
    if (selected) painter.fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    const QRect inner = option.rect.adjusted(leftPadding, 0, -rightPadding, 0);

    // ---- Detail on the right ----
    const QString detail = index.data(SitemapPageModel::DetailRole).toString();
    // Stays 0 without a detail, and the address then gets the full inner width with no gap.
    int detailWidth = 0;
    if (!detail.isEmpty()) {
        painter.setFont(captionFont_);
        painter.setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                : toneColor(Tone::secondary, option.palette));
        detailWidth = QFontMetrics(captionFont_).horizontalAdvance(detail);
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, detail);
    }

    // ---- The address, cut in the middle where it meets the detail ----
    const int textWidth = inner.width() - (detailWidth > 0 ? detailWidth + std::max(partSpacing, minimumGap) : 0);
    painter.setFont(monoFont_);
    painter.setPen(selected ? option.palette.color(QPalette::HighlightedText)
                            : toneColor(Tone::primary, option.palette));
    // Example: a row 400 wide has 368 inside the padding, and a detail 30 wide leaves 368 - 40 =
    // 328 for the address. In a very narrow pane the difference turns negative, so it is held at
    // 0.
    const QString text =
        QFontMetrics(monoFont_).elidedText(index.data().toString(), Qt::ElideMiddle, std::max(0, textWidth));
    painter.drawText(QRect(inner.left(), inner.top(), std::max(0, textWidth), inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace pelmora
