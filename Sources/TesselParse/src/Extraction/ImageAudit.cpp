#include "TesselParse/ImageAudit.h"

#include <TesselCore/Text.h>

namespace tessel::parse {

namespace {

// The first non-empty piece of `text` split at `separator` (so a leading separator is
// skipped), or none.
std::optional<std::string_view> firstPiece(std::string_view text, char separator) {
    std::size_t start = text.find_first_not_of(separator);
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Lower-cased, "-" and "_" as blanks, blanks and tabs trimmed (line breaks stay).
std::string simplified(std::string_view text) {
    std::string lower = core::text::lowercased(text);
    for (char& c : lower) {
        if (c == '-' || c == '_') c = ' ';
    }
    return std::string(core::text::trimBlanks(lower));
}

using core::text::isASCIIAlphanumeric;

// simplified() of ASCII text, byte by byte: lower case, "-" and "_" as blanks.
char simplifiedASCII(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    return c == '-' || c == '_' ? ' ' : c;
}

// The part of ASCII `text` that simplified() keeps after trimming (the blanks of ASCII are the
// space and the tab).
std::string_view simplifiedSpan(std::string_view text) {
    const auto blank = [](char c) {
        const char simple = simplifiedASCII(c);
        return simple == ' ' || simple == '\t';
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Whether simplified(a) == simplified(b) for ASCII texts, without building either: canonical
// equivalence of ASCII texts is byte equality.
bool simplifiedEqualASCII(std::string_view a, std::string_view b) {
    a = simplifiedSpan(a);
    b = simplifiedSpan(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (simplifiedASCII(a[i]) != simplifiedASCII(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ImageAudit::lastPathComponent(std::string_view address) {
    auto beforeQuery = firstPiece(address, '?');
    if (!beforeQuery) return std::nullopt;
    auto beforeFragment = firstPiece(*beforeQuery, '#');
    if (!beforeFragment) return std::nullopt;
    std::string_view path = *beforeFragment;
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return std::nullopt;
    std::size_t slash = path.rfind('/', end);
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(path.substr(start, end + 1 - start));
}

ImageAudit::NameParts ImageAudit::splitExtension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
    std::string ext(name.substr(dot + 1));
    return {std::string(name.substr(0, dot)), ext.empty() ? std::nullopt : std::optional(ext)};
}

std::optional<std::string> ImageAudit::fileFormat(std::string_view src) {
    auto component = lastPathComponent(src);
    if (!component) return std::nullopt;
    auto ext = splitExtension(*component).ext;
    if (!ext || ext->size() > 5) return std::nullopt;
    for (char& c : *ext) {
        if (!isASCIIAlphanumeric(c)) return std::nullopt;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return ext;
}

bool ImageAudit::isFilenameLike(std::string_view alt, const std::optional<std::string>& src) {
    if (!src) return false;
    auto component = lastPathComponent(*src);
    if (!component) return false;
    // Most alt texts and file names are ASCII: compared in place, as the general road would.
    if (core::text::isASCII(alt) && core::text::isASCII(*component)) {
        if (simplifiedSpan(alt).empty()) return false;
        if (simplifiedEqualASCII(alt, *component)) return true;
        return simplifiedEqualASCII(alt, splitExtension(*component).stem);
    }
    const std::string simpleAlt = simplified(alt);
    if (simpleAlt.empty()) return false;
    if (core::text::canonicallyEqual(simplified(*component), simpleAlt)) return true;
    return core::text::canonicallyEqual(simplified(splitExtension(*component).stem), simpleAlt);
}

}  // namespace tessel::parse
