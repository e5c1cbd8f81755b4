// InspectorIntegrationsSection: the inspector card of the outside data attached to one row
// (group "Anbindungen"). Empty until the integrations bring their data; it reads everything it
// shows from the window model.
//
// GUI thread only.
#pragma once

#include <QWidget>

#include <TesselStore/URLTypes.h>

namespace pelmora {

class MainWindowModel;

class InspectorIntegrationsSection : public QWidget {
    Q_OBJECT

public:
    InspectorIntegrationsSection(MainWindowModel& model, tessel::store::URLID id, QWidget* parent = nullptr)
        : QWidget(parent), id_(id) {
        (void)model;
        setObjectName(QStringLiteral("integrationsSection"));
        // Nothing to show yet: it takes no room in the column.
        setVisible(false);
    }

    tessel::store::URLID id() const noexcept { return id_; }

private:
    tessel::store::URLID id_;
};

}  // namespace pelmora
