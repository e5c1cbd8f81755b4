/*
 * Checks the XLSX export from two sides: the writer's own strings are compared exactly, then a
 * whole file is judged by external programs. The XLSXFile fixture writes a fresh export.xlsx into
 * a scratch directory before each of its tests, and that path is what they share. A test that
 * needs a program skips itself when the program is absent, while the string tests need none. The
 * values planted in SetUp are the ones the later expectations search for, so the two have to
 * change together.
 */
#include <sstream>

#include "ExportTestSupport.h"
#include "TesselExport/TableExporter.h"
#include "TesselExport/XLSXWriter.h"

namespace tessel::exporting {
namespace {

using Header = std::vector<std::string>;

// Any edit that lengthens or shortens the fixed XML, even by one space, fails here. An edit that
// keeps the length passes, so this is no full comparison of the content.
TEST(XLSXWriter, FixedPartsHaveTheirLengths) {
    const auto parts = XLSXWriter::fixedParts();
    ASSERT_EQ(parts.size(), 5u);
    const std::pair<const char*, std::size_t> expected[] = {{"[Content_Types].xml", 680},
                                                            {"_rels/.rels", 296},
                                                            {"xl/workbook.xml", 284},
                                                            {"xl/_rels/workbook.xml.rels", 424},
                                                            {"xl/styles.xml", 512}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].name, expected[i].first);
        EXPECT_EQ(parts[i].content.size(), expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(XLSXWriter::worksheetHead.size(), 144u);
}

// Indexes count from 0 and the letters have no zero digit, so "AA" follows "Z". The two-letter
// names end at 26 + 26 * 26 - 1 = 701, and 16383 is the last column Excel accepts.
TEST(XLSXWriter, ColumnLetters) {
    const std::pair<std::int64_t, const char*> cases[] = {{0, "A"},   {25, "Z"},   {26, "AA"},   {27, "AB"},
                                                          {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto& [index, letters] : cases) EXPECT_EQ(XLSXWriter::columnLetters(index), letters) << index;
}

TEST(XLSXWriter, RowXML) {
    EXPECT_EQ(XLSXWriter::rowXML(1, Header{}), "<row r=\"1\"></row>");
    // An empty value still produces a cell, B2 here, so the columns after it keep their place.
    EXPECT_EQ(XLSXWriter::rowXML(2, Header{"a&b", ""}),
              "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a&amp;b</t></is></c>"
              "<c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\"></t></is></c></row>");
}

// The numeric flag of a column is a permission, not an order: "404" becomes a number cell, but
// "n/a" in an equally flagged column falls back to text. "7" stays text because its column is not
// flagged, although it would parse as a number.
TEST(XLSXWriter, NumericColumnsGiveNumberCells) {
    const std::vector<bool> numeric{true, true, false};
    EXPECT_EQ(XLSXWriter::rowXML(3, Header{"404", "n/a", "7"}, numeric),
              "<row r=\"3\"><c r=\"A3\"><v>404</v></c>"
              "<c r=\"B3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">n/a</t></is></c>"
              "<c r=\"C3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">7</t></is></c></row>");
}

TEST(XLSXWriter, NoRowsGivesTheHeaderRowOnlyAndTheSinkIsNotClosed) {
    struct ClosingCounter final : ExportSink {
        void write(std::string_view text) override { bytes += text; }
        void write(std::span<const std::uint8_t> b) override { bytes.append(b.begin(), b.end()); }
        void close() override { ++closes; }
        std::string bytes;
        int closes = 0;
    } sink;
    XLSXWriter::write(Header{"A"}, 0, sink, {});
    // Closing stays the caller's job, so a sink can still be used after the workbook is written.
    EXPECT_EQ(sink.closes, 0);
    const std::string& bytes = sink.bytes;
    const std::string sheet = std::string(XLSXWriter::worksheetHead) +
                              "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">A</t></is></c>"
                              "</row></sheetData></worksheet>";
    // Searching the raw archive bytes for plain XML works because the worksheet is stored without
    // compression.
    EXPECT_NE(bytes.find(sheet), std::string::npos);
}

// The file a user gets: 30 columns with a formula-like value, markup characters, a CR, spaces
// at both ends and a U+FFFE in a title, checked by the tools a user's system would use.
class XLSXFile : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The header becomes row 1 of the sheet, so the special
    // values land in row 2 and the 50 plain rows follow from row 3.
    void SetUp() override {
        path_ = dir_.file("export.xlsx");
        Header header;
        for (int c = 0; c < 30; ++c) header.push_back("Spalte " + std::to_string(c + 1));
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> special(30, "x");
        special[0] = "=1+1";
        special[1] = "a&b<c>";
        special[2] = "zeile\reins";
        special[3] = "  Leerzeichen  ";
        // The three escaped bytes are U+FFFE in UTF-8, a character XML 1.0 forbids even as a
        // numeric reference, so the writer can only leave it out.
        special[4] = "Titel \xEF\xBF\xBE mit U+FFFE";
        // Index 29 is column AD, past the single letters, so the file also exercises two-letter
        // cell references.
        special[29] = "letzte";
        rows.push_back(special);
        for (int r = 0; r < 50; ++r) rows.push_back(std::vector<std::string>(30, "wert " + std::to_string(r)));
        FileExportSink sink(path_);
        TableExporter::writeMatrix(TableFormat::xlsx, header, rows, sink);
    }

    testing::ScratchDir dir_;
    std::string path_;
};

TEST_F(XLSXFile, UnzipFindsNoErrors) {
    if (!testing::haveTool("unzip")) GTEST_SKIP() << "unzip is not installed (Scripts/setup installs it)";
    const auto result = testing::run("unzip -t " + testing::quoted(path_));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("No errors detected"), std::string::npos) << result.output;
}

TEST_F(XLSXFile, ZipinfoShowsTheFlagsAndTheFixedDate) {
    if (!testing::haveTool("zipinfo")) GTEST_SKIP() << "zipinfo is not installed (Scripts/setup installs unzip)";
    const auto result = testing::run("zipinfo -v " + testing::quoted(path_));
    ASSERT_EQ(result.status, 0) << result.output;
    // One block per entry: its name line, then its flags and its date.
    std::vector<std::pair<std::string, std::string>> flagsByEntry;
    std::size_t dates = 0;
    std::string current;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Central directory entry #", 0) == 0) {
            // The name of an entry comes after a line of dashes and possibly blank lines. It has
            // to be read before the flag line, which is recorded under whatever name is current.
            std::getline(lines, line);  // dashes
            std::getline(lines, line);
            while (line.empty() && std::getline(lines, line)) {
            }
            current = line.substr(line.find_first_not_of(' '));
        }
        if (line.find("extended local header") != std::string::npos) flagsByEntry.emplace_back(current, line);
        if (line.find("file last modified on (DOS date/time):") != std::string::npos) {
            EXPECT_NE(line.find("1980 Jan 1 00:00:00"), std::string::npos) << line;
            ++dates;
        }
    }
    EXPECT_EQ(dates, 6u) << result.output;
    // The six entries are the five fixed parts and the worksheet.
    ASSERT_EQ(flagsByEntry.size(), 6u) << result.output;
    for (const auto& [entry, line] : flagsByEntry) {
        // Bit 3 (data descriptor) only on the worksheet; bit 11 (UTF-8 names) is not shown.
        const bool expectDescriptor = entry == "xl/worksheets/sheet1.xml";
        // The zipinfo line ends in "yes" or "no", so its last three characters decide; " no" does
        // not match.
        const bool hasDescriptor = line.size() >= 3 && line.compare(line.size() - 3, 3, "yes") == 0;
        EXPECT_EQ(hasDescriptor, expectDescriptor) << entry << ": " << line;
    }
}

TEST_F(XLSXFile, WorksheetIsWellFormedXML) {
    if (!testing::haveTool("unzip") || !testing::haveTool("xmllint")) GTEST_SKIP() << "unzip or xmllint missing";
    const std::string sheet = dir_.file("sheet1.xml");
    ASSERT_EQ(testing::run("unzip -p " + testing::quoted(path_) + " xl/worksheets/sheet1.xml > " + testing::quoted(sheet))
                  .status,
              0);
    // A parser refuses a raw "&" or "<" in text as well as a forbidden character, so this covers
    // the escaping of the whole sheet.
    const auto result = testing::run("xmllint --noout " + testing::quoted(sheet));
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string xml = testing::readFile(sheet);
    EXPECT_NE(xml.find("<c r=\"AD2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">letzte</t>"), std::string::npos);
    // A literal CR would be turned into a line feed by an XML parser, so it has to be written as a
    // character reference to survive.
    EXPECT_NE(xml.find("zeile&#13;eins"), std::string::npos);
    // The two spaces are the ones that stood on either side of the dropped U+FFFE.
    EXPECT_NE(xml.find("Titel  mit U+FFFE"), std::string::npos);
}

// LibreOffice starts slowly, so this is the one conversion test.
TEST_F(XLSXFile, LibreOfficeReadsFormulasAsTextAndKeepsSpaces) {
    const std::string office = testing::haveTool("libreoffice") ? "libreoffice"
                               : testing::haveTool("soffice")   ? "soffice"
                                                                : "";
    if (office.empty()) GTEST_SKIP() << "LibreOffice is not installed (Scripts/setup installs libreoffice-calc-nogui)";
    // A profile of its own inside the scratch directory keeps the conversion apart from a
    // LibreOffice that the user may have open.
    const std::string profile = "file://" + dir_.file("profile");
    const auto result =
        testing::run("cd " + testing::quoted(testing::folder(dir_).string()) + " && timeout 300 " + office +
                     " -env:UserInstallation=" + testing::quoted(profile) +
                     " --headless --convert-to csv:\"Text - txt - csv (StarCalc)\":44,34,76 export.xlsx --outdir " +
                     testing::quoted(testing::folder(dir_).string()));
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string csv = testing::readFile(dir_.file("export.csv"));
    ASSERT_FALSE(csv.empty()) << result.output;
    // Skips the header line; the rest of the file, not just one line, stays in the string.
    const std::string secondLine = csv.substr(csv.find('\n') + 1);
    // Had the value been taken for a formula, the row would start with its result, 2, instead of
    // the typed text.
    EXPECT_EQ(secondLine.rfind("=1+1,a&b<c>,", 0), 0u) << secondLine;
    EXPECT_NE(secondLine.find(",  Leerzeichen  ,"), std::string::npos) << secondLine;
}

}  // namespace
}  // namespace tessel::exporting
