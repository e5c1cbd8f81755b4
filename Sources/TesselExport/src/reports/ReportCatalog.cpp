/*
 * Keeps the one list of report types that can be exported and finds an entry by its id. The types
 * are named in a single template argument list, and each is wrapped as an AnyNamedReport at run
 * time. The list is built on first use and then stays unchanged, and lookups by id scan that same
 * list, so both ways in see the same entries in the same order.
 */
#include "TesselExport/ReportCatalog.h"

#include "TesselExport/ChainReports.h"
#include "TesselExport/ContentReports.h"
#include "TesselExport/HreflangReports.h"
#include "TesselExport/LinkGraphReports.h"
#include "TesselExport/LinkReports.h"
#include "TesselExport/PageFindingsReports.h"
#include "TesselExport/SiteReports.h"
#include "TesselExport/StructuralReports.h"

namespace tessel::exporting {

namespace {

// The NamedReport constraint rejects an unsuitable type at compile time. The pack expands left to
// right, so entries stand in the order of the arguments.
template <NamedReport... Reports>
std::vector<AnyNamedReport> catalogOf() {
    return std::vector<AnyNamedReport>{AnyNamedReport::of<Reports>()...};
}

std::vector<AnyNamedReport> build() {
    // A report left out here can neither be listed nor found by id. The order is the one all()
    // shows.
    return catalogOf<RedirectChainsReport, RedirectsToErrorsReport, CanonicalChainsReport,
                     NonIndexableCanonicalsReport, OrphanPagesReport, InsecureContentReport, CrawlPathReport,
                     PagesWithoutTitleReport, DuplicateTitlesReport, SlowPagesReport, DeepPagesReport,
                     InlinksToErrorsReport, ImagesWithoutAltTextReport, ImageIssuesReport, InvalidHTMLHeadReport,
                     UncrawlableLinksReport, InsecureFormsReport, HreflangIssuesReport, AllHreflangURLsReport,
                     Non200HreflangURLsReport, UnlinkedHreflangURLsReport, MissingReturnLinksReport,
                     InconsistentHreflangReport, NonCanonicalHreflangReport, NoindexHreflangReport,
                     CustomRuleMatchesReport, StructuredDataIssuesReport, StructuredDataTypesReport,
                     StructuredDataRichResultsReport, ContentQualityReport, AccessibilityIssuesReport,
                     AxeAccessibilityReport, MisspelledWordsReport, InternalLinkScoreReport, RepeatedPhrasesReport,
                     AnchorTextReport, CookieReport, MissingMetaKeywordsReport, DuplicateMetaKeywordsReport,
                     MultipleMetaKeywordsReport, ReadabilityReport, LowTextRatioReport, HighCarbonReport,
                     GreenHostingReport>();
}

}  // namespace

const std::vector<AnyNamedReport>& ReportCatalog::all() {
    // A function-local static: the language guarantees one initialisation when first calls race.
    static const std::vector<AnyNamedReport> catalog = build();
    return catalog;
}

// Compares ids exactly and returns the first match, or nullptr for an unknown id. The pointer goes
// into the static vector, which never changes after it is built, so callers may keep it.
const AnyNamedReport* ReportCatalog::report(std::string_view id) noexcept {
    for (const AnyNamedReport& entry : all()) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

}  // namespace tessel::exporting
