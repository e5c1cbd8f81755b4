// Reports built from the link graph: repeated anchor texts (with their targets, flagged when
// they point to several pages or are generic) and the internal link score per page. Both are
// empty without a link graph or with one that holds no edge.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "TesselExport/NamedReport.h"
#include "TesselExport/ReportContext.h"
#include <TesselParse/AnchorTextAnalyzer.h>

namespace tessel::exporting {

struct AnchorTextReport {
    static constexpr std::string_view id = "anchor-texts";
    static constexpr std::string_view title = "Anchor Texts";
    static constexpr std::string_view reportDescription =
        "Linktexte, die mehrfach vorkommen: wie oft, auf wie viele verschiedene Ziele, und ob der Text generisch ist "
        "(hier, mehr).";
    static constexpr std::array<std::string_view, 5> columns{"Anchor-Text", "Art", "Vorkommen", "Verschiedene Ziele",
                                                             "Ziele"};
    // Covers every anchor link of the crawl; the context's index is not consulted.
    static ReportTable rows(const ReportContext& context);

    // "uneinheitlich" with two or more targets, "generisch" for one of the analyzer's generic
    // texts, joined by ", "; empty without either.
    static std::string art(const AnchorTextGroup& group, const parse::AnchorTextAnalyzer& analyzer);
};

struct InternalLinkScoreReport {
    static constexpr std::string_view id = "internal-link-score";
    static constexpr std::string_view title = "Internal Link Score";
    static constexpr std::string_view reportDescription =
        "Gewichtete interne Verlinkung je Seite: Ein Link von einer stark verlinkten Seite zählt mehr als einer von "
        "einer schwachen. Rangfolge innerhalb dieses Crawls, keine absolute Zahl.";
    static constexpr std::array<std::string_view, 5> columns{"URL", "Score", "Score normiert", "Inlinks", "Outlinks"};
    static ReportTable rows(const ReportContext& context);  // listed(context).table()
    static ReportRows listed(const ReportContext& context);
};

}  // namespace tessel::exporting
