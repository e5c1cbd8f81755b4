/*
 * Draws a tree line in two layers: the widget style paints the item's background, then the
 * segment, status bar, depth and count go on top. The fixed-width parts are placed from the right
 * edge inwards and the segment gets what is left. All values come through PathTreeModel's roles,
 * so the delegate never touches the tree itself.
 */
#include <Structure/PathTreeRowDelegate.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <Common/Tone.h>
#include <Common/ToneColor.h>
#include <Structure/PathTreeModel.h>
#include <Common/ChromeText.h>

namespace pelmora {

namespace {

// A font sized in pixels reports a point size of -1; the system's fixed font then keeps its own
// size.
QFont monospaced(const QFont& body) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (body.pointSizeF() > 0) font.setPointSizeF(body.pointSizeF());
    return font;
}

}  // namespace

// Counts 6, 2, 1, 0, 1 in a width of 110 give 66, 22, 11 and 0; the remaining 11 belong to the
// fifth entry. The early return avoids a division by zero.
std::array<double, 4> PathTreeRowDelegate::statusBarWidths(const std::array<std::int64_t, 5>& counts, double width) {
    double total = 0;
    for (const std::int64_t count : counts) total += static_cast<double>(count);
    std::array<double, 4> widths{};
    if (!(total > 0)) return widths;
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = width * static_cast<double>(counts[i]) / total;
    return widths;
}

void PathTreeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Must follow initStyleOption, which fills in the display text; otherwise the style would draw
    // the label a second time beneath ours.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QRect r = option.rect.adjusted(4, 0, -4, 0);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? text : toneColor(Tone::secondary, palette);

    // QRect::right() is the last pixel inside, hence the + 1. For an item 400 wide starting at 0,
    // count begins at 320, depth at 266, the bar at 146, and the segment runs from 4 with a width
    // of 130.
    const QRect count(r.right() - countWidth + 1, r.top(), countWidth, r.height());
    const QRect depth(count.left() - spacing - depthWidth, r.top(), depthWidth, r.height());
    const QRectF bar(depth.left() - spacing - barWidth, r.center().y() - barHeight / 2.0 + 0.5, barWidth, barHeight);
    // In a narrow column the width stops at 0 instead of going negative.
    const QRect segment(r.left(), r.top(), std::max(0, static_cast<int>(bar.left()) - 12 - r.left()), r.height());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // "/segment", one line.
    const QFont mono = monospaced(option.font);
    painter->setFont(mono);
    painter->setPen(text);
    const QString label = index.data(Qt::DisplayRole).toString();
    // Elided with the same font that draws it, or the measured width would not fit the text.
    painter->drawText(segment, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(mono).elidedText(label, Qt::ElideRight, segment.width()));

    // The status mix, clipped to a capsule.
    const QList<qint64> mix = index.data(PathTreeModel::StatusMixRole).value<QList<qint64>>();
    // A missing or foreign value converts to an empty list, and the line is then drawn without a
    // bar.
    if (mix.size() == 5) {
        const std::array<double, 4> widths =
            statusBarWidths({mix[0], mix[1], mix[2], mix[3], mix[4]}, static_cast<double>(barWidth));
        QPainterPath capsule;
        capsule.addRoundedRect(bar, barHeight / 2.0, barHeight / 2.0);
        painter->setClipPath(capsule);
        painter->setPen(Qt::NoPen);
        constexpr Tone tones[] = {Tone::green, Tone::orange, Tone::red, Tone::purple};
        double x = bar.left();
        for (std::size_t i = 0; i < widths.size(); ++i) {
            painter->fillRect(QRectF(x, bar.top(), widths[i], bar.height()), toneColor(tones[i], palette));
            x += widths[i];
        }
        // The depth and count lie outside the capsule and would be cut away if clipping stayed on.
        painter->setClipping(false);
    }

    // Average depth and URL count, trailing.
    QFont caption = chrome::captionFont(option.font);
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(depth, Qt::AlignVCenter | Qt::AlignRight,
                      index.data(PathTreeModel::AverageDepthTextRole).toString());
    painter->setFont(option.font);
    painter->setPen(text);
    painter->drawText(count, Qt::AlignVCenter | Qt::AlignRight, index.data(PathTreeModel::URLCountTextRole).toString());
    painter->restore();
}

// The width is 200 for the segment plus 110 + 44 + 76 and three gaps of 10, 460 in all. The height
// follows the taller of the two fonts.
QSize PathTreeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int height = std::max(QFontMetrics(monospaced(option.font)).height(), QFontMetrics(option.font).height()) + 6;
    return {200 + barWidth + depthWidth + countWidth + 3 * spacing, height};
}

}  // namespace pelmora
