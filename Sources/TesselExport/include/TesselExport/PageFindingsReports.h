// Reports over the per-page findings store: head structure, misspellings, accessibility (markup
// audit and axe), content quality, structured data (issues, types, rich-result completeness),
// custom rules, uncrawlable links, insecure forms and per-page hreflang issues. Every report is
// empty without a findings store or with an empty index; otherwise it walks the index and each
// row's findings in stored order, one table row per finding. A row beyond the findings has no
// findings.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"
#include <TesselParse/HreflangAlternate.h>
#include <TesselParse/HreflangValidator.h>

namespace tessel::exporting {

// The German texts of each finding kind, by raw value; the tests check them as tables.
namespace findingTexts {
// These functions return std::string_view, while a ReportRow holds std::string, so a row builder
// has to copy the text explicitly into its cell. They are noexcept, so an exception leaving one
// would end the process instead of reaching the report.
std::string_view headIssue(store::HeadIssueKind kind) noexcept;
std::string_view accessibilityIssue(store::AccessibilityIssueKind kind) noexcept;
std::string_view contentQuality(store::ContentQualityIssueKind kind) noexcept;
std::string_view axeImpact(store::AxeImpact impact) noexcept;
// Gives the text of the finding only; how grave it is comes from structuredDataSeverity, called
// with the same kind.
std::string_view structuredDataIssue(store::StructuredDataIssueKind kind) noexcept;
// "Warnung" for missingRecommended, "Fehler" otherwise.
std::string_view structuredDataSeverity(store::StructuredDataIssueKind kind) noexcept;
std::string_view uncrawlableLink(store::UncrawlableLinkKind kind) noexcept;
std::string_view formIssue(store::FormIssueKind kind) noexcept;
// Its enum belongs to the parse library, while the other functions here take kinds and flags of
// the store.
std::string_view hreflangIssue(parse::HreflangIssueKind kind) noexcept;
// "Verfahren" and "Status" of a custom finding: the first matching rule wins.
std::string_view customMethod(store::CustomFindingFlags flags) noexcept;
// Reads the same flags as customMethod. Where more than one rule matches, the order of the tests
// decides the text, so reordering them changes the result for such findings.
std::string_view customStatus(store::CustomFindingFlags flags) noexcept;
}  // namespace findingTexts

// The constants and rows(context) are what the NamedReport concept asks for, so the type needs no
// base class and no instance. If a member is dropped or renamed, or rows returns something other
// than ReportTable, AnyNamedReport::of no longer compiles for it.
struct InvalidHTMLHeadReport {
    // ReportCatalog::report compares ids byte for byte, so after a change of spelling a caller
    // still asking for the old id gets nullptr.
    static constexpr std::string_view id = "invalid-html-head";
    static constexpr std::string_view title = "Invalid HTML Head";
    static constexpr std::string_view reportDescription =
        "Ungültige <head>/<body>-Struktur: falsche Reihenfolge, fehlende oder mehrfache Elemente, Dokument über 2 MB.";
    // Cell i of a row belongs under title i, so a new order here has to be made in the row builder
    // too. A fourth title without raising the 3 fails to compile, whereas raising it to 4 without
    // a new title leaves an empty one.
    static constexpr std::array<std::string_view, 3> columns{"URL", "Befund", "Element"};
    static ReportTable rows(const ReportContext& context);
};

struct MisspelledWordsReport {
    static constexpr std::string_view id = "misspelled-words";
    static constexpr std::string_view title = "Misspelled Words";
    // Adjacent literals are joined with nothing between them, so the space that ends the first one
    // is what keeps "Häufigkeit." and "Fachbegriffe" apart.
    static constexpr std::string_view reportDescription =
        "Wörter, die das Wörterbuch der eingestellten Sprache nicht kennt, je Seite und mit ihrer Häufigkeit. "
        "Fachbegriffe und Eigennamen stehen ebenfalls darin.";
    // The count is a text like every cell. TableExporter::writeMatrix treats the column as numeric
    // only while its non-empty cells all pass isPlainNumber: "12" and "3" do, but a single "3x"
    // turns the column back to text.
    static constexpr std::array<std::string_view, 3> columns{"URL", "Wort", "Vorkommen"};
    static ReportTable rows(const ReportContext& context);
};

struct AccessibilityIssuesReport {
    static constexpr std::string_view id = "accessibility-issues";
    static constexpr std::string_view title = "Accessibility Issues";
    static constexpr std::string_view reportDescription =
        "Barrieren, die sich am Markup entscheiden: fehlende Sprachangabe, fehlende oder mehrfache h1, Links ohne "
        "Namen, Felder ohne Beschriftungsmöglichkeit, positiver tabindex. Kein vollständiger WCAG-Test.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "Befund", "Element"};
    static ReportTable rows(const ReportContext& context);
    // Makes the type a ListingReport, so AnyNamedReport::of also fills generateListing. The result
    // can outlive the context, so its cell function must itself keep alive what it reads, for
    // instance through sharedStore(), and must not change shared state, as it may run concurrently
    // for distinct rows of cells.
    static ReportRows listed(const ReportContext& context);
};

struct ContentQualityReport {
    static constexpr std::string_view id = "content-quality";
    static constexpr std::string_view title = "Content Quality";
    static constexpr std::string_view reportDescription =
        "Seiten, die Google als dünn einstuft, die als Fehlerseite aussehen oder Platzhaltertext enthalten.";
    static constexpr std::array<std::string_view, 2> columns{"URL", "Befund"};
    // Without a listed function generateListing stays empty, and AnyNamedReport::listed wraps the
    // finished table: even a reader of the first few rows pays for the texts of all of them.
    static ReportTable rows(const ReportContext& context);
};

// An empty table has two readings: no violations were found, or the crawl ran without rendering
// and axe. The row count alone cannot tell them apart.
struct AxeAccessibilityReport {
    static constexpr std::string_view id = "axe-accessibility";
    static constexpr std::string_view title = "Accessibility (axe)";
    static constexpr std::string_view reportDescription =
        "axe-core-Verstösse auf der gerenderten Seite: Regel und Impact. Nur belegt, wenn der Crawl mit aktiviertem "
        "Rendering und axe lief.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "Regel", "Impact"};
    static ReportTable rows(const ReportContext& context);
};

struct StructuredDataIssuesReport {
    static constexpr std::string_view id = "structured-data-issues";
    static constexpr std::string_view title = "Structured Data Issues";
    static constexpr std::string_view reportDescription =
        "Auszeichnungen, die wirkungslos bleiben: kaputtes JSON, fehlender Kontext oder Typ, unbekannte Typen und "
        "Eigenschaften, falsche Werttypen sowie fehlende Pflicht- und Empfehlungsangaben der Rich Results.";
    // TableExporter::jsonObject pairs values with titles by position and accepts a mismatch: a row
    // of five cells gets "" for "Feature", and a seventh cell is dropped. A finding without a
    // property therefore needs an empty cell in that place, or its feature would land under
    // "Eigenschaft".
    static constexpr std::array<std::string_view, 6> columns{"URL", "Befund", "Schwere", "Typ", "Eigenschaft",
                                                             "Feature"};
    static ReportTable rows(const ReportContext& context);
};

// A page with two stored types gives two rows with the same URL, so the row count is not a count
// of pages.
struct StructuredDataTypesReport {
    static constexpr std::string_view id = "structured-data-types";
    static constexpr std::string_view title = "Structured Data Types";
    static constexpr std::string_view reportDescription =
        "Gefundene schema.org-Typen je URL, in Fundreihenfolge. Die Grundlage für die Rich-Result-Sicht: erst wer "
        "weiss, welche Typen vorkommen, kann sagen, welche Features eine Seite anbietet.";
    static constexpr std::array<std::string_view, 2> columns{"URL", "Typ"};
    static ReportTable rows(const ReportContext& context);
};

struct StructuredDataRichResultsReport {
    static constexpr std::string_view id = "structured-data-rich-results";
    static constexpr std::string_view title = "Structured Data Rich Results";
    static constexpr std::string_view reportDescription =
        "Welche Google-Rich-Results die gefundenen schema.org-Typen anbieten, und welche Pflicht- und "
        "Empfehlungsangaben bis zur Vollständigkeit fehlen.";
    static constexpr std::array<std::string_view, 4> columns{"URL", "Feature", "Fehlende Pflichtangaben",
                                                             "Fehlende Empfehlungen"};
    static ReportTable rows(const ReportContext& context);
};

struct CustomRuleMatchesReport {
    static constexpr std::string_view id = "custom-rule-matches";
    static constexpr std::string_view title = "Custom Rule Matches";
    static constexpr std::string_view reportDescription =
        "Treffer der konfigurierten Regex-Suchen, CSS-Selektoren und JavaScript-Schnipsel, je Treffer eine Zeile.";
    // "Verfahren" and "Status" both derive from the finding's flags, through customMethod and
    // customStatus.
    static constexpr std::array<std::string_view, 6> columns{"URL",  "Regel", "Verfahren", "Treffer auf der Seite",
                                                             "Wert", "Status"};
    static ReportTable rows(const ReportContext& context);
};

struct UncrawlableLinksReport {
    static constexpr std::string_view id = "uncrawlable-links";
    static constexpr std::string_view title = "Uncrawlable Links";
    static constexpr std::string_view reportDescription =
        "Link-Muster, die kein Browser und kein Crawler folgt: href auf einem Nicht-Anchor-Element, onclick ohne "
        "href, javascript:-Hrefs.";
    static constexpr std::array<std::string_view, 4> columns{"URL", "Befund", "Element", "Wert"};
    static ReportTable rows(const ReportContext& context);
};

// The two conditions are independent: a form with an https target still belongs here when it would
// send a password by GET, so the target column alone does not explain a row.
struct InsecureFormsReport {
    static constexpr std::string_view id = "insecure-forms";
    static constexpr std::string_view title = "Insecure Forms";
    static constexpr std::string_view reportDescription =
        "Formulare mit http-Ziel oder einem Passwortfeld, das per GET übertragen würde.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "Befund", "Formular-Ziel"};
    static ReportTable rows(const ReportContext& context);
};

struct HreflangIssuesReport {
    static constexpr std::string_view id = "hreflang-issues";
    static constexpr std::string_view title = "hreflang Issues";
    static constexpr std::string_view reportDescription =
        "hreflang-Befunde: ungültige Codes, fehlender Selbstverweis, mehrfach vergebener Sprachcode, mehrfaches "
        "x-default — und Ziele, die nicht zurückverweisen.";
    static constexpr std::array<std::string_view, 4> columns{"URL", "hreflang", "Befund", "Ziel-URL(s)"};
    // Validator rows, then reciprocity rows, then status rows.
    static ReportTable rows(const ReportContext& context);
    // Row numbers run on through the three groups, in the order rows gives them. With 5 validator
    // rows and 3 reciprocity rows, rows 0 to 4 are validator rows, 5 to 7 reciprocity rows, and
    // the status rows start at 8.
    static ReportRows listed(const ReportContext& context);

    // Owns its texts, so reciprocityRows can be called on plain data, without a store or a
    // context. If page A names B, a set {A} for B gives no row and {C} gives one. The sets compare
    // whole strings, so "/x" and "/x/" count as different URLs.
    struct Page {
        std::string url;
        std::vector<parse::HreflangAlternate> alternates;
    };
    using AlternatesByURL = std::unordered_map<std::string, std::unordered_set<std::string>>;

    // "Ziel verweist nicht zurück" for a target that carries hreflang but none back to the page.
    static ReportTable reciprocityRows(const std::vector<Page>& pages, const AlternatesByURL& alternatesByURL);
};

}  // namespace tessel::exporting
