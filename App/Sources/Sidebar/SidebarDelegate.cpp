/*
 * Draws a sidebar row purely from the roles the model answers and reports how high the row must
 * be. The row kind steers paint: sections end at once, footers draw wrapped text and end, and the
 * rest share one path. That path narrows a rectangle from the left for dot and icon and fixes a
 * right limit from the count, so the title, drawn last, gets what remains and is elided to it. The
 * footer's insets in paint and its height calculation must agree.
 */
#include <Sidebar/SidebarDelegate.h>

#include <QApplication>
#include <QPainter>

#include <Common/ToneColor.h>
#include <Common/ChromeText.h>
#include <Sidebar/SidebarModel.h>

namespace pelmora {

namespace {

using RowKind = SidebarModel::RowKind;

RowKind rowKind(const QModelIndex& index) {
    return static_cast<RowKind>(index.data(SidebarModel::RowKindRole).toInt());
}

// The severity arrives as an integer cast back to the enum, so the return after the switch covers
// a number outside the three enumerators.
QColor dotColour(ProblemRule::Severity severity, const QPalette& palette) {
    switch (severity) {
    case ProblemRule::Severity::critical: return toneColor(Tone::red, palette);
    case ProblemRule::Severity::warning: return toneColor(Tone::orange, palette);
    case ProblemRule::Severity::notice: return toneColor(Tone::secondary, palette);
    }
    return toneColor(Tone::secondary, palette);
}

// The width loses the 4 pixels paint insets on each side and the height gains 4 above and below. A
// 240 wide row wraps at 232, a 30 wide one at the minimum of 40, and a row without a width yet at
// 200. Changing the insets in one place alone would clip the text.
int footerHeight(const QStyleOptionViewItem& option, const QString& text) {
    const QFontMetrics metrics(chrome::captionFont(option.font));
    const int width = std::max(40, option.rect.width() > 0 ? option.rect.width() - 8 : 200);
    return metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height() + 8;
}

}  // namespace

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const RowKind kind = rowKind(index);
    if (kind == RowKind::section) return;  // the view's header widget covers it

    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Font, pen, brush and render hints change below, so both ways out from here must call
    // restore.
    painter->save();

    if (kind == RowKind::footer) {
        painter->setFont(chrome::captionFont(opt.font));
        painter->setPen(toneColor(Tone::tertiary, opt.palette));
        painter->drawText(opt.rect.adjusted(4, 4, -4, -4), Qt::TextWordWrap | Qt::AlignLeading | Qt::AlignTop,
                          opt.text);
        painter->restore();
        return;
    }

    // Selection and hover background as the style draws it.
    opt.text.clear();
    opt.icon = QIcon();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    // Unavailable is tested before selected, so such a row stays faint in either state.
    const QColor textColour = kind == RowKind::unavailable ? toneColor(Tone::tertiary, opt.palette)
                              : selected                   ? opt.palette.color(QPalette::HighlightedText)
                                                           : opt.palette.color(QPalette::Text);
    QRect area = opt.rect.adjusted(4, 0, -6, 0);

    // 1. Severity dot.
    const QVariant severity = index.data(SidebarModel::SeverityRole);
    // Rows whose model data has no severity skip the dot and its gap, so their icon starts at the
    // left edge.
    if (severity.isValid()) {
        const QRect dot(area.left(), area.center().y() - dotSize / 2, dotSize, dotSize);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dotColour(static_cast<ProblemRule::Severity>(severity.toInt()), opt.palette));
        painter->drawEllipse(dot);
        // QRect::right() is left + width - 1, hence the + 1. A dot starting at 4 covers 4 to 10,
        // and the icon starts at 17.
        area.setLeft(dot.right() + 1 + spacing);
    }

    // 4. Count (drawn before the title so the title knows how much room is left).
    const QVariant countVariant = index.data(SidebarModel::CountTextRole);
    // Without a count the title may run to the right edge.
    int countLeft = area.right();
    if (countVariant.isValid()) {
        const QString count = countVariant.toString();
        // The pending state is recognised by its text, so this dash must stay the same character
        // the model returns.
        const bool pending = count == QStringLiteral("–");
        const QFontMetrics metrics(opt.font);
        const int width = metrics.horizontalAdvance(count);
        QRect countRect(area.right() - width, area.top(), width, area.height());
        if (index.data(SidebarModel::BadgeRole).toBool()) {
            const QRect badge = countRect.adjusted(-6, 3, 6, -3);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            QColor fill = toneColor(Tone::secondary, opt.palette);
            fill.setAlphaF(0.25f);
            painter->setBrush(fill);
            painter->drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
            countRect.translate(-6, 0);
        }
        painter->setPen(selected ? textColour : toneColor(pending ? Tone::tertiary : Tone::secondary, opt.palette));
        painter->drawText(countRect, Qt::AlignRight | Qt::AlignVCenter, count);
        countLeft = countRect.left() - countGap;
    }

    // 2. Icon and title.
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        const int side = opt.decorationSize.height() > 0 ? opt.decorationSize.height() : 16;
        const QRect iconRect(area.left(), area.center().y() - side / 2, side, side);
        icon.paint(painter, iconRect, Qt::AlignCenter,
                   kind == RowKind::unavailable ? QIcon::Disabled : (selected ? QIcon::Selected : QIcon::Normal));
        area.setLeft(iconRect.right() + 1 + spacing);
    }
    // In a very narrow row the count can lie left of the title's start; the width is then held at
    // 0 instead of going negative.
    const QRect titleRect(area.left(), area.top(), std::max(0, countLeft - area.left()), area.height());
    painter->setPen(textColour);
    // Read from the model again because opt.text was cleared for the background.
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->drawText(titleRect, Qt::AlignLeading | Qt::AlignVCenter,
                      opt.fontMetrics.elidedText(title, Qt::ElideRight, titleRect.width()));
    painter->restore();
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    switch (rowKind(index)) {
    case RowKind::footer: return {base.width(), footerHeight(option, index.data().toString())};
    case RowKind::section: return {base.width(), std::max(base.height(), 26)};
    default: return {base.width(), std::max(base.height(), 24)};
    }
}

}  // namespace pelmora
