// The grid's column table: identifier, German title, default width, alignment and store sort
// column of each of the 52 columns, in their initial order.
#include <DataGrid/URLTableController.h>

namespace pelmora {

namespace {

using Column = URLTableController::Column;
using Alignment = URLTableController::Alignment;
using Sort = tessel::store::URLStore::SortColumn;

// One row of the column table. The views point at string literals, which live as long as the
// program, so rawValue() can return one without copying.
struct ColumnInfo {
    Column column;
    // Must be unique: column() returns the first row whose identifier matches, so a duplicate
    // would make the later column unreachable by name.
    std::string_view identifier;
    std::string_view title;  // UTF-8
    int width;
    Alignment alignment;
    // The store column to sort by, whose name may differ from the grid's: `size` sorts by
    // contentLength and `words` by wordCount. Empty when the column offers no sort.
    std::optional<Sort> sort;
};

constexpr auto L = Alignment::left;
constexpr auto R = Alignment::right;
constexpr std::optional<Sort> none = std::nullopt;

// Being constexpr lets the checks below run at compile time. A row too many does not compile; a
// missing row leaves a zeroed entry at the end, whose column is `zeile`, and the order check
// rejects it.
constexpr std::array<ColumnInfo, URLTableController::columnTotal> table{{
    {Column::zeile, "zeile", "Zeile", 60, R, none},
    {Column::url, "url", "Adresse", 380, L, Sort::url},
    {Column::contentType, "contentType", "Inhaltstyp", 140, L, none},
    {Column::status, "status", "Status", 110, R, Sort::status},
    {Column::indexability, "indexability", "Indexierbarkeit", 130, L, none},
    {Column::title, "title", "Titel", 300, L, Sort::title},
    {Column::titleLength, "titleLength", "Titel Länge", 110, R, none},
    {Column::titlePixels, "titlePixels", "Titel Pixelbreite", 110, R, none},
    {Column::metaDescription, "metaDescription", "Meta Description", 360, L, none},
    {Column::metaDescriptionLength, "metaDescriptionLength", "Meta Description Länge", 190, R, none},
    {Column::descriptionPixels, "descriptionPixels", "Meta Description Pixelbreite", 190, R, none},
    {Column::metaKeywords, "metaKeywords", "Meta Keywords", 200, L, none},
    {Column::h1, "h1", "H1", 300, L, none},
    {Column::h1Length, "h1Length", "Länge H1", 80, R, none},
    {Column::h2, "h2", "H2 1", 300, L, none},
    {Column::h2Length, "h2Length", "H2 1 Länge", 110, R, none},
    {Column::metaRobots, "metaRobots", "Meta Robots", 200, L, none},
    {Column::xRobotsTag, "xRobotsTag", "X-Robots-Tag", 200, L, none},
    {Column::canonical, "canonical", "Canonical", 380, L, none},
    {Column::relNext, "relNext", "rel=\"next\"", 380, L, none},
    {Column::relPrev, "relPrev", "rel=\"prev\"", 380, L, none},
    {Column::size, "size", "Größe", 90, R, Sort::contentLength},
    {Column::transferredSize, "transferredSize", "Größe Übertragen", 130, R, none},
    {Column::co2, "co2", "CO2 mg", 110, R, none},
    {Column::greenHosting, "greenHosting", "Green Hosting", 110, L, none},
    {Column::words, "words", "Wortanzahl", 80, R, Sort::wordCount},
    {Column::sentences, "sentences", "Sätze", 110, R, none},
    {Column::wordsPerSentence, "wordsPerSentence", "Durchschnittliche Wörter pro Satz", 230, R, none},
    {Column::flesch, "flesch", "Flesch Reading Ease-Punktzahl", 210, R, none},
    {Column::readability, "readability", "Lesbarkeit", 130, L, none},
    {Column::textRatio, "textRatio", "Textanteil", 110, R, none},
    {Column::depth, "depth", "Crawltiefe", 60, R, Sort::depth},
    {Column::folderDepth, "folderDepth", "Ordnertiefe", 60, R, none},
    {Column::linkScore, "linkScore", "Link Score", 90, R, none},
    {Column::inlinks, "inlinks", "InLinks", 80, R, Sort::inlinks},
    {Column::uniqueInlinks, "uniqueInlinks", "Einzigartige Inlinks", 150, R, none},
    {Column::uniqueJSOutlinks, "uniqueJSOutlinks", "Einzigartige JS-Outlinks", 190, R, none},
    {Column::externalOutlinks, "externalOutlinks", "Externe Outlinks", 150, R, none},
    {Column::uniqueOutlinks, "uniqueOutlinks", "Einzigartige Outlinks", 150, R, none},
    {Column::uniqueExternalJSOutlinks, "uniqueExternalJSOutlinks", "Einzigartige externe JS-Outlinks", 190, R, none},
    {Column::misspellings, "misspellings", "Rechtschreibfehler", 110, R, none},
    {Column::grammarIssues, "grammarIssues", "Grammatikfehler", 110, R, none},
    {Column::hash, "hash", "Hash", 150, L, none},
    {Column::responseTime, "responseTime", "Antwortzeit", 90, R, Sort::responseTime},
    {Column::lastModified, "lastModified", "Last Modified", 190, L, none},
    {Column::redirectURL, "redirectURL", "Umleitungs-URL", 380, L, none},
    {Column::redirectType, "redirectType", "Umleitungs-Typ", 130, L, none},
    {Column::cookies, "cookies", "Cookies", 90, R, none},
    {Column::language, "language", "Language", 110, L, none},
    {Column::httpVersion, "httpVersion", "HTTP-Version", 110, L, none},
    {Column::crawlTimestamp, "crawlTimestamp", "Crawlzeitstempel", 190, L, none},
    {Column::outlinks, "outlinks", "Outlinks (Kanten)", 80, R, none},
}};

// The table is indexed by the case's position; this keeps the two in step.
constexpr bool tableFollowsDeclarationOrder() {
    // Swapping the rows of `contentType` (position 2) and `status` (position 3) would already fail
    // at i = 2.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].column) != i) return false;
    }
    return true;
}
static_assert(tableFollowsDeclarationOrder());
// `outlinks` must stay last: its position 51 plus one gives the 52 of columnTotal. A new column
// therefore goes before it, in the enum and in the table alike, with columnTotal raised by one.
static_assert(static_cast<int>(Column::outlinks) + 1 == URLTableController::columnTotal);

// Direct access without a search or a bounds check: Column::size reads table[21]. The argument
// must be a declared column, since a number cast from elsewhere could read past the array.
const ColumnInfo& info(Column column) { return table[static_cast<std::size_t>(column)]; }

constexpr std::array<Column, URLTableController::columnTotal> makeAllCases() {
    std::array<Column, URLTableController::columnTotal> cases{};
    // Copies the columns out of the table, so their list follows the table without being
    // maintained separately.
    for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].column;
    return cases;
}

}  // namespace

// The initializer is a constant expression, so the array is filled before any dynamic
// initialization runs, and static objects in other sources can use it from their constructors.
const std::array<URLTableController::Column, URLTableController::columnTotal> URLTableController::allCases =
    makeAllCases();

std::string_view URLTableController::rawValue(Column column) noexcept { return info(column).identifier; }

// The inverse of rawValue(), found by a linear search. The comparison is exact and case-sensitive
// and looks at identifiers, not titles: "url" finds the column, while "URL" and "Adresse" give
// nullopt.
std::optional<URLTableController::Column> URLTableController::column(std::string_view rawValue) noexcept {
    for (const ColumnInfo& entry : table) {
        if (entry.identifier == rawValue) return entry.column;
    }
    return std::nullopt;
}

QString URLTableController::title(Column column) {
    const std::string_view text = info(column).title;
    // The length is passed in bytes, not characters: "Größe" has 5 characters but 7 bytes.
    // Decoding as UTF-8 keeps the umlauts, and each call builds a new string.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int URLTableController::defaultWidth(Column column) noexcept { return info(column).width; }

URLTableController::Alignment URLTableController::alignment(Column column) noexcept { return info(column).alignment; }

// Callers must handle nullopt, which most columns return: `url` gives Sort::url, while `canonical`
// gives nothing to sort by.
std::optional<tessel::store::URLStore::SortColumn> URLTableController::sortColumn(Column column) noexcept {
    return info(column).sort;
}

// `outlinks` is the only column hidden at first. It keeps its row in the table and its place in
// allCases, so code that walks all columns still meets it.
bool URLTableController::visibleByDefault(Column column) noexcept { return column != Column::outlinks; }

}  // namespace pelmora
