// RowButton: a button without chrome whose whole rectangle takes the click (a group's header,
// a clickable list row). Its children, laid out by its layout, draw it; the button itself
// draws only the keyboard focus. Children are best made transparent for the mouse
// (`passMouseThrough`) so a click on a label reaches the button.
//
// GUI thread only.
#pragma once

#include <QAbstractButton>

namespace pelmora {

class RowButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit RowButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // `child` lets mouse events through to the button beneath it.
    static void passMouseThrough(QWidget* child);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace pelmora
