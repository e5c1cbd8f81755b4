// The site-wide cookie inventory, the path hierarchy from the start page to the focused URL,
// and word sequences repeated across the titles and first headings of many pages.
#pragma once

#include <array>
#include <string_view>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"
#include <TesselParse/CookieAudit.h>
#include <TesselStore/PageFindings.h>

namespace tessel::exporting {

// The stored cookie findings of the index's rows, in index order, handed to the cookie audit:
// each cookie with an empty value, `secure` exactly from the stored secure flag and its stored
// SameSite value (an empty one is present); a page is secure unless fetched over plain HTTP.
// (The store takes no members from this library, so this is a free function.)
parse::CookieSummary cookieSummary(const store::URLStore& store, const store::RowIndex& index,
                                   const store::PageFindings& findings);

struct CookieReport {
    static constexpr std::string_view id = "cookies";
    static constexpr std::string_view title = "Cookies";
    static constexpr std::string_view reportDescription =
        "Welche Cookies die Site setzt, auf wie vielen Seiten, und welche davon ohne Secure über HTTPS laufen oder "
        "kein SameSite tragen.";
    static constexpr std::array<std::string_view, 5> columns{"Cookie", "Seiten", "Ohne Secure auf HTTPS",
                                                             "Ohne SameSite", "Beispielseite"};
    static ReportTable rows(const ReportContext& context);
};

struct CrawlPathReport {
    static constexpr std::string_view id = "crawl-path";
    static constexpr std::string_view title = "Crawl Path";
    static constexpr std::string_view reportDescription =
        "URL-Pfadhierarchie von der Startseite zu einer Ziel-URL, mit Status jeder Zwischenebene, sofern separat "
        "gecrawlt. Kein Ersatz für den echten Entdeckungsweg (siehe Dateikommentar).";
    static constexpr std::array<std::string_view, 4> columns{"Ebene", "Pfadsegment", "Erfasst als URL", "Status"};
    static ReportTable rows(const ReportContext& context);
};

struct RepeatedPhrasesReport {
    static constexpr std::string_view id = "repeated-phrases";
    static constexpr std::string_view title = "Repeated Phrases";
    static constexpr std::string_view reportDescription =
        "Wortfolgen, die in Titeln und Überschriften mehrerer Seiten vorkommen. Viele Seiten: Vorlagentext. Wenige "
        "Seiten mit demselben Thema: Konkurrenz um dasselbe Suchwort.";
    static constexpr std::array<std::string_view, 4> columns{"Phrase", "Wörter", "Seiten", "Vorkommen"};
    // Phrase lengths in words, in report order.
    static constexpr std::array<int, 2> sizes{2, 3};
    static ReportTable rows(const ReportContext& context);
};

}  // namespace tessel::exporting
