// Content and hosting reports: the keywords meta tag (missing, shared, repeated), reading ease,
// the share of visible text, the carbon cost of a fetch and green hosting. The threshold
// reports keep (row, value) pairs, sort those and format only the rows they emit.
#pragma once

#include <array>
#include <string_view>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"

namespace tessel::exporting {

// Each report here is a stateless struct: compile-time constants give its identifier, title,
// German description and column headings, and static functions build its content from the
// ReportContext passed in. Nothing is kept between calls, so the reports need no instance and no
// call order. Where a report has both functions, listed() does the selection and rows() is the
// table made from it, so a change to the selection belongs in listed().
struct MissingMetaKeywordsReport {
    static constexpr std::string_view id = "missing-meta-keywords";
    static constexpr std::string_view title = "Missing Meta Keywords";
    // Adjacent literals are joined without a separator, so the space before a closing quote is
    // part of the text; without it two words would run together.
    static constexpr std::string_view reportDescription =
        "HTML-Seiten ohne <meta name=\"keywords\">. Für Suchmaschinen bedeutungslos, für eine Bestandsaufnahme ein "
        "Hinweis darauf, dass noch ältere On-Page-Arbeit ansteht.";
    // The array size is written out: an extra heading fails to compile, but a missing one leaves
    // an empty heading at the end.
    static constexpr std::array<std::string_view, 3> columns{"URL", "Status", "Tiefe"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

// Grouping is described as exact, so "a, b" and "a,b" are different values, and pages with an
// empty value form no group.
struct DuplicateMetaKeywordsReport {
    static constexpr std::string_view id = "duplicate-meta-keywords";
    static constexpr std::string_view title = "Duplicate Meta Keywords";
    static constexpr std::string_view reportDescription =
        "Gruppen von Seiten mit exakt demselben, nicht-leeren Meta-Keywords-Wert.";
    static constexpr std::array<std::string_view, 3> columns{"Meta Keywords", "Anzahl im Cluster", "URL"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

// Unlike its neighbours this report offers only rows(), so code that needs ReportRows cannot treat
// it like the others.
struct MultipleMetaKeywordsReport {
    static constexpr std::string_view id = "multiple-meta-keywords";
    static constexpr std::string_view title = "Multiple Meta Keywords";
    static constexpr std::string_view reportDescription =
        "Seiten mit mehr als einem <meta name=\"keywords\">-Tag. Der Crawler hält nur das erste Vorkommen; ein zweites "
        "ist ungültiges Markup.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "Anzahl Tags", "Status"};
    static ReportTable rows(const ReportContext& context);
};

struct ReadabilityReport {
    static constexpr std::string_view id = "readability";
    static constexpr std::string_view title = "Readability";
    // The limit is repeated here as fixed text and has to be changed together with the selection.
    // As worded it is exclusive: 49.9 is listed, 50 is not.
    static constexpr std::string_view reportDescription =
        "HTML-Seiten, deren Flesch-Punktwert unter 50 liegt (Stufe schwer oder sehr schwer), die schwersten zuerst. "
        "Die Formel richtet sich nach der Sprache der Seite.";
    static constexpr std::array<std::string_view, 5> columns{"URL", "Flesch", "Lesbarkeit", "Wörter", "Sätze"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

struct LowTextRatioReport {
    static constexpr std::string_view id = "low-text-ratio";
    static constexpr std::string_view title = "Low Text Ratio";
    static constexpr std::string_view reportDescription =
        "HTML-Seiten unter 10 % Textanteil (feste Grenze des Berichts) — viel Markup, wenig sichtbarer Text.";
    // The units differ between columns: the size is in KB, the text in bytes. 5,000 text bytes in
    // a 50,000-byte page are exactly 10 %, which is not under the limit.
    static constexpr std::array<std::string_view, 4> columns{"URL", "Textanteil %", "Größe KB", "Textbytes"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

struct HighCarbonReport {
    static constexpr std::string_view id = "high-carbon";
    static constexpr std::string_view title = "High Carbon";
    // The dot in "1.000" is the German thousands separator, so the limit is one thousand
    // milligrams, or one gram.
    static constexpr std::string_view reportDescription =
        "Seiten über 1.000 mg CO2 je Abruf (feste Grenze des Berichts), die teuersten zuerst. Zählt nur die "
        "Übertragung dieses "
        "einen Abrufs, nicht den Server-Strommix.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "CO2 mg", "Übertragen KB"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

// The rows stand for hosts, not pages, and there is no listed(). Grey and unknown are separate
// results: an unchecked host must not appear as grey.
struct GreenHostingReport {
    static constexpr std::string_view id = "green-hosting";
    static constexpr std::string_view title = "Green Hosting";
    static constexpr std::string_view reportDescription =
        "Je Host die Einstufung der Green Web Foundation: grün (nachweislich grüner Strom), grau (nicht nachweislich) "
        "oder unbekannt (nicht geprüft).";
    static constexpr std::array<std::string_view, 2> columns{"Host", "Einstufung"};
    static ReportTable rows(const ReportContext& context);
};

}  // namespace tessel::exporting
