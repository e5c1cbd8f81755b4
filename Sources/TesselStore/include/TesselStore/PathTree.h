// PathTree: the URL paths of a set of rows folded into a tree of path segments, each node
// totalling what the rows at and below it have (URL count, status classes, indexable rows,
// click depth, inlinks, response time, word count). Built by PathTree::build; an immutable
// value kept in flat arrays, one per field, with the nodes numbered breadth-first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TesselStore/detail/LargeBuffer.h"

namespace tessel::store {

class RowIndex;
class URLStore;

enum class PathTreeChildOrder : std::uint8_t {
    urlCountDescending = 0,  // more URLs first, equal counts by segment bytes
    segmentAscending = 1,    // by segment bytes alone
};

// Out-of-range numbers are clamped, never refused: maxDepth at least 0, minURLCount at least 1.
struct PathTreeOptions {
    std::int64_t maxDepth;     // segments followed per path; 0 keeps only the root
    std::int64_t minURLCount;  // nodes below this count are pruned with their subtrees
    PathTreeChildOrder childOrder;

    PathTreeOptions(std::int64_t maxDepth, std::int64_t minURLCount, PathTreeChildOrder childOrder) noexcept;

    friend bool operator==(const PathTreeOptions&, const PathTreeOptions&) = default;
};

class PathTree {
public:
    // Node number 0 ..< nodeCount(); only meaningful for the tree it came from.
    struct NodeID {
        std::int32_t rawValue = 0;
        friend constexpr bool operator==(NodeID, NodeID) = default;
    };

    using ChildOrder = PathTreeChildOrder;
    using Options = PathTreeOptions;

    // The totals of a node, as counts and averages; the URL count lives on the node.
    struct Aggregate {
        std::int64_t status2xx = 0;
        std::int64_t status3xx = 0;
        std::int64_t status4xx = 0;
        std::int64_t status5xx = 0;
        std::int64_t statusOther = 0;  // every other status, 0 (no response) among them
        double averageDepth = 0;
        double indexableRatio = 0;
        std::int64_t inlinkSum = 0;
        double averageResponseTimeMS = 0;
        double averageWordCount = 0;

        friend bool operator==(const Aggregate&, const Aggregate&) = default;
    };

    struct Node {
        NodeID id;
        std::string segment;
        std::string path;
        std::int64_t level = 0;
        std::int64_t urlCount = 0;
        Aggregate aggregate;
        std::vector<NodeID> children;

        friend bool operator==(const Node&, const Node&) = default;
    };

    // A nested, self-contained copy of a subtree.
    struct Outline {
        NodeID id;
        std::string segment;
        std::string path;
        std::int64_t urlCount = 0;
        Aggregate aggregate;
        std::vector<Outline> children;

        friend bool operator==(const Outline&, const Outline&) = default;
    };

    static constexpr NodeID root{0};

    // A tree of the root alone, over no rows.
    PathTree();

    // The tree of the given rows of `store`; ids that are no row of it are passed over. Only
    // reads the store.
    static PathTree build(const URLStore& store, const RowIndex& rows, const Options& options);

    std::int64_t nodeCount() const noexcept { return static_cast<std::int64_t>(parentIndex_.size()); }

    // Every operation taking a NodeID needs one of this tree (0 ..< nodeCount()); any other
    // throws std::out_of_range.
    std::int64_t urlCount(NodeID id) const { return urlCounts_[index(id)]; }
    std::int64_t level(NodeID id) const { return levelOf_[index(id)]; }
    std::optional<NodeID> parent(NodeID id) const;
    std::vector<NodeID> children(NodeID of) const;
    // "/" for the root, otherwise the segment's bytes with ill-formed UTF-8 read as U+FFFD.
    std::string segment(NodeID id) const;
    // "/" for the root, otherwise "/" + segment for every node from level 1 down to this one.
    std::string path(NodeID id) const;
    Aggregate aggregate(NodeID id) const;
    Node node(NodeID id) const;
    // The node with its descendants down to `maxDepth` levels below it (0: the node alone).
    Outline outline(NodeID from, std::int64_t maxDepth) const;
    // The node reached by the "/"-separated parts of `path` (empty parts dropped; the query is
    // not cut off); the root for no parts; absent when a part matches no child.
    std::optional<Node> nodeAt(std::string_view path) const;

    // The flat arrays, entry i belonging to node i.
    std::span<const std::uint8_t> segmentBytes() const noexcept { return segmentBytes_; }
    std::span<const std::uint32_t> segmentOffset() const noexcept { return segmentOffset_; }
    std::span<const std::uint16_t> segmentLength() const noexcept { return segmentLength_; }
    std::span<const std::int32_t> parentIndex() const noexcept { return parentIndex_; }
    std::span<const std::int32_t> levelOf() const noexcept { return levelOf_; }
    std::span<const std::int32_t> childStart() const noexcept { return childStart_; }
    std::span<const std::int32_t> childLength() const noexcept { return childLength_; }
    std::span<const std::int32_t> childList() const noexcept { return childList_; }
    std::span<const std::int32_t> urlCounts() const noexcept { return urlCounts_; }
    std::span<const std::int32_t> s2xx() const noexcept { return s2xx_; }
    std::span<const std::int32_t> s3xx() const noexcept { return s3xx_; }
    std::span<const std::int32_t> s4xx() const noexcept { return s4xx_; }
    std::span<const std::int32_t> s5xx() const noexcept { return s5xx_; }
    std::span<const std::int32_t> sOther() const noexcept { return sOther_; }
    std::span<const std::int32_t> indexableCounts() const noexcept { return indexableCounts_; }
    std::span<const std::uint64_t> depthSum() const noexcept { return depthSum_; }
    std::span<const std::uint64_t> inlinkSum() const noexcept { return inlinkSum_; }
    std::span<const std::uint64_t> responseSum() const noexcept { return responseSum_; }
    std::span<const std::uint64_t> wordSum() const noexcept { return wordSum_; }

private:
    friend struct PathTreeAssembly;

    // The node's array position; throws std::out_of_range for a NodeID that is not of this tree.
    std::size_t index(NodeID id) const;
    std::string_view segmentView(std::size_t i) const noexcept;

    detail::LargeVector<std::uint8_t> segmentBytes_;
    detail::LargeVector<std::uint32_t> segmentOffset_;
    detail::LargeVector<std::uint16_t> segmentLength_;
    detail::LargeVector<std::int32_t> parentIndex_;
    detail::LargeVector<std::int32_t> levelOf_;
    detail::LargeVector<std::int32_t> childStart_;
    detail::LargeVector<std::int32_t> childLength_;
    detail::LargeVector<std::int32_t> childList_;
    detail::LargeVector<std::int32_t> urlCounts_;
    detail::LargeVector<std::int32_t> s2xx_;
    detail::LargeVector<std::int32_t> s3xx_;
    detail::LargeVector<std::int32_t> s4xx_;
    detail::LargeVector<std::int32_t> s5xx_;
    detail::LargeVector<std::int32_t> sOther_;
    detail::LargeVector<std::int32_t> indexableCounts_;
    detail::LargeVector<std::uint64_t> depthSum_;
    detail::LargeVector<std::uint64_t> inlinkSum_;
    detail::LargeVector<std::uint64_t> responseSum_;
    detail::LargeVector<std::uint64_t> wordSum_;
};

}  // namespace tessel::store

template <>
struct std::hash<tessel::store::PathTree::NodeID> {
    std::size_t operator()(tessel::store::PathTree::NodeID id) const noexcept {
        return std::hash<std::int32_t>{}(id.rawValue);
    }
};
