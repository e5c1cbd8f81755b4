/*
 * Pins the exact output of TableExporter for CSV, TSV, JSON and XLSX, and the way it drives an
 * ExportSink: block-sized writes, one close after a finished table, none after a failed write.
 * Ready cells go in through writeMatrix, rows made on demand through the callback of writeTable,
 * and rows of a URLStore through writeStoreTable, which follows a RowIndex and a list of columns.
 * RecordingSink keeps the single writes apart for layout and failure checks, while DataExportSink
 * gathers large outputs for comparison by size and CRC-32. A change to escaping, number detection
 * or line layout therefore fails here even if the result would still open.
 */
#include <stdexcept>
#include <tuple>

#include "ExportTestSupport.h"
#include "TesselExport/CRC32.h"
#include "TesselExport/ExportColumn.h"
#include "TesselExport/TableEscaping.h"
#include "TesselExport/TableExporter.h"

namespace tessel::exporting {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Header = std::vector<std::string>;

// Records every write and close, and can fail the n-th write.
class RecordingSink final : public ExportSink {
public:
    // With the default of -1 the number of stored writes never matches, so nothing fails. With 1
    // the first write is stored and the second throws.
    explicit RecordingSink(int failAtWrite = -1) : failAtWrite_(failAtWrite) {}
    void write(std::string_view text) override { record(text); }
    void write(std::span<const std::uint8_t> bytes) override {
        record(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    void close() override { ++closes; }

    std::vector<std::string> writes;
    int closes = 0;
    std::string joined() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }

private:
    void record(std::string_view piece) {
        // The test comes before the piece is stored, so a failed write leaves the count unchanged
        // and another attempt would throw again. Both write overloads pass through here and share
        // this one count.
        if (static_cast<int>(writes.size()) == failAtWrite_) throw std::runtime_error("disk full");
        // Stores a copy, because the view does not own its bytes and the caller may reuse its
        // buffer once the write returns.
        writes.emplace_back(piece);
    }
    int failAtWrite_;
};

// Joins the writes of a fresh sink, so callers compare content without regard to where blocks
// split. The close expected here has to come from writeMatrix, as nothing else in this helper
// closes the sink.
std::string exportMatrix(TableFormat format, const Header& header, const Rows& rows) {
    RecordingSink sink;
    TableExporter::writeMatrix(format, header, rows, sink);
    EXPECT_EQ(sink.closes, 1);
    return sink.joined();
}

TEST(TableExporter, DelimitedTables) {
    // A table without columns or rows still gets its header line, which is then a bare line end.
    EXPECT_EQ(exportMatrix(TableFormat::csv, {}, {}), "\r\n");
    // Rows keep their own width: the one-cell row is not padded and the three-cell row is not cut
    // to the two header columns. The formula start in =2 gets an apostrophe, and x,y gets quotes
    // because it holds the separator.
    EXPECT_EQ(exportMatrix(TableFormat::csv, {"A", "B"}, {{"1", "=2"}, {"x,y"}, {"p", "q", "r"}}),
              "A,B\r\n1,'=2\r\n\"x,y\"\r\np,q,r\r\n");
    // A comma needs no quotes in TSV. The cell that starts with a tab gets its apostrophe first
    // and then quotes around the result, since the tab is the separator here. The empty last cell
    // shows only as the tab before the line end.
    EXPECT_EQ(exportMatrix(TableFormat::tsv, {"A", "B"}, {{"a b", "c,d"}, {"\tx", ""}}),
              "A\tB\r\na b\tc,d\r\n\"'\tx\"\t\r\n");
}

// A table of several blocks in every format, its cells with two-byte characters, markup,
// separators and numbers: the exact bytes (size and CRC-32 of each whole output), as the writers
// gave them when they still wrote line by line, so buffering changes nothing in any file.
Rows multiBlockRows() {
    Rows rows;
    for (int i = 0; i < 12'000; ++i) {
        // Row 0 ends in =SUMME(A1) and row 1 in a tab followed by wert;1, so the third cell of a
        // row starts either like a formula or with a tab. The middle cell holds both a comma and
        // quotes.
        rows.push_back({std::to_string(i * 7), "Zeile " + std::to_string(i) + " mit Umlauten äöü, \"Zitat\" & <b>",
                        i % 3 == 0 ? "=SUMME(A1)" : "\twert;" + std::to_string(i)});
    }
    return rows;
}

TEST(TableExporter, MultiBlockOutputsKeepTheirExactBytes) {
    const Header header{"Nummer", "Text", "Gemischt"};
    const Rows rows = multiBlockRows();
    // The sizes can be checked against the rules: TSV is 16,000 bytes longer than CSV, because
    // 8,000 of the 12,000 rows have a tab in their third cell, which costs two quotes in TSV and
    // none in CSV.
    const std::tuple<TableFormat, std::size_t, std::uint32_t> expected[] = {
        {TableFormat::csv, 827'919, 2'164'072'740u},
        {TableFormat::tsv, 843'919, 3'227'675'593u},
        {TableFormat::json, 1'195'906, 2'508'415'856u},
        {TableFormat::xlsx, 3'006'793, 1'308'350'929u},
    };
    for (const auto& [format, size, crc] : expected) {
        DataExportSink sink;
        TableExporter::writeMatrix(format, header, rows, sink);
        const std::span<const std::uint8_t> bytes(sink.data());
        // Guards the test itself: if blockBytes grew past half of an output, the table would no
        // longer cross several block borders and the checks below would prove less.
        EXPECT_GT(bytes.size(), 2 * ExportBlock::blockBytes) << rawValue(format) << ": not several blocks";
        EXPECT_EQ(bytes.size(), size) << rawValue(format);
        EXPECT_EQ(CRC32::checksum(bytes), crc) << rawValue(format);
    }
}

TEST(TableExporter, WritesAreBlocksOfWholeLines) {
    const Header header{"Nummer", "Text", "Gemischt"};
    const Rows rows = multiBlockRows();
    RecordingSink sink;
    TableExporter::writeMatrix(TableFormat::csv, header, rows, sink);
    // Builds the reference one line at a time, line end included, so it does not depend on the
    // block buffer under test.
    std::string expected = TableExporter::line(header, ',');
    for (const auto& row : rows) expected += TableExporter::line(row, ',');
    EXPECT_EQ(sink.joined(), expected);
    ASSERT_GE(sink.writes.size(), 3u);
    for (std::size_t i = 0; i < sink.writes.size(); ++i) {
        const std::string& block = sink.writes[i];
        EXPECT_TRUE(block.ends_with("\r\n")) << "write " << i << " ends inside a line";
        // The last block holds whatever rows are left and may be short, so the lower bound covers
        // just the blocks before it.
        if (i + 1 < sink.writes.size()) {
            EXPECT_GE(block.size(), ExportBlock::blockBytes) << "write " << i;
        }
        // A block may pass the limit by the end of the line that filled it. The longest line here
        // has 71 bytes (5 for the number, 50 for the quoted text, 12 for the last cell, 4 for
        // separators and line end), so 200 leaves room.
        EXPECT_LT(block.size(), ExportBlock::blockBytes + 200) << "write " << i;
    }
    // A small table is one write.
    RecordingSink small;
    TableExporter::writeMatrix(TableFormat::csv, Header{"A"}, Rows{{"1"}, {"2"}}, small);
    EXPECT_EQ(small.writes, (std::vector<std::string>{"A\r\n1\r\n2\r\n"}));
}

TEST(TableExporter, JSONLayout) {
    EXPECT_EQ(exportMatrix(TableFormat::json, {"A"}, {}), "[]\n");
    // The column holds nothing but the plain number 1, so it is written without quotes, while x
    // keeps its column text.
    EXPECT_EQ(exportMatrix(TableFormat::json, {"A", "B"}, {{"1", "x"}}), "[\n  {\"A\":1,\"B\":\"x\"}\n]\n");
    // A short row gives "" values, values beyond the header are dropped, repeated keys stay.
    EXPECT_EQ(exportMatrix(TableFormat::json, {"K", "K"}, {{"1"}, {"a", "b", "c"}, {}}),
              "[\n  {\"K\":\"1\",\"K\":\"\"}, {\"K\":\"a\",\"K\":\"b\"}, {\"K\":\"\",\"K\":\"\"}\n]\n");
}

TEST(TableExporter, PlainNumbers) {
    const std::pair<const char*, bool> cases[] = {
        {"0", true},      {"200", true},   {"-1", true},   {"12.5", true},  {"-0.25", true},
        {"999999999999999", true},         {"1000000000000000", false},      {"", false},
        {"-", false},     {"007", false},  {"00", false},  {"1.", false},   {".5", false},
        {"1e3", false},   {"+1", false},   {" 1", false},  {"1 KB", false}, {"0x1F", false},
        {"12,5", false},  {"1.2.3", false},
    };
    // Whole numbers pass up to 15 digits and fail at 16; a double holds any 15-digit decimal
    // without loss. Forms such as 007, .5, 1. and +1 are not valid JSON numbers. 1e3 would be
    // valid JSON but is refused too, so it stays text.
    for (const auto& [cell, expected] : cases) EXPECT_EQ(TableEscaping::isPlainNumber(cell), expected) << cell;
}

TEST(TableExporter, JSONWritesNumberColumnsAsNumbers) {
    // A column is numeric when all its filled cells are plain numbers; one text cell (or a
    // leading zero) keeps the whole column text, so a column never mixes types.
    const Header header{"Status", "Code", "Gemischt", "Leer", "Lücken"};
    // The last two columns differ in their empty cells. Lücken has one filled cell, 5, so it is
    // numeric and its gap becomes null; Leer has no filled cell, so it stays text and gives empty
    // strings.
    const Rows rows{{"200", "007", "12", "", "5"}, {"404", "1", "abc", "", ""}};
    EXPECT_EQ(exportMatrix(TableFormat::json, header, rows),
              "[\n  {\"Status\":200,\"Code\":\"007\",\"Gemischt\":\"12\",\"Leer\":\"\",\"Lücken\":5}, "
              "{\"Status\":404,\"Code\":\"1\",\"Gemischt\":\"abc\",\"Leer\":\"\",\"Lücken\":null}\n]\n");
    // CSV is untyped text either way.
    EXPECT_EQ(exportMatrix(TableFormat::csv, {"Status"}, {{"200"}}), "Status\r\n200\r\n");
}

TEST(TableExporter, StoreTableTypesItsColumnsByMeaningNotByLook) {
    store::URLStore store;
    store.append(testing::page("/a", "123"));  // a title of digits stays text
    const std::array<ExportColumn, 5> columns{ExportColumn::statusCode, ExportColumn::title, ExportColumn::port,
                                              ExportColumn::titleLength, ExportColumn::contentLength};
    RecordingSink sink;
    // The kind comes from the column, not the cell: the title 123 is quoted, while its length 3 is
    // a number. The port has no value and gives null, whereas a content length of 0 is a real
    // value and is written as 0.
    TableExporter::writeStoreTable(TableFormat::json, columns, store, store::RowIndex({0}), sink);
    EXPECT_EQ(sink.joined(),
              "[\n  {\"Status\":200,\"Titel\":\"123\",\"Port\":null,\"Titellänge\":3,\"Größe\":0}\n]\n");
    const std::pair<ExportColumn, bool> kinds[] = {
        {ExportColumn::url, false},     {ExportColumn::statusCode, true}, {ExportColumn::simhash, false},
        {ExportColumn::inlinks, true},  {ExportColumn::noindex, false},   {ExportColumn::metaDescriptionLength, true},
    };
    // The simhash is a 64-bit value yet counts as text. JSON readers that use doubles cannot hold
    // every integer of that size.
    for (const auto& [column, numeric] : kinds) EXPECT_EQ(ExportColumns::isNumeric(column), numeric);
}

TEST(TableExporter, JSONStartsANewLineEvery4096Rows) {
    const Rows rows(4097, std::vector<std::string>{"v"});
    const std::string json = exportMatrix(TableFormat::json, {"k"}, rows);
    const std::string object = "{\"k\":\"v\"}";
    std::string expected = "[\n  " + object;
    // Counting from 0, objects 0 to 4095 share the first line and object 4096 opens the second.
    // The comma stays at the end of the old line, before the break.
    for (int m = 1; m < 4097; ++m) expected += (m == 4096 ? ",\n  " : ", ") + object;
    expected += "\n]\n";
    EXPECT_EQ(json, expected);
}

TEST(TableExporter, JSONIsAcceptedByJq) {
    if (!testing::haveTool("jq")) GTEST_SKIP() << "jq is not installed (Scripts/setup installs it)";
    testing::ScratchDir dir;
    const std::string path = dir.file("t.json");
    // The explicit length 5 covers the two control characters, tab, carriage return and line feed.
    // With the quote, the backslash and the two-byte and three-byte characters, the row covers
    // both escaped and unescaped output.
    Rows rows(5000, std::vector<std::string>{"a\"b\\c", std::string("\x01\x1F\t\r\n", 5), "Größe/€"});
    {
        // The inner scope ends the sink before jq opens the same path.
        FileExportSink sink(path);
        TableExporter::writeMatrix(TableFormat::json, Header{"x", "y", "z"}, rows, sink);
    }
    // Index 4999 is the last row and lies behind the line break at row 4096, so jq has to parse
    // the whole array across it. The expected text is jq's own compact rendering, not the bytes of
    // the file.
    const auto result = testing::run("jq -c '.[4999]' " + testing::quoted(path));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "{\"x\":\"a\\\"b\\\\c\",\"y\":\"\\u0001\\u001f\\t\\r\\n\",\"z\":\"Größe/€\"}\n");
    EXPECT_EQ(testing::run("jq length " + testing::quoted(path)).output, "5000\n");
}

TEST(TableExporter, AFailingWriteStopsTheTableAndTheSinkStaysOpen) {
    // The second write fails: the table stops there, within the rows of two blocks (every row
    // is at least 3 bytes).
    constexpr std::int64_t rowCount = 1'000'000;
    std::int64_t calls = 0;
    for (TableFormat format : allTableFormats) {
        RecordingSink sink(/*failAtWrite=*/1);
        calls = 0;
        EXPECT_THROW(TableExporter::writeTable(format, Header{"A"}, rowCount, sink,
                                               [&](std::int64_t) {
                                                   ++calls;
                                                   // The returned span does not own its cells, so they
                                                   // must outlive the callback; a static row does.
                                                   static const std::vector<std::string> row{"x"};
                                                   return std::span<const std::string>(row);
                                               }),
                     std::runtime_error)
            << rawValue(format);
        EXPECT_EQ(sink.closes, 0) << rawValue(format);
        // The bound only means something while it is below rowCount. The exact-bytes test needs
        // two blocks to stay under 827,919 bytes, which keeps this bound under 276,000 calls, far
        // from the 1,000,000 of a table that ran on.
        EXPECT_LE(calls, static_cast<std::int64_t>(2 * (ExportBlock::blockBytes / 3 + 1))) << rawValue(format);
    }
}

TEST(TableExporter, RowFunctionIsCalledOncePerRowAscending) {
    for (TableFormat format : allTableFormats) {
        std::vector<std::int64_t> seen;
        std::vector<std::string> row{"x"};
        RecordingSink sink;
        TableExporter::writeTable(format, Header{"A"}, 5, sink, [&](std::int64_t i) {
            seen.push_back(i);
            return std::span<const std::string>(row);
        });
        // A second pass over the rows, for instance to detect number columns, would show up as
        // repeated entries.
        EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2, 3, 4})) << rawValue(format);
        EXPECT_EQ(sink.closes, 1);
    }
    RecordingSink sink;
    // A negative count is an error and not an empty table.
    EXPECT_THROW(TableExporter::writeTable(TableFormat::csv, Header{}, -1, sink, {}), std::invalid_argument);
}

TEST(TableExporter, StoreTableFollowsTheIndexAndColumns) {
    store::URLStore store;
    store.append(testing::page("/a", "Alpha"));
    store.append(testing::page("/b", "=Beta", 404));
    const std::array<ExportColumn, 3> columns{ExportColumn::url, ExportColumn::statusCode, ExportColumn::title};
    RecordingSink sink;
    // The index puts row 1 before row 0, and the output follows it rather than the order of
    // insertion.
    TableExporter::writeStoreTable(TableFormat::csv, columns, store, store::RowIndex({1, 0}), sink);
    EXPECT_EQ(sink.joined(),
              "URL,Status,Titel\r\nhttps://example.test/b,404,'=Beta\r\nhttps://example.test/a,200,Alpha\r\n");
    EXPECT_EQ(sink.closes, 1);
}

// The URL table formats its cells straight into the block and escapes them there. Its bytes
// must equal the same table given as ready texts (ExportColumns::value per cell) in every format,
// over all columns and cells that every rule has to change: formula starts, separators,
// quotes, line breaks, controls, markup, ill-formed UTF-8, U+FFFE, an encoded surrogate, and
// negative and missing numbers, across several blocks.
TEST(TableExporter, StoreTableEqualsTheSameCellsAsTexts) {
    const std::string hostile[] = {
        "",           "Müll",          "=SUMME(A1)",      "-5",          "+1",          "@x",
        "a,b",        "sag \"hi\"",  "zwei\nZeilen",   "cr\r",       "\tTab",      "mit\tTab",
        "back\\s",  "<b>&amp;</b>",  "steuer\x01zeichen", "\xC3(",   "\xFF\xFE",  "nicht\xEF\xBF\xBE",
        "\xED\xA0\x80", "ok\xEF\xBF\xBD", "e\xCC\x81",  "\xE2\x82",  "1234",        "0012",
    };
    const std::size_t n = std::size(hostile);
    store::URLStore store;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& text = hostile[i];
        // The shift by 7 of 24 pairs two different texts in a row: row 0 has an empty title and
        // the h1 with quotes. Over the 24 rows each text still appears once in either column.
        const std::string& other = hostile[(i + 7) % n];
        store::URLStore::Incoming row = testing::page("/p" + std::to_string(i) + (i % 3 == 0 ? "?q=\"x\"" : ""), text,
                                                      static_cast<std::int16_t>(i % 2 == 0 ? 200 : 404));
        row.h1 = other;
        row.contentType = i % 4 == 0 ? "text/html; charset=\"utf-8\"" : other;
        // Here -1 stands for a missing length, just as 0 does for the port below.
        row.contentLength = i % 5 == 0 ? -1 : static_cast<std::int32_t>(i * 1000);
        row.port = static_cast<std::uint16_t>(i % 6 == 0 ? 8080 : 0);
        row.metaDescription = other;
        row.ogTitle = text;
        row.viewport = other;
        row.simhash = 0x0123'4567'89ab'cdefULL * i;
        // Rows 0 to 22 point to the row after them; row 23 gets id 24, which no row has.
        row.redirectsTo = store::URLID{static_cast<std::uint32_t>((i + 1) % (n + 2))};  // also ids of no row
        row.canonical = store::URLID{static_cast<std::uint32_t>(i)};
        row.securityHeaderFlags = store::SecurityHeaderFlags{store::SecurityHeaderFlags::missingCSP};
        store.append(row);
    }
    // Every row many times over, and an id that names no row.
    std::vector<std::uint32_t> ids;
    // With 24 rows, id 27 names none. It comes at k = 0, 97, 194 and so on, 62 times in 6,000, so
    // the very first table row is already one without data.
    for (std::uint32_t k = 0; k < 6'000; ++k) ids.push_back(k % 97 == 0 ? static_cast<std::uint32_t>(n + 3) : k % n);
    const store::RowIndex index(ids);
    const std::span<const ExportColumn> columns(ExportColumns::allCases);
    Header header;
    std::vector<bool> numeric;
    for (ExportColumn column : columns) {
        header.emplace_back(ExportColumns::title(column));
        // writeTable receives mere texts, so the column kinds must be handed over. Otherwise the
        // two JSON outputs could differ on a title such as 1234.
        numeric.push_back(ExportColumns::isNumeric(column));
    }
    // Size and CRC-32 of each whole output as the writers gave it when every cell was a string
    // of its own.
    const std::tuple<TableFormat, std::size_t, std::uint32_t> expected[] = {
        {TableFormat::csv, 1'543'130, 401'661'417u},
        {TableFormat::tsv, 1'545'592, 3'049'948'619u},
        {TableFormat::json, 5'213'930, 807'194'995u},
        {TableFormat::xlsx, 15'235'820, 1'407'834'305u},
    };
    for (const auto& [format, size, crc] : expected) {
        DataExportSink direct;
        TableExporter::writeStoreTable(format, columns, store, index, direct);
        // The pinned values catch a change that alters both paths alike, which the comparison of
        // the two outputs further down would miss.
        EXPECT_EQ(direct.data().size(), size) << rawValue(format);
        EXPECT_EQ(CRC32::checksum(std::span<const std::uint8_t>(direct.data())), crc) << rawValue(format);
        DataExportSink texts;
        std::vector<std::string> fields;
        TableExporter::writeTable(format, header, index.count(), texts, [&](std::int64_t i) {
            // The vector is reused, so a row's span is valid only until the next call. This relies
            // on writeTable being done with one row before it asks for the next.
            fields.clear();
            for (ExportColumn column : columns) fields.push_back(ExportColumns::value(column, index[i], store));
            return std::span<const std::string>(fields);
        }, numeric);
        EXPECT_GT(direct.data().size(), 2 * ExportBlock::blockBytes) << rawValue(format) << ": not several blocks";
        EXPECT_TRUE(direct.data() == texts.data()) << rawValue(format) << ": the bytes differ";
        // A failing write stops it, passes on and leaves the sink open.
        RecordingSink failing(/*failAtWrite=*/1);
        EXPECT_THROW(TableExporter::writeStoreTable(format, columns, store, index, failing), std::runtime_error)
            << rawValue(format);
        EXPECT_EQ(failing.closes, 0) << rawValue(format);
    }
}

}  // namespace
}  // namespace tessel::exporting
