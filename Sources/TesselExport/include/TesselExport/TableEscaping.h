// TableEscaping: the three escaping rules the table writers share. Every function takes UTF-8
// and returns well-formed UTF-8 (ill-formed input reads as U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace tessel::exporting::TableEscaping {

// One CSV or TSV field. Formula guard first: a field whose first scalar is = + - @ TAB or CR
// gets a leading apostrophe, so a spreadsheet never evaluates crawled text. Then, when the
// field holds the separator, a double quote, LF or CR anywhere, every quote is doubled and the
// field enclosed in quotes. `separator` is "," or TAB.
std::string delimitedField(std::string_view field, char separator);

// A complete JSON string literal with its quotes: \t \n \r \" \\ as short escapes, every other
// control below U+0020 as \u00xx in lower-case hex; "/" and U+007F stay.
std::string jsonString(std::string_view text);

// Text safe as XML element content: CR as "&#13;", & < > escaped, quotes kept. Characters XML
// forbids are dropped (controls but TAB and LF, U+FFFE, U+FFFF, encoded surrogates); any other
// ill-formed UTF-8 sequence becomes U+FFFD, so a crawled title can never make the document
// ill-formed.
std::string xmlText(std::string_view text);

// The same rules appending to `out`, for writers that build one line or row in a reused buffer.
void appendDelimitedField(std::string& out, std::string_view field, char separator);
void appendJSONString(std::string& out, std::string_view text);
void appendXMLText(std::string& out, std::string_view text);

// The same rules applied in place to what a writer appended to `out` from `start` on: a cell
// formatted straight into the writer's buffer is escaped there. The result equals the append
// form on those bytes; a cell that needs no change (most) costs one scan and no copy. The JSON
// form escapes the text between quotes the writer has put around it.
// `wellFormed`: the caller knows the bytes are well-formed UTF-8, so that check is skipped.
void escapeDelimitedFrom(std::string& out, std::size_t start, char separator, bool wellFormed = false);
void escapeJSONStringFrom(std::string& out, std::size_t start);
void escapeXMLTextFrom(std::string& out, std::size_t start);

// A cell that a typed format may write as a number: an optional "-", digits without a leading
// zero (except a lone "0"), an optional "." and digits, at most 15 digits in all, so that a
// spreadsheet's double holds it exactly and "007" or a long ID keeps its text.
bool isPlainNumber(std::string_view cell) noexcept;

}  // namespace tessel::exporting::TableEscaping
