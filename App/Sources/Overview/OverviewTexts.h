// The texts, targets and rankings of the overview dashboard, apart from its widgets so each
// rule is testable on its own: shares, the host line, the key-figure tiles, the funnel
// summary, the top problems, the status targets, the depth summary and the segment figures.
//
// Shares and the segment mean are German whatever the process locale: they come from ICU's
// "de_DE" number formats (half-to-even rounding, U+00A0 before "%"), counts from
// chrome::groupedCount.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <TesselStore/Segmentation.h>

#include <Overview/CrawlAnalysis.h>
#include <ProblemRules/ProblemRule.h>
#include <ProblemRules/ProblemRuleSetting.h>
#include <Sidebar/SidebarItem.h>

namespace pelmora::overview {

// 0.64 → "64,0 %", 0.0625 → "6,2 %" (U+00A0 before "%"; one fraction digit, half to even).
QString prozent(double fraction);
// `part` of `base`, or "–" when the base is below 1.
QString share(std::int64_t part, std::int64_t base);
// A whole number in the German decimal style, rounded half to even: 502.5 → "502".
QString wholeNumber(double value);

// "1 Host", "0 Hosts", "3 Hosts · 2 extern".
QString hostDetail(const OverviewStats& stats);

// One key-figure tile: caption, figure, line below, whether a "0" is good news, click target.
struct TileSpec {
    QString label;
    QString value;
    QString detail;
    bool gutBeiNull = false;
    std::optional<SidebarItem> target;

    // Green only for good news: the value reads exactly "0".
    bool good() const { return gutBeiNull && value == QStringLiteral("0"); }
};

// The eight tiles, and "Gerendert" ninth when a row was rendered.
std::vector<TileSpec> tiles(const OverviewStats& stats);

// "640 von 1.000 URLs · 64,0 %"; nothing when the funnel has no stage or an empty first one.
std::optional<QString> funnelSummary(const std::vector<OverviewStats::FunnelStage>& stages);
// "− 360 kein HTML" with U+2212, empty without a loss.
QString lossText(const OverviewStats::FunnelStage& stage);
// The bar widths of a funnel row within `width` for the funnel's base: at least 2 and 1.
double funnelCountWidth(std::int64_t count, std::int64_t base, double width);
double funnelLostWidth(std::int64_t lost, std::int64_t base, double width);

struct TopProblem {
    const ProblemRule* rule = nullptr;
    std::int64_t count = 0;
    ProblemRule::Severity severity = ProblemRule::Severity::notice;  // the effective one
};

// The five most pressing switched-on rules that flag rows: by effective severity, then by
// count descending, ties in catalogue order.
std::vector<TopProblem> topProblemRules(const std::map<std::string, std::int64_t>& problems,
                                        const ProblemRuleSettings& settings);

// Where a status class of the legend leads; nothing for an unknown label.
std::optional<SidebarItem> statusTarget(const std::string& label);
// A segment of the status bar: c×W÷T, at least 1.
double statusSegmentWidth(std::int64_t count, std::int64_t total, double width);
// "2xx: 640, 64,0 %, 4xx: …".
QString statusAccessibleText(const std::vector<OverviewStats::StatusBucket>& buckets);

// "p50 ≈ 120 ms · p90 ≈ 480 ms · p99 ≈ 2000 ms".
QString responseSummary(const OverviewStats& stats);
QString responseToolTip(const OverviewStats& stats);
// The line below the response chart; nothing when no time was beyond the measuring range.
std::optional<QString> responseClampedCaption(const OverviewStats& stats);

// "90 % bis Ebene 2": the first depth that reaches 90 % of the rows; nothing without rows.
std::optional<QString> tiefenZusammenfassung(const std::vector<OverviewStats::DepthBin>& bins);

// The figures of one segment row.
struct SegmentRow {
    QString name;
    QString urls;
    QString errors;
    QString share;
    bool shareOrange = false;  // an error share of 5 % or more
    QString meanMS;
};
// The entries holding rows, in order ("Rest" last as the metrics give it).
std::vector<SegmentRow> segmentRows(const std::vector<tessel::store::Segmentation::SegmentMetrics>& metrics);

}  // namespace pelmora::overview
