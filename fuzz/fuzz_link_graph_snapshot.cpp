// Feeds arbitrary bytes to the link-graph snapshot reader: map, materialise, then ask every
// query of the graph and write it again. A bad file must end in a LinkGraphSnapshot::Failure;
// any other exception, a graph whose edges leave its rows, a rewrite that reads back
// differently, or a memory error is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MemoryFile.h"
#include "TesselStore/LinkGraphSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file("fuzz_link_graph_snapshot");
    file.replace(data, size);
    using tessel::store::EdgeID;
    using tessel::store::LinkGraph;
    using tessel::store::LinkGraphSnapshot;
    using tessel::store::URLID;
    try {
        const LinkGraphSnapshot::Mapped mapped(file.path);
        const LinkGraph graph = mapped.materialize();
        // Column lengths and endpoints are listed before anchors; an anchor id the pool lacks
        // is allowed (it reads as no text).
        const auto problems = graph.consistencyProblems(1);
        if (!problems.empty() && problems[0].kind != tessel::store::LinkGraphProblem::Kind::unknownAnchor) std::abort();
        if (graph.rowCount() != mapped.rowCount() || graph.edgeCount() != mapped.edgeCount() ||
            graph.mode() != mapped.mode() || !graph.indexed() ||
            graph.byOutgoing().size() != static_cast<std::size_t>(graph.edgeCount()) ||
            graph.byIncoming().size() != static_cast<std::size_t>(graph.edgeCount())) {
            std::abort();
        }
        std::uint64_t sink = 0;
        const std::int64_t rows = graph.rowCount() < 4096 ? graph.rowCount() : 4096;
        for (std::int64_t r = 0; r < rows; ++r) {
            const URLID row{static_cast<std::uint32_t>(r)};
            for (const EdgeID e : graph.outlinks(row)) {
                if (graph.source(e) != row) std::abort();
                sink += graph.anchorText(e).size() + static_cast<std::uint8_t>(graph.kind(e)) + graph.relFlags(e).rawValue;
            }
            for (const EdgeID e : graph.inlinks(row)) {
                if (graph.target(e) != row) std::abort();
            }
            sink += graph.outlinkCount(row) + graph.inlinkCount(row);
        }
        std::vector<std::uint32_t> some;
        for (std::int64_t r = 0; r < rows; r += 7) some.push_back(static_cast<std::uint32_t>(r));
        sink += graph.sources(tessel::store::RowIndex(std::move(some))).ids().size();

        // Writing the graph again gives a snapshot that reads back with the same shape.
        static MemoryFile copy("fuzz_link_graph_snapshot_copy");
        if (::ftruncate(copy.fd, 0) != 0 || ::lseek(copy.fd, 0, SEEK_SET) != 0) std::abort();
        {
            tessel::store::framing::FileWriter out(tessel::store::framing::FileWriter::Descriptor{::dup(copy.fd)});
            LinkGraphSnapshot::write(graph, graph.rowCount(), out);
            out.close();
        }
        const LinkGraphSnapshot::Mapped again(copy.path);
        const LinkGraph reread = again.materialize();
        if (reread.edgeCount() != graph.edgeCount() || reread.rowCount() != graph.rowCount()) std::abort();
        (void)sink;
    } catch (const LinkGraphSnapshot::Failure&) {
    }
    return 0;
}
