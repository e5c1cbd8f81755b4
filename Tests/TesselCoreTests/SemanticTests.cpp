#include <gtest/gtest.h>

#include <cmath>

#include "TesselCore/Semantic.h"

using namespace tessel::core;

TEST(SemanticSimilarity, Cosine) {
    using V = std::vector<double>;
    EXPECT_EQ(SemanticSimilarity::cosine(V{1, 0}, V{0, 1}), 0.0);
    EXPECT_NEAR(SemanticSimilarity::cosine(V{1, 2}, V{2, 4}), 1.0, 1e-12);
    EXPECT_EQ(SemanticSimilarity::cosine(V{0, 0}, V{1, 1}), 0.0);
    EXPECT_EQ(SemanticSimilarity::cosine(V{1, 2, 3}, V{1, 2}), 0.0);
    EXPECT_EQ(SemanticSimilarity::cosine(V{}, V{}), 0.0);
    EXPECT_NEAR(SemanticSimilarity::cosine(V{1, 0}, V{-1, 0}), -1.0, 1e-12);
}

TEST(SemanticSearch, NearestIsStableAndLimited) {
    // Scores against the query [1, 0]: 0.5, 0.9, 0.9 (angle-chosen vectors).
    auto at = [](double c) { return std::vector<double>{c, std::sqrt(1 - c * c)}; };
    std::vector<SemanticItem> items = {{"a", at(0.5)}, {"b", at(0.9)}, {"c", at(0.9)}};
    auto top = SemanticSearch::nearest({1, 0}, items, 2);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].id, "b");
    EXPECT_EQ(top[1].id, "c");
    auto all = SemanticSearch::nearest({1, 0}, items, 10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].id, "a");
    EXPECT_TRUE(SemanticSearch::nearest({1, 0}, items, 0).empty());
}

TEST(SemanticClustering, ChainLinksTransitivelyWithMiddleAsRepresentative) {
    // A·B = B·C = 0.85, A·C ≈ 0.445 (below 0.8): one cluster through B.
    double angle = std::acos(0.85);
    std::vector<SemanticItem> items = {{"A", {1, 0}},
                                       {"B", {std::cos(angle), std::sin(angle)}},
                                       {"C", {std::cos(2 * angle), std::sin(2 * angle)}}};
    auto clusters = SemanticClustering::clusters(items, 0.8);
    ASSERT_EQ(clusters.size(), 1u);
    ASSERT_EQ(clusters[0].members.size(), 3u);
    EXPECT_EQ(clusters[0].members[0].id, "B");
    EXPECT_EQ(clusters[0].similarityToRepresentative[0], 1.0);
    EXPECT_NEAR(clusters[0].similarityToRepresentative[1], 0.85, 1e-12);
}

TEST(SemanticClustering, UnreachableThresholdGivesSingletonsInIdOrder) {
    std::vector<SemanticItem> items = {{"z", {1, 0}}, {"m", {1, 0}}, {"a", {0, 1}}, {"Ä", {1, 1}}};
    auto clusters = SemanticClustering::clusters(items, 2.0);
    ASSERT_EQ(clusters.size(), 4u);
    EXPECT_EQ(clusters[0].members[0].id, "a");
    EXPECT_EQ(clusters[1].members[0].id, "m");
    EXPECT_EQ(clusters[2].members[0].id, "z");
    EXPECT_EQ(clusters[3].members[0].id, "Ä");  // code-point order puts U+00C4 after ASCII
    for (const auto& c : clusters) EXPECT_EQ(c.similarityToRepresentative, std::vector<double>{1.0});
}

TEST(SemanticClustering, LargerClustersFirstAndNaNNeverLinks) {
    std::vector<SemanticItem> items = {{"x", {1, 0}}, {"y", {0, 1}}, {"w", {0, 2}}, {"n", {NAN, 1}}};
    auto clusters = SemanticClustering::clusters(items, 0.9);
    ASSERT_EQ(clusters.size(), 3u);
    EXPECT_EQ(clusters[0].members.size(), 2u);  // y and w
    EXPECT_EQ(clusters[0].members[0].id, "y");  // equal sums: the first position wins
    EXPECT_EQ(clusters[1].members[0].id, "n");
    EXPECT_EQ(clusters[2].members[0].id, "x");
    EXPECT_TRUE(SemanticClustering::clusters({}, 0.5).empty());
}
