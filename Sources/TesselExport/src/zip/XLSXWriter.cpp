/*
 * Builds a one-sheet workbook as a ZIP package and sends it to the sink as it goes. The small
 * fixed XML parts are stored first, then the worksheet is streamed as the last entry, since its
 * length is not known when its header goes out. The calls nest: write turns cell values into row
 * XML and hands that to writeRows, which collects rows in a block and hands itself as the body to
 * writeSheet, the one place that drives the ZipWriter. The relationship ids and part paths in the
 * constants refer to one another, so change them together.
 */
#include "TesselExport/XLSXWriter.h"

#include <array>
#include <stdexcept>

#include "TesselExport/TableEscaping.h"
#include "TesselExport/ZipWriter.h"
#include "tables/RowEncoding.h"

namespace tessel::exporting::XLSXWriter {

namespace {

// A macro rather than a constant, because only literals standing next to each other are joined at
// compile time.
#define TESSEL_XML_DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"

// Part names here begin with a slash, while the ZIP entry names in kFixedParts do not. Each
// override must name a part that is really written, the sheet included.
constexpr std::string_view kContentTypes =
    TESSEL_XML_DECLARATION
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

constexpr std::string_view kRootRelationships =
    TESSEL_XML_DECLARATION
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "</Relationships>";

// The r:id is looked up in kWorkbookRelationships, where rId1 is the worksheet; rId2, the style
// sheet, is found by its type and needs no mention here.
constexpr std::string_view kWorkbook =
    TESSEL_XML_DECLARATION
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Export\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
    "</workbook>";

constexpr std::string_view kWorkbookRelationships =
    TESSEL_XML_DECLARATION
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// A cell without a style index uses format 0, so one font, fill, border and format are enough.
// Each count attribute must match its number of children.
constexpr std::string_view kStyles =
    TESSEL_XML_DECLARATION
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
    "<borders count=\"1\"><border/></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "</styleSheet>";

constexpr std::string_view kWorksheetHead =
    TESSEL_XML_DECLARATION
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";

#undef TESSEL_XML_DECLARATION

// Pins the byte length of each part, so an edit that changes a length stops the build until the
// number here is changed too. An edit of equal length passes unnoticed.
static_assert(kContentTypes.size() == 680 && kRootRelationships.size() == 296 && kWorkbook.size() == 284 &&
              kWorkbookRelationships.size() == 424 && kStyles.size() == 512 && kWorksheetHead.size() == 144);

constexpr std::array<FixedPart, 5> kFixedParts{{
    {"[Content_Types].xml", kContentTypes},
    {"_rels/.rels", kRootRelationships},
    {"xl/workbook.xml", kWorkbook},
    {"xl/_rels/workbook.xml.rels", kWorkbookRelationships},
    {"xl/styles.xml", kStyles},
}};

}  // namespace

const std::string_view worksheetHead = kWorksheetHead;
// Closes the two elements that kWorksheetHead leaves open, innermost first.
const std::string_view worksheetTail = "</sheetData></worksheet>";

std::span<const FixedPart> fixedParts() noexcept { return kFixedParts; }

std::string columnLetters(std::int64_t index) {
    if (index < 0) throw std::invalid_argument("negative column index");
    std::string out;
    rows::SheetRows::appendColumnLetters(out, index);
    return out;
}

std::string rowXML(std::int64_t rowNumber, std::span<const std::string> values, const std::vector<bool>& numeric) {
    std::string out;
    rows::SheetRows(numeric).append(out, rowNumber, rows::TextRow(values));
    return out;
}

void write(std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink, const RowFunction& row,
           const std::vector<bool>& numeric) {
    rows::SheetRows sheet(numeric);
    // The header takes sheet row 1, so data row 0 becomes row 2; three data rows get the numbers
    // 2, 3 and 4. One SheetRows serves the whole export.
    writeRows(header, rowCount, sink,
              [&](std::string& out, std::int64_t i) { sheet.append(out, i + 2, rows::TextRow(row(i))); });
}

void writeRows(std::span<const std::string> header, std::int64_t rowCount, ExportSink& sink,
               const RowXMLFunction& appendRow) {
    // Checked before writeSheet creates the archive, so a negative count leaves the sink
    // untouched. Zero is allowed and gives a sheet with the header row alone.
    if (rowCount < 0) throw std::invalid_argument("negative row count");
    writeSheet(header, sink, [&](std::string head, const PieceWriter& write) {
        ExportBlock block(write);
        block.text() += head;
        for (std::int64_t i = 0; i < rowCount; ++i) {
            appendRow(block.text(), i);
            block.endPiece();
        }
        // Must run before the body returns, because writeSheet sends the closing tags straight
        // afterwards.
        block.flush();
    });
}

void writeSheet(std::span<const std::string> header, ExportSink& sink, const SheetBody& body) {
    ZipWriter zip(sink);
    for (const FixedPart& part : kFixedParts) zip.writeStored(part.name, part.content);
    zip.beginStreamedEntry(worksheetName);
    std::string head(kWorksheetHead);
    rows::SheetRows(std::vector<bool>{}).append(head, 1, rows::TextRow(header));
    // The head is handed over, not written here: a body that drops it loses the XML opening and
    // the header row. The piece writer refers to the local zip, so it must not be kept after the
    // call. If the body throws, finish is not reached and the archive has no directory.
    body(std::move(head), [&zip](std::string_view piece) { zip.writeStreamedPiece(piece); });
    zip.writeStreamedPiece(worksheetTail);
    zip.endStreamedEntry();
    zip.finish();
}

}  // namespace tessel::exporting::XLSXWriter
