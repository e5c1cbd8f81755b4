// ExportColumn: the 41 URL columns that can be exported, with their German titles and the text
// each gives for a row of the URL store, and the four fixed column sets the export sheet offers
// as bundles. The raw value of a column is its case name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <TesselStore/URLStore.h>
#include <TesselStore/URLTypes.h>

namespace tessel::exporting {

enum class ExportColumn : std::uint8_t {
    url,
    host,
    path,
    statusCode,
    title,
    titleLength,
    h1,
    contentType,
    contentLength,
    responseTimeMS,
    wordCount,
    depth,
    inlinks,
    outlinks,
    redirectsTo,
    canonical,
    simhash,
    isHTML,
    noindex,
    nofollow,
    fromSitemap,
    selfCanonical,
    external,
    orphan,
    scheme,
    port,
    titlePixelWidth,
    descriptionPixelWidth,
    securityHeaderFlags,
    viewport,
    charset,
    ampHTMLHref,
    ogTitle,
    ogDescription,
    ogImage,
    twitterTitle,
    twitterDescription,
    twitterImage,
    metaDescription,
    metaDescriptionLength,
    failureKind,
};

struct ExportColumns {
    ExportColumns() = delete;

    static constexpr std::size_t count = 41;
    static constexpr std::array<ExportColumn, count> allCases = [] {
        std::array<ExportColumn, count> all{};
        for (std::size_t i = 0; i < count; ++i) all[i] = static_cast<ExportColumn>(i);
        return all;
    }();

    // The case name ("url", "statusCode", ...); exactly these 41 names, case-sensitive.
    static std::string_view rawValue(ExportColumn column) noexcept;
    static std::optional<ExportColumn> fromRaw(std::string_view raw) noexcept;

    // The German column title ("URL", "Titellänge", ...).
    static std::string_view title(ExportColumn column) noexcept;

    // The cell text of `column` for row `id`, which must be a row of the store. Numbers in
    // plain decimal, flags "ja"/"nein", a port of 0 and a redirect or canonical target that is
    // no row of the store as the empty text. "Titellänge" and "Meta-Description-Länge" count
    // user-perceived characters, as every length shown to the user does.
    static std::string value(ExportColumn column, store::URLID id, const store::URLStore& store);
    // The same text appended to `out`. A writer of many rows uses ExportCells instead.
    static void appendValue(std::string& out, ExportColumn column, store::URLID id, const store::URLStore& store);

    // Whether the column's cells are numbers (counts, sizes, codes, pixel widths, the port), which
    // the typed formats write as numbers.
    static bool isNumeric(ExportColumn column) noexcept;

    // The row's security-header findings in flag order, joined by "; "; empty without any.
    static std::string securityHeaderText(const store::URLStore& store, store::URLID id);

    using C = ExportColumn;
    static constexpr std::array<ExportColumn, 14> basicSet{
        C::url,         C::statusCode, C::failureKind, C::title,   C::h1,       C::contentType, C::contentLength,
        C::responseTimeMS, C::wordCount, C::depth,     C::inlinks, C::outlinks, C::redirectsTo, C::canonical};
    static constexpr std::array<ExportColumn, 14> defaultSet = basicSet;
    static constexpr std::array<ExportColumn, 12> onPageSet{
        C::url,        C::title,        C::titleLength, C::titlePixelWidth, C::metaDescription, C::metaDescriptionLength,
        C::descriptionPixelWidth, C::h1, C::wordCount,  C::viewport,        C::charset,         C::ampHTMLHref};
    static constexpr std::array<ExportColumn, 7> socialSet{
        C::url, C::ogTitle, C::ogDescription, C::ogImage, C::twitterTitle, C::twitterDescription, C::twitterImage};
    static constexpr std::array<ExportColumn, 9> technicalSet{
        C::url, C::scheme, C::port, C::statusCode, C::failureKind, C::securityHeaderFlags, C::redirectsTo, C::canonical, C::depth};
};

// The cell texts of ExportColumns::value for many rows of one store, appended straight to the
// writer's buffer: numbers through std::to_chars, texts copied from the blob, no string of
// their own. The store's columns are taken once, when it is made, so the cells are those of
// the rows present then (a row appended later reads as empty cells). It refers to the store,
// which must outlive it.
class ExportCells {
public:
    explicit ExportCells(const store::URLStore& store);

    void append(std::string& out, ExportColumn column, store::URLID id) const;

    // Whether append always gives well-formed UTF-8 for `column` (texts read lossily, numbers,
    // fixed words), so an escaping step need not check it again. URLs are given as stored.
    static bool appendsWellFormedUTF8(ExportColumn column) noexcept;

private:
    struct TextColumn {
        store::Column<std::uint32_t> offsets;
        store::Column<std::uint16_t> lengths;
    };
    void appendText(std::string& out, const TextColumn& column, std::uint32_t row) const;
    void appendTextLength(std::string& out, const TextColumn& column, std::uint32_t row) const;
    void appendTarget(std::string& out, store::URLID target) const;

    const store::URLStore& store_;
    std::uint64_t rowCount_ = 0;
    store::Column<std::uint8_t> blob_;
    TextColumn path_, title_, h1_, viewport_, charset_, ampHTML_, ogTitle_, ogDescription_, ogImage_, twitterTitle_,
        twitterDescription_, twitterImage_, metaDescription_;
    store::Column<std::uint32_t> hostID_, contentTypeID_;
    store::Column<std::int16_t> statusCode_;
    store::Column<std::int32_t> contentLength_;
    store::Column<std::uint32_t> responseTimeMS_, wordCount_, inlinks_, outlinks_;
    store::Column<std::uint8_t> depth_;
    store::Column<store::URLID> redirectsTo_, canonical_;
    store::Column<std::uint64_t> simhash_;
    store::Column<store::URLFlags> flags_;
    store::Column<std::uint16_t> port_, titlePixelWidth_, descriptionPixelWidth_;
    store::Column<store::SecurityHeaderFlags> securityHeaderFlags_;
};

}  // namespace tessel::exporting
