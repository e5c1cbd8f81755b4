// LinkMapCache: the aggregated link map of the window's data set and its layout. Creation and
// reset are what the window model needs; the map arrives with the overview subsystem.
//
// GUI thread only.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include <TesselStore/LinkGraph.h>
#include <TesselStore/LinkMap.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

class LinkMapCache : public QObject {
    Q_OBJECT

public:
    explicit LinkMapCache(QObject* parent = nullptr) : QObject(parent) {}

    // Drops the map and its layout.
    void reset() {}

    // The map and its layout over the rows of `index`, rebuilt when `options` differ from the
    // loaded ones; `done` runs on the GUI thread when it has ended (at once until the map
    // arrives).
    void ensureLoaded(std::shared_ptr<const tessel::store::URLStore> store, tessel::store::RowIndex index,
                      std::shared_ptr<const tessel::store::LinkGraph> graph, tessel::store::LinkMap::Options options,
                      const std::function<void()>& done) {
        (void)store, (void)index, (void)graph, (void)options;
        if (done) done();
    }
};

}  // namespace pelmora
