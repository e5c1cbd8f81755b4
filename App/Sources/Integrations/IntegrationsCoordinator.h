// IntegrationsCoordinator: the window's outside data (connections, fetches and the matched
// rows in `data`). The window creates it with the user's secret store under the service prefix
// "org.pelmora.integrations" and its default transport; the integrations subsystem adds the
// connections.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <Integrations/IntegrationDataStore.h>

namespace pelmora {

class IntegrationsCoordinator : public QObject {
    Q_OBJECT

public:
    // Service names of this coordinator's secrets begin with this text.
    static inline const QString credentialServicePrefix = QStringLiteral("org.pelmora.integrations");

    explicit IntegrationsCoordinator(QObject* parent = nullptr) : QObject(parent), data_(this) {}

    IntegrationDataStore& data() noexcept { return data_; }

private:
    IntegrationDataStore data_;
};

}  // namespace pelmora
