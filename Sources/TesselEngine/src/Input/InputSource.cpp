// Plain and delimited URL lists.
#include "TesselEngine/InputSource.h"

#include <string>

#include <TesselCore/Text.h>
#include <TesselCore/URLNormalizer.h>

namespace tessel::engine {

namespace text = core::text;
using core::NormalizationPolicy;
using core::URLNormalizer;

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Calls visit(lineNumber, line) for every line: one leading byte-order mark dropped, CR LF and
// lone CR count as LF, blank lines numbered too, the empty piece after a final line end included.
template <class Visit>
void forEachLine(std::string_view input, Visit&& visit) {
    // Declared outside the if because input may view this string until the last visit. Line views
    // can die with it on return, so visitors must copy what they keep.
    std::string repaired;
    if (!text::isValidUTF8(input)) {
        repaired = text::decodeUTF8Lossy(input);
        input = repaired;
    }
    if (input.starts_with(byteOrderMark)) input.remove_prefix(byteOrderMark.size());
    std::int64_t number = 1;
    std::size_t start = 0;
    while (true) {
        std::size_t end = input.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            visit(number, input.substr(start));
            return;
        }
        visit(number, input.substr(start, end - start));
        ++number;
        start = end + 1;
        if (input[end] == '\r' && start < input.size() && input[start] == '\n') ++start;
    }
}

// Space, tab and the other space separators; line separators stay (they cannot occur in a line
// anyway except U+2028/U+2029, which are data here).
std::string_view trimmed(std::string_view s) { return text::trimBlanks(s); }

// Appends an Entry or an InvalidEntry for one URL text.
void normalizeInto(InputSource::ParseResult& result, std::int64_t line, std::string_view urlText,
                   const NormalizationPolicy& policy) {
    std::optional<URLNormalizer::Failure> failure;
    if (auto url = URLNormalizer::tryNormalize(urlText, policy, &failure)) {
        result.entries.push_back({line, std::move(*url)});
    } else {
        // The text is copied because urlText may point into a buffer that is gone before the
        // result is read.
        result.invalid.push_back({line, std::string(urlText), failure ? failure->what() : "malformed"});
    }
}

std::string encode(char32_t c) {
    std::string out;
    text::appendUTF8(out, c);
    return out;
}

}  // namespace

const InputSource::NameSet& InputSource::urlColumnNames() {
    // Entries must be lower case, since columnNamed lowers each field before the lookup.
    static const NameSet names{"url", "urls", "address", "addresses", "loc", "link", "links"};
    return names;
}

std::string InputSource::failureText(const std::exception& error) { return error.what(); }

InputSource::ParseResult InputSource::parsePlainText(std::string_view input, const NormalizationPolicy& policy) {
    ParseResult result;
    forEachLine(input, [&](std::int64_t number, std::string_view line) {
        std::string_view t = trimmed(line);
        // The test runs on the trimmed text, so an indented # also starts a comment line, while a
        // # further along stays part of the URL.
        if (t.empty() || t.front() == '#') return;
        normalizeInto(result, number, t, policy);
    });
    return result;
}

// Returns one field more than there are delimiters outside quotes, so an empty line gives one
// empty field. With a comma, a,"b,""c""",d becomes a, then b,"c", then d. A quote left open takes
// in the rest of the line.
std::vector<std::string> InputSource::splitFields(std::string_view line, char32_t delimiter) {
    // A delimiter scanner: it walks code points, not user-perceived characters, because it only
    // looks for one delimiter character and the quote; bytes of other characters are copied as
    // they are, so the fields keep the line's exact text.
    std::vector<std::string> fields;
    std::string field;
    bool inQuotes = false;
    std::size_t i = 0;
    while (i < line.size()) {
        text::DecodedScalar d = text::decodeScalar(line, i);
        // At least one byte is consumed each round; a decoded length of zero would otherwise loop
        // forever.
        std::size_t length = d.length == 0 ? 1 : d.length;
        char32_t c = d.value;
        if (inQuotes) {
            if (c == U'"') {
                // Comparing a single byte is enough here, because a quote is ASCII and never
                // occurs inside a multi-byte UTF-8 sequence.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    i += 2;
                    continue;
                }
                inQuotes = false;  // what follows joins the same field
            } else {
                field.append(line.substr(i, length));
            }
        } else if (c == U'"' && field.empty()) {
            // A quote opens quoting only while the field is empty; in ab"c" both quotes are kept
            // as text.
            inQuotes = true;
        } else if (c == delimiter) {
            fields.push_back(std::move(field));
            // A moved-from string has unspecified content, so it is cleared before the next field
            // is built.
            field.clear();
        } else {
            field.append(line.substr(i, length));
        }
        i += length;
    }
    // The last field has no delimiter after it. A line ending in a delimiter therefore yields a
    // final empty field.
    fields.push_back(std::move(field));
    return fields;
}

std::optional<std::size_t> InputSource::columnNamed(const NameSet& names, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The first matching field wins when several columns carry a known name.
        if (names.contains(text::lowercased(trimmed(fields[i])))) return i;
    }
    return std::nullopt;
}

// A known column name in the first row settles it, even if the caller chose a column. Otherwise
// the first row counts as a header only if its field fails to normalize and the same field in some
// later row succeeds. If no row normalizes, the answer is false and the first row is handled as
// data.
bool InputSource::detectHeader(const std::vector<Row>& rows, std::optional<std::int64_t> column,
                               const NormalizationPolicy& policy) {
    if (rows.empty()) return false;
    const auto& first = rows.front().fields;
    if (columnNamed(urlColumnNames(), first)) return true;
    std::int64_t c = column.value_or(0);
    auto fieldAt = [c](const Row& row) -> const std::string* {
        // Rows too short for the column give nullptr and are passed over below; a negative column
        // gives nullptr for every row, so no header is found that way.
        if (c < 0 || static_cast<std::uint64_t>(c) >= row.fields.size()) return nullptr;
        return &row.fields[static_cast<std::size_t>(c)];
    };
    const std::string* head = fieldAt(rows.front());
    if (head == nullptr) return false;
    if (URLNormalizer::tryNormalize(trimmed(*head), policy)) return false;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string* f = fieldAt(rows[r]);
        if (f == nullptr) continue;
        if (URLNormalizer::tryNormalize(trimmed(*f), policy)) return true;
    }
    return false;
}

// Rows are collected first because header detection may look at all of them. Each line is split on
// its own, so a quoted field cannot run across a line end.
InputSource::ParseResult InputSource::parseDelimited(std::string_view input, char32_t delimiter,
                                                     std::optional<std::int64_t> column,
                                                     std::optional<bool> hasHeader,
                                                     const NormalizationPolicy& policy) {
    std::vector<Row> rows;
    forEachLine(input, [&](std::int64_t number, std::string_view line) {
        if (trimmed(line).empty()) return;
        rows.push_back({number, splitFields(line, delimiter)});
    });
    ParseResult result;
    if (rows.empty()) return result;

    std::int64_t urlColumn = 0;
    if (column) {
        // An explicit column beats a recognised name, and with neither the first column is used.
        // The index is zero-based.
        urlColumn = *column;
    } else if (auto named = columnNamed(urlColumnNames(), rows.front().fields)) {
        urlColumn = static_cast<std::int64_t>(*named);
    }
    // The caller's hasHeader overrides detection. With false, a first row that named the column is
    // still read as data.
    bool skipFirst = hasHeader ? *hasHeader : detectHeader(rows, column, policy);

    const std::string delimiterText = encode(delimiter);
    for (std::size_t r = skipFirst ? 1 : 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (urlColumn < 0 || static_cast<std::uint64_t>(urlColumn) >= row.fields.size()) {
            std::string raw;
            for (std::size_t f = 0; f < row.fields.size(); ++f) {
                if (f > 0) raw += delimiterText;
                // Rebuilt from the split fields, so the quoting is lost: "a,b",c is reported as
                // a,b,c.
                raw += row.fields[f];
            }
            result.invalid.push_back(
                {row.line, std::move(raw), "Spalte " + std::to_string(urlColumn) + " fehlt in dieser Zeile"});
            continue;
        }
        std::string_view field = trimmed(row.fields[static_cast<std::size_t>(urlColumn)]);
        // An empty field is dropped silently, whereas a row without the column is listed as
        // invalid.
        if (field.empty()) continue;
        normalizeInto(result, row.line, field, policy);
    }
    return result;
}

}  // namespace tessel::engine
