// GraphExport: the internal linking of a selection as a graph file, GraphML or Graphviz DOT.
// It keeps at most `maximumNodes` rows of the selection, those with the highest internal link
// score, and every stored link between two of them. The whole document is built in memory;
// the node limit bounds its size. Stateless; reads the context's store, index and link graph.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TesselExport/ReportContext.h"
#include <TesselStore/InternalLinkScore.h>

namespace tessel::exporting {

struct GraphExport {
    GraphExport() = delete;

    enum class Format : std::uint8_t { graphml, dot };
    static constexpr std::array<Format, 2> allFormats{Format::graphml, Format::dot};
    // "graphml", "dot"; also the file extension.
    static constexpr std::string_view rawValue(Format format) noexcept {
        return format == Format::graphml ? "graphml" : "dot";
    }
    static constexpr std::string_view fileExtension(Format format) noexcept { return rawValue(format); }
    // Exactly the two raw values, case-sensitive.
    static constexpr std::optional<Format> formatFromRaw(std::string_view raw) noexcept {
        for (Format format : allFormats) {
            if (rawValue(format) == raw) return format;
        }
        return std::nullopt;
    }

    class Options {
    public:
        // 0 and negative limits become 1.
        explicit constexpr Options(std::int64_t maximumNodes) noexcept
            : maximumNodes_(maximumNodes < 1 ? 1 : maximumNodes) {}
        constexpr std::int64_t maximumNodes() const noexcept { return maximumNodes_; }

    private:
        std::int64_t maximumNodes_;
    };

    // One stored link between two chosen rows; several links give several edges.
    struct Edge {
        store::URLID from;
        store::URLID to;
        friend bool operator==(const Edge&, const Edge&) = default;
    };

    struct Selection {
        std::vector<store::URLID> nodes;  // highest score first; equal scores in index order
        std::vector<Edge> edges;          // grouped by target, in node order

        friend bool operator==(const Selection&, const Selection&) = default;
    };

    // The complete document, or nothing when the context has no link graph, the graph holds no
    // edge, or no edge joins two chosen rows. Scores are computed once.
    static std::optional<std::string> text(const ReportContext& context, Format format, const Options& options);

    // The steps of text(), apart so each can be timed: the index rows below the score count,
    // stable-sorted by score, cut at the limit; then the incoming edges of each chosen row
    // whose source is chosen too.
    static Selection select(const ReportContext& context, const store::InternalLinkScore::Result& scores,
                            const Options& options);
    // The documents, LF after every line, the last included.
    static std::string graphml(std::span<const store::URLID> nodes, std::span<const Edge> edges,
                               const store::URLStore& store, const store::InternalLinkScore::Result& scores);
    static std::string dot(std::span<const store::URLID> nodes, std::span<const Edge> edges,
                           const store::URLStore& store);
};

}  // namespace tessel::exporting
