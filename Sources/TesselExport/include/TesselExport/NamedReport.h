// Named reports: a report is a type with a stable identifier, an English title, a German
// description and column titles, and a pure row builder over a ReportContext. AnyNamedReport
// erases the type so the catalogue can hold every report in one list.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::exporting {

class ReportContext;

// A report's table: rows of cell texts in display form.
using ReportRow = std::vector<std::string>;
using ReportTable = std::vector<ReportRow>;

// A report's rows with their texts put together when read. A long report lists what it found
// (row numbers and a few figures) and makes a row's cells on demand, so the reports view, which
// shows the first rows, and an export, which writes one row at a time, never hold every row as
// texts: holding them cost an allocation per cell and, past the first few megabytes, a page
// fault per few rows. The cells read the store's URL texts (which never change) when asked, so
// a consumer reads them in the task that listed them, where the texts were made before.
class ReportRows {
public:
    // Puts the cells of row `row` (0 <= row < size()) into `cells`, resizing it to the report's
    // column count; assigning into the strings keeps their storage, so a reader that reuses one
    // row allocates nothing after the first rows. Called concurrently only on distinct `cells`.
    using CellFunction = std::function<void(std::size_t row, ReportRow& cells)>;

    ReportRows() = default;
    ReportRows(std::size_t count, CellFunction cells) : count_(count), cells_(std::move(cells)) {}
    // Rows already made as texts.
    explicit ReportRows(ReportTable table);

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

    void cellsOf(std::size_t row, ReportRow& cells) const;
    ReportRow operator[](std::size_t row) const;

    // The first `limit` rows as texts; every row by default.
    ReportTable table(std::size_t limit = static_cast<std::size_t>(-1)) const;

private:
    std::size_t count_ = 0;
    CellFunction cells_;
};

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

// A report that also lists its rows with cells made on demand; rows(context) is then
// listed(context).table().
template <class R>
concept ListingReport = NamedReport<R> && requires(const ReportContext& context) {
    { R::listed(context) } -> std::same_as<ReportRows>;
};

struct AnyNamedReport {
    std::string id;
    std::string title;
    std::string reportDescription;
    std::vector<std::string> columns;
    std::function<ReportTable(const ReportContext&)> generateRows;
    // Empty for a report that only makes its rows as texts.
    std::function<ReportRows(const ReportContext&)> generateListing = {};

    // Copies the type's four descriptors once; generateRows calls its row builder.
    template <NamedReport R>
    static AnyNamedReport of() {
        AnyNamedReport report{std::string(R::id), std::string(R::title), std::string(R::reportDescription),
                              std::vector<std::string>(R::columns.begin(), R::columns.end()),
                              [](const ReportContext& context) { return R::rows(context); }};
        if constexpr (ListingReport<R>) {
            report.generateListing = [](const ReportContext& context) { return R::listed(context); };
        }
        return report;
    }

    ReportTable rows(const ReportContext& context) const { return generateRows(context); }

    // The same rows, their cells made when read where the report can.
    ReportRows listed(const ReportContext& context) const {
        return generateListing ? generateListing(context) : ReportRows(generateRows(context));
    }
};

}  // namespace tessel::exporting
