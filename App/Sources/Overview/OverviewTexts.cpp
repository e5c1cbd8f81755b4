/*
 * Turns the summary's raw figures into what the dashboard shows: German texts, bar widths in
 * proportion, ranked problems and the sidebar entries that a click leads to. All functions work
 * from their arguments alone and keep no state between calls, so they may be called in any order.
 * Every ratio goes through a check for an empty base before the division, and the helpers for
 * counts and percentages are shared so that the same figure reads alike on tiles, funnel and
 * tables.
 */
#include <Overview/OverviewTexts.h>

#include <algorithm>
#include <string>

#include <TesselCore/ProcessMetrics.h>

#include <Common/NumberFormat.h>
#include <Common/ChromeText.h>

namespace pelmora::overview {

namespace {

using tessel::store::URLStore;

// Shares and figures are German whatever the process locale.
const std::string german = "de_DE";

const QString enDash = QStringLiteral("\u2013");

QString count(std::int64_t value) { return chrome::groupedCount(value); }

}  // namespace

// Expects a fraction, not a percentage: 0.25 stands for 25 %. Callers holding percentages divide
// by 100 first, as `segmentRows` does.
QString prozent(double fraction) {
    return icuNumber(fraction, NumberStyle::percent, 1, german).value_or(QString::number(fraction, 'f', 1));
}

QString share(std::int64_t part, std::int64_t base) {
    // Without a base there is no share; a dash keeps 0 of 0 from reading as a real 0 %.
    if (base < 1) return enDash;
    return prozent(static_cast<double>(part) / static_cast<double>(base));
}

// The fallback cuts off decimals. Its argument is evaluated even when ICU succeeds, so the value
// must be finite and fit into 64 bits in any case.
QString wholeNumber(double value) {
    return icuNumber(value, NumberStyle::decimal, 0, german)
        .value_or(QString::number(static_cast<std::int64_t>(value)));
}

QString hostDetail(const OverviewStats& stats) {
    QString text = count(stats.hostCount) + (stats.hostCount == 1 ? QStringLiteral(" Host") : QStringLiteral(" Hosts"));
    // The second figure counts external URLs, not external hosts, and is left out when there are
    // none.
    if (stats.external > 0) text += QStringLiteral(" · ") + count(stats.external) + QStringLiteral(" extern");
    return text;
}

// Gives eight tiles in fixed order, plus a ninth when pages were rendered. The last member of each
// is the sidebar entry the tile leads to, empty where no list of rows belongs to the figure.
std::vector<TileSpec> tiles(const OverviewStats& stats) {
    const auto bytes = [](std::uint64_t value) { return QString::fromStdString(tessel::core::formatBytes(value)); };
    // The mean is taken over all rows, including those that transferred nothing, and truncated to
    // whole bytes.
    const std::uint64_t perURL = stats.total < 1 ? 0 : stats.totalBytes / static_cast<std::uint64_t>(stats.total);
    std::vector<TileSpec> result;
    result.push_back({QStringLiteral("URLs"), count(stats.total), hostDetail(stats), false, std::nullopt});
    result.push_back({QStringLiteral("Indexierbar"), count(stats.indexable),
                      share(stats.indexable, stats.total) + QStringLiteral(" aller URLs"), false,
                      SidebarItem::slice(URLStore::Filter::indexableHTML())});
    result.push_back({QStringLiteral("Auf noindex"), count(stats.noindex),
                      share(stats.noindex, stats.total) + QStringLiteral(" aller URLs"), false,
                      SidebarItem::slice(URLStore::Filter::noindex())});
    result.push_back({QStringLiteral("Verwaist"), count(stats.orphans),
                      share(stats.orphans, stats.total) + QStringLiteral(" aller URLs"), false,
                      SidebarItem::problem("orphan")});
    // Marked as approximate because percentiles are lower edges of 10 ms classes: a shown 120 may
    // stand for any time from 120 to 129 ms.
    result.push_back({QStringLiteral("Antwortzeit"), QStringLiteral("≈ %1 ms").arg(stats.responseP50),
                      QStringLiteral("Median · p90 ≈ %1 ms").arg(stats.responseP90), false, std::nullopt});
    result.push_back({QStringLiteral("Übertragen"), bytes(stats.totalBytes),
                      QStringLiteral("Ø ") + bytes(perURL) + QStringLiteral(" je URL"), false, std::nullopt});
    // With a count of 0 the detail becomes a sentence and the link is dropped, as it would lead to
    // an empty list. The security header tile below works the same way.
    result.push_back({QStringLiteral("Nicht über HTTPS"), count(stats.plainHTTP),
                      stats.plainHTTP == 0 ? QStringLiteral("keine http-URL im Bestand") : share(stats.plainHTTP, stats.total),
                      true,
                      stats.plainHTTP > 0 ? std::optional(SidebarItem::slice(URLStore::Filter::plainHTTP())) : std::nullopt});
    result.push_back({QStringLiteral("Ohne Security-Header"), count(stats.securityHeaderIssues),
                      stats.securityHeaderIssues == 0 ? QStringLiteral("alle geprüften Header gesetzt")
                                                      : share(stats.securityHeaderIssues, stats.total),
                      true,
                      stats.securityHeaderIssues > 0 ? std::optional(SidebarItem::problem("securityHeaders")) : std::nullopt});
    if (stats.rendered > 0) {
        result.push_back({QStringLiteral("Gerendert"), count(stats.rendered),
                          count(stats.newLinksFromRendering) + QStringLiteral(" Links nur so gefunden"), false,
                          SidebarItem::slice(URLStore::Filter::rendered())});
    }
    return result;
}

// Compares the last stage with the first: 50 of 200 URLs gives 25 %. The check on the first count
// also covers the division at the end.
std::optional<QString> funnelSummary(const std::vector<OverviewStats::FunnelStage>& stages) {
    if (stages.empty() || stages.front().count <= 0) return std::nullopt;
    const std::int64_t first = stages.front().count;
    const std::int64_t last = stages.back().count;
    return count(last) + QStringLiteral(" von ") + displayURLCount(first) + QStringLiteral(" · ") +
           prozent(static_cast<double>(last) / static_cast<double>(first));
}

// An empty text for a stage that lost nothing, which includes the first one.
QString lossText(const OverviewStats::FunnelStage& stage) {
    if (stage.lost < 1) return {};
    return QStringLiteral("\u2212 ") + count(stage.lost) + QLatin1Char(' ') + chrome::fromUTF8(stage.lostReason);
}

// Scales a count to the available width, where 50 of 200 in a width of 400 gives 100. The lower
// limit of 2 keeps a stage with 0 URLs visible.
double funnelCountWidth(std::int64_t count, std::int64_t base, double width) {
    const double ratio = base < 1 ? 0.0 : static_cast<double>(count) / static_cast<double>(base);
    return std::max(2.0, ratio * width);
}

// Same scaling with a lower limit of 1, which applies to a loss of 0 as well. Because of the two
// limits, count and loss together can come out slightly wider than `width`.
double funnelLostWidth(std::int64_t lost, std::int64_t base, double width) {
    const double ratio = base < 1 ? 0.0 : static_cast<double>(lost) / static_cast<double>(base);
    return std::max(1.0, ratio * width);
}

// Ranks the enabled rules that have findings and returns at most five. Each result points to its
// rule, so the objects behind `ProblemRule::all()` must outlive the returned list.
std::vector<TopProblem> topProblemRules(const std::map<std::string, std::int64_t>& problems,
                                        const ProblemRuleSettings& settings) {
    std::vector<TopProblem> ranked;
    for (const ProblemRule& rule : ProblemRule::all()) {
        // The settings can switch a rule off or change its severity, so filter and ranking use the
        // effective values and not those of the rule.
        const EffectiveRule effective = effectiveRule(rule, settings);
        if (!effective.enabled) continue;
        const auto found = problems.find(rule.id);
        if (found == problems.end() || found->second <= 0) continue;
        ranked.push_back({&rule, found->second, effective.severity});
    }
    // Lower severity values come first, and within one severity the higher count: a rule with 3
    // findings stands above one with 500 if its severity value is smaller. Rules equal in both
    // keep the order of `ProblemRule::all()`, so repeated refreshes do not make them swap places.
    std::stable_sort(ranked.begin(), ranked.end(), [](const TopProblem& a, const TopProblem& b) {
        if (a.severity != b.severity) return a.severity < b.severity;
        return a.count > b.count;
    });
    // Cut only after sorting; stopping at five while collecting would keep the first rules instead
    // of the top ones.
    if (ranked.size() > 5) ranked.resize(5);
    return ranked;
}

// Matches the bucket labels written by `OverviewStats::compute` letter by letter. The error and
// redirect classes lead to problem entries of the same name, the other two to filters, and an
// unknown label leads nowhere.
std::optional<SidebarItem> statusTarget(const std::string& label) {
    if (label == "2xx") return SidebarItem::slice(URLStore::Filter::status(200, 299));
    if (label == "3xx" || label == "4xx" || label == "5xx") return SidebarItem::problem(label);
    if (label == "Sonstige") return SidebarItem::slice(URLStore::Filter::statusOther());
    return std::nullopt;
}

// The lower limit of 1 keeps a rare class visible: 1 of 100,000 URLs in a width of 500 would
// otherwise be 0.005 wide. The segments can therefore add up to slightly more than `width`.
double statusSegmentWidth(std::int64_t count, std::int64_t total, double width) {
    const double ratio = total < 1 ? 0.0 : static_cast<double>(count) / static_cast<double>(total);
    return std::max(1.0, ratio * width);
}

// The base is the sum of the given buckets, so the shares refer to exactly what is listed. Counts
// are written without digit grouping here.
QString statusAccessibleText(const std::vector<OverviewStats::StatusBucket>& buckets) {
    std::int64_t total = 0;
    for (const auto& bucket : buckets) total += bucket.count;
    QStringList parts;
    for (const auto& bucket : buckets) {
        parts << chrome::fromUTF8(bucket.label) + QStringLiteral(": ") + QString::number(bucket.count) +
                     QStringLiteral(", ") + share(bucket.count, total);
    }
    return parts.join(QStringLiteral(", "));
}

QString responseSummary(const OverviewStats& stats) {
    return QStringLiteral("p50 ≈ %1 ms · p90 ≈ %2 ms · p99 ≈ %3 ms")
        .arg(stats.responseP50)
        .arg(stats.responseP90)
        .arg(stats.responseP99);
}

QString responseToolTip(const OverviewStats& stats) {
    QString text = QStringLiteral("Perzentile auf 10 ms genau. Mittelwert: %1 ms.").arg(stats.averageResponseMS);
    // Added only when times were clamped. The 41 s in the text is `longestUnclampedMS`, 40,959 ms,
    // rounded, so the two have to change together.
    if (stats.responseClamped >= 1) {
        text += QLatin1Char(' ') + displayURLCount(stats.responseClamped) +
                (stats.responseClamped == 1 ? QStringLiteral(" liegt über der Messgrenze von 41 s und steckt in der obersten Klasse.")
                                            : QStringLiteral(" liegen über der Messgrenze von 41 s und stecken in der obersten Klasse."));
    }
    return text;
}

std::optional<QString> responseClampedCaption(const OverviewStats& stats) {
    if (stats.responseClamped < 1) return std::nullopt;
    return displayURLCount(stats.responseClamped) +
           QStringLiteral(" über 41 s — in der obersten Klasse zusammengefasst, p99 ist dort eine Untergrenze.");
}

// Finds the first depth by which at least 90 % of the URLs are reached. Counts of 1, 20, 75 and 4
// add up to 1, 21 and 96 of 100, so the answer is level 2. With a positive sum the last bin
// reaches the full share, so the loop finds a level.
std::optional<QString> tiefenZusammenfassung(const std::vector<OverviewStats::DepthBin>& bins) {
    std::int64_t sum = 0;
    for (const auto& bin : bins) sum += bin.count;
    if (bins.empty() || sum <= 0) return std::nullopt;
    std::int64_t accumulated = 0;
    for (const auto& bin : bins) {
        accumulated += bin.count;
        if (static_cast<double>(accumulated) / static_cast<double>(sum) >= 0.9) {
            return QStringLiteral("90 % bis Ebene %1").arg(bin.depth);
        }
    }
    return std::nullopt;
}

// Formats one table row per segment in the order received and drops segments without URLs. Errors
// are 4xx and 5xx together; redirects do not count.
std::vector<SegmentRow> segmentRows(const std::vector<tessel::store::Segmentation::SegmentMetrics>& metrics) {
    std::vector<SegmentRow> rows;
    for (const auto& entry : metrics) {
        if (entry.urls <= 0) continue;
        const std::int64_t errors = entry.status4xx + entry.status5xx;
        SegmentRow row;
        row.name = chrome::fromUTF8(entry.name);
        row.urls = count(entry.urls);
        row.errors = count(errors);
        // `errorPercentage` is on a scale of 0 to 100 while `prozent` wants a fraction, so 7.5 is
        // passed as 0.075. The threshold below uses the undivided value: 5.0 means 5 %, and
        // exactly 5 % is already marked.
        row.share = prozent(entry.errorPercentage() / 100.0);
        row.shareOrange = entry.errorPercentage() >= 5.0;
        row.meanMS = wholeNumber(entry.averageResponseTimeMS());
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace pelmora::overview
