// IntegrationDataStore: outside data rows (search console, analytics, backlinks …) matched to
// the window's addresses, and the counts of rows that matched none. The integrations subsystem
// adds the rows; the window model resets it for a new data set.
//
// GUI thread only.
#pragma once

#include <QObject>

namespace pelmora {

class IntegrationDataStore : public QObject {
    Q_OBJECT

public:
    explicit IntegrationDataStore(QObject* parent = nullptr) : QObject(parent) {}

    // Drops every outside data row and the unmatched counts.
    void reset() {}
};

}  // namespace pelmora
