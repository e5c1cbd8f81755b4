#include "TesselExport/ExportColumn.h"

#include "TesselCore/PrintfFormat.h"
#include "TesselCore/Text.h"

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
std::string targetURL(const URLStore& store, URLID target) {
    if (target == URLID::none || target.rawValue >= static_cast<std::uint64_t>(store.count())) return {};
    return store.absoluteString(target);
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
    const std::uint32_t r = id.rawValue;
    // An index naming no row of this store is a caller's mistake; it reads as empty cells.
    if (r >= static_cast<std::uint64_t>(store.count())) return {};
    switch (column) {
        case ExportColumn::url: return store.absoluteString(id);
        case ExportColumn::host: return store.host(id);
        case ExportColumn::path: return store.path(id);
        case ExportColumn::statusCode: return std::to_string(store.statusCode()[r]);
        case ExportColumn::title: return store.title(id);
        case ExportColumn::titleLength: return std::to_string(store.titleLength()[r]);
        case ExportColumn::h1: return store.h1(id);
        case ExportColumn::contentType: return store.contentType(id);
        case ExportColumn::contentLength: return std::to_string(store.contentLength()[r]);
        case ExportColumn::responseTimeMS: return std::to_string(store.responseTimeMS()[r]);
        case ExportColumn::wordCount: return std::to_string(store.wordCount()[r]);
        case ExportColumn::depth: return std::to_string(store.depth()[r]);
        case ExportColumn::inlinks: return std::to_string(store.inlinks()[r]);
        case ExportColumn::outlinks: return std::to_string(store.outlinks()[r]);
        case ExportColumn::redirectsTo: return targetURL(store, store.redirectsTo()[r]);
        case ExportColumn::canonical: return targetURL(store, store.canonical()[r]);
        case ExportColumn::simhash: return core::printfFormat("%016llx", {store.simhash()[r]});
        case ExportColumn::isHTML: return yesNo(store, id, URLFlags::isHTML);
        case ExportColumn::noindex: return yesNo(store, id, URLFlags::noindex);
        case ExportColumn::nofollow: return yesNo(store, id, URLFlags::nofollow);
        case ExportColumn::fromSitemap: return yesNo(store, id, URLFlags::fromSitemap);
        case ExportColumn::selfCanonical: return yesNo(store, id, URLFlags::selfCanonical);
        case ExportColumn::external: return yesNo(store, id, URLFlags::external);
        case ExportColumn::orphan: return yesNo(store, id, URLFlags::orphan);
        case ExportColumn::scheme: return store.flags()[r].contains(URLFlags::plainHTTP) ? "http" : "https";
        case ExportColumn::port: {
            const std::uint16_t port = store.port()[r];
            return port == 0 ? std::string() : std::to_string(port);
        }
        case ExportColumn::titlePixelWidth: return std::to_string(store.titlePixelWidth()[r]);
        case ExportColumn::descriptionPixelWidth: return std::to_string(store.descriptionPixelWidth()[r]);
        case ExportColumn::securityHeaderFlags: return securityHeaderText(store, id);
        case ExportColumn::viewport: return store.viewport(id);
        case ExportColumn::charset: return store.charset(id);
        case ExportColumn::ampHTMLHref: return store.ampHTMLHref(id);
        case ExportColumn::ogTitle: return store.ogTitle(id);
        case ExportColumn::ogDescription: return store.ogDescription(id);
        case ExportColumn::ogImage: return store.ogImage(id);
        case ExportColumn::twitterTitle: return store.twitterTitle(id);
        case ExportColumn::twitterDescription: return store.twitterDescription(id);
        case ExportColumn::twitterImage: return store.twitterImage(id);
        case ExportColumn::metaDescription: return store.metaDescription(id);
        case ExportColumn::metaDescriptionLength:
            return std::to_string(core::text::graphemeCount(store.metaDescription(id)));
        case ExportColumn::failureKind: return std::string(store::label(store.failure(id)));
    }
    return {};
}

}  // namespace tessel::exporting
