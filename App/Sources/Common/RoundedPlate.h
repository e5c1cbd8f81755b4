// RoundedPlate: a widget that paints nothing but a filled rounded rectangle over its whole
// area, in a colour taken from its palette when painting (so it follows light and dark
// palettes): the ground of map areas and of controls laid over a map.
#pragma once

#include <QPainter>
#include <QWidget>

#include <functional>
#include <utility>

namespace pelmora {

class RoundedPlate : public QWidget {
public:
    using Fill = std::function<QColor(const QPalette&)>;

    RoundedPlate(Fill fill, double radius, QWidget* parent = nullptr)
        : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_(palette()));
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    Fill fill_;
    double radius_;
};

}  // namespace pelmora
