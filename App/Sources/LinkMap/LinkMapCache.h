// LinkMapCache: the aggregated link map of the window's data set (nodes for path sections or
// single pages, weighted edges between them) and a force-directed layout of its nodes in the
// unit square. "Loaded" means built for the requested options: a request for the options of the
// held map builds nothing, a request for other options builds again; the previous map stays
// visible until the new one is published.
//
// Threads: a QObject of the GUI thread; every member is read and written there. After the 50 ms
// pause the aggregation and the folding run on the GUI thread (the window appends to its store
// on this thread, so they never read a store mid-append); only the layout, which gets values
// (node count and links), runs on a worker of the cache's own pool. Map, layout, build time,
// options and the cleared loading flag are published in one GUI-thread step, so a reader never
// sees a map beside the layout of another one.
//
// Generations (PerWindowCache): `reset()` starts a new generation; a build that finds another
// one after its pause, or when its layout arrives, publishes nothing and leaves isLoading to
// the new generation, so the map of a replaced data set never shows beside a new crawl.
// Cancellation (the stop token) abandons a build only in its pause.
//
// Requests made while a build runs return at once, but the cache keeps the latest of them and
// builds it when the running build ends (unless it asks for the options just built): a
// presentation chosen during a build is not lost. `reset()` forgets it with the data set.
//
// The destructor waits for a running layout. Usable without a window.
#pragma once

#include <QPointF>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <TesselStore/LinkGraph.h>
#include <TesselStore/LinkMap.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <LinkMap/ForceLayout.h>
#include <Common/PerWindowCache.h>
#include <Common/TaskTimer.h>

namespace pelmora {

class LinkMapCache : public PerWindowCache {
    Q_OBJECT

public:
    // The layout's square and simulation; relative() is the layout divided by the side.
    static constexpr double layoutSide = 1000;
    // The pull to the centre keeps sections without links beside the rest, so they do not
    // stretch the fitted map around a clump of the linked ones.
    static constexpr ForceLayout::Options layoutOptions{300, 0.12, 0, 2};

    explicit LinkMapCache(std::shared_ptr<TaskTimer> timer = SystemTaskTimer::shared(), QObject* parent = nullptr);
    ~LinkMapCache() override;

    // The map last built (empty: no nodes, sections of depth 1). Node i has id i. Valid until
    // the next publication or reset.
    const tessel::store::LinkMap& map() const noexcept { return map_; }
    // One point per node of map(), in node order, each coordinate in [0, 1].
    const std::vector<QPointF>& relative() const noexcept { return relative_; }

    // Empties map and layout, clears isLoading, lastBuildMS and the loaded options, forgets a
    // request waiting for the running build, and abandons that build.
    void reset();

    // Returns at once (calling `done` before it returns) while a build runs (the request is
    // kept, see above), when the held map was built for `options`, or when the store holds no
    // rows. Otherwise sets isLoading, pauses 50 ms and, unless `stop` was requested by then
    // (isLoading is cleared, the held map stays), aggregates the rows of `index`, lays the map
    // out and publishes. `done` runs on the GUI thread when the build has ended either way
    // (never when the cache is destroyed first).
    void ensureLoaded(std::shared_ptr<const tessel::store::URLStore> store, tessel::store::RowIndex index,
                      std::shared_ptr<const tessel::store::LinkGraph> graph, tessel::store::LinkMap::Options options,
                      std::function<void()> done = {}, std::stop_token stop = {});

    // The map's connections as layout links: the undirected edges, each weighing log₂(w + 1)
    // for its w links relative to the heaviest's, times nodes / edges when there are more edges
    // than nodes. The pull grows with the links while the push grows only with the nodes: a
    // site whose navigation links every section with every other would otherwise be drawn as
    // one clump.
    static std::vector<ForceLayout::Link> layoutLinks(const tessel::store::LinkMap& map);

signals:
    // On every assignment of the map (a build or a reset), also of an equal one.
    void mapChanged();
    void relativeChanged();

private:
    struct Request {
        std::shared_ptr<const tessel::store::URLStore> store;
        tessel::store::RowIndex index;
        std::shared_ptr<const tessel::store::LinkGraph> graph;
        tessel::store::LinkMap::Options options;
    };

    void build(std::uint64_t generation, Request request, Done done);
    // Only for a build of the current generation (buildOnWorker's guard).
    void publish(tessel::store::LinkMap map, std::vector<QPointF> layout, tessel::store::LinkMap::Options options,
                 double ms);
    // After a build has ended: builds the request that came while it ran.
    void nachholen();
    void setRelative(std::vector<QPointF> relative);

    tessel::store::LinkMap map_;
    std::vector<QPointF> relative_;
    // The options `map_` was built with; none while no map is held.
    std::optional<tessel::store::LinkMap::Options> geladeneOptionen_;
    // The latest request that arrived while a build ran.
    std::optional<Request> wartend_;
    // Layouts run here, one at a time; the destructor waits for them.
    QThreadPool workers_;
};

}  // namespace pelmora
