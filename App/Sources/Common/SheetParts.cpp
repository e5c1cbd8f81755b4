/*
 * Builds the bare widgets that sheets fill: a dialog's outer column, and a scrollable column of
 * rows added as a page of a stack. Everything created here gets a Qt parent, so the pointers
 * returned are not the caller's to delete.
 */
#include <Common/SheetParts.h>

#include <QDialog>
#include <QFrame>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pelmora {

QVBoxLayout* sheetColumn(QDialog& sheet, const QString& objectName, const QString& title, QSize size) {
    sheet.setObjectName(objectName);
    sheet.setWindowTitle(title);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setFixedSize(size);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

ScrollingRows addScrollingRows(QStackedWidget& stack, const QMargins& margins) {
    auto* scroll = new QScrollArea(&stack);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    ScrollingRows parts;
    parts.host = new QWidget(scroll);
    parts.rows = new QVBoxLayout(parts.host);
    parts.rows->setContentsMargins(margins);
    parts.rows->setSpacing(0);
    // Takes up spare height, so a few rows stay at the top instead of spreading.
    parts.rows->addStretch(1);
    scroll->setWidget(parts.host);
    stack.addWidget(scroll);
    return parts;
}

}  // namespace pelmora
