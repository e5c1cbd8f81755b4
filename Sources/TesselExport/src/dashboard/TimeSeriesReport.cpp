/*
 * Condenses one crawl into a Point of counts and averages, and lays a series of such points out as
 * table rows with the change since the row before. point() reads the store's columns only at the
 * rows of the given index, so a filtered index gives figures for that selection alone. rows()
 * compares neighbours in the order it receives them, so the caller has to pass the points in time
 * order.
 */
#include "TesselExport/TimeSeriesReport.h"

#include <TesselCore/PrintfFormat.h>
#include "reports/ReportCells.h"

namespace tessel::exporting {

TimeSeriesReport::Point TimeSeriesReport::point(const store::URLStore& store, const store::RowIndex& index,
                                                std::string label) {
    Point point;
    point.label = std::move(label);
    point.urls = index.count();
    const auto status = store.statusCode();
    const auto flags = store.flags();
    const auto responseTime = store.responseTimeMS();
    const auto words = store.wordCount();
    double responseTimeSum = 0;
    double wordSum = 0;
    for (const std::uint32_t r : index) {
        const std::int16_t code = status[r];
        // Codes below 200 fall into no class yet still count in `urls`, so the four classes can
        // add up to less than the total. The last branch has no upper end: 999 counts as 5xx.
        if (code >= 200 && code <= 299) {
            ++point.status2xx;
        } else if (code >= 300 && code <= 399) {
            ++point.status3xx;
        } else if (code >= 400 && code <= 499) {
            ++point.status4xx;
        } else if (code >= 500) {
            ++point.status5xx;
        }
        if (flags[r].contains(store::URLFlags::noindex)) ++point.noindex;
        responseTimeSum += responseTime[r];
        wordSum += words[r];
    }
    // An empty index would divide by zero; the divisor 1 makes both averages 0 instead.
    const double divisor = point.urls < 2 ? 1.0 : static_cast<double>(point.urls);
    point.averageResponseTimeMS = responseTimeSum / divisor;
    point.averageWordCount = wordSum / divisor;
    return point;
}

ReportTable TimeSeriesReport::rows(std::span<const Point> points) {
    ReportTable table;
    table.reserve(points.size());
    // Points into the caller's span, not at a copy; null marks the first row, whose change cells
    // stay empty.
    const Point* previous = nullptr;
    for (const Point& p : points) {
        const std::int64_t errors = p.status4xx + p.status5xx;
        // With 3 + 2 errors in one point and 4 + 0 in the next, the second row's error change is
        // "-1".
        table.push_back({p.label, cells::number(p.urls), previous ? signedText(p.urls - previous->urls) : "",
                         cells::number(p.status2xx), cells::number(p.status3xx), cells::number(p.status4xx),
                         cells::number(p.status5xx),
                         previous ? signedText(errors - (previous->status4xx + previous->status5xx)) : "",
                         cells::number(p.noindex), core::printfFormat("%.0f", {p.averageResponseTimeMS}),
                         core::printfFormat("%.0f", {p.averageWordCount})});
        previous = &p;
    }
    return table;
}

// Zero counts as non-negative, so an unchanged figure reads "+0" and differs from the empty cell
// of the first row.
std::string TimeSeriesReport::signedText(std::int64_t n) {
    return n < 0 ? cells::number(n) : "+" + cells::number(n);
}

}  // namespace tessel::exporting
