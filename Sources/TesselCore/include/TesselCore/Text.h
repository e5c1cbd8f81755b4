// The shared Unicode text rules (over ICU, wrapped once here so other modules never call ICU
// for them): locale-independent full lower-casing, the two trimming sets, character-class
// tests, grapheme clusters (user-perceived characters), equality and ordering under canonical
// equivalence, the strict decimal integer reader and lossy UTF-8 decoding.
// All functions take and return UTF-8; ill-formed input is read as U+FFFD where it is decoded.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::core::text {

inline constexpr char32_t replacementCharacter = U'\uFFFD';

// ---- UTF-8 decoding ----

struct DecodedScalar {
    char32_t value;       // the scalar, or U+FFFD for an ill-formed sequence
    std::size_t length;   // bytes consumed (>= 1 unless at the end)
};

// Decodes the scalar at byte `offset`. An ill-formed sequence yields U+FFFD and consumes its
// maximal subpart (the replacement practice of the Unicode standard). `offset` must be < size.
DecodedScalar decodeScalar(std::string_view bytes, std::size_t offset) noexcept;

bool isValidUTF8(std::string_view bytes) noexcept;

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes);
std::string decodeUTF8Lossy(std::span<const std::uint8_t> bytes);
inline std::string toValidUTF8(std::string_view bytes) { return decodeUTF8Lossy(bytes); }

// Appends the UTF-8 form of a scalar (surrogates and values above U+10FFFF become U+FFFD).
void appendUTF8(std::string& out, char32_t scalar);
std::string encodeUTF8(std::u32string_view scalars);

// All scalars of the text in order (ill-formed sequences as U+FFFD).
std::u32string scalars(std::string_view utf8);
std::size_t scalarCount(std::string_view utf8) noexcept;

// Iterates the scalars: for (auto [scalar, offset] : ScalarRange(text)) ...
class ScalarRange {
public:
    struct Item {
        char32_t scalar;
        std::size_t offset;  // byte offset of the scalar's first byte
    };
    class Iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(std::string_view text, std::size_t offset) noexcept;
        Item operator*() const noexcept { return {current_.value, offset_}; }
        Iterator& operator++() noexcept;
        Iterator operator++(int) noexcept { auto copy = *this; ++*this; return copy; }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.offset_ == b.offset_; }
    private:
        std::string_view text_;
        std::size_t offset_ = 0;
        DecodedScalar current_{0, 0};
    };
    explicit ScalarRange(std::string_view text) noexcept : text_(text) {}
    Iterator begin() const noexcept { return Iterator(text_, 0); }
    Iterator end() const noexcept { return Iterator(text_, text_.size()); }
private:
    std::string_view text_;
};

// ---- Character classes (of one scalar) ----

// Blanks: Unicode space separators (Zs) and the tab.
bool isBlank(char32_t c) noexcept;
// Blanks and newlines: blanks plus U+000A..U+000D, U+0085, U+2028, U+2029.
bool isBlankOrNewline(char32_t c) noexcept;
// Unicode White_Space property.
bool isWhiteSpace(char32_t c) noexcept;
// General category Zs.
bool isSpaceSeparator(char32_t c) noexcept;
// A letter: Unicode Alphabetic property (letters of every script, letter numbers, the
// alphabetic marks of Indic scripts).
bool isLetter(char32_t c) noexcept;
// General category L* only (Lu, Ll, Lt, Lm, Lo).
bool isLetterCategory(char32_t c) noexcept;
// A numeric character: any Unicode Numeric_Type (decimal digits of every script, fractions,
// Roman numerals, CJK numerals, ...).
bool isNumeric(char32_t c) noexcept;
// General category Nd.
bool isDecimalDigit(char32_t c) noexcept;

// Character tests of a user-perceived character (one grapheme cluster): they judge its first
// scalar, as the platform's character properties do. An empty text answers false.
bool characterIsLetter(std::string_view character) noexcept;
bool characterIsNumeric(std::string_view character) noexcept;
bool characterIsWhiteSpace(std::string_view character) noexcept;

// ---- Trimming ----

enum class TrimSet : std::uint8_t {
    blanks,               // Zs + tab
    blanksAndNewlines,    // blanks + U+000A..U+000D, U+0085, U+2028, U+2029
};

// Removes leading and trailing scalars of the set; the result is a view into `text`.
std::string_view trim(std::string_view text, TrimSet set) noexcept;
inline std::string_view trimBlanks(std::string_view text) noexcept { return trim(text, TrimSet::blanks); }
inline std::string_view trimBlanksAndNewlines(std::string_view text) noexcept {
    return trim(text, TrimSet::blanksAndNewlines);
}
std::string_view trimLeading(std::string_view text, TrimSet set) noexcept;
std::string_view trimTrailing(std::string_view text, TrimSet set) noexcept;

// ---- Case ----

// Unicode default (full) lower-case mapping of the whole text, independent of the process
// locale ("ẞ" -> "ß", "İ" -> "i̇", final sigma by context). ASCII text takes a fast path.
std::string lowercased(std::string_view text);
// Unicode default (full) upper-case mapping ("ß" -> "SS"), locale-independent.
std::string uppercased(std::string_view text);
// Unicode default case folding, for caseless matching.
std::string caseFolded(std::string_view text);
// Lower-cases in place into `out` (cleared first); returns false, leaving `out` untouched,
// when the text is already lower case so the caller can keep using the original (no allocation).
bool lowercaseIfNeeded(std::string_view text, std::string& out);

// ASCII-only case handling for protocol tokens (header names, scheme names, attribute names),
// where non-ASCII letters must not match: only A-Z and a-z are folded.
std::string asciiLowercased(std::string_view text);
// Both sides are folded: the arguments may come in either order.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept;
constexpr char asciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr bool isASCIIDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool isASCIILetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isASCIIAlphanumeric(char c) noexcept { return isASCIILetter(c) || isASCIIDigit(c); }
constexpr bool isASCIIHexDigit(char c) noexcept {
    return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Every byte below 0x80.
constexpr bool isASCII(std::string_view text) noexcept {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// ---- Grapheme clusters (user-perceived characters) ----

// Byte offset where the cluster that starts at `offset` ends (extended grapheme clusters).
// ASCII that is followed by ASCII takes a fast path without ICU.
std::size_t nextGraphemeBoundary(std::string_view text, std::size_t offset);
// Whether a cluster boundary lies at byte `offset` (0 and size() always are).
bool isGraphemeBoundary(std::string_view text, std::size_t offset);
// Number of user-perceived characters ("e" + U+0301 counts once).
std::size_t graphemeCount(std::string_view text);
// The clusters in order, as views into `text`.
std::vector<std::string_view> graphemeClusters(std::string_view text);
// Calls `visit(cluster)` for each cluster in order; stops early when it returns false.
void forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit);
// The first `count` clusters (all of the text when it has fewer); a view into `text`.
std::string_view prefixGraphemes(std::string_view text, std::size_t count);

// ---- Canonical equivalence ----

// Normalisation Forms C and D.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
bool isNFC(std::string_view text);

// Equal under canonical equivalence ("é" == "e" + U+0301).
bool canonicallyEqual(std::string_view a, std::string_view b);
// Order by the Unicode scalar values of the composed (NFC) forms.
std::strong_ordering canonicalCompare(std::string_view a, std::string_view b);
inline bool canonicallyLess(std::string_view a, std::string_view b) { return canonicalCompare(a, b) < 0; }
// Comparator for sorted containers and std::sort.
struct CanonicalLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return canonicallyLess(a, b); }
};
// Whether `text` starts / ends with `affix` as whole characters under canonical equivalence.
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

// ---- Numbers ----

// The strict decimal integer: an optional single "+" or "-", then one or more ASCII digits,
// within the signed 64-bit range; nothing else (no blanks, no other digits). Else absent.
std::optional<std::int64_t> parseStrictInteger(std::string_view text) noexcept;

}  // namespace tessel::core::text
