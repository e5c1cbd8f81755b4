// ReportsController: the named report selected in the reports panel and its computed rows.
// Creation and reset are what the window model needs; the reports arrive with the overview
// subsystem.
//
// GUI thread only.
#pragma once

#include <QObject>

namespace pelmora {

class ReportsController : public QObject {
    Q_OBJECT

public:
    explicit ReportsController(QObject* parent = nullptr) : QObject(parent) {}

    // Drops the computed rows; the selected report stays selected.
    void reset() {}
};

}  // namespace pelmora
