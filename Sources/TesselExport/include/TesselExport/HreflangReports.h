// hreflang annotations across pages: every annotation, and six reports of one kind each of
// cross-page finding (target not 200, without inlinks, without a return link, returning with
// another code, canonicalised elsewhere, noindex). The findings come from one analysis: one
// pass over the index plus one over the stored alternates, with hash-map lookups by URL text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"

namespace tessel::exporting {

struct HreflangCrossFinding {
    enum class Kind : std::uint8_t { non200, unlinked, missingReturn, inconsistent, nonCanonical, noindex };

    std::string sourceURL;
    std::string code;
    Kind kind = Kind::non200;
    std::string targetURL;

    friend bool operator==(const HreflangCrossFinding&, const HreflangCrossFinding&) = default;
};

struct HreflangCrossAnalysis {
    HreflangCrossAnalysis() = delete;

    // Source pages are visited in index order (the first appearance of each source URL), so the
    // result is the same on every run. Targets outside the index and self references yield
    // nothing; checks per alternate run non200, noindex, unlinked, nonCanonical, then the return
    // link. Codes are compared lower-cased only in the return-link check; URLs as exact texts.
    static std::vector<HreflangCrossFinding> findings(const store::URLStore& store, const store::PageFindings& findings,
                                                      const store::RowIndex& index);

    // "Ziel antwortet nicht mit 200", ...
    static std::string_view text(HreflangCrossFinding::Kind kind) noexcept;

    // The table rows of the findings of one kind; empty without a findings store. Reruns the
    // analysis on every call.
    static ReportTable filtered(const ReportContext& context, HreflangCrossFinding::Kind kind);
};

struct AllHreflangURLsReport {
    static constexpr std::string_view id = "all-hreflang-urls";
    static constexpr std::string_view title = "All Hreflang URLs";
    static constexpr std::string_view reportDescription = "Alle hreflang-Verweise: Quelle, Sprachcode und Ziel.";
    static constexpr std::array<std::string_view, 3> columns{"URL", "hreflang", "Ziel-URL"};
    static ReportTable rows(const ReportContext& context);
    static ReportRows listed(const ReportContext& context);
};

inline constexpr std::array<std::string_view, 4> hreflangCrossColumns{"URL", "hreflang", "Befund", "Ziel-URL"};

struct Non200HreflangURLsReport {
    static constexpr std::string_view id = "non-200-hreflang-urls";
    static constexpr std::string_view title = "Non-200 Hreflang URLs";
    static constexpr std::string_view reportDescription = "hreflang-Verweise auf Ziele, die nicht mit 200 antworten.";
    static constexpr std::array<std::string_view, 4> columns = hreflangCrossColumns;
    static ReportTable rows(const ReportContext& context) {
        return HreflangCrossAnalysis::filtered(context, HreflangCrossFinding::Kind::non200);
    }
};

struct UnlinkedHreflangURLsReport {
    static constexpr std::string_view id = "unlinked-hreflang-urls";
    static constexpr std::string_view title = "Unlinked Hreflang URLs";
    static constexpr std::string_view reportDescription = "hreflang-Verweise auf Ziele ohne interne Inlinks.";
    static constexpr std::array<std::string_view, 4> columns = hreflangCrossColumns;
    static ReportTable rows(const ReportContext& context) {
        return HreflangCrossAnalysis::filtered(context, HreflangCrossFinding::Kind::unlinked);
    }
};

struct MissingReturnLinksReport {
    static constexpr std::string_view id = "missing-return-links";
    static constexpr std::string_view title = "Missing Return Links";
    static constexpr std::string_view reportDescription = "hreflang-Verweise, deren Ziel nicht zurückverweist.";
    static constexpr std::array<std::string_view, 4> columns = hreflangCrossColumns;
    static ReportTable rows(const ReportContext& context) {
        return HreflangCrossAnalysis::filtered(context, HreflangCrossFinding::Kind::missingReturn);
    }
};

struct InconsistentHreflangReport {
    static constexpr std::string_view id = "inconsistent-hreflang";
    static constexpr std::string_view title = "Inconsistent Language/Region Return Links";
    static constexpr std::string_view reportDescription = "Rückverweise, die einen anderen Sprach-/Regionscode verwenden.";
    static constexpr std::array<std::string_view, 4> columns = hreflangCrossColumns;
    static ReportTable rows(const ReportContext& context) {
        return HreflangCrossAnalysis::filtered(context, HreflangCrossFinding::Kind::inconsistent);
    }
};

struct NonCanonicalHreflangReport {
    static constexpr std::string_view id = "non-canonical-hreflang";
    static constexpr std::string_view title = "Non-Canonical Return Links";
    static constexpr std::string_view reportDescription = "hreflang-Verweise auf Ziele, die selbst kanonisiert sind.";
    static constexpr std::array<std::string_view, 4> columns = hreflangCrossColumns;
    static ReportTable rows(const ReportContext& context) {
        return HreflangCrossAnalysis::filtered(context, HreflangCrossFinding::Kind::nonCanonical);
    }
};

struct NoindexHreflangReport {
    static constexpr std::string_view id = "noindex-hreflang";
    static constexpr std::string_view title = "Noindex Return Links";
    static constexpr std::string_view reportDescription = "hreflang-Verweise auf Ziele mit noindex.";
    static constexpr std::array<std::string_view, 4> columns = hreflangCrossColumns;
    static ReportTable rows(const ReportContext& context) {
        return HreflangCrossAnalysis::filtered(context, HreflangCrossFinding::Kind::noindex);
    }
};

}  // namespace tessel::exporting
