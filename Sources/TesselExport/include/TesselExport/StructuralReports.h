// Structural reports, from the URL store alone: orphan pages, pages without a title, duplicate
// titles, slow pages and deep pages. Filtering and sorting use the store's column operations;
// strings are built only for the rows a report emits.
#pragma once

#include <array>
#include <string_view>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"

namespace tessel::exporting {

// Having no inlinks is not enough to be listed: the start page can lack them too and is left out.
struct OrphanPagesReport {
    static constexpr std::string_view id = "orphan-pages";
    static constexpr std::string_view title = "Orphan Pages";
    static constexpr std::string_view reportDescription =
        "Seiten ohne Inlinks, die nicht die Startseite sind — nur über Sitemap, externe Links oder Rateversuche "
        "erreichbar.";
    static constexpr std::array<std::string_view, 4> columns{"URL", "Tiefe", "Inlinks", "Status"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    // Cells are made when a row is read, while rows calls table() without a limit and makes them
    // all. With 10,000 orphans that is 40,000 cells; a view of the first 100 rows needs 400
    // through this function.
    static ReportRows listed(const ReportContext& context);
};

// Limited to HTML, so an image or another file that cannot carry a title element is not reported.
struct PagesWithoutTitleReport {
    static constexpr std::string_view id = "pages-without-title";
    static constexpr std::string_view title = "Pages Without Title";
    static constexpr std::string_view reportDescription = "HTML-Seiten ohne `<title>`.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "Status", "Tiefe"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

// Titles must match exactly, so "Home" and "home" form no group. Pages with an empty title are
// kept out, as they would otherwise form one large group.
struct DuplicateTitlesReport {
    static constexpr std::string_view id = "duplicate-titles";
    static constexpr std::string_view title = "Duplicate Titles";
    static constexpr std::string_view reportDescription = "Gruppen von Seiten mit exakt demselben, nicht-leeren Titel.";
    static constexpr std::array<std::string_view, 3> columns{"Titel", "Anzahl im Cluster", "URL"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

// The limit arrives as slowThresholdMS in ReportOptions and is exclusive: at 1000, a page taking
// 1000 ms is left out and one taking 1001 ms is listed. The description names the figure, so it
// has to change along with the value callers pass.
struct SlowPagesReport {
    static constexpr std::string_view id = "slow-pages";
    static constexpr std::string_view title = "Slow Pages";
    static constexpr std::string_view reportDescription =
        "Seiten mit mehr als 1.000 ms Antwortzeit (feste Grenze des Berichts, nicht die der Regel "
        "„Langsame Seiten“), langsamste zuerst.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "Antwortzeit (ms)", "Status"};
    static ReportTable rows(const ReportContext& context);
};

// At a deepThreshold of 4, depth 5 is the first one listed.
struct DeepPagesReport {
    static constexpr std::string_view id = "deep-pages";
    static constexpr std::string_view title = "Deep Pages";
    static constexpr std::string_view reportDescription =
        "Seiten tiefer als Klicktiefe 4 (feste Grenze des Berichts), tiefste zuerst.";
    static constexpr std::array<std::string_view, 4> columns{"URL", "Tiefe", "Inlinks", "Status"};
    static ReportTable rows(const ReportContext& context);
};

}  // namespace tessel::exporting
