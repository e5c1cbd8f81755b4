// The hand-over of a finished crawl's stores to a window: the stores are written as snapshot
// files to $TMPDIR and read back through a memory mapping into fresh stores that the window
// owns alone. Each file is named prefix + a fresh upper-case UUID + its extension, and is
// created exclusively with mode 0600, never through a planted link ($TMPDIR is shared by all
// users), before the snapshot writer fills it. Every file made is removed when the hand-over
// object goes, on every path.
//
// Not thread-safe; one hand-over belongs to one thread (the crawl's worker).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <TesselStore/LinkGraph.h>
#include <TesselStore/PageFindings.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

class CrawlHandOver {
public:
    enum class File : std::uint8_t { store, edges, findings };  // the order the names are made in

    static constexpr const char* storeExtension = ".tessel";
    static constexpr const char* edgesExtension = ".edges";
    static constexpr const char* findingsExtension = ".pfindings";

    // Makes the three names (touches no file). Throws the store snapshot's cannotCreate when no
    // UUID can be generated.
    explicit CrawlHandOver(const std::string& prefix);
    ~CrawlHandOver();
    CrawlHandOver(const CrawlHandOver&) = delete;
    CrawlHandOver& operator=(const CrawlHandOver&) = delete;

    const std::string& path(File file) const { return paths_[static_cast<std::size_t>(file)]; }

    // Each creates its file and writes the snapshot; the snapshot format's failure (cannotCreate
    // with the path when the file cannot be created) passes through.
    void writeStore(const tessel::store::URLStore& store);
    void writeFindings(const tessel::store::PageFindings& findings);
    void writeLinkGraph(const tessel::store::LinkGraph& graph, std::int64_t rowCount);

    // Map the written file and materialise it; the snapshot reader's failures pass through.
    tessel::store::URLStore readStore() const;
    tessel::store::PageFindings readFindings() const;
    tessel::store::LinkGraph readLinkGraph() const;

    // A new findings store with exactly `rowCount` rows, row r holding row r of `findings`
    // (every family, the grammar and meta-keyword counts); rows `findings` lacks are empty.
    static tessel::store::PageFindings copyFindings(const tessel::store::PageFindings& findings,
                                                    std::int64_t rowCount);
    // The materialised findings as the window's store: kept as they are when they hold exactly
    // `rowCount` rows (the copy would be identical), else copyFindings.
    static tessel::store::PageFindings adoptFindings(tessel::store::PageFindings findings, std::int64_t rowCount);

private:
    int create(File file);

    std::array<std::string, 3> paths_;
    std::array<bool, 3> created_{};
};

}  // namespace pelmora
