/*
 * Handles text as plain bytes: where it steps or counts, one byte is one unit, and no Unicode
 * tables are consulted. The character tests answer false and the validity and boundary tests
 * answer true. Case and normalization functions return owned copies of their input, while the
 * trimming and prefix functions return views into the caller's buffer, which must outlive them.
 */
#include "TesselCore/Text.h"

namespace tessel::core::text {

// Placeholder bodies; replaced by the ICU-backed implementation.
DecodedScalar decodeScalar(std::string_view bytes, std::size_t offset) noexcept {
    // The offset must be below bytes.size(), because operator[] does no range check. Going through
    // unsigned char keeps a byte such as 0xE9 at 0xE9 where plain char is signed.
    return {static_cast<unsigned char>(bytes[offset]), 1};
}
bool isValidUTF8(std::string_view) noexcept { return true; }
std::string decodeUTF8Lossy(std::string_view bytes) { return std::string(bytes); }
std::string decodeUTF8Lossy(std::span<const std::uint8_t> bytes) {
    // The explicit size keeps zero bytes inside the data, where a C-string constructor would stop
    // at the first one.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
void appendUTF8(std::string& out, char32_t scalar) { out += static_cast<char>(scalar); }
std::string encodeUTF8(std::u32string_view) { return {}; }
std::u32string scalars(std::string_view) { return {}; }
std::size_t scalarCount(std::string_view utf8) noexcept { return utf8.size(); }
ScalarRange::Iterator::Iterator(std::string_view text, std::size_t offset) noexcept : text_(text), offset_(offset) {}
ScalarRange::Iterator& ScalarRange::Iterator::operator++() noexcept { ++offset_; return *this; }
bool isBlank(char32_t) noexcept { return false; }
bool isBlankOrNewline(char32_t) noexcept { return false; }
bool isWhiteSpace(char32_t) noexcept { return false; }
bool isSpaceSeparator(char32_t) noexcept { return false; }
bool isLetter(char32_t) noexcept { return false; }
bool isLetterCategory(char32_t) noexcept { return false; }
bool isNumeric(char32_t) noexcept { return false; }
bool isDecimalDigit(char32_t) noexcept { return false; }
bool characterIsLetter(std::string_view) noexcept { return false; }
bool characterIsNumeric(std::string_view) noexcept { return false; }
bool characterIsWhiteSpace(std::string_view) noexcept { return false; }
std::string_view trim(std::string_view text, TrimSet) noexcept { return text; }
std::string_view trimLeading(std::string_view text, TrimSet) noexcept { return text; }
std::string_view trimTrailing(std::string_view text, TrimSet) noexcept { return text; }
std::string lowercased(std::string_view text) { return std::string(text); }
std::string uppercased(std::string_view text) { return std::string(text); }
std::string caseFolded(std::string_view text) { return std::string(text); }
// The output string stays untouched, and false tells the caller so.
bool lowercaseIfNeeded(std::string_view, std::string&) { return false; }
std::size_t nextGraphemeBoundary(std::string_view text, std::size_t offset) {
    // The result is clamped to the text size: for 3 bytes, offset 1 gives 2, while 3 and 9 both
    // give 3. A loop over boundaries must stop at the size itself, since the offset no longer
    // advances there.
    return offset < text.size() ? offset + 1 : text.size();
}
bool isGraphemeBoundary(std::string_view, std::size_t) { return true; }
std::size_t graphemeCount(std::string_view text) { return text.size(); }
std::vector<std::string_view> graphemeClusters(std::string_view) { return {}; }
void forEachGrapheme(std::string_view, const std::function<bool(std::string_view)>&) {}
std::string_view prefixGraphemes(std::string_view text, std::size_t) { return text; }
std::string nfc(std::string_view text) { return std::string(text); }
std::string nfd(std::string_view text) { return std::string(text); }
bool isNFC(std::string_view) { return true; }
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b; }
// compare returns an int of which only the sign matters, and comparing it with 0 turns that into
// an ordering. It is equal exactly when canonicallyEqual is true.
std::strong_ordering canonicalCompare(std::string_view a, std::string_view b) { return a.compare(b) <=> 0; }
bool hasPrefix(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool hasSuffix(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }
std::optional<std::int64_t> parseStrictInteger(std::string_view) noexcept { return std::nullopt; }

}  // namespace tessel::core::text
