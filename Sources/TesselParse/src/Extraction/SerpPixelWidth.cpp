/*
 * Estimates how wide a text is drawn, by summing per-character advance widths and scaling them to
 * a font size. pixelWidth() takes printable ASCII straight from a byte-indexed array and sends
 * other text, one grapheme cluster at a time, through characterWidth(). The array and the hash map
 * are both built from the one width table on first use and never change afterwards, so an edit to
 * the table reaches both paths.
 */
#include "TesselParse/SerpPixelWidth.h"

#include <array>
#include <cmath>
#include <utility>

#include <TesselCore/Text.h>

namespace tessel::parse {

namespace {

// Helvetica advance widths (Adobe's Core-14 metrics), read from the metric-compatible
// Nimbus Sans AFM: the straight apostrophe is quotesingle, the grave accent is grave.
constexpr std::array<std::pair<const char*, double>, 110> helvetica{{
    {" ", 278},  {"!", 278},  {"\"", 355}, {"#", 556},  {"$", 556},  {"%", 889},  {"&", 667},
    {"'", 191},  {"(", 333},  {")", 333},  {"*", 389},  {"+", 584},  {",", 278},  {"-", 333},
    {".", 278},  {"/", 278},  {"0", 556},  {"1", 556},  {"2", 556},  {"3", 556},  {"4", 556},
    {"5", 556},  {"6", 556},  {"7", 556},  {"8", 556},  {"9", 556},  {":", 278},  {";", 278},
    {"<", 584},  {"=", 584},  {">", 584},  {"?", 556},  {"@", 1015}, {"A", 667},  {"B", 667},
    {"C", 722},  {"D", 722},  {"E", 667},  {"F", 611},  {"G", 778},  {"H", 722},  {"I", 278},
    {"J", 500},  {"K", 667},  {"L", 556},  {"M", 833},  {"N", 722},  {"O", 778},  {"P", 667},
    {"Q", 778},  {"R", 722},  {"S", 667},  {"T", 611},  {"U", 722},  {"V", 667},  {"W", 944},
    {"X", 667},  {"Y", 667},  {"Z", 611},  {"[", 278},  {"\\", 278}, {"]", 278},  {"^", 469},
    {"_", 556},  {"`", 333},  {"a", 556},  {"b", 556},  {"c", 500},  {"d", 556},  {"e", 556},
    {"f", 278},  {"g", 556},  {"h", 556},  {"i", 222},  {"j", 222},  {"k", 500},  {"l", 222},
    {"m", 833},  {"n", 556},  {"o", 556},  {"p", 556},  {"q", 556},  {"r", 333},  {"s", 500},
    {"t", 278},  {"u", 556},  {"v", 500},  {"w", 722},  {"x", 500},  {"y", 500},  {"z", 500},
    {"{", 334},  {"|", 260},  {"}", 334},  {"~", 584},
    {"\u00C4", 667}, {"\u00D6", 778}, {"\u00DC", 722}, {"\u00E4", 556}, {"\u00F6", 556},
    {"\u00FC", 556}, {"\u00DF", 611}, {"\u00C9", 667}, {"\u00E9", 556}, {"\u00C8", 667},
    {"\u00E8", 556}, {"\u00C1", 667}, {"\u00E1", 556}, {"\u00C0", 667}, {"\u00E0", 556},
}};

// Printable ASCII by byte, for the common all-ASCII text.
const std::array<double, 128>& asciiWidths() {
    // Initialization of a function's static is thread-safe and happens once. Bytes without an
    // entry keep 0, which characterWidth() takes as unknown.
    static const std::array<double, 128> table = [] {
        std::array<double, 128> t{};
        for (const auto& [character, width] : helvetica) {
            std::string_view c(character);
            if (c.size() == 1) t[static_cast<unsigned char>(c[0])] = width;
        }
        return t;
    }();
    return table;
}

}  // namespace

double SerpPixelWidth::characterWidth(std::string_view cluster) {
    if (cluster.size() == 1) {
        auto byte = static_cast<unsigned char>(cluster[0]);
        // Control characters have a 0 in the array and so get the default width, as does a lone
        // byte above 127, which the array could not index.
        if (byte < 128 && asciiWidths()[byte] > 0) return asciiWidths()[byte];
        return defaultWidth;
    }
    const auto& table = widths();
    // Canonically equivalent spellings ("e" + U+0301 for "é") meet in NFC.
    auto it = table.find(core::text::nfc(cluster));
    return it == table.end() ? SerpPixelWidth::defaultWidth : it->second;
}

// Lookups use the NFC form, so a new key must be written composed or it will never be found.
const std::unordered_map<std::string, double>& SerpPixelWidth::widths() {
    static const std::unordered_map<std::string, double> table = [] {
        std::unordered_map<std::string, double> map;
        for (const auto& [character, width] : helvetica) map.emplace(character, width);
        return map;
    }();
    return table;
}

double SerpPixelWidth::pixelWidth(std::string_view text, double fontSize) {
    double sum = 0;
    bool printableASCII = true;
    for (char c : text) {
        // Bytes above 0x7E are caught whether char is signed or not: as negative values they fall
        // under the first test, otherwise under the second.
        if (c < 0x20 || c > 0x7E) {
            printableASCII = false;
            break;
        }
    }
    // The table covers the whole range from space to "~", so this path needs no default width. An
    // empty text also comes here and sums to 0.
    if (printableASCII) {
        // Printable ASCII characters never join into one user-perceived character.
        for (char c : text) sum += asciiWidths()[static_cast<unsigned char>(c)];
    } else {
        std::size_t offset = 0;
        while (offset < text.size()) {
            std::size_t next = core::text::nextGraphemeBoundary(text, offset);
            // Forces progress by at least one byte, so that the loop ends even if no later
            // boundary is reported.
            if (next <= offset) next = offset + 1;
            sum += characterWidth(text.substr(offset, next - offset));
            offset = next;
        }
    }
    // Table widths are thousandths of the font size. "Hi" at size 20 gives 722 + 222 = 944, thus
    // 20 * 0.944 = 18.88.
    return fontSize * (sum / 1000);
}

// Rounds to the nearest whole number with halves away from zero, so 18.88 becomes 19 and 18.5 also
// becomes 19.
std::int64_t SerpPixelWidth::wholePixels(double width) {
    // Widths are sums of table entries: finite, and far inside the range of a 64-bit number.
    return std::isfinite(width) ? std::llround(width) : 0;
}

}  // namespace tessel::parse
