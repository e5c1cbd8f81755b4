// Chain reports over the store's target columns: redirect chains and cycles, redirects that
// end on an error, canonical chains and cycles, and canonical targets that cannot be indexed.
// The canonical reports walk with ChainWalk; the redirect reports use the store's own redirect
// walk, where a self-redirect is one more hop and ends as a cycle.
#pragma once

#include <array>
#include <string_view>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"
#include <TesselStore/StructureReport.h>

namespace tessel::exporting {

struct RedirectChainsReport {
    static constexpr std::string_view id = "redirect-chains";
    static constexpr std::string_view title = "Redirect Chains";
    static constexpr std::string_view reportDescription =
        "Weiterleitungen ab zwei Hops sowie alle Zyklen — dieselbe Schwelle wie in der Strukturanalyse.";
    static constexpr std::array<std::string_view, 4> columns{"Start-URL", "Länge", "Ergebnis", "Ziel-URL"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

struct RedirectsToErrorsReport {
    static constexpr std::string_view id = "redirects-to-errors";
    static constexpr std::string_view title = "Redirects to Errors";
    static constexpr std::string_view reportDescription =
        "Jede Weiterleitung, deren Kette auf einer 4xx- oder 5xx-Antwort endet — auch mit nur einem Hop.";
    static constexpr std::array<std::string_view, 4> columns{"Quelle-URL", "Kettenlänge", "Ziel-URL", "Ziel-Status"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

struct CanonicalChainsReport {
    static constexpr std::string_view id = "canonical-chains";
    static constexpr std::string_view title = "Canonical Chains";
    static constexpr std::string_view reportDescription =
        "Seiten, deren Canonical-Ziel selbst wieder kanonisiert wird — ab zwei Hops sowie alle Zyklen.";
    static constexpr std::array<std::string_view, 4> columns{"URL", "Länge", "Ergebnis", "Canonical-Ziel"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

struct NonIndexableCanonicalsReport {
    static constexpr std::string_view id = "non-indexable-canonicals";
    static constexpr std::string_view title = "Non-Indexable Canonicals";
    static constexpr std::string_view reportDescription =
        "Canonical-Ziele, die selbst noindex sind, keinen 200er liefern, nicht erfasst wurden oder selbst "
        "weiterverweisen.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "Canonical-Ziel", "Grund"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

}  // namespace tessel::exporting
