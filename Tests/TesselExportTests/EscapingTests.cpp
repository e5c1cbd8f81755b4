/*
 * Runs the escaping functions for delimited fields, JSON strings and XML text over tables of input
 * and exact expected bytes, then checks the raw names of the table formats. The append forms add
 * to a buffer and the in-place forms rewrite its tail from a given offset, so one test feeds both
 * the same texts and demands equal results. Ill-formed UTF-8 runs through the escaping tests,
 * since its replacement by U+FFFD is part of the output.
 */
#include <gtest/gtest.h>

#include "TesselExport/TableEscaping.h"
#include "TesselExport/TableFormat.h"

namespace tessel::exporting {
namespace {

struct DelimitedCase {
    const char* name;
    std::string field;
    char separator;
    std::string expected;
};

TEST(TableEscaping, DelimitedFields) {
    // The guard apostrophe goes by the first character, and quoting is decided apart from it. With
    // a comma as separator, -1,5 becomes '-1,5 and is then enclosed because of its comma, so the
    // apostrophe ends up inside the quotes.
    const DelimitedCase cases[] = {
        {"formula gets an apostrophe, no quotes", "=SUM(A1)", ',', "'=SUM(A1)"},
        {"negative decimal with comma: apostrophe, then quoted", "-1,5", ',', "\"'-1,5\""},
        {"plus", "+49 30", ',', "'+49 30"},
        {"at sign", "@home", ',', "'@home"},
        {"guard character later on is left alone", "a-b+c=d@e", ',', "a-b+c=d@e"},
        {"TAB-leading TSV field: apostrophe and quotes", "\tx", '\t', "\"'\tx\""},
        {"TAB-leading CSV field: apostrophe only", "\tx", ',', "'\tx"},
        {"CR-leading field: apostrophe, then quoted", "\rx", ',', "\"'\rx\""},
        {"quoted word: quotes doubled, field enclosed", "say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"CR LF", "a\r\nb", ',', "\"a\r\nb\""},
        {"lone CR", "a\rb", ',', "\"a\rb\""},
        {"lone LF", "a\nb", ',', "\"a\nb\""},
        {"separator of the other format stays unquoted", "a\tb", ',', "a\tb"},
        {"comma in TSV stays unquoted", "a,b", '\t', "a,b"},
        {"empty field", "", ',', ""},
        {"non-ASCII passes", "Größe", ',', "Größe"},
        {"comma after a combining mark is still found", "e\xCC\x81,x", ',', "\"e\xCC\x81,x\""},
        {"ill-formed bytes become U+FFFD", "a\xFF", ',', "a\xEF\xBF\xBD"},
    };
    for (const DelimitedCase& c : cases) {
        EXPECT_EQ(TableEscaping::delimitedField(c.field, c.separator), c.expected) << c.name;
    }
}

TEST(TableEscaping, JSONStrings) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"\t\n\r\"\\", "\"\\t\\n\\r\\\"\\\\\""},
        {std::string("\x01", 1), "\"\\u0001\""},
        {std::string("\x1F", 1), "\"\\u001f\""},
        {std::string("\x08\x0C", 2), "\"\\u0008\\u000c\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"a/b\x7F", "\"a/b\x7F\""},
        {"Größe €", "\"Größe €\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(TableEscaping::jsonString(text), expected) << expected;
}

TEST(TableEscaping, XMLText) {
    // Characters that XML 1.0 forbids vanish, such as BEL, U+FFFE or an encoded surrogate, whereas
    // other ill-formed bytes turn into U+FFFD. A CR must be written as &#13; because an XML parser
    // turns a literal one into LF.
    const std::pair<std::string, std::string> cases[] = {
        {"a&b<c>", "a&amp;b&lt;c&gt;"},
        {"\"quotes\" 'kept'", "\"quotes\" 'kept'"},
        {"cr\rhere", "cr&#13;here"},
        {"bell\x07 gone, tab\tand\nlf stay", "bell gone, tab\tand\nlf stay"},
        {"U+FFFE \xEF\xBF\xBE and U+FFFF \xEF\xBF\xBF dropped", "U+FFFE  and U+FFFF  dropped"},
        {"surrogate \xED\xA0\x80 dropped", "surrogate  dropped"},
        {"lone byte \xFF replaced", "lone byte \xEF\xBF\xBD replaced"},
        {"cut sequence \xE2\x82", "cut sequence \xEF\xBF\xBD"},
        {"U+FFFD \xEF\xBF\xBD kept", "U+FFFD \xEF\xBF\xBD kept"},
        {"emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(TableEscaping::xmlText(text), expected) << expected;
}

// The in-place forms give exactly the append forms' bytes, after text already in the buffer.
TEST(TableEscaping, InPlaceFormsEqualTheAppendForms) {
    const std::string texts[] = {
        "",         "plain",      "Müll",          "=1+1",         "-5",        "+x",          "@a",     "\tTab",
        "\rCR",    "a,b",        "a\tb",         "q\"uo\"te",  "l\nf",     "back\\sl",  "<&>",    "\x01\x1F\x7F",
        "\xC3(",   "\xFF",      "\xE2\x82",    "\xED\xA0\x80x", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xBF\xBD",
        "=\xC3",   "\xF0\x9F\x98\x80 emoji", "-\"",  "x\xC3\xA4,",
    };
    // Holds characters that the escapers would change, so an in-place form that began before its
    // offset would show up as a difference.
    const std::string before = "kept \"<&,\t";
    for (const std::string& text : texts) {
        for (const char separator : {',', '\t'}) {
            std::string expected = before;
            TableEscaping::appendDelimitedField(expected, text, separator);
            std::string inPlace = before + text;
            TableEscaping::escapeDelimitedFrom(inPlace, before.size(), separator);
            EXPECT_EQ(inPlace, expected) << "delimited " << text;
        }
        std::string expected = before + '"';
        TableEscaping::appendJSONString(expected, text);
        // With the 10 bytes of before, the caller's quote sits at index 10 and the one from
        // appendJSONString at 11. One has to go, since escapeJSONStringFrom leaves both enclosing
        // quotes to its caller.
        expected.erase(before.size() + 1, 1);  // the quote already in the buffer
        std::string inPlace = before + '"' + text;
        TableEscaping::escapeJSONStringFrom(inPlace, before.size() + 1);
        inPlace += '"';
        EXPECT_EQ(inPlace, expected) << "JSON " << text;
        expected = before;
        TableEscaping::appendXMLText(expected, text);
        inPlace = before + text;
        TableEscaping::escapeXMLTextFrom(inPlace, before.size());
        EXPECT_EQ(inPlace, expected) << "XML " << text;
    }
}

TEST(TableFormat, RawValuesAreTheExtensionsAndCaseSensitive) {
    EXPECT_EQ(tableFormatFromRaw("csv"), TableFormat::csv);
    EXPECT_EQ(tableFormatFromRaw("xlsx"), TableFormat::xlsx);
    EXPECT_EQ(tableFormatFromRaw("CSV"), std::nullopt);
    EXPECT_EQ(tableFormatFromRaw(""), std::nullopt);
    std::string joined;
    // Joining the extensions pins both their spelling and the order of allTableFormats.
    for (TableFormat f : allTableFormats) joined += std::string(fileExtension(f)) + " ";
    EXPECT_EQ(joined, "csv tsv json xlsx ");
}

}  // namespace
}  // namespace tessel::exporting
