// Link-edge and image reports: insecure resources on HTTPS pages and internal links to error
// pages (by the link graph and the findings store), images referenced without alternative
// text, and every image finding in German. Without a link graph the edge reports are empty;
// without a findings store the finding reports are.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"
#include <TesselStore/PageFindingsModel.h>

namespace tessel::exporting {

struct InsecureContentReport {
    static constexpr std::string_view id = "insecure-content";
    static constexpr std::string_view title = "Insecure Content";
    static constexpr std::string_view reportDescription =
        "Über HTTPS erreichte Seiten mit Verweisen auf unsichere (HTTP-)Ressourcen: Bild, Skript, Stylesheet oder "
        "iframe.";
    static constexpr std::array<std::string_view, 3> columns{"Seite (HTTPS)", "Unsichere Ressource", "Art"};
    static ReportTable rows(const ReportContext& context);
};

struct InlinksToErrorsReport {
    static constexpr std::string_view id = "inlinks-to-errors";
    static constexpr std::string_view title = "Inlinks to Errors";
    static constexpr std::string_view reportDescription =
        "Alle Quellseiten, die auf eine 4xx- oder 5xx-Antwort oder eine nicht erreichbare Adresse verlinken.";
    static constexpr std::array<std::string_view, 4> columns{"Quellseite", "Ziel-URL (Fehler)", "Ziel-Status",
                                                             "Ankertext"};
    static ReportTable rows(const ReportContext& context);
    static ReportRows listed(const ReportContext& context);
};

struct ImagesWithoutAltTextReport {
    static constexpr std::string_view id = "images-without-alt-text";
    static constexpr std::string_view title = "Images Without Alt Text";
    static constexpr std::string_view reportDescription = "Alle Verweise auf Bilder ohne erkennbaren Alt-Text.";
    static constexpr std::array<std::string_view, 2> columns{"Seite", "Bild-URL"};
    static ReportTable rows(const ReportContext& context);
};

struct ImageIssuesReport {
    static constexpr std::string_view id = "image-issues";
    static constexpr std::string_view title = "Image Issues";
    static constexpr std::string_view reportDescription =
        "Befunde je Bild: Alt-Text fehlt oder ist leer, Alt-Text zu lang, Breite/Höhe fehlt, Hintergrundbild, falsch "
        "skaliert.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "Bild", "Befund"};
    static ReportTable rows(const ReportContext& context);
    static ReportRows listed(const ReportContext& context);

    // One German text per set flag, "Hintergrundbild" first; hasSrcset gives none.
    static std::vector<std::string_view> german(store::ImageFlags flags);
    // "Falsch skaliert (herunterskaliert) — 1600×1200 wird 400×300 angezeigt", or none.
    static std::optional<std::string> sizeIssueText(const store::ImageSize& size);
};

}  // namespace tessel::exporting
