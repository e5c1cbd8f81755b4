#include <stdexcept>

#include "ExportTestSupport.h"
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
        if (static_cast<int>(writes.size()) == failAtWrite_) throw std::runtime_error("disk full");
        writes.emplace_back(piece);
    }
    int failAtWrite_;
};

std::string exportMatrix(TableFormat format, const Header& header, const Rows& rows) {
    RecordingSink sink;
    TableExporter::writeMatrix(format, header, rows, sink);
    EXPECT_EQ(sink.closes, 1);
    return sink.joined();
}

TEST(TableExporter, DelimitedTables) {
    EXPECT_EQ(exportMatrix(TableFormat::csv, {}, {}), "\r\n");
    EXPECT_EQ(exportMatrix(TableFormat::csv, {"A", "B"}, {{"1", "=2"}, {"x,y"}, {"p", "q", "r"}}),
              "A,B\r\n1,'=2\r\n\"x,y\"\r\np,q,r\r\n");
    EXPECT_EQ(exportMatrix(TableFormat::tsv, {"A", "B"}, {{"a b", "c,d"}, {"\tx", ""}}),
              "A\tB\r\na b\tc,d\r\n\"'\tx\"\t\r\n");
}

TEST(TableExporter, EachLineIsOneWrite) {
    RecordingSink sink;
    TableExporter::writeMatrix(TableFormat::csv, Header{"A"}, Rows{{"1"}, {"2"}}, sink);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"A\r\n", "1\r\n", "2\r\n"}));
}

TEST(TableExporter, JSONLayout) {
    EXPECT_EQ(exportMatrix(TableFormat::json, {"A"}, {}), "[]\n");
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
    for (const auto& [cell, expected] : cases) EXPECT_EQ(TableEscaping::isPlainNumber(cell), expected) << cell;
}

TEST(TableExporter, JSONWritesNumberColumnsAsNumbers) {
    // A column is numeric when all its filled cells are plain numbers; one text cell (or a
    // leading zero) keeps the whole column text, so a column never mixes types.
    const Header header{"Status", "Code", "Gemischt", "Leer", "Lücken"};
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
    TableExporter::writeStoreTable(TableFormat::json, columns, store, store::RowIndex({0}), sink);
    EXPECT_EQ(sink.joined(),
              "[\n  {\"Status\":200,\"Titel\":\"123\",\"Port\":null,\"Titellänge\":3,\"Größe\":0}\n]\n");
    const std::pair<ExportColumn, bool> kinds[] = {
        {ExportColumn::url, false},     {ExportColumn::statusCode, true}, {ExportColumn::simhash, false},
        {ExportColumn::inlinks, true},  {ExportColumn::noindex, false},   {ExportColumn::metaDescriptionLength, true},
    };
    for (const auto& [column, numeric] : kinds) EXPECT_EQ(ExportColumns::isNumeric(column), numeric);
}

TEST(TableExporter, JSONStartsANewLineEvery4096Rows) {
    const Rows rows(4097, std::vector<std::string>{"v"});
    const std::string json = exportMatrix(TableFormat::json, {"k"}, rows);
    const std::string object = "{\"k\":\"v\"}";
    std::string expected = "[\n  " + object;
    for (int m = 1; m < 4097; ++m) expected += (m == 4096 ? ",\n  " : ", ") + object;
    expected += "\n]\n";
    EXPECT_EQ(json, expected);
}

TEST(TableExporter, JSONIsAcceptedByJq) {
    if (!testing::haveTool("jq")) GTEST_SKIP() << "jq is not installed (Scripts/setup installs it)";
    testing::ScratchDir dir;
    const std::string path = dir.file("t.json");
    Rows rows(5000, std::vector<std::string>{"a\"b\\c", std::string("\x01\x1F\t\r\n", 5), "Größe/€"});
    {
        FileExportSink sink(path);
        TableExporter::writeMatrix(TableFormat::json, Header{"x", "y", "z"}, rows, sink);
    }
    const auto result = testing::run("jq -c '.[4999]' " + testing::quoted(path));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "{\"x\":\"a\\\"b\\\\c\",\"y\":\"\\u0001\\u001f\\t\\r\\n\",\"z\":\"Größe/€\"}\n");
    EXPECT_EQ(testing::run("jq length " + testing::quoted(path)).output, "5000\n");
}

TEST(TableExporter, AFailingWriteStopsTheTableAndTheSinkStaysOpen) {
    int calls = 0;
    for (TableFormat format : allTableFormats) {
        RecordingSink sink(/*failAtWrite=*/3);
        calls = 0;
        EXPECT_THROW(TableExporter::writeTable(format, Header{"A"}, 100, sink,
                                               [&](std::int64_t) {
                                                   ++calls;
                                                   static const std::vector<std::string> row{"x"};
                                                   return std::span<const std::string>(row);
                                               }),
                     std::runtime_error)
            << rawValue(format);
        EXPECT_EQ(sink.closes, 0) << rawValue(format);
        EXPECT_LE(calls, 3) << rawValue(format);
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
        EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2, 3, 4})) << rawValue(format);
        EXPECT_EQ(sink.closes, 1);
    }
    RecordingSink sink;
    EXPECT_THROW(TableExporter::writeTable(TableFormat::csv, Header{}, -1, sink, {}), std::invalid_argument);
}

TEST(TableExporter, StoreTableFollowsTheIndexAndColumns) {
    store::URLStore store;
    store.append(testing::page("/a", "Alpha"));
    store.append(testing::page("/b", "=Beta", 404));
    const std::array<ExportColumn, 3> columns{ExportColumn::url, ExportColumn::statusCode, ExportColumn::title};
    RecordingSink sink;
    TableExporter::writeStoreTable(TableFormat::csv, columns, store, store::RowIndex({1, 0}), sink);
    EXPECT_EQ(sink.joined(),
              "URL,Status,Titel\r\nhttps://example.test/b,404,'=Beta\r\nhttps://example.test/a,200,Alpha\r\n");
    EXPECT_EQ(sink.closes, 1);
}

}  // namespace
}  // namespace tessel::exporting
