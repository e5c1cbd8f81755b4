// Named reports: a report is a type with a stable identifier, an English title, a German
// description and column titles, and a pure row builder over a ReportContext. AnyNamedReport
// erases the type so the catalogue can hold every report in one list.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::exporting {

class ReportContext;

// A report's table: rows of cell texts in display form.
using ReportRow = std::vector<std::string>;
using ReportTable = std::vector<ReportRow>;

// The report thresholds. No defaults: every caller passes 1000 ms, depth 4, 10.0 % and
// 1000.0 mg.
struct ReportOptions {
    std::uint32_t slowThresholdMS;     // response time above which a page is slow
    std::uint8_t deepThreshold;        // click depth above which a page is deep
    double textRatioThresholdPercent;  // visible-text share below which a page is listed
    double carbonThresholdMilligrams;  // CO2 per fetch above which a page is listed

    friend bool operator==(const ReportOptions&, const ReportOptions&) = default;
};

// What a report type offers: static id, title, reportDescription, columns and rows(context).
template <class R>
concept NamedReport = requires(const ReportContext& context) {
    { R::id } -> std::convertible_to<std::string_view>;
    { R::title } -> std::convertible_to<std::string_view>;
    { R::reportDescription } -> std::convertible_to<std::string_view>;
    { R::columns.size() } -> std::convertible_to<std::size_t>;
    { R::rows(context) } -> std::same_as<ReportTable>;
};

struct AnyNamedReport {
    std::string id;
    std::string title;
    std::string reportDescription;
    std::vector<std::string> columns;
    std::function<ReportTable(const ReportContext&)> generateRows;

    // Copies the type's four descriptors once; generateRows calls its row builder.
    template <NamedReport R>
    static AnyNamedReport of() {
        return AnyNamedReport{std::string(R::id), std::string(R::title), std::string(R::reportDescription),
                              std::vector<std::string>(R::columns.begin(), R::columns.end()),
                              [](const ReportContext& context) { return R::rows(context); }};
    }

    ReportTable rows(const ReportContext& context) const { return generateRows(context); }
};

}  // namespace tessel::exporting
