// LinkMapCache: the aggregated link map of the window's data set and its layout. Creation and
// reset are what the window model needs; the map arrives with the overview subsystem.
//
// GUI thread only.
#pragma once

#include <QObject>

namespace pelmora {

class LinkMapCache : public QObject {
    Q_OBJECT

public:
    explicit LinkMapCache(QObject* parent = nullptr) : QObject(parent) {}

    // Drops the map and its layout.
    void reset() {}
};

}  // namespace pelmora
