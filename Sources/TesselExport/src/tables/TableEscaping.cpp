#include "TesselExport/TableEscaping.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <TesselCore/Text.h>

namespace tessel::exporting::TableEscaping {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isGuardCharacter(char c) noexcept {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Appends the scalar at `offset` (not ASCII) as it stands when well-formed, else U+FFFD;
// returns the bytes consumed.
std::size_t appendNonASCII(std::string& out, std::string_view text, std::size_t offset) {
    const core::text::DecodedScalar decoded = core::text::decodeScalar(text, offset);
    const std::string_view bytes = text.substr(offset, decoded.length);
    if (decoded.value == core::text::replacementCharacter && bytes != kReplacement) {
        out += kReplacement;
    } else {
        out += bytes;
    }
    return decoded.length;
}

// ED A0..BF 80..BF: a UTF-16 surrogate encoded as if it were a scalar.
bool isEncodedSurrogate(std::string_view text, std::size_t offset) noexcept {
    if (offset + 2 >= text.size()) return false;
    const auto second = static_cast<unsigned char>(text[offset + 1]);
    const auto third = static_cast<unsigned char>(text[offset + 2]);
    return static_cast<unsigned char>(text[offset]) == 0xED && second >= 0xA0 && second <= 0xBF && third >= 0x80 &&
           third <= 0xBF;
}

// The bytes a rule leaves as they are, when the text is well-formed UTF-8: the table of each
// rule marks the bytes that make it look closer (0x80 and up: the text must then be checked
// as a whole).
using ByteTable = std::array<bool, 256>;

constexpr ByteTable markedBytes(std::string_view ascii) {
    ByteTable table{};
    for (const char c : ascii) table[static_cast<unsigned char>(c)] = true;
    for (std::size_t b = 0x80; b < 256; ++b) table[b] = true;
    return table;
}

constexpr ByteTable withControls(ByteTable table) {
    for (std::size_t b = 0; b < 0x20; ++b) table[b] = true;
    return table;
}

constexpr ByteTable kCommaField = markedBytes("\"\n\r,");
constexpr ByteTable kTabField = markedBytes("\"\n\r\t");
constexpr ByteTable kJSONBody = withControls(markedBytes("\"\\"));
constexpr ByteTable kXMLText = withControls(markedBytes("&<>"));

// Eight bytes at a time: the bytes of a word that are zero, equal to `c` or below `n` (n at
// most 0x80) have their high bit set in the result; nonzero answers "is there one".
constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101ULL;
constexpr std::uint64_t kHighBits = 0x8080'8080'8080'8080ULL;
constexpr std::uint64_t zeroBytes(std::uint64_t word) noexcept { return (word - kOnes) & ~word & kHighBits; }
constexpr std::uint64_t bytesEqual(std::uint64_t word, unsigned char c) noexcept { return zeroBytes(word ^ (kOnes * c)); }
constexpr std::uint64_t bytesBelow(std::uint64_t word, unsigned char n) noexcept {
    return (word - kOnes * n) & ~word & kHighBits;
}

// Whether `text` holds a marked byte other than in well-formed UTF-8 sequences (`marked` marks
// every byte from 0x80). `extra` rejects well-formed text that the rule still changes.
// `wordMarks` says whether eight bytes may hold a marked one (no false "no"), so the words
// before the first such are skipped whole.
template <class WordMarks, class Extra>
bool needsChange(std::string_view text, const ByteTable& marked, WordMarks wordMarks, Extra extra,
                 bool wellFormed = false) noexcept {
    std::size_t i = 0;
    for (std::uint64_t word; i + sizeof word <= text.size(); i += sizeof word) {
        std::memcpy(&word, text.data() + i, sizeof word);
        if (wordMarks(word) != 0) break;
    }
    bool nonASCII = false;
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!marked[b]) continue;
        if (b < 0x80) return true;
        nonASCII = true;
    }
    return nonASCII && ((!wellFormed && !core::text::isValidUTF8(text)) || extra(text));
}

bool noExtra(std::string_view) noexcept { return false; }

// Redoes the bytes from `start` through an append rule (the rare cell that needs a change).
template <class Append>
void redoFrom(std::string& out, std::size_t start, Append append) {
    const std::string raw = out.substr(start);
    out.resize(start);
    append(out, std::string_view(raw));
}

}  // namespace

void appendDelimitedField(std::string& out, std::string_view field, char separator) {
    // One pass finds both whether the field needs quotes and whether it is all ASCII (then it
    // is valid UTF-8 without a second look). The wanted characters are ASCII, and no byte of a
    // multi-byte UTF-8 sequence is ASCII, so a byte test finds each as a code point of its own
    // (inside CR LF too); repairing ill-formed bytes changes no ASCII byte, so the answer holds.
    bool quoted = false;
    bool ascii = true;
    for (const char c : field) {
        const auto b = static_cast<unsigned char>(c);
        ascii = ascii && b < 0x80;
        quoted = quoted || c == '"' || c == '\n' || c == '\r' || c == separator;
    }
    std::string repaired;
    if (!ascii && !core::text::isValidUTF8(field)) {
        repaired = core::text::decodeUTF8Lossy(field);
        field = repaired;
    }
    const bool guarded = !field.empty() && isGuardCharacter(field.front());
    if (!quoted) {
        if (guarded) out += '\'';
        out += field;
        return;
    }
    out += '"';
    if (guarded) out += '\'';
    std::size_t start = 0;
    for (std::size_t quote = field.find('"'); quote != std::string_view::npos; quote = field.find('"', start)) {
        out.append(field.substr(start, quote + 1 - start));
        out += '"';
        start = quote + 1;
    }
    out.append(field.substr(start));
    out += '"';
}

std::string delimitedField(std::string_view field, char separator) {
    std::string out;
    appendDelimitedField(out, field, separator);
    return out;
}

namespace {

// The JSON rule without the quotes.
void appendJSONBody(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        // Printable ASCII other than the quote and the backslash is copied as one run.
        std::size_t run = i;
        while (run < text.size()) {
            const auto b = static_cast<unsigned char>(text[run]);
            if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
            ++run;
        }
        if (run > i) {
            out.append(text.data() + i, run - i);
            i = run;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            i += appendNonASCII(out, text, i);
            continue;
        }
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text) {
    out += '"';
    appendJSONBody(out, text);
    out += '"';
}

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendJSONString(out, text);
    return out;
}

void appendXMLText(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Printable ASCII other than the three markup characters is copied as one run.
        std::size_t run = i;
        while (run < text.size()) {
            const auto b = static_cast<unsigned char>(text[run]);
            if (b < 0x20 || b >= 0x80 || b == '&' || b == '<' || b == '>') break;
            ++run;
        }
        if (run > i) {
            out.append(text.data() + i, run - i);
            i = run;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\r': out += "&#13;"; break;
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                default:
                    if (c >= 0x20 || c == '\t' || c == '\n') out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        if (isEncodedSurrogate(text, i)) {
            i += 3;
            continue;
        }
        const core::text::DecodedScalar decoded = core::text::decodeScalar(text, i);
        if (decoded.value != U'\uFFFE' && decoded.value != U'\uFFFF') appendNonASCII(out, text, i);
        i += decoded.length;
    }
}

std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendXMLText(out, text);
    return out;
}

void escapeDelimitedFrom(std::string& out, std::size_t start, char separator, bool wellFormed) {
    const std::string_view cell = std::string_view(out).substr(start);
    const bool guarded = !cell.empty() && isGuardCharacter(cell.front());
    const auto wordMarks = [separator](std::uint64_t word) {
        return (word & kHighBits) | bytesEqual(word, '"') | bytesEqual(word, '\n') | bytesEqual(word, '\r') |
               bytesEqual(word, static_cast<unsigned char>(separator));
    };
    if (!guarded && (separator == ',' || separator == '\t') &&
        !needsChange(cell, separator == '\t' ? kTabField : kCommaField, wordMarks, noExtra, wellFormed)) {
        return;
    }
    redoFrom(out, start, [separator](std::string& to, std::string_view raw) { appendDelimitedField(to, raw, separator); });
}

void escapeJSONStringFrom(std::string& out, std::size_t start) {
    const auto wordMarks = [](std::uint64_t word) {
        return (word & kHighBits) | bytesBelow(word, 0x20) | bytesEqual(word, '"') | bytesEqual(word, '\\');
    };
    if (!needsChange(std::string_view(out).substr(start), kJSONBody, wordMarks, noExtra)) return;
    redoFrom(out, start, appendJSONBody);
}

void escapeXMLTextFrom(std::string& out, std::size_t start) {
    // Well-formed text can still hold U+FFFE or U+FFFF, which XML forbids.
    const auto holdsNonCharacter = [](std::string_view text) {
        return text.find("\xEF\xBF\xBE") != std::string_view::npos || text.find("\xEF\xBF\xBF") != std::string_view::npos;
    };
    const auto wordMarks = [](std::uint64_t word) {
        return (word & kHighBits) | bytesBelow(word, 0x20) | bytesEqual(word, '&') | bytesEqual(word, '<') |
               bytesEqual(word, '>');
    };
    if (!needsChange(std::string_view(out).substr(start), kXMLText, wordMarks, holdsNonCharacter)) return;
    redoFrom(out, start, appendXMLText);
}

bool isPlainNumber(std::string_view cell) noexcept {
    std::size_t i = 0;
    if (i < cell.size() && cell[i] == '-') ++i;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t integerStart = i;
    while (i < cell.size() && digit(cell[i])) ++i;
    const std::size_t integerDigits = i - integerStart;
    if (integerDigits == 0 || (integerDigits > 1 && cell[integerStart] == '0')) return false;
    std::size_t fractionDigits = 0;
    if (i < cell.size() && cell[i] == '.') {
        ++i;
        const std::size_t fractionStart = i;
        while (i < cell.size() && digit(cell[i])) ++i;
        fractionDigits = i - fractionStart;
        if (fractionDigits == 0) return false;
    }
    return i == cell.size() && integerDigits + fractionDigits <= 15;
}

}  // namespace tessel::exporting::TableEscaping
