// The semantic pane's cluster map: one paint of 500 nodes and 499 links into an 800 × 380
// image, offscreen, in thread CPU time per paint (the best of several rounds of 50 paints),
// beside the 16.7 ms of one frame. Two maps of that size:
// - as the clustering lays it out: one cluster of 500 pages (so 499 links from its
//   representative), placed by ForceLayout with the controller's options;
// - the worst case for the links: 25 clusters of 20 pages at random places, each member linked
//   to its representative and the representatives chained until there are 499 links, so the
//   links are long and cross the whole map.
// Run by hand from a release build: build/app/bin/bench_semantic_map
#include <QImage>
#include <QPainter>

#include <clocale>
#include <cstdio>
#include <random>
#include <vector>

#include <LinkMap/ForceLayout.h>
#include <Semantic/SemanticClusterMap.h>
#include <Semantic/SemanticController.h>
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"

using namespace pelmora;

namespace {

constexpr double frameMs = 16.7;
constexpr int nodeCount = 500;
constexpr int paintsPerRound = 50;

struct Karte {
    std::vector<SemanticClusterMap::Node> nodes;
    std::vector<QPointF> relative;
    std::vector<SemanticClusterMap::Link> links;
};

tessel::store::URLID row(int i) { return tessel::store::URLID{static_cast<std::uint32_t>(i)}; }

Karte oneCluster() {
    Karte karte;
    std::vector<ForceLayout::Link> layoutLinks;
    for (int i = 0; i < nodeCount; ++i) {
        karte.nodes.push_back({row(i), 0, i == 0});
        if (i == 0) continue;
        const double weight = 0.6 + 0.4 * static_cast<double>(i % 7) / 7;
        karte.links.push_back({0, i, weight});
        layoutLinks.push_back({0, i, weight});
    }
    const ForceLayout::Options options{SemanticController::mapIterations, SemanticController::mapStep,
                                       SemanticController::mapPadding};
    karte.relative = ForceLayout::compute(nodeCount, layoutLinks, QRectF(0, 0, 1, 1), options);
    return karte;
}

Karte scattered() {
    constexpr int clusterSize = 20;
    Karte karte;
    std::mt19937 random(20240601);
    std::uniform_real_distribution<double> spread(0.04, 0.96);
    for (int i = 0; i < nodeCount; ++i) {
        const int representative = i - i % clusterSize;
        karte.nodes.push_back({row(i), i / clusterSize, i == representative});
        karte.relative.emplace_back(spread(random), spread(random));
        if (i != representative) karte.links.push_back({representative, i, 0.5});
    }
    for (int from = 0; karte.links.size() < static_cast<std::size_t>(nodeCount - 1); from += clusterSize) {
        karte.links.push_back({from, from + clusterSize, 0.05});
    }
    return karte;
}

void report(const char* name, const Karte& karte) {
    SemanticClusterMap map({});
    map.resize(800, 380);
    map.setData(karte.nodes, karte.relative, karte.links);
    QImage image(800, 380, QImage::Format_ARGB32_Premultiplied);
    const double roundMs = tessel::bench::bestMs(
        [&] {
            for (int paint = 0; paint < paintsPerRound; ++paint) {
                image.fill(Qt::white);
                map.render(&image);
            }
        },
        5);
    const double perPaint = roundMs / paintsPerRound;
    std::printf("%-28s %zu nodes, %zu links, 800 x 380: %7.3f ms per paint   goal %5.1f ms  %s\n", name,
                karte.nodes.size(), karte.links.size(), perPaint, frameMs, tessel::bench::verdict(perPaint, frameMs));
}

}  // namespace

int main(int argc, char** argv) {
    tessel::bench::OffscreenApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::printf("cluster map, offscreen\n");
    report("one cluster, force layout", oneCluster());
    report("scattered, long links", scattered());
    return 0;
}
