/*
 * Compares number vectors by cosine similarity, ranks items against a query and groups similar
 * items into clusters. Clustering links each pair that reaches the threshold in a union-find
 * forest, collects the items under each root, and lets buildCluster choose a representative and
 * order the rest around it. Ties are settled by input order or by id, so the same input gives the
 * same output order.
 */
#include "TesselCore/Semantic.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tessel::core {

double SemanticSimilarity::cosine(const std::vector<double>& a, const std::vector<double>& b) {
    // Vectors that cannot be compared score 0, the same as unrelated ones, so callers need no
    // separate error path.
    if (a.empty() || a.size() != b.size()) return 0;
    double dot = 0, na = 0, nb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    // Taking the roots separately avoids the overflow or underflow that na * nb could cause.
    // clusters() repeats this exact expression, so a change here must be made there too.
    if (na > 0 && nb > 0) return dot / (std::sqrt(nb) * std::sqrt(na));
    return 0;
}

std::vector<SemanticHit> SemanticSearch::nearest(const std::vector<double>& query,
                                                 const std::vector<SemanticItem>& items, int limit) {
    // Must come before the cast to size_t below, which would turn a negative limit into a huge
    // one.
    if (limit <= 0) return {};
    std::vector<SemanticHit> hits;
    hits.reserve(items.size());
    // There is no minimum score: items scoring 0 or less are still returned when the limit leaves
    // room.
    for (const auto& item : items) hits.push_back({item.id, SemanticSimilarity::cosine(query, item.vector)});
    size_t keep = std::min(static_cast<size_t>(limit), hits.size());
    // A stable partial order: the first `keep` by score, equal scores in input order.
    std::stable_sort(hits.begin(), hits.end(), [](const SemanticHit& x, const SemanticHit& y) { return x.score > y.score; });
    hits.resize(keep);
    return hits;
}

namespace {

// The first loop climbs to the root, the second points every node on the path straight at it,
// which keeps later lookups short. A chain 0 -> 1 -> 2 -> 3 becomes 0, 1 and 2 all pointing to 3.
size_t findRoot(std::vector<size_t>& parent, size_t x) {
    size_t root = x;
    while (parent[root] != root) root = parent[root];
    while (parent[x] != root) {
        size_t next = parent[x];
        parent[x] = root;
        x = next;
    }
    return root;
}

// Picks as representative the member whose similarities to the others add up highest, then lists
// the others by falling similarity to it. The group must not be empty, and the work grows with the
// square of its size.
SemanticClustering::Cluster buildCluster(const std::vector<SemanticItem>& items, const std::vector<size_t>& group) {
    SemanticClustering::Cluster cluster;
    if (group.size() == 1) {
        cluster.members.push_back(items[group[0]]);
        cluster.similarityToRepresentative.push_back(1.0);
        return cluster;
    }
    size_t representative = group[0];
    double bestSum = 0;
    bool first = true;
    for (size_t candidate : group) {
        double sum = 0;
        for (size_t other : group) {
            if (other != candidate) sum += SemanticSimilarity::cosine(items[candidate].vector, items[other].vector);
        }
        // The first candidate is taken whatever its sum, because sums can be negative and 0 would
        // be a wrong start. The strict comparison keeps the earlier member on a tie.
        if (first || sum > bestSum) {
            representative = candidate;
            bestSum = sum;
            first = false;
        }
    }
    struct Scored {
        size_t position;
        double similarity;
    };
    std::vector<Scored> others;
    for (size_t position : group) {
        if (position == representative) continue;
        others.push_back({position, SemanticSimilarity::cosine(items[position].vector, items[representative].vector)});
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const Scored& x, const Scored& y) { return x.similarity > y.similarity; });
    // The representative has to stay at index 0, since clusters() sorts by members[0]. Both
    // vectors are filled in step, so an index means the same member in each.
    cluster.members.push_back(items[representative]);
    cluster.similarityToRepresentative.push_back(1.0);
    for (const auto& other : others) {
        cluster.members.push_back(items[other.position]);
        cluster.similarityToRepresentative.push_back(other.similarity);
    }
    return cluster;
}

bool codePointLess(const std::string& a, const std::string& b) {
    // Byte order of well-formed UTF-8 is code-point order.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

}  // namespace

std::vector<SemanticClustering::Cluster> SemanticClustering::clusters(const std::vector<SemanticItem>& items,
                                                                      double threshold) {
    const size_t n = items.size();
    if (n == 0) return {};
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), size_t{0});
    // Squared norms summed once per item, in index order as cosine() does, so every pair
    // costs one dot product and yields the same value bit for bit.
    std::vector<double> squaredNorm(n);
    for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (double x : items[i].vector) sum += x * x;
        squaredNorm[i] = sum;
    }
    auto pairCosine = [&](size_t a, size_t b) {
        const auto& va = items[a].vector;
        const auto& vb = items[b].vector;
        if (va.empty() || va.size() != vb.size()) return 0.0;
        double dot = 0;
        for (size_t i = 0; i < va.size(); ++i) dot += va[i] * vb[i];
        double na = squaredNorm[a], nb = squaredNorm[b];
        if (na > 0 && nb > 0) return dot / (std::sqrt(nb) * std::sqrt(na));
        return 0.0;
    };
    // Links are transitive: with threshold 0.8, a-b at 0.9 and b-c at 0.9 put all three in one
    // cluster even if a-c is only 0.7.
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = a + 1; b < n; ++b) {
            double s = pairCosine(a, b);
            if (!(threshold <= s)) continue;  // NaN never links
            size_t ra = findRoot(parent, a);
            size_t rb = findRoot(parent, b);
            if (ra != rb) parent[ra] = rb;
        }
    }
    std::vector<std::vector<size_t>> groups;
    std::vector<size_t> groupOfRoot(n, SIZE_MAX);
    // Walking in input order numbers the groups by their first member and keeps positions
    // ascending within each, which the tie rules in buildCluster depend on. SIZE_MAX marks a root
    // that has no group yet.
    for (size_t position = 0; position < n; ++position) {
        size_t root = findRoot(parent, position);
        if (groupOfRoot[root] == SIZE_MAX) {
            groupOfRoot[root] = groups.size();
            groups.emplace_back();
        }
        groups[groupOfRoot[root]].push_back(position);
    }
    std::vector<Cluster> result;
    result.reserve(groups.size());
    for (const auto& group : groups) result.push_back(buildCluster(items, group));
    // Larger clusters come first, equal sizes go by the representative's id.
    std::stable_sort(result.begin(), result.end(), [](const Cluster& x, const Cluster& y) {
        if (x.members.size() != y.members.size()) return x.members.size() > y.members.size();
        return codePointLess(x.members[0].id, y.members[0].id);
    });
    return result;
}

}  // namespace tessel::core
