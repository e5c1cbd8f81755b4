// TimeSeriesReport: per-crawl statistics side by side, with the change from one crawl to the
// next. Part of the library's interface; nothing in the application calls it yet.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "TesselExport/NamedReport.h"
#include <TesselStore/RowIndex.h>
#include <TesselStore/URLStore.h>

namespace tessel::exporting {

struct TimeSeriesReport {
    TimeSeriesReport() = delete;

    // Statistics of one crawl; `label` is the caller's name for it.
    struct Point {
        std::string label;
        std::int64_t urls = 0;
        std::int64_t status2xx = 0;
        std::int64_t status3xx = 0;
        std::int64_t status4xx = 0;
        std::int64_t status5xx = 0;
        std::int64_t noindex = 0;
        double averageResponseTimeMS = 0;
        double averageWordCount = 0;

        friend bool operator==(const Point&, const Point&) = default;
    };

    static constexpr std::array<std::string_view, 11> columns{
        "Stand", "URLs", "Δ URLs", "2xx", "3xx", "4xx", "5xx", "Δ Fehler", "noindex", "Ø Antwortzeit ms", "Ø Wörter"};

    // Counts of the index's rows by status class (below 200 in none) and noindex; the two
    // averages divide by the URL count, or by 1 below 2 URLs.
    static Point point(const store::URLStore& store, const store::RowIndex& index, std::string label);

    // One row per point; the changes of the first point are empty.
    static ReportTable rows(std::span<const Point> points);

    // The number with its sign: "-10", "+0", "+7" ("signed" itself is a keyword here).
    static std::string signedText(std::int64_t n);
};

}  // namespace tessel::exporting
