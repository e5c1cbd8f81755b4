/*
 * Collects the addresses a stylesheet names through url( and @import, in order of appearance and
 * without duplicates. CSSExtractor::references hands the bytes to a Scanner, whose run loop moves
 * one shared offset, pos_, forward; its reading and skipping helpers leave that offset behind what
 * they consumed. Two flags track whether a property name may start here and whether the current
 * property is a background one, which decides the kind of a plain url( reference. Values reach the
 * result through append, which does the filtering.
 */
#include "TesselParse/CSSExtractor.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <TesselCore/Text.h>

namespace tessel::parse {
namespace {

namespace text = tessel::core::text;
using Kind = CSSExtractor::Reference::Kind;

bool isASCIILetter(std::uint8_t c) { return core::text::isASCIILetter(static_cast<char>(c)); }
bool isASCIIDigit(std::uint8_t c) { return core::text::isASCIIDigit(static_cast<char>(c)); }
bool isScanBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One pass over the stylesheet; each byte is looked at a bounded number of times.
class Scanner {
public:
    // Keeps a view, not a copy, so the bytes must outlive the scanner. The references it returns
    // own their text.
    explicit Scanner(std::string_view bytes) : bytes_(bytes) {}

    // Good for one call, since it moves the result out. In .a{background:url(x.png)} the brace
    // allows a name, the name sets background_, the colon ends the name position, and url( then
    // yields x.png as backgroundImage. Strings and comments are tested first so that a url( inside
    // them is stepped over.
    std::vector<CSSExtractor::Reference> run() {
        const std::size_t n = bytes_.size();
        // One iteration appends at most one reference, so the list can't grow past
        // maximumReferences.
        while (result_.size() < CSSExtractor::maximumReferences && pos_ < n) {
            const auto c = static_cast<std::uint8_t>(bytes_[pos_]);
            if (c == '"' || c == '\'') {
                skipQuoted(c);
            } else if (c == '/' && pos_ + 1 < n && bytes_[pos_ + 1] == '*') {
                const std::size_t close = bytes_.find("*/", pos_ + 2);
                // An unclosed comment takes the rest of the input with it.
                pos_ = close == std::string_view::npos ? n : close + 2;
            } else if (c == '{' || c == ';') {
                ++pos_;
                // The flag must be cleared here, or the next declaration would inherit the kind of
                // the previous one.
                background_ = false;
                declarationStart_ = true;
            } else if (c == '}') {
                ++pos_;
                background_ = false;
                declarationStart_ = false;
            } else if (c == ':') {
                ++pos_;
                declarationStart_ = false;  // the background flag holds for the whole value
            } else if (declarationStart_ && (isASCIILetter(c) || c == '_' || c == '-')) {
                // Until a { or ; has been stepped over the flag is false, so selector words at the
                // top don't get here. Blanks leave the flag set, which lets a name follow on a new
                // line.
                const std::size_t start = pos_;
                while (pos_ < n) {
                    const auto d = static_cast<std::uint8_t>(bytes_[pos_]);
                    if (!(isASCIILetter(d) || isASCIIDigit(d) || d == '-' || d == '_')) break;
                    ++pos_;
                }
                background_ = CSSExtractor::isBackgroundProperty(bytes_.substr(start, pos_ - start));
                declarationStart_ = false;
            } else if (matches("url(")) {
                pos_ += 4;
                if (auto value = readValue(')')) append(*value, background_ ? Kind::backgroundImage : Kind::url);
            } else if (matches("@import")) {
                pos_ += 7;
                while (pos_ < n && isScanBlank(static_cast<std::uint8_t>(bytes_[pos_]))) ++pos_;
                if (matches("url(")) {
                    pos_ += 4;
                    // Media queries after the bracket are left to the main loop.
                    if (auto value = readValue(')')) append(*value, Kind::importRule);
                } else if (auto value = readValue(';')) {
                    append(reduceBareImport(std::move(*value)), Kind::importRule);
                }
            } else {
                ++pos_;
            }
        }
        // The explicit move is needed, because a returned member would otherwise be copied.
        return std::move(result_);
    }

private:
    // True when the literal (lower-case ASCII) fits before the end and matches here, with
    // ASCII capitals of the input taken as small letters.
    bool matches(std::string_view literal) const {
        // pos_ stays at or below the size, so the subtraction can't wrap. At the end of input it
        // gives 0 and the match fails.
        if (literal.size() > bytes_.size() - pos_) return false;
        for (std::size_t i = 0; i < literal.size(); ++i) {
            auto c = static_cast<std::uint8_t>(bytes_[pos_ + i]);
            if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
            if (c != static_cast<std::uint8_t>(literal[i])) return false;
        }
        return true;
    }

    // From the byte after an opening quote, the offset of the closing quote (or the end);
    // a backslash hides the byte after it.
    std::size_t findClosingQuote(std::size_t from, std::uint8_t quote) const {
        const std::size_t n = bytes_.size();
        std::size_t i = from;
        while (i < n) {
            const auto c = static_cast<std::uint8_t>(bytes_[i]);
            if (c == '\\') {
                // The minimum keeps a backslash in the last position from pushing the offset past
                // the input.
                i = std::min(i + 2, n);
                continue;
            }
            if (c == quote) return i;
            ++i;
        }
        return n;
    }

    void skipQuoted(std::uint8_t quote) {
        const std::size_t close = findClosingQuote(pos_ + 1, quote);
        pos_ = close < bytes_.size() ? close + 1 : bytes_.size();
    }

    void skipPastTerminator(char terminator) {
        const std::size_t at = bytes_.find(terminator, pos_);
        pos_ = at == std::string_view::npos ? bytes_.size() : at + 1;
    }

    // Reads one value and leaves pos_ after its terminator. A quoted value ends at its own quote,
    // so a bracket or semicolon inside it is kept. An unquoted value runs to the first terminator,
    // or to the end of input when there is none. The result is empty when nothing but blanks is
    // left.
    std::optional<std::string> readValue(char terminator) {
        const std::size_t n = bytes_.size();
        while (pos_ < n && isScanBlank(static_cast<std::uint8_t>(bytes_[pos_]))) ++pos_;
        if (pos_ >= n) return std::nullopt;
        const auto c = static_cast<std::uint8_t>(bytes_[pos_]);
        if (c == '"' || c == '\'') {
            const std::size_t start = pos_ + 1;
            const std::size_t close = findClosingQuote(start, c);
            std::string value = text::decodeUTF8Lossy(bytes_.substr(start, close - start));
            pos_ = close < n ? close + 1 : n;
            // For @import "a.css" screen; this drops the media query together with the semicolon.
            skipPastTerminator(terminator);
            return value;
        }
        const std::size_t at = bytes_.find(terminator, pos_);
        const std::size_t end = at == std::string_view::npos ? n : at;
        std::string value = text::decodeUTF8Lossy(bytes_.substr(pos_, end - pos_));
        pos_ = at == std::string_view::npos ? n : at + 1;
        return value;
    }

    // A bare @import value also carries media queries after the address; keep the first word
    // where it cannot be a single address with blanks in it.
    static std::string reduceBareImport(std::string value) {
        const std::string_view v = value;
        // "foo.css screen" has a blank, no leading slash and no "://", so it is cut to "foo.css".
        // "/my dir/a.css" starts with a slash and keeps its blank.
        const bool reduce = v.starts_with("url") ||
                            (v.find(' ') != std::string_view::npos && !v.starts_with("/") &&
                             v.find("://") == std::string_view::npos);
        if (!reduce) return value;
        std::size_t start = v.find_first_not_of(' ');
        if (start == std::string_view::npos) return {};
        const std::size_t end = v.find(' ', start);
        return std::string(v.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }

    // Drops empty values, fragments starting with #, and data: or about: addresses. For a repeated
    // address the kind of the first sighting stands, even if a later one differs.
    void append(std::string_view raw, Kind kind) {
        const std::string_view value = text::trimBlanksAndNewlines(raw);
        if (value.empty() || value.front() == '#') return;
        // Compared ASCII-caselessly: no other character lower-cases to a letter of these
        // prefixes, so this equals testing the lower-cased form.
        if (startsWithASCIICaseless(value, "data:") || startsWithASCIICaseless(value, "about:")) return;
        if (seen_.find(value) != seen_.end()) return;
        std::string copy(value);
        // The set takes its copy before the string is moved into the result; in the other order it
        // would store a moved-from string.
        seen_.insert(copy);
        result_.push_back({std::move(copy), kind});
    }

    static bool startsWithASCIICaseless(std::string_view value, std::string_view lowerPrefix) {
        if (value.size() < lowerPrefix.size()) return false;
        for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
            auto c = static_cast<std::uint8_t>(value[i]);
            if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
            if (c != static_cast<std::uint8_t>(lowerPrefix[i])) return false;
        }
        return true;
    }

    // Together with equal_to<>, is_transparent lets find take a string_view, so a duplicate is
    // detected without building a string.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool declarationStart_ = false;
    bool background_ = false;
    std::vector<CSSExtractor::Reference> result_;
    std::unordered_set<std::string, TextHash, std::equal_to<>> seen_;
};

}  // namespace

std::vector<CSSExtractor::Reference> CSSExtractor::references(std::string_view bytes) {
    if (bytes.empty()) return {};
    return Scanner(bytes).run();
}

std::vector<CSSExtractor::Reference> CSSExtractor::references(std::span<const std::uint8_t> bytes) {
    // An empty span needs no special care here, as the other overload returns early for zero
    // length.
    return references(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Strips one vendor prefix before comparing. In "-webkit-background" the second hyphen is at index
// 7, so eight characters go and "background" is left. Other longhands such as background-color
// don't match.
bool CSSExtractor::isBackgroundProperty(std::string_view name) {
    if (name.size() > 1 && name.front() == '-') {
        const std::size_t further = name.find('-', 1);
        if (further != std::string_view::npos) name.remove_prefix(further + 1);
    }
    return name == "background" || name == "background-image";
}

}  // namespace tessel::parse
