// InspectorStatusBadge: a row's status as a 7 × 7 dot in the status colour and, 5 to its right,
// the status text (callout, medium weight), one accessible element. GUI thread only.
#pragma once

#include <QWidget>

#include <cstdint>

#include <TesselStore/URLTypes.h>

class QLabel;

namespace pelmora {

class InspectorStatusBadge : public QWidget {
    Q_OBJECT

public:
    InspectorStatusBadge(std::int16_t status, tessel::store::FetchFailure failure, QWidget* parent = nullptr);

    QLabel* textLabel() const noexcept { return text_; }
    QColor dotColor() const;

private:
    QWidget* dot_ = nullptr;
    QLabel* text_ = nullptr;
};

}  // namespace pelmora
