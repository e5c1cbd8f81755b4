#include "TesselStore/LinkMap.h"

#include <algorithm>
#include <map>
#include <utility>

namespace tessel::store {

std::vector<LinkMap::UndirectedEdge> LinkMap::undirected() const {
    struct Fold {
        std::int64_t weight = 0;
        bool forward = false;
        bool backward = false;
    };
    std::map<std::pair<std::int64_t, std::int64_t>, Fold> folded;
    for (const Edge& e : edges) {
        Fold& f = folded[{std::min(e.source, e.target), std::max(e.source, e.target)}];
        f.weight += e.weight;
        if (e.target >= e.source) {
            f.forward = true;
        } else {
            f.backward = true;
        }
    }
    std::vector<UndirectedEdge> out;
    out.reserve(folded.size());
    for (const auto& [key, f] : folded) out.push_back(UndirectedEdge{key.first, key.second, f.weight, f.forward && f.backward});
    std::stable_sort(out.begin(), out.end(), [](const UndirectedEdge& x, const UndirectedEdge& y) {
        if (x.weight != y.weight) return x.weight < y.weight;
        if (x.a != y.a) return x.a < y.a;
        return x.b < y.b;
    });
    return out;
}

}  // namespace tessel::store
