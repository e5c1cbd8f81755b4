/*
 * Keeps what the search, analytics and page-speed services report for the rows of one crawl, and
 * turns it into one text table. The setters hand their value to assign or assignEntry, which
 * compare before they write, so a change signal follows only a real difference. reset() empties
 * the store and raises the generation that fetches compare. Lookups go through entry(), and
 * exportRows() joins the four maps by row number, leaving a blank where a source has nothing.
 */
#include <Integrations/IntegrationDataStore.h>

#include <algorithm>
#include <set>

#include <TesselCore/PrintfFormat.h>

namespace pelmora {

namespace ti = tessel::integrations;

namespace {

// Stores `value` and reports whether it differed.
template <class T>
bool assign(T& field, T value) {
    // The comparison must come before the move, which leaves nothing reliable in `value`. For a
    // map it covers the entries one by one, so its cost grows with the number of rows.
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

template <class Row>
bool assignEntry(IntegrationDataStore::ByRow<Row>& map, IntegrationDataStore::URLID id, Row value) {
    // A row that has no entry yet counts as changed even when `value` is an empty result, because
    // the mere presence of an entry matters to entry(), isEmpty() and exportRows().
    const auto found = map.find(id);
    if (found != map.end() && found->second == value) {
        return false;
    }
    map.insert_or_assign(id, std::move(value));
    return true;
}

// "%g" through the locale-free formatter: Qt has set the process locale, so snprintf would
// write "0,045" in a German session.
std::string number(double value) { return tessel::core::printfFormat("%g", {value}); }

// The page-speed field value when there is one, else the field-data p75, else empty.
std::string vital(const ti::PageSpeedResult* pageSpeed,
                  std::optional<ti::FieldMetric> ti::PageSpeedResult::*fieldMetric,
                  const ti::ChromeUXReportResult* crux,
                  std::optional<ti::CruxPercentileMetric> ti::ChromeUXReportResult::*cruxMetric) {
    // The source is chosen per metric, not per row: with an LCP but no INP in the page-speed
    // result, LCP comes from there and INP from the CrUX record. The member pointers let one
    // function serve LCP, CLS and INP.
    if (pageSpeed != nullptr && (pageSpeed->*fieldMetric)) {
        return number((pageSpeed->*fieldMetric)->percentile);
    }
    if (crux != nullptr && (crux->*cruxMetric)) {
        return number((crux->*cruxMetric)->p75);
    }
    return {};
}

template <class Row>
const Row* entry(const IntegrationDataStore::ByRow<Row>& map, IntegrationDataStore::URLID id) {
    // Null stands for no entry. The pointer reaches into the map: adding other rows leaves it
    // valid, clearing or replacing the map does not.
    const auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

// The whole map is replaced, so a row missing from `rows` loses its earlier value; setPageSpeed
// and setCrux touch a single row instead.
void IntegrationDataStore::setSearchConsole(SearchConsoleRows rows) {
    if (assign(searchConsole_, std::move(rows))) emit searchConsoleChanged();
}

void IntegrationDataStore::setAnalytics(AnalyticsRows rows) {
    if (assign(analytics_, std::move(rows))) emit analyticsChanged();
}

void IntegrationDataStore::setPageSpeed(URLID id, ti::PageSpeedResult result) {
    if (assignEntry(pageSpeed_, id, std::move(result))) emit pageSpeedChanged();
}

void IntegrationDataStore::setCrux(URLID id, ti::ChromeUXReportResult record) {
    if (assignEntry(crux_, id, std::move(record))) emit cruxChanged();
}

void IntegrationDataStore::setUnmatchedSearchConsole(std::int64_t count) {
    if (assign(unmatchedSearchConsole_, count)) emit unmatchedSearchConsoleChanged();
}

void IntegrationDataStore::setUnmatchedAnalytics(std::int64_t count) {
    if (assign(unmatchedAnalytics_, count)) emit unmatchedAnalyticsChanged();
}

bool IntegrationDataStore::isEmpty() const noexcept {
    return searchConsole_.empty() && analytics_.empty() && pageSpeed_.empty() && crux_.empty();
}

std::optional<double> IntegrationDataStore::clicks(URLID id) const {
    // A row with zero clicks yields 0 and a row without data yields none, so callers can tell the
    // two apart.
    const ti::SearchConsoleRow* row = entry(searchConsole_, id);
    return row ? std::optional<double>(row->clicks) : std::nullopt;
}

void IntegrationDataStore::reset() {
    // Raised before anything is cleared, so slots called directly by the signals below already see
    // the new generation. They may still find old values in a map whose turn has not come.
    ++generation_;
    setSearchConsole({});
    setAnalytics({});
    if (!pageSpeed_.empty()) {
        pageSpeed_.clear();
        emit pageSpeedChanged();
    }
    if (!crux_.empty()) {
        crux_.clear();
        emit cruxChanged();
    }
    if (unmatchedSearchConsole_ != 0) setUnmatchedSearchConsole(0);
    if (unmatchedAnalytics_ != 0) setUnmatchedAnalytics(0);
}

const std::vector<std::string>& IntegrationDataStore::exportColumns() {
    // Title and cell are tied by position alone: a column added or moved here needs the same
    // change in the push_back sequence of exportRows().
    static const std::vector<std::string> columns = {
        "URL",           "Klicks",       "Impressionen",   "CTR",        "Position",       "Sitzungen",
        "Aktive Nutzer", "Absprungrate", "LCP (Feld, ms)", "CLS (Feld)", "INP (Feld, ms)",
    };
    return columns;
}

IntegrationDataStore::Export IntegrationDataStore::exportRows(const tessel::store::URLStore& store) const {
    // The set merges the keys and sorts them. With row 7 in Search Console and rows 3 and 7 in
    // CrUX it holds 3 and 7, giving two lines with row 3 first.
    std::set<std::uint32_t> ids;
    for (const auto& [id, row] : searchConsole_) ids.insert(id.rawValue);
    for (const auto& [id, row] : analytics_) ids.insert(id.rawValue);
    for (const auto& [id, row] : pageSpeed_) ids.insert(id.rawValue);
    for (const auto& [id, row] : crux_) ids.insert(id.rawValue);

    Export out{exportColumns(), {}};
    out.rows.reserve(ids.size());
    for (const std::uint32_t raw : ids) {
        // A key of another crawl cannot exist after the model's resets; should one slip
        // through, it is left out rather than read beyond the store.
        if (static_cast<std::int64_t>(raw) >= store.count()) continue;
        const URLID id{raw};
        const ti::SearchConsoleRow* sc = entry(searchConsole_, id);
        const ti::GA4Row* ga = entry(analytics_, id);
        const ti::PageSpeedResult* psi = entry(pageSpeed_, id);
        const ti::ChromeUXReportResult* cr = entry(crux_, id);
        std::vector<std::string> row;
        row.reserve(exportColumns().size());
        row.push_back(store.absoluteString(id));
        // A missing source still pushes its cells, as empty texts rather than 0, so that later
        // columns stay under their titles.
        row.push_back(sc ? number(sc->clicks) : std::string());
        row.push_back(sc ? number(sc->impressions) : std::string());
        row.push_back(sc ? number(sc->ctr) : std::string());
        row.push_back(sc ? number(sc->position) : std::string());
        row.push_back(ga ? number(ga->sessions) : std::string());
        row.push_back(ga ? number(ga->activeUsers) : std::string());
        row.push_back(ga ? number(ga->bounceRate) : std::string());
        row.push_back(vital(psi, &ti::PageSpeedResult::lcpFieldMS, cr, &ti::ChromeUXReportResult::lcp));
        row.push_back(vital(psi, &ti::PageSpeedResult::clsField, cr, &ti::ChromeUXReportResult::cls));
        row.push_back(vital(psi, &ti::PageSpeedResult::inpFieldMS, cr, &ti::ChromeUXReportResult::inp));
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace pelmora
