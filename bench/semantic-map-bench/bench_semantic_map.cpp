// The semantic pane's cluster map: one paint of 500 nodes and 499 links into an 800 × 380
// image, offscreen, in thread CPU time per paint (the best of several rounds of 50 paints),
// beside the 16.7 ms of one frame. The nodes form 25 clusters of 20 pages, each member linked
// to its cluster's representative, plus one cross link so the links number 499 for 500 nodes
// (the shape the clustering gives a single cluster of 500 pages).
// Run by hand from a release build: build/app/bin/bench_semantic_map
#include <QImage>
#include <QPainter>

#include <clocale>
#include <cstdio>
#include <random>
#include <vector>

#include <Semantic/SemanticClusterMap.h>
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"

using namespace pelmora;

namespace {

constexpr double frameMs = 16.7;
constexpr int nodeCount = 500;
constexpr int clusterSize = 20;
constexpr int paintsPerRound = 50;

}  // namespace

int main(int argc, char** argv) {
    tessel::bench::OffscreenApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    std::vector<SemanticClusterMap::Node> nodes;
    std::vector<QPointF> relative;
    std::vector<SemanticClusterMap::Link> links;
    std::mt19937 random(20240601);
    std::uniform_real_distribution<double> spread(0.04, 0.96);
    for (int i = 0; i < nodeCount; ++i) {
        const int representative = i - i % clusterSize;
        nodes.push_back({tessel::store::URLID{static_cast<std::uint32_t>(i)}, i / clusterSize, i == representative});
        relative.emplace_back(spread(random), spread(random));
        if (i != representative) links.push_back({representative, i, 0.5});
    }
    // Cluster representatives joined in a chain until the links number 499.
    for (int from = 0; links.size() < static_cast<std::size_t>(nodeCount - 1); from += clusterSize) links.push_back({from, from + clusterSize, 0.05});

    SemanticClusterMap map({});
    map.resize(800, 380);
    map.setData(nodes, relative, links);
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
    std::printf("cluster map, %zu nodes, %zu links, 800 x 380 offscreen: %7.3f ms per paint   goal %5.1f ms  %s\n",
                nodes.size(), links.size(), perPaint, frameMs, tessel::bench::verdict(perPaint, frameMs));
    return 0;
}
