// How the table writers put one row into their block, whatever its cells come from: a row of
// ready texts (RowFunction) or cells formatted straight into the block (ExportCells). Each cell
// is appended as it is and escaped in place, so a cell that needs no escaping (most) is copied
// once and scanned once, with no string of its own.
//
// A row type gives size() and append(out, column), which appends the raw text of one cell, and
// may give wellFormed(column): true when that text is well-formed UTF-8 already.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TesselExport/TableEscaping.h"

namespace tessel::exporting::rows {

// A row of ready texts.
class TextRow {
public:
    explicit TextRow(std::span<const std::string> fields) noexcept : fields_(fields) {}
    std::size_t size() const noexcept { return fields_.size(); }
    void append(std::string& out, std::size_t column) const { out += fields_[column]; }

private:
    std::span<const std::string> fields_;
};

inline bool isNumericColumn(const std::vector<bool>& numeric, std::size_t column) noexcept {
    return column < numeric.size() && numeric[column];
}

// One delimited line with its CR LF.
template <class Row>
void appendLine(std::string& out, const Row& row, char separator) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i != 0) out += separator;
        const std::size_t start = out.size();
        row.append(out, i);
        if constexpr (requires { row.wellFormed(i); }) {
            TableEscaping::escapeDelimitedFrom(out, start, separator, row.wellFormed(i));
        } else {
            TableEscaping::escapeDelimitedFrom(out, start, separator);
        }
    }
    out += "\r\n";
}

// JSON objects with the keys of one header, each key escaped once for the whole table.
class JSONObjects {
public:
    JSONObjects(std::span<const std::string> header, std::vector<bool> numeric) : numeric_(std::move(numeric)) {
        keys_.reserve(header.size());
        for (std::size_t k = 0; k < header.size(); ++k) {
            std::string key = k == 0 ? "{" : ",";
            TableEscaping::appendJSONString(key, header[k]);
            key += ':';
            keys_.push_back(std::move(key));
        }
    }

    // A row shorter than the header gives "" values (null in a numeric column); values beyond
    // it are dropped.
    template <class Row>
    void append(std::string& out, const Row& row) {
        if (keys_.empty()) out += '{';
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            out += keys_[k];
            if (isNumericColumn(numeric_, k)) {
                appendNumberValue(out, row, k);
                continue;
            }
            out += '"';
            if (k < row.size()) {
                const std::size_t start = out.size();
                row.append(out, k);
                TableEscaping::escapeJSONStringFrom(out, start);
            }
            out += '"';
        }
        out += '}';
    }

private:
    template <class Row>
    void appendNumberValue(std::string& out, const Row& row, std::size_t k) {
        const std::size_t start = out.size();
        if (k < row.size()) row.append(out, k);
        const std::string_view value = std::string_view(out).substr(start);
        // A number column without a value (no port, no title) has none, not the text "".
        if (value.empty()) {
            out += "null";
        } else if (!TableEscaping::isPlainNumber(value)) {
            scratch_.assign(value);
            out.resize(start);
            TableEscaping::appendJSONString(out, scratch_);
        }
    }

    std::vector<std::string> keys_;
    std::vector<bool> numeric_;
    std::string scratch_;
};

// Worksheet rows: <row> elements of inline-string and number cells.
class SheetRows {
public:
    explicit SheetRows(std::vector<bool> numeric) : numeric_(std::move(numeric)) {}

    template <class Row>
    void append(std::string& out, std::int64_t rowNumber, const Row& row) {
        char digits[24];
        const std::string_view number(digits, std::to_chars(digits, digits + sizeof digits, rowNumber).ptr);
        out += "<row r=\"";
        out += number;
        out += "\">";
        for (std::size_t j = 0; j < row.size(); ++j) {
            out += "<c r=\"";
            out += letters(j);
            out += number;
            if (isNumericColumn(numeric_, j)) {
                // Numbers are short: built aside, then written as a number or as text.
                scratch_.clear();
                row.append(scratch_, j);
                if (TableEscaping::isPlainNumber(scratch_)) {
                    out += "\"><v>";
                    out += scratch_;
                    out += "</v></c>";
                    continue;
                }
                out += kTextCellStart;
                TableEscaping::appendXMLText(out, scratch_);
                out += kTextCellEnd;
                continue;
            }
            out += kTextCellStart;
            const std::size_t start = out.size();
            row.append(out, j);
            TableEscaping::escapeXMLTextFrom(out, start);
            out += kTextCellEnd;
        }
        out += "</row>";
    }

    // A column's letters: A..Z, AA..ZZ, AAA...
    static void appendColumnLetters(std::string& out, std::int64_t index) {
        char letters[16];
        std::size_t n = 0;
        for (;;) {
            letters[n++] = static_cast<char>('A' + index % 26);
            if (index <= 25) break;
            index = index / 26 - 1;
        }
        while (n > 0) out += letters[--n];
    }

private:
    static constexpr std::string_view kTextCellStart = "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    static constexpr std::string_view kTextCellEnd = "</t></is></c>";

    const std::string& letters(std::size_t column) {
        while (letters_.size() <= column) {
            std::string text;
            appendColumnLetters(text, static_cast<std::int64_t>(letters_.size()));
            letters_.push_back(std::move(text));
        }
        return letters_[column];
    }

    std::vector<bool> numeric_;
    std::vector<std::string> letters_;
    std::string scratch_;
};

}  // namespace tessel::exporting::rows
