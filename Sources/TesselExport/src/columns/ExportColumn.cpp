#include "TesselExport/ExportColumn.h"

#include <algorithm>
#include <charconv>

#include <TesselCore/Text.h>

namespace tessel::exporting {

using store::URLFlags;
using store::URLID;
using store::URLStore;

namespace {

// Both views point at string literals, so what the lookups return stays valid for the whole run.
// The raw name is the key that fromRaw matches, so changing one makes names saved elsewhere
// unresolvable; the title is display text only.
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
    {"outlinks", "Outlinks (Kanten)"},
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

// The order here is the order of the texts within a cell. A flag without an entry would add
// nothing to the cell, so a new flag needs a row here and a larger array size.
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

// Both words are plain ASCII, which the yes/no columns depend on when appendsWellFormedUTF8
// reports them as well-formed.
std::string_view yesNo(bool value) noexcept { return value ? "ja" : "nein"; }

// Uses to_chars, so the digits carry no grouping and do not depend on the locale.
template <class T>
void appendNumber(std::string& out, T value) {
    // A 64-bit integer takes at most 20 characters, sign included, so the conversion cannot run
    // out of room and its error code is not looked at.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// 16 lower-case hex digits, leading zeros kept.
void appendHex64(std::string& out, std::uint64_t value) {
    // Filled from the last digit backwards, four bits at a time: 0x1F puts 'f' at index 15 and '1'
    // at index 14, and the other fourteen places become '0'.
    static constexpr char hex[] = "0123456789abcdef";
    char digits[16];
    for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = hex[value & 0x0F];
    out.append(digits, sizeof digits);
}

// Bytes as the store's getters read them: ill-formed UTF-8 as U+FFFD.
void appendLossy(std::string& out, std::string_view bytes) {
    // Valid text is copied straight into the output; only ill-formed text takes the detour through
    // a decoded copy.
    if (core::text::isValidUTF8(bytes)) {
        out += bytes;
    } else {
        out += core::text::decodeUTF8Lossy(bytes);
    }
}

void appendSecurityHeaderText(std::string& out, store::SecurityHeaderFlags flags) {
    // Tracked apart from the output because `out` may already hold earlier cells, so its being
    // non-empty says nothing about this one. With missingHSTS and missingCSP set the result is
    // "HSTS fehlt; CSP fehlt"; with no flag nothing is appended.
    bool first = true;
    for (const auto& [flag, text] : kSecurityTexts) {
        if (!flags.contains(flag)) continue;
        if (!first) out += "; ";
        out += text;
        first = false;
    }
}

// Compares in 64 bits whatever type the column's size has, so the counts of differently typed
// columns can stand in one list.
template <class T>
std::uint64_t smallerCount(std::uint64_t count, const store::Column<T>& column) {
    return std::min<std::uint64_t>(count, column.size());
}

}  // namespace

std::string_view ExportColumns::rawValue(ExportColumn column) noexcept {
    // The enumerator doubles as the table index. A value cast from outside the enumeration gives
    // an empty view instead of a read past the table.
    const auto i = static_cast<std::size_t>(column);
    return i < count ? kColumns[i].raw : std::string_view();
}

// A linear search for an exact, case-sensitive match; its position is cast back to the enumerator,
// the reverse of rawValue.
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

// Reads the flag column directly, without a cells object, and so does its own row check; a row
// past the store's count gives an empty string.
std::string ExportColumns::securityHeaderText(const URLStore& store, URLID id) {
    if (id.rawValue >= static_cast<std::uint64_t>(store.count())) return {};
    std::string out;
    appendSecurityHeaderText(out, store.securityHeaderFlags()[id.rawValue]);
    return out;
}

std::string ExportColumns::value(ExportColumn column, URLID id, const URLStore& store) {
    std::string out;
    appendValue(out, column, id, store);
    return out;
}

// Lists the columns whose cells hold nothing but decimal digits, though a port cell may be empty.
// The fingerprint is missing on purpose, being hex text. appendsWellFormedUTF8 returns true for
// everything listed, so a column that can append other bytes must not be added.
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
    // Builds a complete cells object, fetching every column of the store, for a single cell. A
    // loop over many cells is far cheaper with one ExportCells kept across it.
    ExportCells(store).append(out, column, id);
}

ExportCells::ExportCells(const URLStore& store)
    : store_(store),
      rowCount_(static_cast<std::uint64_t>(std::max<std::int64_t>(store.count(), 0))),
      blob_(store.blob()),
      path_{store.pathOffset(), store.pathLength()},
      title_{store.titleOffset(), store.titleLength()},
      h1_{store.h1Offset(), store.h1Length()},
      viewport_{store.viewportOffset(), store.viewportLength()},
      charset_{store.charsetOffset(), store.charsetLength()},
      ampHTML_{store.ampHTMLOffset(), store.ampHTMLLength()},
      ogTitle_{store.ogTitleOffset(), store.ogTitleLength()},
      ogDescription_{store.ogDescriptionOffset(), store.ogDescriptionLength()},
      ogImage_{store.ogImageOffset(), store.ogImageLength()},
      twitterTitle_{store.twitterTitleOffset(), store.twitterTitleLength()},
      twitterDescription_{store.twitterDescriptionOffset(), store.twitterDescriptionLength()},
      twitterImage_{store.twitterImageOffset(), store.twitterImageLength()},
      metaDescription_{store.metaDescriptionOffset(), store.metaDescriptionLength()},
      hostID_(store.hostID()),
      contentTypeID_(store.contentTypeID()),
      statusCode_(store.statusCode()),
      contentLength_(store.contentLength()),
      responseTimeMS_(store.responseTimeMS()),
      wordCount_(store.wordCount()),
      inlinks_(store.inlinks()),
      outlinks_(store.outlinks()),
      depth_(store.depth()),
      redirectsTo_(store.redirectsTo()),
      canonical_(store.canonical()),
      simhash_(store.simhash()),
      flags_(store.flags()),
      port_(store.port()),
      titlePixelWidth_(store.titlePixelWidth()),
      descriptionPixelWidth_(store.descriptionPixelWidth()),
      securityHeaderFlags_(store.securityHeaderFlags()) {
    // The rows every fixed column holds (all of them, unless a row is being appended now).
    for (const std::uint64_t size :
         {smallerCount(rowCount_, statusCode_), smallerCount(rowCount_, contentLength_),
          smallerCount(rowCount_, responseTimeMS_), smallerCount(rowCount_, wordCount_),
          smallerCount(rowCount_, inlinks_), smallerCount(rowCount_, outlinks_), smallerCount(rowCount_, depth_),
          smallerCount(rowCount_, redirectsTo_), smallerCount(rowCount_, canonical_),
          smallerCount(rowCount_, simhash_), smallerCount(rowCount_, flags_), smallerCount(rowCount_, port_),
          smallerCount(rowCount_, titlePixelWidth_), smallerCount(rowCount_, descriptionPixelWidth_),
          smallerCount(rowCount_, securityHeaderFlags_)}) {
        // Lowers the count to the shortest fixed column, so append can index all of them after one
        // check. With a count of 100 and a port column of 99 entries, rows 0 to 98 are readable
        // and row 99 gives empty cells throughout. A new fixed column that append indexes directly
        // must join the list above; text and interned columns are left out because they are
        // checked at each read.
        rowCount_ = std::min(rowCount_, size);
    }
}

// The row's text of one blob column, as the store's getters read it: ill-formed UTF-8 as
// U+FFFD, a row or pair outside the columns or the blob as empty.
void ExportCells::appendText(std::string& out, const TextColumn& column, std::uint32_t row) const {
    if (row >= column.offsets.size() || row >= column.lengths.size() || column.lengths[row] == 0) return;
    // Widened to 64 bits so the sum below cannot wrap: offset 4294967290 plus length 10 would come
    // out as 4 in 32 bits and pass the check.
    const std::uint64_t offset = column.offsets[row];
    const std::uint64_t length = column.lengths[row];
    // A text ending exactly at the blob's end is still read: in a blob of 100 bytes, offset 90
    // with length 10 passes and offset 91 does not.
    if (offset + length > blob_.size()) return;
    appendLossy(out, std::string_view(reinterpret_cast<const char*>(blob_.data()) + offset,
                                      static_cast<std::size_t>(length)));
}

// Its length in user-perceived characters.
void ExportCells::appendTextLength(std::string& out, const TextColumn& column, std::uint32_t row) const {
    // Uses the tail of `out` as scratch space: the text is appended, counted from `start`, cut off
    // again and replaced by its count, leaving earlier cells untouched. Counting happens after the
    // lossy decoding, so the number fits the text as exported. "ä" counts 1 although it takes two
    // bytes, and an empty or unreadable text gives "0", not an empty cell.
    const std::size_t start = out.size();
    appendText(out, column, row);
    const std::size_t characters = core::text::graphemeCount(std::string_view(out).substr(start));
    out.resize(start);
    appendNumber(out, characters);
}

// The URL of a target row; empty for none and for an id that is no row of the store.
void ExportCells::appendTarget(std::string& out, URLID target) const {
    // The bound is the row count settled at construction, so a target beyond it stays empty even
    // if the store has grown since.
    if (target == URLID::none || target.rawValue >= rowCount_) return;
    store_.appendAbsoluteString(out, target);
}

// Tells whether a column's cells are well-formed UTF-8 by construction. It must agree with what
// append does: a column moved from appendLossy to raw bytes has to change sides here, since a
// wrong true would vouch for bytes nobody has validated.
bool ExportCells::appendsWellFormedUTF8(ExportColumn column) noexcept {
    // Digits.
    if (ExportColumns::isNumeric(column)) return true;
    using C = ExportColumn;
    switch (column) {
        // As the store holds them, or its own words: checked where they are escaped.
        case C::url:
        case C::redirectsTo:
        case C::canonical:
        case C::failureKind: return false;
        // Read through appendLossy, or fixed ASCII words.
        case C::host:
        case C::path:
        case C::title:
        case C::h1:
        case C::contentType:
        case C::simhash:
        case C::isHTML:
        case C::noindex:
        case C::nofollow:
        case C::fromSitemap:
        case C::selfCanonical:
        case C::external:
        case C::orphan:
        case C::scheme:
        case C::securityHeaderFlags:
        case C::viewport:
        case C::charset:
        case C::ampHTMLHref:
        case C::ogTitle:
        case C::ogDescription:
        case C::ogImage:
        case C::twitterTitle:
        case C::twitterDescription:
        case C::twitterImage:
        case C::metaDescription: return true;
        // A column not sorted in above counts as unverified, which is the cautious answer for a
        // newly added one.
        default: return false;
    }
}

// Appends and never clears, so several cells can be built up in one string. The caller adds
// separators and escaping.
void ExportCells::append(std::string& out, ExportColumn column, URLID id) const {
    const std::uint32_t r = id.rawValue;
    // An index naming no row of this store is a caller's mistake; it reads as empty cells.
    if (r >= rowCount_) return;
    // Host and content type are stored as ids into a pool of shared strings. The id columns took
    // no part in the row count, hence the separate size check; an id for which the pool returns no
    // bytes leaves the cell empty.
    const auto interned = [&out](const core::InternPool& pool, const store::Column<std::uint32_t>& ids,
                                 std::uint32_t row) {
        if (row >= ids.size()) return;
        if (const auto bytes = pool.bytes(core::InternID{ids[row]})) appendLossy(out, *bytes);
    };
    using C = ExportColumn;
    // There is no default, so a value outside the enumeration appends nothing. The direct `[r]`
    // reads below rely on the row check at the top.
    switch (column) {
        case C::url: store_.appendAbsoluteString(out, id); return;
        case C::host: interned(store_.hosts(), hostID_, r); return;
        case C::path: appendText(out, path_, r); return;
        case C::statusCode: appendNumber(out, statusCode_[r]); return;
        case C::title: appendText(out, title_, r); return;
        // Length in user-perceived characters, not the stored byte length.
        case C::titleLength: appendTextLength(out, title_, r); return;
        case C::h1: appendText(out, h1_, r); return;
        case C::contentType: interned(store_.contentTypes(), contentTypeID_, r); return;
        case C::contentLength: appendNumber(out, contentLength_[r]); return;
        case C::responseTimeMS: appendNumber(out, responseTimeMS_[r]); return;
        case C::wordCount: appendNumber(out, wordCount_[r]); return;
        case C::depth: appendNumber(out, depth_[r]); return;
        case C::inlinks: appendNumber(out, inlinks_[r]); return;
        case C::outlinks: appendNumber(out, outlinks_[r]); return;
        case C::redirectsTo: appendTarget(out, redirectsTo_[r]); return;
        case C::canonical: appendTarget(out, canonical_[r]); return;
        case C::simhash: appendHex64(out, simhash_[r]); return;
        case C::isHTML: out += yesNo(flags_[r].contains(URLFlags::isHTML)); return;
        case C::noindex: out += yesNo(flags_[r].contains(URLFlags::noindex)); return;
        case C::nofollow: out += yesNo(flags_[r].contains(URLFlags::nofollow)); return;
        case C::fromSitemap: out += yesNo(flags_[r].contains(URLFlags::fromSitemap)); return;
        case C::selfCanonical: out += yesNo(flags_[r].contains(URLFlags::selfCanonical)); return;
        case C::external: out += yesNo(flags_[r].contains(URLFlags::external)); return;
        case C::orphan: out += yesNo(flags_[r].contains(URLFlags::orphan)); return;
        // Derived from a single flag: every row without plainHTTP is written as "https".
        case C::scheme: out += flags_[r].contains(URLFlags::plainHTTP) ? "http" : "https"; return;
        // Port 0 leaves the cell empty, unlike the other number columns, where a zero is written
        // as "0".
        case C::port:
            if (const std::uint16_t port = port_[r]; port != 0) appendNumber(out, port);
            return;
        case C::titlePixelWidth: appendNumber(out, titlePixelWidth_[r]); return;
        case C::descriptionPixelWidth: appendNumber(out, descriptionPixelWidth_[r]); return;
        case C::securityHeaderFlags: appendSecurityHeaderText(out, securityHeaderFlags_[r]); return;
        case C::viewport: appendText(out, viewport_, r); return;
        case C::charset: appendText(out, charset_, r); return;
        case C::ampHTMLHref: appendText(out, ampHTML_, r); return;
        case C::ogTitle: appendText(out, ogTitle_, r); return;
        case C::ogDescription: appendText(out, ogDescription_, r); return;
        case C::ogImage: appendText(out, ogImage_, r); return;
        case C::twitterTitle: appendText(out, twitterTitle_, r); return;
        case C::twitterDescription: appendText(out, twitterDescription_, r); return;
        case C::twitterImage: appendText(out, twitterImage_, r); return;
        case C::metaDescription: appendText(out, metaDescription_, r); return;
        case C::metaDescriptionLength: appendTextLength(out, metaDescription_, r); return;
        // Looked up through the store by id, not from a column held here, which is why this column
        // is not reported as well-formed in advance.
        case C::failureKind: out += store::label(store_.failure(id)); return;
    }
}

}  // namespace tessel::exporting
