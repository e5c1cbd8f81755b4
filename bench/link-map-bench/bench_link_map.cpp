// Link-map benchmark, three figures beside their goals:
//  1. ForceLayout::compute at 120 nodes, 1,000 links and 300 iterations: its time, and the
//     heap allocations the iterations add (a run of 300 iterations against one of 0; goal 0);
//  2. LinkMapCache::ensureLoaded per presentation over a synthetic crawl of 1,000,000 rows and
//     5,000,000 link edges (the pause skipped on a manual timer): lastBuildMS (aggregation,
//     folding and layout) beside the aggregation alone (LinkMap::build);
//  3. one paint of LinkMapView at 120 nodes and 2,000 edges, beside a 16.7 ms frame: the first
//     paint of a new state, a paint again of the same state, and the paints of a drag's moves.
//
// Usage: bench_link_map [rows] [edges]
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <TesselFixtures/SyntheticCrawl.h>
#include <TesselStore/LinkGraph.h>
#include <TesselStore/LinkMap.h>
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

#include <LinkMap/ForceLayout.h>
#include <LinkMap/LinkMapCache.h>
#include <LinkMap/LinkMapView.h>
#include <Overview/OverviewView.h>
#include <Common/ManualTaskTimer.h>
#include "common/AllocationCounter.h"
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"
#include "common/SyntheticLinkGraph.h"

using pelmora::ForceLayout;
using pelmora::LinkMapCache;
using pelmora::LinkMapView;
using pelmora::OverviewView;
using tessel::store::LinkGraph;
using tessel::store::LinkMap;
using tessel::store::RowIndex;
using tessel::store::URLID;
using tessel::store::URLStore;

namespace {

constexpr double frameMs = 16.7;

std::vector<ForceLayout::Link> randomLinks(std::int64_t nodes, int count, std::uint64_t seed) {
    tessel::bench::Random random{seed};
    std::vector<ForceLayout::Link> links;
    for (int i = 0; i < count; ++i) {
        const auto a = static_cast<std::int64_t>(random.below(static_cast<std::uint32_t>(nodes)));
        const auto b = static_cast<std::int64_t>(random.below(static_cast<std::uint32_t>(nodes)));
        links.push_back({a, b, std::log2(1.0 + random.below(40))});
    }
    return links;
}

void layoutFigures() {
    const std::vector<ForceLayout::Link> links = randomLinks(120, 1000, 0x1A70C0DEULL);
    const QRectF square(0, 0, 1000, 1000);
    const double ms = tessel::bench::bestMs(
        [&] { (void)ForceLayout::compute(120, links, square, LinkMapCache::layoutOptions); }, 5);
    // The same call without iterations makes the same allocations outside them.
    const auto allocationsOf = [&](int iterations) {
        ForceLayout::Options options = LinkMapCache::layoutOptions;
        options.iterations = iterations;
        const std::uint64_t before = tessel::bench::allocations.load();
        (void)ForceLayout::compute(120, links, square, options);
        return tessel::bench::allocations.load() - before;
    };
    const auto inLoop = static_cast<double>(allocationsOf(300)) - static_cast<double>(allocationsOf(0));
    std::printf("ForceLayout: 120 nodes, 1000 links, 300 iterations\n");
    std::printf("  compute                           %10.1f ms\n", ms);
    std::printf("  allocations in the iterations     %10.0f      %s against 0\n", inLoop,
                tessel::bench::verdict(inLoop, 0));
}

void cacheFigures(std::int64_t records, std::int64_t edges) {
    const auto built = tessel::bench::Clock::now();
    tessel::fixtures::SyntheticCrawl::Profile profile;
    profile.recordCount = records;
    auto store = std::make_shared<URLStore>(
        tessel::fixtures::SyntheticCrawl::build(profile, tessel::fixtures::SyntheticCrawl::standardSeed));
    const std::shared_ptr<const LinkGraph> graph = tessel::bench::syntheticLinkGraph(store->count(), edges, 0x11AC0DEULL, 0);
    std::printf("LinkMapCache: %lld rows, %lld edges (made in %.1f s)\n", static_cast<long long>(store->count()),
                static_cast<long long>(graph->edgeCount()), tessel::bench::seconds(built));
    const RowIndex rows = RowIndex::identityUpTo(store->count());

    auto timer = std::make_shared<pelmora::ManualTaskTimer>();
    LinkMapCache cache(timer);
    for (const OverviewView::LinkMapDarstellung darstellung : OverviewView::linkMapDarstellungen) {
        const LinkMap::Options options = OverviewView::linkMapOptions(darstellung);
        const auto start = tessel::bench::Clock::now();
        const LinkMap alone = LinkMap::build(*store, rows, *graph, options);
        const double aggregationMs = tessel::bench::seconds(start) * 1000.0;

        bool done = false;
        cache.ensureLoaded(store, rows, graph, options, [&done] { done = true; });
        timer->advance(LinkMapCache::pause);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("  %-14s lastBuildMS %10.1f ms  aggregation alone %8.1f ms  (%zu nodes, %zu connections)\n",
                    qPrintable(OverviewView::pickerLabel(darstellung)), cache.lastBuildMS(), aggregationMs,
                    alone.nodes.size(), cache.map().undirected().size());
    }
}

void paintFigures() {
    // 120 pages of a site with 2,000 connections among them, laid out as the cache does.
    LinkMap map;
    map.grouping = LinkMap::Grouping::pages();
    tessel::bench::Random random{0x9A1C7ULL};
    for (std::int64_t i = 0; i < 120; ++i) {
        LinkMap::Node node;
        node.id = i;
        node.label = "/bereich-" + std::to_string(i % 12) + "/seite-mit-einem-namen-" + std::to_string(i);
        node.urlCount = 1;
        node.indexableCount = random.chance(70) ? 1 : 0;
        node.incoming = 1 + random.below(500);
        node.outgoing = 1 + random.below(500);
        map.nodes.push_back(node);
    }
    while (map.undirected().size() < 2000) {
        map.edges.push_back({random.below(120), random.below(120), 1 + random.below(60)});
        if (map.edges.back().source == map.edges.back().target) map.edges.pop_back();
    }
    std::vector<QPointF> relative =
        ForceLayout::compute(120, LinkMapCache::layoutLinks(map), QRectF(0, 0, 1000, 1000), LinkMapCache::layoutOptions);
    for (QPointF& p : relative) p /= 1000;

    // `anew`: the map set again before every paint, so nothing drawn before can be reused (the
    // first paint after a new map, zoom, pan or highlight); else the same view painted again.
    // The connections are drawn on several threads while the GUI thread waits: the figure beside
    // the goal is the wall time of the best run, the GUI thread's own CPU time beside it, and the
    // CPU time of all threads, which a busy machine must find cores for within the frame.
    struct Paint {
        double wallMs = 1e300;
        double guiCpuMs = 1e300;
        double allCpuMs = 1e300;
    };
    const auto processCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const auto paint = [&relative, &processCpuMs](const LinkMap& shown, bool anew) {
        LinkMapView view(shown, relative);
        view.resize(900, 460);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        Paint best;
        for (int run = 0; run < 10; ++run) {
            if (anew) view.setMap(shown, relative);
            const double start = tessel::bench::threadCpuMs();
            const double allStart = processCpuMs();
            const auto wallStart = std::chrono::steady_clock::now();
            image.fill(Qt::white);
            QPainter painter(&image);
            view.render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
            painter.end();
            best.guiCpuMs = std::min(best.guiCpuMs, tessel::bench::threadCpuMs() - start);
            best.allCpuMs = std::min(best.allCpuMs, processCpuMs() - allStart);
            best.wallMs = std::min(
                best.wallMs,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count());
        }
        return best;
    };
    const auto paintMs = [&paint](const LinkMap& shown, bool anew) { return paint(shown, anew).wallMs; };
    const Paint first = paint(map, true);
    const double ms = first.wallMs;
    const double againMs = paintMs(map, false);
    // For comparison: every connection both ways, so none is dashed.
    LinkMap solid = map;
    for (const LinkMap::Edge& edge : map.edges) solid.edges.push_back({edge.target, edge.source, 1});
    const double solidMs = paintMs(solid, true);
    LinkMap bare = map;
    bare.edges.clear();
    const double bareMs = paintMs(bare, true);
    std::printf("LinkMapView: one paint, 120 nodes, %zu connections, 900 x 460\n", map.undirected().size());
    std::printf(
        "  paint of a new map, zoom or pan   %10.1f ms  %s against %.1f ms (wall; CPU: GUI thread %.1f ms, all threads "
        "%.1f ms)\n",
        ms, tessel::bench::verdict(ms, frameMs), frameMs, first.guiCpuMs, first.allCpuMs);
    std::printf("  paint again, same state           %10.1f ms  %s against %.1f ms\n", againMs,
                tessel::bench::verdict(againMs, frameMs), frameMs);
    // A drag at zoom 2.25: 60 moves of 4 pt right and 2 pt down, each painted; the wall time of
    // every move's paint, the mean and the slowest beside the frame.
    double dragTotal = 0;
    double dragSlowest = 0;
    constexpr int moves = 60;
    {
        LinkMapView view(map, relative);
        view.resize(900, 460);
        view.setzeZoom(2.25);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        const auto paintOnce = [&] {
            const auto wallStart = std::chrono::steady_clock::now();
            image.fill(Qt::white);
            QPainter painter(&image);
            view.render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
            painter.end();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
        };
        const QPointF from(450, 230);
        const auto send = [&view](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &event);
        };
        (void)paintOnce();
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= moves; ++i) {
            send(QEvent::MouseMove, from + QPointF(4 * i, 2 * i), Qt::LeftButton);
            const double ms = paintOnce();
            dragTotal += ms;
            dragSlowest = std::max(dragSlowest, ms);
        }
        send(QEvent::MouseButtonRelease, from + QPointF(4 * moves, 2 * moves), Qt::NoButton);
    }
    const double dragMean = dragTotal / moves;
    std::printf("  paint of a drag's move            %10.1f ms  %s against %.1f ms (mean of %d moves; slowest %.1f ms)\n",
                dragMean, tessel::bench::verdict(dragMean, frameMs), frameMs, moves, dragSlowest);
    std::printf("  paint, no connection dashed       %10.1f ms\n", solidMs);
    std::printf("  paint, nodes and labels only      %10.1f ms\n", bareMs);
}

}  // namespace

int main(int argc, char** argv) {
    tessel::bench::OffscreenApplication app(argc, argv);
    const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    const std::int64_t edges = argc > 2 ? std::atoll(argv[2]) : 5'000'000;
    if (records <= 0 || edges <= 0) {
        std::fprintf(stderr, "usage: bench_link_map [rows] [edges]\n");
        return 2;
    }
    layoutFigures();
    paintFigures();
    cacheFigures(records, edges);
    return 0;
}
