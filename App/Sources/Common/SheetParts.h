// The part the sheets that list rows share: the scrolling column of rows that sits in a stack
// beside the sheet's empty state.
#pragma once

#include <QMargins>

class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace pelmora {

struct ScrollingRows {
    QWidget* host = nullptr;      // parent of the row widgets
    QVBoxLayout* rows = nullptr;  // ends with a stretch: rows go before it
};

// Adds a frameless scroll area holding a column of rows (no spacing, `margins` around) to `stack`.
ScrollingRows addScrollingRows(QStackedWidget& stack, const QMargins& margins);

}  // namespace pelmora
