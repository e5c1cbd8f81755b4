// Vector arithmetic of the semantic analysis: cosine similarity, top-k nearest search and
// threshold clustering of embedding vectors.
#pragma once

#include <string>
#include <vector>

namespace tessel::core {

struct SemanticItem {
    std::string id;
    std::vector<double> vector;
    bool operator==(const SemanticItem&) const = default;
};

struct SemanticHit {
    std::string id;
    double score = 0;
    bool operator==(const SemanticHit&) const = default;
};

namespace SemanticSimilarity {
// 0 for empty or differently sized vectors and when either has zero norm; not clamped.
double cosine(const std::vector<double>& a, const std::vector<double>& b);
}  // namespace SemanticSimilarity

namespace SemanticSearch {
// The best `limit` items by cosine to the query, highest first; ties keep input order.
std::vector<SemanticHit> nearest(const std::vector<double>& query, const std::vector<SemanticItem>& items, int limit);
}  // namespace SemanticSearch

namespace SemanticClustering {
struct Cluster {
    std::vector<SemanticItem> members;  // representative first
    std::vector<double> similarityToRepresentative;
    bool operator==(const Cluster&) const = default;
};

// Items whose similarity reaches the threshold end up in one cluster (transitively).
std::vector<Cluster> clusters(const std::vector<SemanticItem>& items, double threshold);
}  // namespace SemanticClustering

}  // namespace tessel::core
