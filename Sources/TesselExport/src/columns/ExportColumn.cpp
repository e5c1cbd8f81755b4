#include "TesselExport/ExportColumn.h"

#include <charconv>

#include <TesselCore/PrintfFormat.h>
#include <TesselCore/Text.h>

namespace tessel::exporting {

using store::URLFlags;
using store::URLID;
using store::URLStore;

namespace {

struct ColumnInfo {
    std::string_view raw;
    std::string_view title;
};

// In the order of the enumeration.
constexpr std::array<ColumnInfo, ExportColumns::count> kColumns{{
    {"url", "URL"},
    {"host", "Host"},
    {"path", "Pfad"},
    {"statusCode", "Status"},
    {"title", "Titel"},
    {"titleLength", "Titellänge"},
    {"h1", "H1"},
    {"contentType", "Content-Type"},
    {"contentLength", "Größe"},
    {"responseTimeMS", "Antwortzeit (ms)"},
    {"wordCount", "Wörter"},
    {"depth", "Tiefe"},
    {"inlinks", "Inlinks"},
    {"outlinks", "Outlinks"},
    {"redirectsTo", "Weiterleitungsziel"},
    {"canonical", "Canonical-Ziel"},
    {"simhash", "Fingerprint"},
    {"isHTML", "HTML"},
    {"noindex", "Noindex"},
    {"nofollow", "Nofollow"},
    {"fromSitemap", "Aus Sitemap"},
    {"selfCanonical", "Selbst-Canonical"},
    {"external", "Extern"},
    {"orphan", "Verwaist"},
    {"scheme", "Schema"},
    {"port", "Port"},
    {"titlePixelWidth", "Titel-Pixelbreite"},
    {"descriptionPixelWidth", "Description-Pixelbreite"},
    {"securityHeaderFlags", "Security-Header"},
    {"viewport", "Viewport"},
    {"charset", "Zeichensatz"},
    {"ampHTMLHref", "AMP-HTML"},
    {"ogTitle", "OG-Titel"},
    {"ogDescription", "OG-Beschreibung"},
    {"ogImage", "OG-Bild"},
    {"twitterTitle", "Twitter-Titel"},
    {"twitterDescription", "Twitter-Beschreibung"},
    {"twitterImage", "Twitter-Bild"},
    {"metaDescription", "Meta-Description"},
    {"metaDescriptionLength", "Meta-Description-Länge"},
    {"failureKind", "Fehlgeschlagen"},
}};

constexpr std::array<std::pair<store::SecurityHeaderFlags, std::string_view>, 9> kSecurityTexts{{
    {store::SecurityHeaderFlags::missingHSTS, "HSTS fehlt"},
    {store::SecurityHeaderFlags::hstsMaxAgeZero, "HSTS max-age 0"},
    {store::SecurityHeaderFlags::missingContentTypeOptions, "X-Content-Type-Options fehlt"},
    {store::SecurityHeaderFlags::invalidContentTypeOptions, "X-Content-Type-Options ungültig"},
    {store::SecurityHeaderFlags::missingCSP, "CSP fehlt"},
    {store::SecurityHeaderFlags::missingClickjackingProtection, "Clickjacking-Schutz fehlt"},
    {store::SecurityHeaderFlags::invalidFrameOptions, "X-Frame-Options ungültig"},
    {store::SecurityHeaderFlags::missingReferrerPolicy, "Referrer-Policy fehlt"},
    {store::SecurityHeaderFlags::invalidReferrerPolicy, "Referrer-Policy ungültig"},
}};

std::string yesNo(const URLStore& store, URLID id, URLFlags flag) {
    return store.flags()[id.rawValue].contains(flag) ? "ja" : "nein";
}

// The URL of a target row; empty for none and for an id that is no row of the store.
void appendTargetURL(std::string& out, const URLStore& store, URLID target) {
    if (target == URLID::none || target.rawValue >= static_cast<std::uint64_t>(store.count())) return;
    store.appendAbsoluteString(out, target);
}

template <class T>
void appendNumber(std::string& out, T value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// The row's text of one blob column, as the store's getters read it: ill-formed UTF-8 as
// U+FFFD, a row or pair outside the columns or the blob as empty; copied straight from the
// blob when it is well-formed.
void appendText(std::string& out, const URLStore& store, const store::Column<std::uint32_t>& offsets,
                const store::Column<std::uint16_t>& lengths, std::uint32_t row) {
    if (row >= offsets.size() || row >= lengths.size() || lengths[row] == 0) return;
    const store::Column<std::uint8_t> blob = store.blob();
    const std::uint64_t offset = offsets[row];
    const std::uint64_t length = lengths[row];
    if (offset + length > blob.size()) return;
    const std::string_view bytes(reinterpret_cast<const char*>(blob.data()) + offset, static_cast<std::size_t>(length));
    if (core::text::isValidUTF8(bytes)) {
        out += bytes;
    } else {
        out += core::text::decodeUTF8Lossy(bytes);
    }
}

}  // namespace

std::string_view ExportColumns::rawValue(ExportColumn column) noexcept {
    const auto i = static_cast<std::size_t>(column);
    return i < count ? kColumns[i].raw : std::string_view();
}

std::optional<ExportColumn> ExportColumns::fromRaw(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        if (kColumns[i].raw == raw) return static_cast<ExportColumn>(i);
    }
    return std::nullopt;
}

std::string_view ExportColumns::title(ExportColumn column) noexcept {
    const auto i = static_cast<std::size_t>(column);
    return i < count ? kColumns[i].title : std::string_view();
}

std::string ExportColumns::securityHeaderText(const URLStore& store, URLID id) {
    if (id.rawValue >= static_cast<std::uint64_t>(store.count())) return {};
    const store::SecurityHeaderFlags flags = store.securityHeaderFlags()[id.rawValue];
    std::string out;
    for (const auto& [flag, text] : kSecurityTexts) {
        if (!flags.contains(flag)) continue;
        if (!out.empty()) out += "; ";
        out += text;
    }
    return out;
}

std::string ExportColumns::value(ExportColumn column, URLID id, const URLStore& store) {
    std::string out;
    appendValue(out, column, id, store);
    return out;
}

bool ExportColumns::isNumeric(ExportColumn column) noexcept {
    using C = ExportColumn;
    switch (column) {
        case C::statusCode:
        case C::titleLength:
        case C::contentLength:
        case C::responseTimeMS:
        case C::wordCount:
        case C::depth:
        case C::inlinks:
        case C::outlinks:
        case C::port:
        case C::titlePixelWidth:
        case C::descriptionPixelWidth:
        case C::metaDescriptionLength: return true;
        default: return false;
    }
}

void ExportColumns::appendValue(std::string& out, ExportColumn column, URLID id, const URLStore& store) {
    const std::uint32_t r = id.rawValue;
    // An index naming no row of this store is a caller's mistake; it reads as empty cells.
    if (r >= static_cast<std::uint64_t>(store.count())) return;
    using C = ExportColumn;
    switch (column) {
        case C::url: store.appendAbsoluteString(out, id); return;
        case C::host: out += store.host(id); return;
        case C::path: appendText(out, store, store.pathOffset(), store.pathLength(), r); return;
        case C::statusCode: appendNumber(out, store.statusCode()[r]); return;
        case C::title: appendText(out, store, store.titleOffset(), store.titleLength(), r); return;
        case C::titleLength: {
            std::string text;
            appendText(text, store, store.titleOffset(), store.titleLength(), r);
            appendNumber(out, core::text::graphemeCount(text));
            return;
        }
        case C::h1: appendText(out, store, store.h1Offset(), store.h1Length(), r); return;
        case C::contentType: out += store.contentType(id); return;
        case C::contentLength: appendNumber(out, store.contentLength()[r]); return;
        case C::responseTimeMS: appendNumber(out, store.responseTimeMS()[r]); return;
        case C::wordCount: appendNumber(out, store.wordCount()[r]); return;
        case C::depth: appendNumber(out, store.depth()[r]); return;
        case C::inlinks: appendNumber(out, store.inlinks()[r]); return;
        case C::outlinks: appendNumber(out, store.outlinks()[r]); return;
        case C::redirectsTo: appendTargetURL(out, store, store.redirectsTo()[r]); return;
        case C::canonical: appendTargetURL(out, store, store.canonical()[r]); return;
        case C::simhash: core::appendPrintf(out, "%016llx", std::array{core::FormatArgument(store.simhash()[r])}); return;
        case C::isHTML: out += yesNo(store, id, URLFlags::isHTML); return;
        case C::noindex: out += yesNo(store, id, URLFlags::noindex); return;
        case C::nofollow: out += yesNo(store, id, URLFlags::nofollow); return;
        case C::fromSitemap: out += yesNo(store, id, URLFlags::fromSitemap); return;
        case C::selfCanonical: out += yesNo(store, id, URLFlags::selfCanonical); return;
        case C::external: out += yesNo(store, id, URLFlags::external); return;
        case C::orphan: out += yesNo(store, id, URLFlags::orphan); return;
        case C::scheme: out += store.flags()[r].contains(URLFlags::plainHTTP) ? "http" : "https"; return;
        case C::port:
            if (const std::uint16_t port = store.port()[r]; port != 0) appendNumber(out, port);
            return;
        case C::titlePixelWidth: appendNumber(out, store.titlePixelWidth()[r]); return;
        case C::descriptionPixelWidth: appendNumber(out, store.descriptionPixelWidth()[r]); return;
        case C::securityHeaderFlags: out += securityHeaderText(store, id); return;
        case C::viewport: appendText(out, store, store.viewportOffset(), store.viewportLength(), r); return;
        case C::charset: appendText(out, store, store.charsetOffset(), store.charsetLength(), r); return;
        case C::ampHTMLHref: appendText(out, store, store.ampHTMLOffset(), store.ampHTMLLength(), r); return;
        case C::ogTitle: appendText(out, store, store.ogTitleOffset(), store.ogTitleLength(), r); return;
        case C::ogDescription:
            appendText(out, store, store.ogDescriptionOffset(), store.ogDescriptionLength(), r);
            return;
        case C::ogImage: appendText(out, store, store.ogImageOffset(), store.ogImageLength(), r); return;
        case C::twitterTitle: appendText(out, store, store.twitterTitleOffset(), store.twitterTitleLength(), r); return;
        case C::twitterDescription:
            appendText(out, store, store.twitterDescriptionOffset(), store.twitterDescriptionLength(), r);
            return;
        case C::twitterImage: appendText(out, store, store.twitterImageOffset(), store.twitterImageLength(), r); return;
        case C::metaDescription:
            appendText(out, store, store.metaDescriptionOffset(), store.metaDescriptionLength(), r);
            return;
        case C::metaDescriptionLength: {
            std::string text;
            appendText(text, store, store.metaDescriptionOffset(), store.metaDescriptionLength(), r);
            appendNumber(out, core::text::graphemeCount(text));
            return;
        }
        case C::failureKind: out += store::label(store.failure(id)); return;
    }
}

}  // namespace tessel::exporting
