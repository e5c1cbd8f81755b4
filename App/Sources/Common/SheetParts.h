// What the sheets share: their window-modal frame of a fixed size, and, for the sheets that list
// rows, the scrolling column of rows that sits in a stack beside the sheet's empty state.
#pragma once

#include <QMargins>
#include <QSize>
#include <QString>

class QDialog;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace pelmora {

struct ScrollingRows {
    QWidget* host = nullptr;      // parent of the row widgets
    QVBoxLayout* rows = nullptr;  // ends with a stretch: rows go before it
};

// Makes `sheet` a window-modal dialog of `size` with its name and title, and returns the column
// its parts stack in (no margins, no spacing).
QVBoxLayout* sheetColumn(QDialog& sheet, const QString& objectName, const QString& title, QSize size);

// Adds a frameless scroll area holding a column of rows (no spacing, `margins` around) to `stack`.
ScrollingRows addScrollingRows(QStackedWidget& stack, const QMargins& margins);

}  // namespace pelmora
