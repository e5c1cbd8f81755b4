#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "TesselExport/ChunkPipeline.h"
#include "TesselExport/ExportColumn.h"
#include "TesselExport/TableExporter.h"

namespace tessel::exporting {
namespace {

// Row i is "<i>\n": any reordering, loss or repetition shows in the joined text.
void buildRows(std::string& out, std::int64_t first, std::int64_t end) {
    for (std::int64_t i = first; i < end; ++i) {
        out += std::to_string(i);
        out += '\n';
    }
}

std::string expectedText(std::int64_t rowCount, std::string_view prefix, std::string_view suffix) {
    std::string text(prefix);
    buildRows(text, 0, rowCount);
    text += suffix;
    return text;
}

TEST(ChunkPipeline, WritesEveryRowOnceInOrderInPiecesOfWholeRows) {
    const std::tuple<std::int64_t, std::size_t> cases[] = {
        {0, 64}, {1, 64}, {5, 1'000'000}, {1'000, 64}, {100'000, 4'096}, {20'000, 1}, {30'000, 1'000'000},
    };
    for (const auto& [rowCount, pieceBytes] : cases) {
        std::vector<std::string> writes;
        std::atomic<unsigned> highestBuilder{0};
        ChunkPipeline::run(
            "head\n", rowCount, pieceBytes,
            [&](unsigned builder, std::string& out, std::int64_t first, std::int64_t end) {
                unsigned seen = highestBuilder.load();
                while (builder > seen && !highestBuilder.compare_exchange_weak(seen, builder)) {
                }
                buildRows(out, first, end);
            },
            [&](std::string_view text) { writes.emplace_back(text); }, "tail\n");
        std::string joined;
        for (const std::string& piece : writes) {
            EXPECT_TRUE(piece.ends_with('\n')) << rowCount << ": a piece ends inside a row";
            joined += piece;
        }
        EXPECT_EQ(joined, expectedText(rowCount, "head\n", "tail\n")) << rowCount << " rows, pieces of " << pieceBytes;
        EXPECT_TRUE(writes.front().starts_with("head\n"));
        EXPECT_LE(highestBuilder.load(), ChunkPipeline::helperCount());
        if (expectedText(rowCount, "", "").size() < pieceBytes) {
            EXPECT_EQ(writes.size(), 1u) << rowCount;
        }
    }
}

// A failing write stops the table: no later write, the helpers are joined when run() throws,
// and they built only the few ranges that were ahead of the writer.
TEST(ChunkPipeline, AFailingWriteStopsTheBuildersAndPassesOn) {
    constexpr std::int64_t rowCount = 2'000'000;
    std::atomic<std::int64_t> rowsBuilt{0};
    int writes = 0;
    EXPECT_THROW(ChunkPipeline::run(
                     "", rowCount, 1'000,
                     [&](unsigned, std::string& out, std::int64_t first, std::int64_t end) {
                         rowsBuilt += end - first;
                         buildRows(out, first, end);
                     },
                     [&](std::string_view) {
                         if (++writes == 4) throw std::runtime_error("disk full");
                     }),
                 std::runtime_error);
    EXPECT_EQ(writes, 4);
    // A range holds the rows of the first piece (1,000 bytes of rows of 2 bytes or more): the
    // writer's four, the ring ahead of it
    // and one in the hands of each builder, far from the two million rows.
    const std::int64_t perRange = 1'000 / 2 + 1;
    const std::int64_t ranges = 4 + 2 * (ChunkPipeline::helperCount() + 1) + ChunkPipeline::helperCount() + 1;
    EXPECT_LE(rowsBuilt.load(), ranges * perRange);
}

// A failure while building passes on once its range is due; the ranges before it are written.
TEST(ChunkPipeline, AFailureWhileBuildingPassesOnInOrder) {
    constexpr std::int64_t rowCount = 200'000;
    constexpr std::int64_t failingRow = 150'000;
    std::string joined;
    EXPECT_THROW(ChunkPipeline::run(
                     "", rowCount, 4'096,
                     [&](unsigned, std::string& out, std::int64_t first, std::int64_t end) {
                         if (first <= failingRow && failingRow < end) throw std::length_error("no memory");
                         buildRows(out, first, end);
                     },
                     [&](std::string_view text) { joined += text; }),
                 std::length_error);
    const std::string all = expectedText(rowCount, "", "");
    EXPECT_TRUE(all.starts_with(joined)) << "written out of order";
    EXPECT_LT(joined.size(), all.find(std::to_string(failingRow) + "\n"));
    EXPECT_GT(joined.size(), all.size() / 2);
}

// The URL table read by several builders at once (the race checker watches this one): every
// format equals the same cells given as ready texts.
TEST(ChunkPipeline, URLTableBuiltOnHelpersEqualsTheTextTable) {
    store::URLStore urls;
    for (int i = 0; i < 8'000; ++i) {
        store::URLStore::Incoming row = testing::page("/seite-" + std::to_string(i), "Titel " + std::string(60, 'x'));
        row.h1 = i % 5 == 0 ? "=Formel" : "Überschrift, mit \"Zitat\"";
        row.contentLength = i * 10;
        row.redirectsTo = store::URLID{static_cast<std::uint32_t>((i + 1) % 8'000)};
        urls.append(row);
    }
    const store::RowIndex index = store::RowIndex::identityUpTo(urls.count());
    const std::span<const ExportColumn> columns(ExportColumns::basicSet);
    std::vector<std::string> header;
    std::vector<bool> numeric;
    for (ExportColumn column : columns) {
        header.emplace_back(ExportColumns::title(column));
        numeric.push_back(ExportColumns::isNumeric(column));
    }
    for (TableFormat format : allTableFormats) {
        DataExportSink built;
        TableExporter::writeStoreTable(format, columns, urls, index, built);
        DataExportSink texts;
        std::vector<std::string> fields;
        TableExporter::writeTable(format, header, index.count(), texts, [&](std::int64_t i) {
            fields.clear();
            for (ExportColumn column : columns) fields.push_back(ExportColumns::value(column, index[i], urls));
            return std::span<const std::string>(fields);
        }, numeric);
        EXPECT_GT(built.data().size(), 4 * ExportBlock::blockBytes) << rawValue(format) << ": too few ranges";
        EXPECT_TRUE(built.data() == texts.data()) << rawValue(format);
    }
}

}  // namespace
}  // namespace tessel::exporting
