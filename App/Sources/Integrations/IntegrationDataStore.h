// IntegrationDataStore: the outside data attached to the rows of the window's current crawl —
// at most one search-analytics row, one web-analytics row, one page-speed result and one
// field-data record per crawled row — and the numbers of search- and web-analytics rows of the
// last successful fetch that matched no crawled row. It lives in memory only: no document,
// journal or preference ever holds it.
//
// Every key is a row of the store that was current when the value was fetched. The window model
// calls reset() whenever it installs another crawl's rows; reset() also raises `generation`, and
// a fetch that finds the generation changed when its answer arrives drops that answer, so rows
// fetched for one crawl never land on the rows of another.
//
// Threads: a QObject of the GUI thread; no lock. Fetches hand their results back to the GUI
// thread before they write here.
//
// Observation: one change signal per property, emitted only when an assignment changes it
// (maps compared entry by entry); an equal value is stored silently.
#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <TesselIntegrations/ChromeUXReportClient.h>
#include <TesselIntegrations/GA4Client.h>
#include <TesselIntegrations/PageSpeedInsightsClient.h>
#include <TesselIntegrations/SearchConsoleClient.h>
#include <TesselStore/URLStore.h>

namespace pelmora {

class IntegrationDataStore : public QObject {
    Q_OBJECT

public:
    using URLID = tessel::store::URLID;
    template <class Row>
    using ByRow = std::unordered_map<URLID, Row>;
    using SearchConsoleRows = ByRow<tessel::integrations::SearchConsoleRow>;
    using AnalyticsRows = ByRow<tessel::integrations::GA4Row>;
    using PageSpeedResults = ByRow<tessel::integrations::PageSpeedResult>;
    using CruxRecords = ByRow<tessel::integrations::ChromeUXReportResult>;

    // The table the integrations sheet exports: 11 titles, one row of 11 texts per row.
    struct Export {
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
    };

    explicit IntegrationDataStore(QObject* parent = nullptr) : QObject(parent) {}

    // ---- observed ----
    const SearchConsoleRows& searchConsole() const noexcept { return searchConsole_; }
    void setSearchConsole(SearchConsoleRows rows);
    const AnalyticsRows& analytics() const noexcept { return analytics_; }
    void setAnalytics(AnalyticsRows rows);
    const PageSpeedResults& pageSpeed() const noexcept { return pageSpeed_; }
    // Adds or replaces the result of one row.
    void setPageSpeed(URLID id, tessel::integrations::PageSpeedResult result);
    const CruxRecords& crux() const noexcept { return crux_; }
    void setCrux(URLID id, tessel::integrations::ChromeUXReportResult record);
    std::int64_t unmatchedSearchConsole() const noexcept { return unmatchedSearchConsole_; }
    void setUnmatchedSearchConsole(std::int64_t count);
    std::int64_t unmatchedAnalytics() const noexcept { return unmatchedAnalytics_; }
    void setUnmatchedAnalytics(std::int64_t count);

    // ---- not observed ----
    // True when all four maps are empty; the unmatched counts do not count.
    bool isEmpty() const noexcept;
    // Raised by every reset(); a fetch compares it before it writes.
    std::uint64_t generation() const noexcept { return generation_; }
    // The clicks of the row's search-analytics row, or none.
    std::optional<double> clicks(URLID id) const;

    // Empties the four maps, then sets each count to 0 (assigned only when it is not 0 already)
    // and raises the generation.
    void reset();

    // The rows of every key of any map, in ascending row order, for the sheet's CSV export.
    // Numbers are written with "%g" independent of the process locale; LCP, CLS and INP each take
    // the page-speed value when there is one and the field-data p75 otherwise. A key that is no
    // row of `store` is skipped.
    Export exportRows(const tessel::store::URLStore& store) const;
    static const std::vector<std::string>& exportColumns();

signals:
    void searchConsoleChanged();
    void analyticsChanged();
    void pageSpeedChanged();
    void cruxChanged();
    void unmatchedSearchConsoleChanged();
    void unmatchedAnalyticsChanged();

private:
    SearchConsoleRows searchConsole_;
    AnalyticsRows analytics_;
    PageSpeedResults pageSpeed_;
    CruxRecords crux_;
    std::int64_t unmatchedSearchConsole_ = 0;
    std::int64_t unmatchedAnalytics_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace pelmora
