#include <algorithm>
#include <bit>
#include <unordered_map>

#include <TesselCore/Prefetch.h>
#include <TesselCore/Text.h>
#include "TesselExport/LinkGraphProviding.h"
#include "reports/ReportCells.h"

namespace tessel::exporting {

using store::EdgeID;
using store::LinkGraph;
using store::URLID;

namespace {

constexpr std::int32_t kUnseen = -2;
constexpr std::int32_t kSkipped = -1;

// Leaves a group's targets ascending, each once. A large group (a common text such as "mehr"
// links to a good share of all rows) is marked in a bitmap over the rows it names and read
// back in row order: linear in its targets, where sorting them grew as n log n (a 100,000-row
// crawl took 12 to 13 times as long as one of 10,000, and nearly all of it was these sorts).
// The bitmap is used only where it is no larger than the targets themselves; smaller groups
// are sorted. `seen` is all zero before and after.
void sortDistinct(std::vector<URLID>& rows, std::vector<std::uint64_t>& seen) {
    constexpr std::size_t kBitmapFrom = 1024;
    std::uint32_t largest = 0;
    if (rows.size() >= kBitmapFrom) {
        for (const URLID row : rows) largest = std::max(largest, row.rawValue);
    }
    const std::size_t words = static_cast<std::size_t>(largest) / 64 + 1;
    if (rows.size() < kBitmapFrom || words > rows.size() / 2) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return;
    }
    if (seen.size() < words) seen.resize(words, 0);
    for (const URLID row : rows) seen[row.rawValue / 64] |= std::uint64_t{1} << (row.rawValue % 64);
    std::size_t out = 0;
    for (std::size_t w = 0; w < words; ++w) {
        for (std::uint64_t bits = seen[w]; bits != 0; bits &= bits - 1) {
            rows[out++] = URLID{static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)))};
        }
        seen[w] = 0;
    }
    rows.resize(out);
}

}  // namespace

std::string LinkGraphQueries::normalizeAnchor(std::string_view text) {
    const std::string lower = core::text::lowercased(text);
    std::string out;
    out.reserve(lower.size());
    std::size_t pieceStart = std::string::npos;
    auto closePiece = [&](std::size_t end) {
        if (pieceStart == std::string::npos) return;
        if (!out.empty()) out += ' ';
        out.append(lower, pieceStart, end - pieceStart);
        pieceStart = std::string::npos;
    };
    for (const auto [scalar, offset] : core::text::ScalarRange(lower)) {
        if (core::text::isWhiteSpace(scalar)) {
            closePiece(offset);
        } else if (pieceStart == std::string::npos) {
            pieceStart = offset;
        }
    }
    closePiece(lower.size());
    return out;
}

LinkEdge LinkGraphQueries::edge(EdgeID id) const {
    return LinkEdge{graph_.source(id), graph_.target(id), graph_.anchorText(id), graph_.kind(id), graph_.relFlags(id)};
}

std::span<const EdgeID> LinkGraphQueries::incoming(URLID to) const {
    if (!graph_.indexed() || to == URLID::none || static_cast<std::int64_t>(to.rawValue) >= graph_.rowCount()) {
        return {};
    }
    return graph_.inlinks(to);
}

std::vector<LinkEdge> LinkGraphQueries::inlinkEdges(URLID to) const {
    const std::span<const EdgeID> ids = incoming(to);
    std::vector<LinkEdge> edges;
    edges.reserve(ids.size());
    for (const EdgeID id : ids) edges.push_back(edge(id));
    return edges;
}

std::size_t LinkGraphQueries::inlinkCount(URLID to) const { return incoming(to).size(); }

URLID LinkGraphQueries::inlinkSource(URLID to, std::size_t k) const { return graph_.source(incoming(to)[k]); }

// One edge-source read per inlink, with nothing between them that waits: the edges of a row's
// inlinks lie anywhere in the graph, and past the caches these reads are misses that the
// processor then overlaps instead of taking one by one.
void LinkGraphQueries::appendInlinkSources(URLID to, std::vector<URLID>& out) const {
    const std::span<const EdgeID> ids = incoming(to);
    const std::span<const std::uint32_t> sources = graph_.edgeSource();
    out.reserve(out.size() + ids.size());
    for (const EdgeID id : ids) out.push_back(id.rawValue < sources.size() ? URLID{sources[id.rawValue]} : URLID::none);
}

void LinkGraphQueries::prefetchInlinkAnchor(URLID to, std::size_t k) const {
    const std::span<const EdgeID> ids = incoming(to);
    const std::span<const std::uint32_t> anchors = graph_.edgeAnchor();
    if (k < ids.size() && ids[k].rawValue < anchors.size()) core::prefetch(anchors.data() + ids[k].rawValue);
}

void LinkGraphQueries::prefetchInlinkSources(URLID to) const {
    const std::span<const EdgeID> ids = incoming(to);
    const std::span<const std::uint32_t> sources = graph_.edgeSource();
    for (const EdgeID id : ids) {
        if (id.rawValue < sources.size()) core::prefetch(sources.data() + id.rawValue);
    }
}

// LinkGraph::anchorText without a new string per call: valid bytes (nearly every anchor) are
// assigned into the caller's reused text.
void LinkGraphQueries::inlinkAnchor(URLID to, std::size_t k, std::string& text) const {
    const EdgeID id = incoming(to)[k];
    const std::span<const std::uint32_t> anchors = graph_.edgeAnchor();
    const std::optional<std::string_view> bytes =
        id.rawValue < anchors.size() ? graph_.anchorPool().bytes(core::InternID{anchors[id.rawValue]}) : std::nullopt;
    if (!bytes) {
        text.clear();
    } else if (core::text::isValidUTF8(*bytes)) {
        text.assign(*bytes);
    } else {
        text = core::text::decodeUTF8Lossy(*bytes);
    }
}

store::InternalLinkScore::Result LinkGraphQueries::internalLinkScores() const {
    return store::InternalLinkScore::compute(graph_, store::InternalLinkScore::Options{});
}

// Anchor texts are interned, so each distinct text is normalised once and every edge only
// looks up its text's group; each group's targets are then sorted and freed of repeats on
// their own (sortDistinct). (Measured on 20,000,000 edges: one radix sort of all (group,
// target) keys, and a walk of the incoming index by target, were both slower than these many
// small sorts.)
std::vector<AnchorTextGroup> LinkGraphQueries::anchorTextGroups(std::int64_t minimumOccurrences) const {
    const std::span<const std::uint32_t> anchors = graph_.edgeAnchor();
    const std::span<const std::uint8_t> kinds = graph_.edgeKind();
    const std::span<const std::uint32_t> targets = graph_.edgeTarget();
    const core::InternPool& pool = graph_.anchorPool();
    const std::size_t edgeCount = std::min({anchors.size(), kinds.size(), targets.size()});

    std::vector<std::int32_t> groupOfAnchor(static_cast<std::size_t>(pool.count()), kUnseen);
    std::unordered_map<std::string, std::int32_t> groupOfText;
    std::vector<std::string> texts;
    std::vector<std::int64_t> counts;
    std::vector<std::vector<URLID>> groupTargets;

    for (std::size_t e = 0; e < edgeCount; ++e) {
        if (kinds[e] != static_cast<std::uint8_t>(LinkGraph::Kind::anchor)) continue;
        const std::uint32_t anchor = anchors[e];
        if (anchor >= groupOfAnchor.size()) continue;  // no text, or none the pool holds
        std::int32_t& group = groupOfAnchor[anchor];
        if (group == kUnseen) {
            std::string normalized = normalizeAnchor(pool.bytes(core::InternID{anchor}).value_or(std::string_view()));
            if (normalized.empty()) {
                group = kSkipped;
            } else {
                const auto [it, inserted] = groupOfText.try_emplace(normalized, static_cast<std::int32_t>(texts.size()));
                if (inserted) {
                    texts.push_back(std::move(normalized));
                    counts.push_back(0);
                    groupTargets.emplace_back();
                }
                group = it->second;
            }
        }
        if (group == kSkipped) continue;
        ++counts[static_cast<std::size_t>(group)];
        groupTargets[static_cast<std::size_t>(group)].push_back(URLID{targets[e]});
    }

    std::vector<AnchorTextGroup> groups;
    std::vector<std::uint64_t> seen;  // reused by every large group
    for (std::size_t g = 0; g < texts.size(); ++g) {
        if (counts[g] < minimumOccurrences) continue;
        std::vector<URLID>& rows = groupTargets[g];
        sortDistinct(rows, seen);
        groups.push_back({std::move(texts[g]), counts[g], std::move(rows)});
    }
    std::sort(groups.begin(), groups.end(),
              [](const AnchorTextGroup& a, const AnchorTextGroup& b) { return a.normalizedText < b.normalizedText; });
    return groups;
}

std::vector<LinkEdge> LinkGraphQueries::imageEdgesWithoutAltText() const {
    std::vector<LinkEdge> edges;
    const std::span<const std::uint8_t> kinds = graph_.edgeKind();
    const std::span<const std::uint32_t> anchors = graph_.edgeAnchor();
    const core::InternPool& pool = graph_.anchorPool();
    for (std::size_t e = 0; e < kinds.size() && e < anchors.size(); ++e) {
        if (kinds[e] != static_cast<std::uint8_t>(LinkGraph::Kind::image)) continue;
        const std::optional<std::string_view> alt = pool.bytes(core::InternID{anchors[e]});
        if (alt && !alt->empty()) continue;
        edges.push_back(edge(EdgeID{static_cast<std::uint32_t>(e)}));
    }
    return edges;
}

}  // namespace tessel::exporting
