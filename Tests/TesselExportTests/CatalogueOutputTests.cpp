// Every report of the catalogue over one mixed crawl, pinned by its row count and a checksum of
// its cells: a change to how rows are put together must leave every byte of every report as it
// was. On a mismatch the test prints the report's new figures, so a deliberate change to a
// report's output is one line here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ReportTestSupport.h"
#include "TesselExport/CRC32.h"
#include "TesselExport/ExportPresetRunner.h"
#include "TesselExport/ExportSink.h"
#include "TesselExport/TableExporter.h"
#include "TesselExport/ReportCatalog.h"
#include <TesselStore/PageFindings.h>

namespace tessel::exporting::testing {
namespace {

using store::URLFlags;
using store::URLID;

// Many of the moduli below divide 600, so several pinned row counts can be worked out by hand, as
// 600 / 10 = 60 accessibility issues. Link and redirect targets are taken modulo this count, so
// another value moves them too.
constexpr std::uint32_t rowCount = 600;

// Rows of every shape the reports look at: hosts with and without a port and plain HTTP,
// repeated titles and keywords, redirects and canonical chains (resolved, cyclic, dangling),
// reading and transfer figures across the thresholds, a path with bytes that are no UTF-8.
std::shared_ptr<store::URLStore> mixedStore() {
    auto store = std::make_shared<store::URLStore>();
    const char* const titles[] = {"Startseite", "Produkte", "", "Kontakt", "Über uns", "Blog"};
    const char* const keywords[] = {"", "schuhe, jacken", "", "garten", "schuhe, jacken"};
    const std::int16_t statuses[] = {200, 200, 200, 301, 404, 200, 500, 200, 410, 200};
    for (std::uint32_t i = 0; i < rowCount; ++i) {
        store::URLStore::Incoming row;
        row.host = i % 7 == 0 ? "shop.example.test" : "www.example.test";
        row.port = i % 11 == 0 ? 8080 : 0;
        row.path = "/seite/" + std::to_string(i) + (i % 97 == 5 ? "/\xff\xfe" : "");
        // Titles repeat every 6 rows and keywords every 5, with empty texts among them, so the
        // reports on duplicates and on missing texts both find rows.
        row.title = titles[i % 6];
        row.metaKeywords = keywords[i % 5];
        row.statusCode = statuses[i % 10];
        // The two bits below are added to this value: row 0 ends up with noindex and plainHTTP but
        // without isHTML.
        row.flags = i % 9 == 0 ? URLFlags{} : URLFlags::isHTML;
        if (i % 13 == 0) row.flags |= URLFlags::noindex;
        if (i % 17 == 0) row.flags |= URLFlags::plainHTTP;
        row.depth = static_cast<std::uint8_t>(i % 8);
        row.responseTimeMS = (i * 37) % 2500;
        row.language = i % 3 == 0 ? "de" : i % 3 == 1 ? "en-GB" : "";
        row.wordCount = 40 + (i * 53) % 1800;
        row.sentenceCount = 1 + (i * 7) % 90;
        // From one to just under three syllables a word: 40 words can give 40 to 119.
        row.syllableCount = row.wordCount + (i * 31) % (row.wordCount * 2);
        row.contentLength = static_cast<std::int32_t>(900 + (i * 4099) % 190'000);
        // contentLength is at least 900, so the modulus is never zero and the text stays smaller
        // than the page.
        row.textBytes = (i * 211) % static_cast<std::uint32_t>(row.contentLength);
        // The largest product, 599 * 104,729 = 62,732,671, fits in 32 bits.
        row.transferredBytes = static_cast<std::int32_t>((i * 104'729) % 6'000'000);
        store->append(row);
    }
    // Targets are set in a second pass because many of them are rows appended later. The last row
    // is left out, so i + 1 is always an existing row.
    for (std::uint32_t i = 0; i + 1 < rowCount; ++i) {
        // Redirecting rows end in 3, and 3 * 7 + 4 = 25, so each target ends in 5 and has status
        // 200: row 3 leads to row 25. No redirect meets another redirect or an error, which fits
        // the 0 rows pinned for redirect-chains and redirects-to-errors.
        if (statuses[i % 10] == 301) store->setRedirectTarget(URLID{i}, URLID{(i * 7 + 4) % rowCount});
        if (i % 5 == 1) store->setCanonicalTarget(URLID{i}, URLID{i + 1});
        // Row 12 names itself, while row 2 goes on to row 3.
        if (i % 5 == 2) store->setCanonicalTarget(URLID{i}, URLID{i % 4 == 0 ? i : i + 1});
        // A step back closes a loop: 2 points to 3 and 3 back to 2. The first such row is 3, so i
        // - 1 does not wrap below zero.
        if (i % 23 == 3) store->setCanonicalTarget(URLID{i}, URLID{i - 1});
        // Index 605 lies past the last row.
        if (i % 29 == 4) store->setCanonicalTarget(URLID{i}, URLID{rowCount + 5});
    }
    return store;
}

// Appends one findings row for each URL row, in the same order, since the two are paired by row
// number. The lists are made anew in each round, so nothing carries over from the row before.
std::shared_ptr<store::PageFindings> mixedFindings() {
    auto findings = std::make_shared<store::PageFindings>();
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        std::vector<store::HeadIssueInput> head;
        std::vector<store::ImageFindingInput> images;
        std::vector<store::AccessibilityInput> a11y;
        std::vector<store::CookieFindingInput> cookies;
        std::vector<store::HreflangInput> hreflang;
        if (r % 6 == 0) head.push_back({store::HeadIssueKind::headMissing, std::nullopt});
        // Row 8 gets two images, /bilder/16.jpg and /bilder/8.jpg. Only rows divisible by 4 lack
        // the alt text, and they hold 50 * (0 + 1 + 2) = 150 images, the pinned count of
        // image-issues.
        for (std::uint32_t i = r % 3; i > 0; --i) {
            images.push_back({"/bilder/" + std::to_string((r * i) % 50) + ".jpg",
                              r % 4 == 0 ? store::ImageFlags::altMissing : store::ImageFlags{},
                              std::nullopt,
                              std::string("jpeg"),
                              {}});
        }
        if (r % 10 == 0) a11y.push_back({store::AccessibilityIssueKind::missingH1, "body"});
        // Thirty rows set the same cookie, yet the cookies report is pinned at one row: equal
        // cookies are grouped.
        if (r % 20 == 0) cookies.push_back({"sid", std::string("Lax"), {}});
        // 75 rows with three entries each give the 225 rows of all-hreflang-urls. The de entry
        // names the path of the next row that has entries, with row 592 wrapping to row 0, en the
        // row's own path, and fr a host outside the crawl.
        if (r % 8 == 0) {
            hreflang.push_back({"de", "https://www.example.test/seite/" + std::to_string((r + 8) % rowCount)});
            hreflang.push_back({"en", "https://www.example.test/seite/" + std::to_string(r)});
            hreflang.push_back({"fr", "https://elsewhere.test/" + std::to_string(r)});
        }
        findings->appendRow({
            .hreflang = hreflang,
            .headIssues = head,
            .images = images,
            .cookies = cookies,
            .accessibility = a11y,
            .metaKeywordsCount = static_cast<std::uint8_t>(r % 4),
        });
    }
    return findings;
}

std::shared_ptr<const LinkGraphProviding> mixedGraph() {
    store::LinkGraph graph(store::LinkGraph::Mode::full);
    const char* const anchors[] = {"Mehr", "hier", "Produkt ansehen", "Startseite"};
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        for (std::uint32_t e = 0; e < 3; ++e) {
            // Rows 3, 7, 11 and so on lose their first edge, which leaves 600 * 3 - 150 = 1,650
            // edges.
            if (r % 4 == 3 && e == 0) continue;
            // 31 shares no factor with 600, so for a given e no two rows reach the same target.
            // Rows with an error status end in 4, 6 or 8: they get 180 links each from e = 1 and e
            // = 2 and 90 from e = 0, together the 450 rows of inlinks-to-errors.
            graph.addEdge(URLID{r}, URLID{(r * 31 + e * 7 + 1) % rowCount}, anchors[(r + e) % 4],
                          store::LinkGraph::Kind::anchor, {});
        }
    }
    // This comes after the last edge and before the graph is moved into its shared owner.
    graph.finalizeIndex(rowCount);
    return std::make_shared<OwnedGraph>(std::move(graph));
}

// The cells in order, each followed by a unit separator, each row by a record separator.
std::uint32_t checksum(const ReportTable& table) {
    // Without the separators the rows {ab, c} and {a, bc} would give the same bytes. A table
    // without rows gives no bytes and the checksum 0, as in the pins with 0 rows.
    std::string bytes;
    for (const ReportRow& row : table) {
        for (const std::string& cell : row) {
            bytes += cell;
            bytes += '\x1f';
        }
        bytes += '\x1e';
    }
    return CRC32::checksum(bytes);
}

// With the row count kept beside the checksum, a failure tells whether rows came or went or only
// their cells changed.
struct Pinned {
    const char* id;
    std::size_t rows;
    std::uint32_t crc;
};

ReportContext mixedContext() {
    return contextWith(mixedStore(), {.linkGraph = mixedGraph(),
                                      .pageFindings = mixedFindings(),
                                      .focusURL = URLID{42},
                                      .greenHosts = GreenHosts{{"www.example.test", core::GreenHostStatus::green}}});
}

TEST(CatalogueOutput, EveryReportOverAMixedCrawlKeepsItsBytes) {
    const ReportContext context = mixedContext();
    const Pinned pinned[] = {
        {"accessibility-issues", 60, 0x35965834},
        {"all-hreflang-urls", 225, 0x86aff4fb},
        {"anchor-texts", 4, 0x4edae29c},
        {"axe-accessibility", 0, 0x0},
        {"canonical-chains", 97, 0x7ebddbd1},
        {"content-quality", 0, 0x0},
        {"cookies", 1, 0x7531959b},
        {"crawl-path", 3, 0xdaab5a55},
        {"custom-rule-matches", 0, 0x0},
        {"deep-pages", 225, 0xdcb9b597},
        {"duplicate-meta-keywords", 107, 0xcff36ae8},
        {"duplicate-titles", 280, 0x93421845},
        {"green-hosting", 2, 0x10dd6ac9},
        {"high-carbon", 287, 0xe9ce6a2f},
        {"hreflang-issues", 186, 0x6e91b2d4},
        {"image-issues", 150, 0xb9b67627},
        {"images-without-alt-text", 0, 0x0},
        {"inconsistent-hreflang", 0, 0x0},
        {"inlinks-to-errors", 450, 0x293dd6f9},
        {"insecure-content", 0, 0x0},
        {"insecure-forms", 0, 0x0},
        {"internal-link-score", 600, 0x347c298},
        {"invalid-html-head", 100, 0xe8d14b1d},
        {"low-text-ratio", 69, 0x36bf3f2},
        {"missing-meta-keywords", 213, 0x3f4a232b},
        {"missing-return-links", 53, 0x248fc742},
        {"misspelled-words", 0, 0x0},
        {"multiple-meta-keywords", 300, 0x690654b1},
        {"noindex-hreflang", 5, 0x93ae2690},
        {"non-200-hreflang-urls", 31, 0x957233},
        {"non-canonical-hreflang", 13, 0x3c48fc0c},
        {"non-indexable-canonicals", 212, 0x114f125},
        {"orphan-pages", 525, 0x85ce6788},
        {"pages-without-title", 40, 0x127a9955},
        {"readability", 376, 0xa1c66e87},
        {"redirect-chains", 0, 0x0},
        {"redirects-to-errors", 0, 0x0},
        {"repeated-phrases", 1, 0x31b7d89b},
        {"slow-pages", 355, 0x1b9a0b5b},
        {"structured-data-issues", 0, 0x0},
        {"structured-data-rich-results", 0, 0x0},
        {"structured-data-types", 0, 0x0},
        {"uncrawlable-links", 0, 0x0},
        {"unlinked-hreflang-urls", 53, 0x8bb6b2d9},
    };
    // The pinned ids differ from one another, so equal counts mean the whole catalogue is covered.
    // A new report fails here until it is pinned.
    ASSERT_EQ(std::size(pinned), ReportCatalog::count);
    std::size_t listed = 0;
    // One row reused across every row of every report, as the export reuses it: a cell a
    // row leaves unset would show the text of the row before.
    ReportRow reused;
    for (const Pinned& pin : pinned) {
        SCOPED_TRACE(pin.id);
        const AnyNamedReport* report = ReportCatalog::report(pin.id);
        ASSERT_NE(report, nullptr);
        const ReportTable table = report->rows(context);
        listed += table.size();
        const std::uint32_t crc = checksum(table);
        EXPECT_EQ(table.size(), pin.rows);
        EXPECT_EQ(crc, pin.crc) << "now {\"" << pin.id << "\", " << table.size() << ", 0x" << std::hex << crc << "},";

        // The same rows again through the listing, which fills the caller's row on demand and must
        // agree with rows() cell by cell.
        const ReportRows rows = report->listed(context);
        ReportTable streamed;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            rows.cellsOf(row, reused);
            streamed.push_back(reused);
        }
        EXPECT_EQ(streamed, table);
        // A preview is cut to what is there: deep-pages gives 7 rows, cookies its single one.
        const auto shown = std::min<std::size_t>(7, table.size());
        EXPECT_EQ(rows.table(7), ReportTable(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(shown)));
    }
    // The fixture reaches the reports: most of them list rows.
    EXPECT_GT(listed, 2000u);
}

// The preset export writes CSV and TSV from the listing one row at a time: every report's file
// holds the bytes the table writer gives for the report's rows as texts.
TEST(CatalogueOutput, PresetFilesOfEveryReportEqualTheWrittenTable) {
    const ReportContext context = mixedContext();
    for (const TableFormat format : {TableFormat::csv, TableFormat::tsv, TableFormat::json}) {
        SCOPED_TRACE(std::string(rawValue(format)));
        // A new folder for each format keeps the files of one format away from the next.
        ScratchDir dir;
        // The qualifier is needed: inside its own initialiser the new variable already hides the
        // function of the same name.
        const std::filesystem::path folder = testing::folder(dir) / "preset";
        ExportPreset preset{"Alles", {}, {}, false, format};
        for (const AnyNamedReport& report : ReportCatalog::all()) preset.reportIDs.push_back(report.id);
        const ExportManifest manifest = ExportPresetRunner::run(preset, context, "Q", folder, {});
        // Reports without rows get a file too, otherwise the count would fall short.
        ASSERT_EQ(manifest.files.size(), ReportCatalog::count);
        for (const ExportManifest::FileEntry& file : manifest.files) {
            SCOPED_TRACE(file.reportID);
            const AnyNamedReport* report = ReportCatalog::report(file.reportID);
            ASSERT_NE(report, nullptr);
            const ReportTable rows = report->rows(context);
            EXPECT_EQ(file.rowCount, static_cast<std::int64_t>(rows.size()));
            // One name serves each report in turn; it lies beside the preset folder, not in it.
            const std::string expected = dir.file("expected");
            FileExportSink sink(expected);
            TableExporter::writeMatrix(format, report->columns, rows, sink);
            // The sink is still in scope here, so writeMatrix must have passed on every byte by
            // the time it returns.
            EXPECT_EQ(readFile((folder / file.fileName).string()), readFile(expected));
        }
    }
}

}  // namespace
}  // namespace tessel::exporting::testing
