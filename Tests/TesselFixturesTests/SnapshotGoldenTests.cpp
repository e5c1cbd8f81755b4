// The stored byte formats do not drift: a synthetic crawl with findings in every family and a
// link graph, written as the three part snapshots and as one project document, hashes to the
// digests recorded here. A change to a writer that moves a single byte fails this test; a
// deliberate format change bumps the format version and records new digests in the same change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "TesselCore/SipHash13.h"
#include "TesselFixtures/SyntheticCrawl.h"
#include "TesselStore/CrawlSnapshot.h"
#include "TesselStore/LinkGraph.h"
#include "TesselStore/LinkGraphSnapshot.h"
#include "TesselStore/PageFindings.h"
#include "TesselStore/PageFindingsSnapshot.h"
#include "TesselStore/Snapshot.h"
#include "TesselStore/URLStore.h"
#include "../TesselStoreTests/FindingsRow.h"
#include "../TesselStoreTests/TestSupport.h"

namespace tessel::fixtures {
namespace {

using namespace tessel::store;

using tessel::store::testing::append;
using tessel::store::testing::FindingsRow;
using tessel::store::testing::ScratchDir;

// Hashes the file as raw bytes; binary mode prevents any line-end translation. A file that cannot
// be opened reads as empty and is hashed as such, so it shows up as a wrong digest and not as an
// error of its own.
std::uint64_t fileDigest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return core::SipHash13::hash(bytes);
}

// Findings for every row, every family present on some rows, list lengths and texts drawn from
// the fixture's generator so the data is the same on every machine.
PageFindings syntheticFindings(std::int64_t rows) {
    // Takes exactly one draw per row and cuts it into separate bit fields. Taking another draw, or
    // moving a field to other bits, changes the data and so the recorded digests, even when no
    // writer has changed.
    PageFindings findings;
    SyntheticCrawl::Generator g(SyntheticCrawl::standardSeed);
    for (std::int64_t i = 0; i < rows; ++i) {
        const std::uint64_t draw = g.next();
        const std::string n = std::to_string(i);
        // Reads two bits, so a list has 0 to 3 elements. If the low four bits of the draw are
        // 1001, many(0) gives 1 and many(2) gives 2. The offsets go up in steps of two so that the
        // families vary independently of each other.
        const auto many = [&](int bit) { return static_cast<int>((draw >> bit) & 3); };
        FindingsRow row;
        // The first element is "de" and later ones are "en", so a list of three repeats a
        // language.
        for (int k = 0; k < many(0); ++k) row.hreflang.push_back({k ? "en" : "de", "https://www.example.com/" + n});
        for (int k = 0; k < many(2); ++k)
            row.headIssues.push_back({HeadIssueKind::headDuplicate, k ? std::optional<std::string>("meta") : std::nullopt});
        for (int k = 0; k < many(4); ++k)
            row.uncrawlable.push_back({UncrawlableLinkKind::javascriptHref, "a", "javascript:go(" + n + ")"});
        for (int k = 0; k < many(6); ++k) row.forms.push_back({FormIssueKind::passwordViaGet, "/login" + n});
        for (int k = 0; k < many(8); ++k)
            row.insecure.push_back({LinkGraph::Kind::other, "http://cdn.example.com/" + n + ".js"});
        for (int k = 0; k < many(10); ++k)
            row.images.push_back({"/img/" + n + ".png", ImageFlags::altMissing | ImageFlags::hasSrcset, "lazy", "png",
                                  ImageSize{640, 480, static_cast<std::uint16_t>(i % 900), 240}});
        for (int k = 0; k < many(12); ++k) row.pdfLinks.push_back("https://www.example.com/doc" + n + ".pdf");
        for (int k = 0; k < many(14); ++k) row.cookies.push_back({"session" + std::to_string(k), "Lax", CookieFlags::secure});
        for (int k = 0; k < many(16); ++k)
            row.custom.push_back({"price", "19,99 " + n, k + 1, CustomFindingFlags::fromExtraction});
        for (int k = 0; k < many(18); ++k)
            row.structured.push_back({StructuredDataIssueKind::missingRequired, "Product", "name", "Produkt"});
        for (int k = 0; k < many(20); ++k) row.types.push_back(k ? "Offer" : "Product");
        for (int k = 0; k < many(22); ++k)
            row.a11y.push_back({AccessibilityIssueKind::linkWithoutName, "<a href=\"/" + n + "\">"});
        // The word depends on the row modulo 97, so rows 0, 97 and 194 can share "Wort0". Repeated
        // texts across rows thus belong to the recorded data.
        for (int k = 0; k < many(24); ++k) row.misspellings.push_back({"Wort" + std::to_string(i % 97), k + 1});
        // Two three-bit counts, 0 to 7 each, occupy bits 26 to 31, which is why the next list
        // starts at bit 32.
        row.grammar = static_cast<std::int64_t>((draw >> 26) & 7);
        row.keywords = static_cast<std::int64_t>((draw >> 29) & 7);
        for (int k = 0; k < many(32); ++k) row.quality.push_back({ContentQualityIssueKind::soft404});
        for (int k = 0; k < many(34); ++k) row.axe.push_back({"color-contrast", AxeImpact::serious});
        append(findings, row);
    }
    return findings;
}

// Adds three outgoing links per row, with targets that may repeat or be the row itself. With zero
// rows the loop does not run, so the modulo by the row count never divides by zero.
LinkGraph syntheticGraph(std::int64_t rows) {
    LinkGraph graph(LinkGraph::Mode::full);
    // Seeded with the follow-up seed, so the links do not reuse the draws that shaped the
    // findings.
    SyntheticCrawl::Generator g(SyntheticCrawl::nextBatchSeed(SyntheticCrawl::standardSeed));
    const auto r = static_cast<std::uint64_t>(rows);
    for (std::uint64_t s = 0; s < r; ++s) {
        for (int k = 0; k < 3; ++k) {
            // One draw supplies every property of the edge. Drawing separately inside the argument
            // list of addEdge would leave the order of the draws to the compiler, and with it the
            // data.
            const std::uint64_t draw = g.next();
            const std::optional<std::string> anchor =
                (draw & 1) ? std::optional<std::string>("Link " + std::to_string(draw % 50)) : std::nullopt;
            // Bit 0 decides whether there is an anchor and bit 1 whether the link is nofollow.
            // Since an anchor needs an odd draw and 50 is even, the texts run only over odd
            // numbers, "Link 1" to "Link 49".
            graph.addEdge(URLID{static_cast<std::uint32_t>(s)}, URLID{static_cast<std::uint32_t>((draw >> 8) % r)},
                          anchor, LinkGraph::allKinds[(draw >> 4) % LinkGraph::allKinds.size()],
                          (draw & 2) ? LinkGraph::RelFlags::nofollow : LinkGraph::RelFlags());
        }
    }
    // Comes after the last edge, so that the index covers the complete graph before it is written.
    graph.finalizeIndex(rows);
    return graph;
}

TEST(SnapshotGolden, SyntheticCrawlWritesTheRecordedBytes) {
    const URLStore urls = SyntheticCrawl::build(SyntheticCrawl::Profile{1500, 3, " | Vezurodevura"},
                                                SyntheticCrawl::standardSeed);
    // Findings and graph take their row count from the store, so the three parts describe the same
    // rows when they are combined into one document.
    const PageFindings findings = syntheticFindings(urls.count());
    const LinkGraph graph = syntheticGraph(urls.count());
    // The sitemap goes into the project document alone; none of the three part snapshots receives
    // it.
    const std::vector<std::uint8_t> sitemap{'<', 'u', 'r', 'l', 's', 'e', 't', '/', '>'};

    ScratchDir dir;
    Snapshot::write(urls, dir.file("store"));
    PageFindingsSnapshot::write(findings, dir.file("findings"));
    LinkGraphSnapshot::write(graph, urls.count(), dir.file("graph"));
    CrawlSnapshot::write(urls, findings, graph, sitemap, dir.file("document"));

    // A digest covers a whole file, so a mismatch names the format that moved but not the place.
    // If the three parts match and the document does not, look at how the document joins them, or
    // at its sitemap.
    EXPECT_EQ(fileDigest(dir.file("store")), 0xae26541a29420268ULL);
    EXPECT_EQ(fileDigest(dir.file("findings")), 0x9b631de3c833e717ULL);
    EXPECT_EQ(fileDigest(dir.file("graph")), 0x6636ea92424ffdc1ULL);
    // The document places its parts on page boundaries; the recorded digest is for 4 KiB pages.
    if (::sysconf(_SC_PAGESIZE) == 4096) {
        EXPECT_EQ(fileDigest(dir.file("document")), 0x24f28ebe0d1a79cdULL);
    }
}

}  // namespace
}  // namespace tessel::fixtures
