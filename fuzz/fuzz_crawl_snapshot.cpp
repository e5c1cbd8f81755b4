// Feeds arbitrary bytes to the project document reader: the whole load and the store-only
// load. A bad document must end in the container's failure or a snapshot reader's failure;
// any other exception or a memory error is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MemoryFile.h"
#include "TesselStore/CrawlSnapshot.h"
#include "TesselStore/LinkGraphSnapshot.h"
#include "TesselStore/PageFindingsSnapshot.h"
#include "TesselStore/Snapshot.h"

namespace {

template <class Body>
void expectingFailures(Body&& body) {
    using namespace tessel::store;
    try {
        body();
    } catch (const CrawlSnapshot::Failure&) {
    } catch (const Snapshot::Failure&) {
    } catch (const PageFindingsSnapshot::Failure&) {
    } catch (const LinkGraphSnapshot::Failure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file("fuzz_crawl_snapshot");
    file.replace(data, size);
    using namespace tessel::store;
    expectingFailures([&] {
        const CrawlSnapshot::Contents contents = CrawlSnapshot::load(file.path);
        std::uint64_t sink = 0;
        const std::int64_t rows = contents.store.count() < 1024 ? contents.store.count() : 1024;
        for (std::int64_t r = 0; r < rows; ++r) {
            const URLID row{static_cast<std::uint32_t>(r)};
            sink += contents.store.absoluteString(row).size() + contents.store.title(row).size();
            sink += contents.linkGraph.outlinks(row).size() + contents.linkGraph.inlinkCount(row);
            if (r < contents.findings.rowCount()) sink += contents.findings.pdfLinks(row).size();
        }
        for (std::int64_t e = 0; e < contents.linkGraph.edgeCount() && e < 1024; ++e) {
            const EdgeID edge{static_cast<std::uint32_t>(e)};
            sink += contents.linkGraph.anchorText(edge).size() + contents.linkGraph.source(edge).rawValue;
        }
        if (contents.sitemapData) sink += contents.sitemapData->size();
        (void)sink;
    });
    expectingFailures([&] { (void)CrawlSnapshot::loadStore(file.path).count(); });
    return 0;
}
